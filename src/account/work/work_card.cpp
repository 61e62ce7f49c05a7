/*
 * Draws one tool map as a white rounded card with logo, texts and a button that navigates to the
 * tool's path. The button's text and style are worked out once, by the static helpers, and the map
 * itself is not kept, so a changed tool needs a new card. ButtonFace paints the pill shape of the
 * button and leaves the text to QLabel.
 */
#include "account/work/work_card.h"

#include "account/work/network_picture.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/quil_button_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The button's face: the filled one on the accent colour, the outlined one pale with a border.
class ButtonFace : public QLabel {
public:
    ButtonFace(const QString &text, bool filled)
        : QLabel(text)
        , m_filled(filled)
    {
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setContentsMargins(ri(28), ri(12), ri(28), ri(12));
        const QColor accent = AppTheme::current().primary;
        setFont(TextStyle { 24, accent }.font());
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, filled ? QColor(Qt::white) : accent);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = AppTheme::current().primary;
        // Drawn on the exact edge, half of the one-pixel border would be cut off; the inset puts
        // its centre line on pixel centres, 0.5 to 99.5 for a width of 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height turns both ends into full semicircles.
        const qreal radius = box.height() / 2;
        if (m_filled) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
        } else {
            QColor pale = accent;
            // 26 of 255 is about a tenth, so the accent colour shows only as a tint.
            pale.setAlpha(26);
            p.setPen(QPen(accent, 1));
            p.setBrush(pale);
        }
        p.drawRoundedRect(box, radius, radius);
        // QLabel opens its own painter on this widget, and only one may be active at a time.
        // Calling it last also puts the text over the shape.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    bool m_filled;
};

} // namespace

WorkCard::WorkCard(const QVariantMap &tool, QWidget *parent)
    : QWidget(parent)
    , m_buttonText(buttonTextOf(tool))
    , m_filled(isFilled(tool))
{
    setObjectName(QStringLiteral("workCard"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ri(30), ri(30), ri(30), ri(30));
    row->setSpacing(ri(24));
    row->addWidget(new NetworkPicture(VariantText::textOf(tool.value(QStringLiteral("logo"))),
                       QSize(ri(90), ri(90)), NetworkPicture::Fit::fixedSize,
                       QStringLiteral("assets/images/no_image.png")),
        0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(ri(8));
    auto *title = new QLabel(VariantText::textOf(tool.value(QStringLiteral("title"))));
    title->setObjectName(QStringLiteral("workTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(TextStyle { 30, QColor(0xFF222222), true }.font());
    // Lets the layout narrow a long title instead of pushing the button out of the card.
    title->setMinimumWidth(1);
    auto *info = new QLabel(VariantText::textOf(tool.value(QStringLiteral("info"))));
    info->setObjectName(QStringLiteral("workInfo"));
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);
    info->setFont(AppTheme::current().bodyMedium.font());
    QPalette grey = info->palette();
    grey.setColor(QPalette::WindowText, AppTheme::current().bodyMedium.color);
    info->setPalette(grey);
    texts->addWidget(title);
    texts->addWidget(info);
    row->addLayout(texts, 1);
    // Copied out of the map because the callback runs long after the tool reference has ended.
    const QString path = VariantText::textOf(tool.value(QStringLiteral("path")));
    m_button = new QuilButtonWidget(
        new ButtonFace(m_buttonText, m_filled), [path] { AppRouter::navigateTo(path); });
    m_button->setObjectName(QStringLiteral("workButton"));
    m_button->setHoverHighlight(false);
    row->addWidget(m_button, 0, Qt::AlignVCenter);
}

QString WorkCard::buttonTextOf(const QVariantMap &tool)
{
    const QVariant text = tool.value(QStringLiteral("button_text"));
    // Only a missing or null value falls back to "Open"; an empty text counts as given.
    return lg(text.isValid() && !text.isNull() ? text.toString() : QStringLiteral("Open"));
}

bool WorkCard::isFilled(const QVariantMap &tool)
{
    const QVariant style = tool.value(QStringLiteral("button_style"));
    // Compared as text and not as a number, so "1.0" or " 1" still means filled.
    if (style.typeId() == QMetaType::QString)
        return style.toString() != QLatin1String("1");
    if (style.typeId() == QMetaType::Double) // JSON numbers
        return style.toDouble() != 1.0;
    if (style.typeId() == QMetaType::Int || style.typeId() == QMetaType::LongLong)
        return style.toLongLong() != 1;
    // No style at all, or one of another type such as a bool, gives the filled button.
    return true;
}

void WorkCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the path are left unpainted and show the background behind the card.
    path.addRoundedRect(QRectF(rect()), r(20), r(20));
    p.fillPath(path, Qt::white);
}
