/*
 * Draws a count bubble or a dot, and keeps such a bubble attached to the corner of another widget.
 * The bubble sets its own fixed size from its label, so its owner has to place it again after each
 * change of count. QuilBadge does this through place(), which also runs when the view is resized
 * or the child moves or changes size.
 */
#include "shell/components/quil_badge.h"

#include "shell/components/badge_value.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

BadgeBubble::BadgeBubble(int count, bool dot, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
    , m_dot(dot)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setCount(count, dot);
}

void BadgeBubble::setCount(int count, bool dot)
{
    m_count = count;
    m_dot = dot;
    if (dot) {
        delete m_label;
        m_label = nullptr;
    } else if (!m_label) {
        m_label = new BadgeValue(count, kLabelMinSize, kLabelFontSize, QColor(Qt::white), this);
    } else {
        m_label->setBadgeCount(count);
    }
    // The label must be up to date before this, as sizeHint() takes the width from it.
    const QSize s = sizeHint();
    setFixedSize(s);
    if (m_label)
        m_label->setGeometry(0, 0, s.width(), s.height());
    update();
}

QSize BadgeBubble::sizeHint() const
{
    if (m_dot)
        return { kDotSize, kDotSize };
    const int textWidth = m_label ? m_label->sizeHint().width() : 0;
    // The height is the least width, so short counts give a circle: a label 6 wide gives max(16,
    // 15) = 16, one 12 wide gives 21.
    return { qMax(kHeight, textWidth + 9), kHeight };
}

void BadgeBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A thin light ring keeps the bubble apart from the icon under it.
    p.setPen(QPen(QColor(255, 255, 255, 230), 1));
    p.setBrush(QColor::fromRgba(kColor));
    // Half a pixel inside, so the outline of width 1 is not cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

// ---------------------------------------------------------------------------------------------

QuilBadge::QuilBadge(int count, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_count(count)
    , m_child(child)
    , m_bubble(new BadgeBubble(qMax(count, 0), false, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kOverflow, kOverflow, kOverflow, kOverflow);
    layout->setSpacing(0);
    if (m_child) {
        layout->addWidget(m_child, 0, Qt::AlignCenter);
        m_child->installEventFilter(this);
    }
    // Hides the bubble when the count starts below 1, which its construction does not do.
    setCount(count);
}

void QuilBadge::setCount(int count)
{
    m_count = count;
    m_bubble->setVisible(count >= 1);
    if (count >= 1)
        m_bubble->setCount(count);
    place();
}

BadgeBubble *QuilBadge::bubble() const
{
    // isVisibleTo() tells whether the bubble itself was hidden, so the answer is right even before
    // the window is shown.
    return m_bubble->isVisibleTo(this) ? m_bubble : nullptr;
}

void QuilBadge::resizeEvent(QResizeEvent *)
{
    place();
}

bool QuilBadge::eventFilter(QObject *watched, QEvent *e)
{
    // The layout can move the child while this view keeps its size, and then no resizeEvent()
    // comes.
    if (watched == m_child && (e->type() == QEvent::Move || e->type() == QEvent::Resize))
        place();
    return QWidget::eventFilter(watched, e);
}

void QuilBadge::place()
{
    if (!m_child)
        return;
    // The bubble's centre a little inside the child's top end corner.
    const QRect c = m_child->geometry();
    const QSize s = m_bubble->size();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // QRect::right() is one less than the edge, hence the + 1. A child at left 10 with width 24
    // ends at 34, so a bubble 16 wide goes to 34 - 8 - 3 = 23 and its centre lies at 31, 3 inside
    // the edge.
    const int x = rtl ? c.left() - s.width() / 2 + 3 : c.right() + 1 - s.width() / 2 - 3;
    m_bubble->move(x, c.top() - s.height() / 2 + 3);
    m_bubble->raise();
}
