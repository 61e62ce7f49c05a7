/*
 * Shows a QR code in a widget and keeps its error-correction level in step with whether an avatar
 * covers the middle. Adding or removing the avatar goes through rebuild(), which re-encodes if
 * needed, places the avatar and repaints. The white disc is painted by this widget itself; the
 * avatar is a child, so it is drawn on top of the disc.
 */
#include "shell/components/qr_code_view.h"

#include "foundation/units.h"
#include "shell/components/quil_avatar.h"

#include <QPainter>

namespace {

constexpr qreal kBorder = 3; // logical pixels of the white ring around the avatar

} // namespace

QrCodeView::QrCodeView(const QString &text, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_painter(text)
    , m_size(size)
{
    setObjectName(QStringLiteral("qrCodeView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void QrCodeView::setText(const QString &text)
{
    if (text == m_painter.text())
        return;
    // Keeps the current level, so a code with an avatar stays at H when its text changes.
    m_painter = QrCodePainter(text, m_painter.level());
    update();
}

void QrCodeView::setCenterAvatar(const std::optional<QVariantMap> &data)
{
    if (!data) {
        delete m_center;
        m_center = nullptr;
    } else if (!m_center) {
        // The size 1 is only provisional: rebuild() below reaches placeCenter(), which sets the
        // real one.
        m_center = new QuilAvatar(*data, 1, this);
        m_center->setObjectName(QStringLiteral("qrCenterAvatar"));
    } else {
        m_center->setData(*data);
    }
    rebuild();
}

void QrCodeView::rebuild()
{
    const QrLevel level = m_center ? QrLevel::H : QrLevel::L;
    if (level != m_painter.level())
        m_painter = QrCodePainter(m_painter.text(), level);
    placeCenter();
    update();
}

// Leaves the ring free around the avatar: in a widget of 550 by 550 the disc's side is 110, the
// avatar's is 110 - 2 * 3 = 104, and it sits at (223, 223). paintEvent() derives the disc from the
// same share, so both must change together.
void QrCodeView::placeCenter()
{
    if (!m_center)
        return;
    const qreal side = qMin(width(), height()) * kCenterShare;
    m_center->setAvatarSize(side - 2 * kBorder);
    const int s = qRound(side - 2 * kBorder);
    m_center->setGeometry((width() - s) / 2, (height() - s) / 2, s, s);
    m_center->show();
}

QSize QrCodeView::sizeHint() const
{
    return { ri(m_size), ri(m_size) };
}

void QrCodeView::resizeEvent(QResizeEvent *)
{
    placeCenter();
}

void QrCodeView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_painter.paint(p, QRectF(rect()), r(kQuietMargin));
    if (m_center) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        const qreal side = qMin(width(), height()) * kCenterShare;
        p.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
    }
}
