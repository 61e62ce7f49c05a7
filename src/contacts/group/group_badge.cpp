/*
 * Measures and draws a small rounded text label, either as a widget of its own or through static
 * functions into another widget's painter; both ways use one font, so size and paint agree.
 */
#include "contacts/group/group_badge.h"

#include "foundation/units.h"

#include <QPainter>
#include <QtMath>

namespace {
QFont badgeFont()
{
    QFont f;
    f.setPixelSize(10);
    return f;
}
} // namespace

GroupBadge::GroupBadge(const QString &text, QColor color, qreal vertical, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
    , m_vertical(vertical)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GroupBadge::sizeOf(const QString &text, qreal vertical)
{
    const QFontMetrics fm(badgeFont());
    // The side padding is rounded up per side and the vertical padding as a sum; with vertical 0
    // the height is just the font's.
    return { fm.horizontalAdvance(text) + 2 * qCeil(r(5)), fm.height() + qRound(2 * r(vertical)) };
}

void GroupBadge::paint(QPainter &p, const QRect &box, const QString &text, const QColor &color)
{
    // Saved and restored because the painter may belong to a caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(box), r(5), r(5));
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}

QSize GroupBadge::sizeHint() const
{
    return sizeOf(m_text, m_vertical);
}

void GroupBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paint(p, rect(), m_text, m_color);
}
