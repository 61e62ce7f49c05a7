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

QSize GroupBadge::sizeHint() const
{
    const QFontMetrics fm(badgeFont());
    return { fm.horizontalAdvance(m_text) + 2 * qCeil(r(5)),
        fm.height() + qRound(2 * r(m_vertical)) };
}

void GroupBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(QRectF(rect()), r(5), r(5));
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}
