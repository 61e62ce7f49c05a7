/*
 * Lets the chat logic read and move a list it does not own: views are attached here and held
 * weakly, and a scroll request becomes an animation of a view's vertical scroll bar. Positions
 * count from the bottom, so the bar value is the maximum minus the offset.
 */
#include "chat/message_list/chat_message_scroll.h"

#include "chat/message_list/chat_message_view.h"

#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScrollBar>

void ChatMessageScroll::attach(ChatMessageView *view)
{
    m_views.removeAll(nullptr);
    if (!m_views.contains(view))
        m_views.append(view);
}

void ChatMessageScroll::detach(ChatMessageView *view)
{
    m_views.removeAll(view);
    m_views.removeAll(nullptr);
}

bool ChatMessageScroll::hasSinglePosition() const
{
    int live = 0;
    for (const auto &v : m_views)
        live += v ? 1 : 0;
    return live == 1;
}

qreal ChatMessageScroll::offset() const
{
    for (const auto &v : m_views)
        if (v)
            return v->offsetFromNewest();
    return 0;
}

void ChatMessageScroll::animateTo(qreal offset, std::chrono::milliseconds duration)
{
    ChatMessageView *view = nullptr;
    for (const auto &v : m_views)
        if (v)
            view = v;
    if (!view)
        return;
    // A running animation would keep writing the same bar value; stopping it also deletes it, as
    // it was started with DeleteWhenStopped.
    if (m_animation)
        m_animation->stop();
    QScrollBar *bar = view->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(int(duration.count()));
    QEasingCurve ease(QEasingCurve::BezierSpline);
    ease.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1), QPointF(1, 1));
    animation->setEasingCurve(ease);
    animation->setStartValue(bar->value());
    // Offset 0 ends at the very bottom; with a maximum of 900 and an offset of 50 the end value is
    // 850.
    animation->setEndValue(bar->maximum() - int(offset));
    // A row that grows meanwhile (a picture arriving) moves the newest end: follow it.
    QObject::connect(bar, &QScrollBar::rangeChanged, animation,
        [animation, bar, offset] { animation->setEndValue(bar->maximum() - int(offset)); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
