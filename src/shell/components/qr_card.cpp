/*
 * Builds a column of avatar and text, QR code and two captions, and a separate frame that draws a
 * rounded ground around its content. The card's constructor makes all children up front, and each
 * setter only forwards new data to the avatar, the label or the code view, so the layout is never
 * rebuilt. Card and frame each paint their own ground, which lets the card be captured without the
 * frame.
 */
#include "shell/components/qr_card.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/quil_avatar.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The label is made without a parent; the layout it is added to gives it one.
QLabel *centredLabel(const QString &text, const QFont &font, const QColor &color)
{
    auto *label = new QLabel(text);
    // By default a label guesses the format; plain text shows something like <b> as typed.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

QrCard::QrCard(const QString &qrText, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("qrCard"));
    const AppTheme &theme = AppTheme::current();
    PageFrame::paintBackground(this, theme.pageBackground);

    auto *column = new QVBoxLayout(this);
    const int pad = ri(kPadding);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);

    auto *info = new QHBoxLayout;
    info->setSpacing(ri(10));
    // With the stretch at the end, this keeps avatar and text centred as a pair, whatever the
    // text's width.
    info->addStretch(1);
    m_avatar = new QuilAvatar({}, r(kAvatarSize));
    info->addWidget(m_avatar);
    m_infoText = new QLabel;
    m_infoText->setObjectName(QStringLiteral("qrCardInfo"));
    m_infoText->setTextFormat(Qt::PlainText);
    m_infoText->setFont(theme.titleMedium.font());
    QPalette infoPal = m_infoText->palette();
    infoPal.setColor(QPalette::WindowText, theme.titleMedium.color);
    m_infoText->setPalette(infoPal);
    info->addWidget(m_infoText);
    info->addStretch(1);
    column->addLayout(info);
    column->addSpacing(ri(30));

    m_code = new QrCodeView(qrText);
    column->addWidget(m_code, 0, Qt::AlignHCenter);
    column->addSpacing(ri(80));

    // A copy, so that the theme's shared style does not turn bold.
    TextStyle bold = theme.titleMedium;
    bold.bold = true;
    column->addWidget(
        centredLabel(lg(QStringLiteral("Use Corvalin App")), bold.font(), theme.primary));
    column->addSpacing(ri(10));
    column->addWidget(
        centredLabel(lg(QStringLiteral("Scan the QR code pattern above to start chatting")),
            theme.bodyMedium.font(), theme.bodyMedium.color));
    // Fixes the height to the size hint, so spare room in a parent layout does not stretch the
    // card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void QrCard::setInfo(const QVariantMap &record, const QString &text)
{
    m_avatar->setData(record);
    m_infoText->setText(text);
}

void QrCard::setQrText(const QString &text)
{
    m_code->setText(text);
}

void QrCard::setCenterAvatar(const std::optional<QVariantMap> &record)
{
    m_code->setCenterAvatar(record);
}

QrCardFrame::QrCardFrame(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(QStringLiteral("qrCardFrame"));
    const int side = ri(Global::pagePadding);
    const int vMargin = ri(kVerticalMargin);
    // The widget's own margins hold the outer gap, and the layout's margins add the padding inside
    // them. paintEvent fills contentsRect(), so the rounded ground covers the padding but leaves
    // the gap bare.
    setContentsMargins(side, vMargin, side, vMargin);
    auto *layout = new QVBoxLayout(this);
    const int pad = ri(kPadding);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(0);
    // A null content is allowed and leaves an empty frame.
    if (m_content)
        layout->addWidget(m_content);
    // The width includes the outer margins. If ri() left numbers unchanged and side were 20, the
    // frame would be 730 wide, its ground 690, and the content would get 690 - 2 * 30 = 630.
    setFixedWidth(ri(kCardWidth) + 2 * side);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void QrCardFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(contentsRect()), r(kRadius), r(kRadius));
    // The colour is read at each paint, so a repaint follows the current theme.
    p.fillPath(path, AppTheme::current().pageBackground);
}
