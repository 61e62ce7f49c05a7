/*
 * Encodes the text once, when the object is built, and then only reads the stored matrix to paint
 * it into whatever box the caller gives, so a new text or level needs a new object.
 */
#include "shell/components/qr_code_painter.h"

#include <QPainter>

QrCodePainter::QrCodePainter(const QString &text, QrLevel level)
    : m_text(text)
    , m_level(level)
    , m_matrix(QrEncoder::encode(text.toUtf8(), level))
{
}

void QrCodePainter::paint(QPainter &p, const QRectF &box, qreal margin, const QColor &color) const
{
    if (m_matrix.isEmpty())
        return;
    const qreal side = qMin(box.width(), box.height()) - 2 * margin;
    if (side <= 0)
        return;
    // A fraction is allowed here: a side of 100 over 21 modules gives about 4.76 per module.
    const qreal module = side / m_matrix.size;
    const QPointF origin(box.x() + (box.width() - side) / 2, box.y() + (box.height() - side) / 2);
    p.save();
    // Without antialiasing neighbouring modules meet edge to edge, with no faint seams between.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int y = 0; y < m_matrix.size; ++y) {
        int x = 0;
        while (x < m_matrix.size) {
            if (!m_matrix.isDark(x, y)) {
                ++x;
                continue;
            }
            // Dark neighbours in a row become one rectangle: dark modules at x 2, 3 and 4 give end
            // = 5 and a width of 3 modules.
            int end = x;
            while (end < m_matrix.size && m_matrix.isDark(end, y))
                ++end;
            p.drawRect(QRectF(
                origin.x() + x * module, origin.y() + y * module, (end - x) * module, module));
            x = end;
        }
    }
    p.restore();
}
