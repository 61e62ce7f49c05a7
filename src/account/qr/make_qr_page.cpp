/*
 * Shows a text as a QR code in a rounded white popup with buttons to save the picture and to
 * close. The constructor builds everything and asks the code view once whether the text fits into
 * a code; if not, a notice fills the same square. Saving hands that square to the picture saver as
 * a detached task that nothing here waits for. The widget itself is translucent and paints its own
 * face.
 */
#include "account/qr/make_qr_page.h"

#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/qr_picture_saver.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr qreal kRadius = 30; // r
constexpr qreal kPadding = 30; // r
const QColor kRed(0xFFE53935);

} // namespace

MakeQrPage::MakeQrPage(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setObjectName(QStringLiteral("makeQrPage"));
    // Leaves the corners outside the rounded face see-through; paintEvent fills the rest with
    // white.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    const int pad = ri(kPadding);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(0);

    m_box = new QWidget;
    m_box->setObjectName(QStringLiteral("makeQrBox"));
    PageFrame::paintBackground(m_box, Qt::white);
    auto *boxLayout = new QVBoxLayout(m_box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    m_code = new QrCodeView(text);
    boxLayout->addWidget(m_code, 0, Qt::AlignCenter);
    if (!m_code->hasCode()) {
        // The square keeps its size; the notice takes the code's place.
        m_code->hide();
        // A hidden widget takes no room in a layout, so without the fixed size the box would
        // shrink to the label.
        m_box->setFixedSize(m_code->size());
        m_tooLong = new QLabel(lg(QStringLiteral("The text is too long for a QR code")));
        m_tooLong->setObjectName(QStringLiteral("makeQrTooLong"));
        m_tooLong->setAlignment(Qt::AlignCenter);
        m_tooLong->setWordWrap(true);
        m_tooLong->setFont(AppTheme::current().titleMedium.font());
        boxLayout->addWidget(m_tooLong, 1);
    }
    column->addWidget(m_box, 0, Qt::AlignHCenter);
    column->addSpacing(ri(30));

    auto *row = new QHBoxLayout;
    row->setSpacing(ri(30));
    row->addStretch(1);
    m_save = new SmallButton([this] { saveQr(); }, lg(QStringLiteral("Save Picture")));
    m_save->setObjectName(QStringLiteral("makeQrSave"));
    row->addWidget(m_save);
    SmallButton::Options red;
    red.bgColor = kRed;
    m_close = new SmallButton([this] { UI::closePopup(this); }, lg(QStringLiteral("Close")), red);
    m_close->setObjectName(QStringLiteral("makeQrClose"));
    row->addWidget(m_close);
    row->addStretch(1);
    column->addLayout(row);
}

void MakeQrPage::saveQr()
{
    // The box and not the page is saved, which keeps the padding and the buttons out of the
    // picture.
    detached(QrPictureSaver::save(m_box), "make_qr", "save picture");
}

void MakeQrPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), r(kRadius), r(kRadius));
    p.fillPath(path, Qt::white);
}
