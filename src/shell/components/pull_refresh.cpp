/*
 * Turns scroll bar changes, slider presses and wheel steps into scrolls with a start, updates and
 * an end. valueChanged and the wheel filter both feed scrollUpdate, which tests the offset against
 * the thresholds and calls back. m_loading and m_refreshing limit each callback to once per
 * scroll; scrollEnd clears them, so they do not tell whether the caller's work is finished. The
 * end comes from the idle timer, the slider or the next wheel step.
 */
#include "shell/components/pull_refresh.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

PullRefresh::PullRefresh(QAbstractScrollArea *child, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_options(options)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, &PullRefresh::scrollEnd);
    QScrollBar *bar = child->verticalScrollBar();
    // Read up front so that the first change is measured from the current offset, not from 0.
    m_last = bar->value();
    connect(bar, &QScrollBar::valueChanged, this, &PullRefresh::valueChanged);
    // A press first ends the scroll that may still be waiting for the timer, so the drag starts
    // with clear flags.
    connect(bar, &QScrollBar::sliderPressed, this, [this] {
        m_idle.stop();
        scrollEnd();
        scrollStart();
    });
    connect(bar, &QScrollBar::sliderReleased, this, [this] {
        pointerReleased();
        scrollEnd();
    });
    child->viewport()->installEventFilter(this);
}

void PullRefresh::scrollStart()
{
    m_inScroll = true;
}

void PullRefresh::scrollUpdate(qreal p, qreal m, qreal d)
{
    // With m = 1000 and a threshold of 50, moving down to 960 loads, as 960 >= 950; going on to
    // 970 does not load again.
    if (p >= m - m_options.loadThreshold && d > 0 && !m_loading) {
        // Set before the callback, so a callback that moves the list and lands here again can't
        // fire twice.
        m_loading = true;
        if (m_options.onLoad)
            m_options.onLoad();
    }
    if (p < -m_options.refreshThreshold && d < 0 && !m_refreshing) {
        m_refreshing = true;
        if (m_options.onRefresh)
            m_options.onRefresh();
    }
    if (p >= m + m_options.overThreshold && d > 0)
        m_over = true;
}

void PullRefresh::pointerReleased()
{
    m_over = false;
}

void PullRefresh::scrollEnd()
{
    m_inScroll = false;
    m_loading = false;
    m_refreshing = false;
    m_over = false;
}

void PullRefresh::valueChanged(int value)
{
    if (!m_child)
        return;
    QScrollBar *bar = m_child->verticalScrollBar();
    const int d = value - m_last;
    m_last = value;
    // Tells the queued check in eventFilter that the list did move.
    m_wheelMoved = true;
    if (!m_inScroll)
        scrollStart();
    scrollUpdate(value, bar->maximum(), d);
    // No timer while the slider is held: a pause in the drag would end the scroll and let the same
    // drag load twice.
    if (!bar->isSliderDown())
        m_idle.start(scrollEndIdleMs);
}

bool PullRefresh::eventFilter(QObject *watched, QEvent *e)
{
    if (m_child && watched == m_child->viewport() && e->type() == QEvent::Wheel) {
        // Every wheel step is a scroll of its own.
        m_idle.stop();
        scrollEnd();
        const int dy = static_cast<QWheelEvent *>(e)->angleDelta().y();
        // The filter runs before the viewport handles the event, so the flag is cleared first and
        // valueChanged can set it.
        m_wheelMoved = false;
        // Queued to run after the wheel event is handled; run at once, it would take every step
        // for one that did not move.
        QMetaObject::invokeMethod(
            this,
            [this, dy] {
                if (!m_child || m_wheelMoved || dy == 0)
                    return;
                // The list did not move: it is at an edge, or shorter than its viewport. A step
                // towards the end still counts, so a short list can load more.
                QScrollBar *bar = m_child->verticalScrollBar();
                scrollStart();
                // A negative dy points to the end and becomes d = 1. In a short list offset and
                // maximum are both 0, and 0 >= -50 loads.
                scrollUpdate(bar->value(), bar->maximum(), dy < 0 ? 1 : -1);
                m_idle.start(scrollEndIdleMs);
            },
            Qt::QueuedConnection);
    }
    if (m_child && watched == m_child->viewport() && e->type() == QEvent::MouseButtonRelease)
        pointerReleased();
    // The base returns false, so the list still receives the events watched here.
    return QWidget::eventFilter(watched, e);
}
