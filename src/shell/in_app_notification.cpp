/*
 * Shows one banner at a time in a host widget: it slides down, counts down, follows drags and is
 * removed. Shows and dismissals take turns through a ticket queue, and a show first dismisses the
 * current banner while it holds its turn. Three animations supply the slide and gesture offsets;
 * their changes reach layoutBanner(), which adds the drag offsets and places the frame.
 * BannerFrame filters the content's mouse events and turns them into gesture calls on the host.
 * Coroutines that go on after a wait first check a QPointer, since the host may be gone by then.
 */
#include "shell/in_app_notification.h"
#include "shell/page_frame.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

#include <QCoro/QCoroSignal>

// ---------------------------------------------------------------------------------------------
// BannerAnimation

BannerAnimation::BannerAnimation(QEasingCurve curve, QObject *parent)
    : QObject(parent)
{
    m_anim.setEasingCurve(curve);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toReal();
        emit changed();
    });
    // Emitted at the natural end of a run, not after stop(); interrupt() therefore reports a
    // stopped run itself.
    connect(&m_anim, &QAbstractAnimation::finished, this, [this] {
        m_value = m_anim.endValue().toReal();
        emit changed();
        emit runEnded(m_run, true);
    });
}

void BannerAnimation::interrupt()
{
    if (!isRunning())
        return;
    m_anim.stop();
    // Told later: the ended run's awaiter must not run inside the caller that replaced it.
    const quint64 run = m_run;
    QMetaObject::invokeMethod(
        this, [this, run] { emit runEnded(run, false); }, Qt::QueuedConnection);
}

// Ends a running animation and jumps to the value; listeners of changed() run before this returns.
void BannerAnimation::setValue(qreal v)
{
    interrupt();
    m_value = v;
    emit changed();
}

// Gives true once the value has reached the end and false when another run or setValue() cut it
// short. A new call replaces the running one.
QCoro::Task<bool> BannerAnimation::animate(qreal from, qreal to, std::chrono::milliseconds duration)
{
    interrupt();
    // Numbered after interrupt(), which still needs the old number to report the replaced run.
    const quint64 run = ++m_run;
    // qFuzzyCompare is relative and finds nothing but 0 equal to 0; adding 1 makes 0 and a tiny
    // rounding error such as 1e-15 count as equal.
    if (duration.count() <= 0 || qFuzzyCompare(from + 1, to + 1)) {
        m_value = to;
        emit changed();
        co_return true;
    }
    m_value = from;
    m_anim.setStartValue(from);
    m_anim.setEndValue(to);
    m_anim.setDuration(int(duration.count()));
    m_anim.start();
    QPointer<BannerAnimation> self(this);
    // The queued end of a replaced run can arrive during this wait. Its number differs from run,
    // so the loop waits on for its own.
    while (true) {
        const auto [ended, completed] = co_await qCoro(this, &BannerAnimation::runEnded);
        if (!self)
            co_return false;
        if (ended == run)
            co_return completed;
    }
}

// ---------------------------------------------------------------------------------------------
// BannerFrame: the banner's surface. It takes every pointer event over its rectangle (also where
// the content is transparent); taps still reach the content, drags belong to the banner.

class BannerFrame : public QWidget {
public:
    BannerFrame(InAppNotification *host, QWidget *content)
        : QWidget(host)
        , m_host(host)
    {
        setAttribute(Qt::WA_NoSystemBackground);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content, 0, Qt::AlignHCenter | Qt::AlignTop);
        watch(content);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Widgets added to the content later need the filter too, or drags begun on them would go
        // unnoticed.
        if (event->type() == QEvent::ChildAdded) {
            if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                watch(w);
            return false;
        }
        if (isMouse(event))
            return handle(static_cast<QMouseEvent *>(event));
        return QObject::eventFilter(watched, event);
    }
    // Events that land on the frame itself or that the content ignored arrive here; accepting them
    // stops them from going on to the host.
    void mousePressEvent(QMouseEvent *e) override { handle(e), e->accept(); }
    void mouseMoveEvent(QMouseEvent *e) override { handle(e), e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { handle(e), e->accept(); }

private:
    // The axis stays none until the pointer has moved far enough, then is fixed until the release,
    // so a drag never changes direction type midway.
    enum class Axis { none, vertical, horizontal };
    struct Sample {
        quint64 time;
        QPointF pos;
    };

    static bool isMouse(QEvent *e)
    {
        return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseMove
            || e->type() == QEvent::MouseButtonRelease;
    }

    void watch(QWidget *w)
    {
        w->installEventFilter(this);
        for (QWidget *child : w->findChildren<QWidget *>())
            child->installEventFilter(this);
    }

    // Returns true when the banner keeps the event from the content (a drag is under way).
    bool handle(QMouseEvent *e)
    {
        // An event the content ignored comes again for each parent: count it once.
        const auto key = std::make_tuple(int(e->type()), e->timestamp(), e->globalPosition());
        if (key == m_lastEvent)
            return m_axis != Axis::none;
        m_lastEvent = key;

        switch (e->type()) {
        case QEvent::MouseButtonPress:
            if (e->button() != Qt::LeftButton)
                return false;
            m_down = true;
            m_axis = Axis::none;
            m_start = m_last = e->globalPosition();
            m_samples.clear();
            m_samples.append({ e->timestamp(), m_last });
            m_host->onTapDown();
            return false;
        case QEvent::MouseMove: {
            if (!m_down || !(e->buttons() & Qt::LeftButton))
                return false;
            const QPointF pos = e->globalPosition();
            if (m_axis == Axis::none) {
                const QPointF d = pos - m_start;
                // With a start distance of 10, a move of (3, 6) sums to 9 and is still a tap; (3,
                // 8) sums to 11 and starts a vertical drag. Equal parts count as horizontal.
                if (d.manhattanLength() < QApplication::startDragDistance())
                    return false;
                m_axis = std::abs(d.y()) > std::abs(d.x()) ? Axis::vertical : Axis::horizontal;
            }
            // m_last is still the press position when the drag starts, so the first step also
            // covers the distance moved before the axis was chosen.
            const QPointF step = pos - m_last;
            m_last = pos;
            addSample(e->timestamp(), pos);
            if (m_axis == Axis::vertical)
                m_host->onVerticalDragUpdate(step.y());
            else
                m_host->onHorizontalDragUpdate(step.x());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (e->button() != Qt::LeftButton || !m_down)
                return false;
            m_down = false;
            // Reset before the host is called, so the frame is ready for the next press whatever
            // the host does with this one.
            const Axis axis = std::exchange(m_axis, Axis::none);
            if (axis == Axis::none)
                return false;
            addSample(e->timestamp(), e->globalPosition());
            const QPointF v = velocity();
            QPointer<InAppNotification> host = m_host;
            if (axis == Axis::vertical)
                host->onVerticalDragEnd(
                    std::abs(v.y()) < InAppNotification::minFlingVelocity ? 0 : v.y());
            else
                host->onHorizontalDragEnd(
                    std::abs(v.x()) < InAppNotification::minFlingVelocity ? 0 : v.x());
            return true;
        }
        default:
            return false;
        }
    }

    void addSample(quint64 time, QPointF pos)
    {
        // At least two samples stay, however old, because velocity() needs a pair.
        m_samples.append({ time, pos });
        // The release velocity is that of the last 100 ms.
        while (m_samples.size() > 2 && time - m_samples.first().time > 100)
            m_samples.removeFirst();
    }

    // Pixels per second between the oldest and newest sample: 40 px in 80 ms gives 500. Fewer than
    // two samples or no elapsed time gives zero, which avoids a division by zero.
    QPointF velocity() const
    {
        if (m_samples.size() < 2)
            return {};
        const auto &a = m_samples.first();
        const auto &b = m_samples.last();
        const qreal dt = qreal(b.time - a.time) / 1000.0;
        if (dt <= 0)
            return {};
        return (b.pos - a.pos) / dt;
    }

    InAppNotification *m_host;
    bool m_down = false;
    Axis m_axis = Axis::none;
    QPointF m_start;
    QPointF m_last;
    QList<Sample> m_samples;
    std::tuple<int, quint64, QPointF> m_lastEvent { -1, 0, {} };
};

// ---------------------------------------------------------------------------------------------
// InAppNotification

namespace {
// The host created last. The QPointer turns null when that host is destroyed, so root() can return
// null.
QPointer<InAppNotification> &lastHost()
{
    static QPointer<InAppNotification> host;
    return host;
}
} // namespace

// Passes the turn on when the coroutine's scope ends, by early return or exception as well.
// Without it the operations queued behind would wait forever.
struct InAppNotification::Unlock {
    QPointer<InAppNotification> host;
    ~Unlock()
    {
        if (host)
            host->unlockOps();
    }
};

InAppNotification::InAppNotification(QWidget *parent)
    : QWidget(parent)
    , m_show(QEasingCurve::Linear, this)
    , m_vertical(QEasingCurve::OutCubic, this)
    , m_horizontal(QEasingCurve::OutCubic, this)
{
    PageFrame::bareColumn(this);
    m_autoDismiss.setSingleShot(true);
    // m_id is read when the timer fires. Starting from 1.0 gives the slide-out its full duration.
    connect(&m_autoDismiss, &QTimer::timeout, this, [this] { dismissBanner(m_id, 1.0, true); });
    for (BannerAnimation *a : { &m_show, &m_vertical, &m_horizontal })
        connect(a, &BannerAnimation::changed, this, &InAppNotification::layoutBanner);
    lastHost() = this;
}

InAppNotification::~InAppNotification() = default;

void InAppNotification::setContentView(QWidget *view)
{
    if (m_contentView)
        m_contentView->deleteLater();
    m_contentView = view;
    if (view)
        layout()->addWidget(view);
    // A newly added view is stacked above its siblings and would cover a banner already on screen.
    if (m_frame)
        m_frame->raise();
}

InAppNotification *InAppNotification::of(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<InAppNotification *>(w))
            return host;
    }
    return nullptr;
}

InAppNotification *InAppNotification::root()
{
    return lastHost();
}

// Takes over the content and deletes it when no host is found; the exception reaches the caller on
// co_await. The task is done once the banner is placed, before its slide-in ends.
QCoro::Task<> InAppNotification::show(QWidget *content, QWidget *context,
    std::chrono::milliseconds duration, std::function<void()> onDismiss)
{
    InAppNotification *host = of(context);
    if (!host) {
        delete content;
        throw std::logic_error("no in-app notification host above the context");
    }
    co_await host->showBanner(content, duration, std::move(onDismiss));
}

QCoro::Task<> InAppNotification::dismiss(QWidget *context, std::optional<bool> shouldAnimation)
{
    InAppNotification *host = of(context);
    if (!host)
        throw std::logic_error("no in-app notification host above the context");
    co_await host->dismissProgramatically(shouldAnimation);
}

// With turn 5 being served and tickets 5, 6 and 7 given out, 5 goes on at once and the others
// recheck after a finished operation. It also returns when the host is gone, so callers must test
// their QPointer before touching members.
QCoro::Task<> InAppNotification::lockOps()
{
    // Shows and dismissals run one after another, in the order they were asked for.
    const quint64 ticket = m_nextTicket++;
    QPointer<InAppNotification> self(this);
    while (self && ticket != m_serving)
        co_await qCoro(this, &InAppNotification::opFinished);
}

void InAppNotification::unlockOps()
{
    ++m_serving;
    // Nobody waits when the two numbers match. Otherwise the wake-up is queued, so the next
    // operation does not run inside the destructor that released this one.
    if (m_serving != m_nextTicket)
        QMetaObject::invokeMethod(this, &InAppNotification::opFinished, Qt::QueuedConnection);
}

int InAppNotification::dismissTarget() const
{
    // From inside a banner's onDismiss, "dismiss" means that banner; otherwise the banner of the
    // last show asked for, which the queue places before this dismissal runs.
    return m_callbackFor ? m_callbackFor : m_lastRequested;
}

QWidget *InAppNotification::banner() const
{
    return m_frame;
}

qreal InAppNotification::currentVerticalPosition() const
{
    // Bottom edge of the banner: 0 is fully hidden, m_height fully shown. m_show runs linearly and
    // is eased here: height 80 at progress 0.5 gives 0.875 * 80 = 70, and a drag of -20 leaves 50.
    const qreal slide
        = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_show.value()) * m_height;
    return slide + (m_verticalRunning ? m_vertical.value() : 0) + m_verticalDrag;
}

qreal InAppNotification::currentHorizontalPosition() const
{
    return (m_horizontalRunning ? m_horizontal.value() : 0) + m_horizontalDrag;
}

// Wrapped text makes the height depend on the width, so the layout is asked for the height at the
// host's width where it supports that.
int InAppNotification::measure(QWidget *frame) const
{
    QLayout *l = frame->layout();
    if (l && l->hasHeightForWidth())
        return l->totalHeightForWidth(width());
    return frame->sizeHint().height();
}

void InAppNotification::layoutBanner()
{
    if (!m_frame)
        return;
    const qreal bottom = currentVerticalPosition();
    m_frame->setGeometry(
        qRound(currentHorizontalPosition()), qRound(bottom - m_height), width(), m_height);
}

void InAppNotification::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_frame) {
        const int h = measure(m_frame);
        // The height scales the slide offset, so it is left alone while a slide is running.
        if (h != m_height && !m_show.isRunning()) {
            // Keep the banner where it rests; the slide distance follows its new height.
            m_height = h;
        }
        layoutBanner();
    }
}

QCoro::Task<> InAppNotification::showBanner(
    QWidget *content, std::chrono::milliseconds duration, std::function<void()> onDismiss)
{
    QPointer<InAppNotification> self(this);
    QPointer<QWidget> pending(content);
    // Numbered before the wait, so that a dismissal asked for right after this call already aims
    // at this banner.
    const int id = ++m_lastRequested;
    {
        co_await lockOps();
        Unlock unlock { self };
        if (!self)
            co_return;
        if (!pending) // the caller dropped it meanwhile
            co_return;
        const bool shown = m_id != 0 && (m_show.value() > 0 || m_show.isRunning());
        // The turn is already held here; dismissBanner() would queue behind this very operation
        // and never get its turn.
        co_await dismissLocked(m_show.value(), shown);
        if (!self)
            co_return;
        // Offsets left by the last gesture would otherwise displace the new banner.
        m_verticalDrag = 0;
        m_horizontalDrag = 0;
        m_verticalRunning = m_horizontalRunning = false;
        m_pressed = false;

        auto *frame = new BannerFrame(this, content);
        m_frame = frame;
        m_id = id;
        m_onDismiss = std::move(onDismiss);
        m_height = measure(frame);
        m_show.setValue(0); // laid out fully above the window, then slides down
        layoutBanner();
        frame->show();
        frame->raise();
    }
    // Started after the turn is released and not awaited, so a following show or dismissal can cut
    // the slide-in short.
    slideIn(id, duration);
}

QCoro::Task<> InAppNotification::slideIn(int id, std::chrono::milliseconds duration)
{
    QPointer<InAppNotification> self(this);
    const bool done = co_await m_show.animate(0, 1, slideDuration);
    // An interrupted slide or another banner's id means this one is going or gone, so its
    // countdown must not start.
    if (!self || !done || m_id != id)
        co_return;
    // The display time counts from the end of the slide-in; a press before it keeps the banner.
    if (duration.count() > 0 && !m_pressed)
        m_autoDismiss.start(duration);
}

QCoro::Task<> InAppNotification::dismissProgramatically(std::optional<bool> shouldAnimation)
{
    // The target is settled now, not when the turn comes, so a show asked for later is not hit by
    // this dismissal.
    co_await dismissBanner(dismissTarget(), std::nullopt, shouldAnimation);
}

QCoro::Task<> InAppNotification::dismissBanner(
    int target, std::optional<qreal> from, std::optional<bool> shouldAnimation)
{
    QPointer<InAppNotification> self(this);
    co_await lockOps();
    Unlock unlock { self };
    if (!self)
        co_return;
    // The banner may have been removed or replaced while this waited; the id check keeps a late
    // dismissal from taking down its successor.
    if (m_id == 0 || m_id != target) {
        // Nothing of ours on screen: only the countdown is reset.
        if (m_id == 0)
            m_autoDismiss.stop();
        co_return;
    }
    // Without an explicit wish, the slide-out runs if any of the banner is out or sliding.
    const bool animate = shouldAnimation.value_or(m_show.value() > 0 || m_show.isRunning());
    co_await dismissLocked(from.value_or(m_show.value()), animate);
}

// The caller must hold the turn. `from` is the slide progress to leave from, between 0 and 1.
QCoro::Task<> InAppNotification::dismissLocked(qreal from, bool shouldAnimation)
{
    QPointer<InAppNotification> self(this);
    m_autoDismiss.stop();
    if (m_id != 0 && m_onDismiss) {
        // Once per banner, at the start of its dismissal.
        auto callback = std::exchange(m_onDismiss, {});
        // Set just for the duration of the callback, where dismissTarget() reads it.
        m_callbackFor = m_id;
        callback();
        // The callback may have destroyed the host.
        if (!self)
            co_return;
        m_callbackFor = 0;
    }
    if (shouldAnimation && from > 0) {
        using namespace std::chrono;
        // The time shrinks with the distance left: from 0.5 the slide-out takes half of
        // slideDuration, which keeps its pace even.
        const auto d = duration_cast<milliseconds>(duration<double, std::milli>(
            double(slideDuration.count()) * std::clamp(from, 0.0, 1.0)));
        co_await m_show.animate(from, 0, d);
        if (!self)
            co_return;
    } else {
        m_show.setValue(0);
    }
    if (m_frame) {
        m_frame->hide();
        // Deletion waits for the event loop because the dismissal may come from a handler inside
        // the content, which is a child of the frame and goes with it.
        m_frame->deleteLater();
    }
    m_frame = nullptr;
    m_id = 0;
}

void InAppNotification::onTapDown()
{
    // A press does not merely pause the countdown: nothing starts it again for this banner.
    m_autoDismiss.stop();
    m_pressed = true;
}

void InAppNotification::onVerticalDragUpdate(qreal dy)
{
    if (!m_frame)
        return;
    // The banner can be pushed up by at most its height and never pulled below its resting place.
    m_verticalDrag = std::clamp(m_verticalDrag + dy, -qreal(m_height), 0.0);
    layoutBanner();
}

void InAppNotification::onHorizontalDragUpdate(qreal dx)
{
    if (!m_frame)
        return;
    m_horizontalDrag += dx;
    layoutBanner();
}

QCoro::Task<> InAppNotification::onVerticalDragEnd(qreal velocity)
{
    if (!m_frame || m_height <= 0)
        co_return;
    QPointer<InAppNotification> self(this);
    const int id = m_id;
    const qreal position = currentVerticalPosition();
    // Height 80 dragged up by 50 leaves 30 shown, or 0.375, and the banner goes; dragged by 30 it
    // keeps 0.625 and springs back unless flung upward.
    const qreal shown = std::abs(position) / m_height;
    // Multiplied, not divided: any upward fling sends the banner away.
    const bool up = velocity * height() <= -1 || shown < 0.5;
    if (!up) {
        if (m_verticalDrag != 0) {
            const qreal begin = m_verticalDrag;
            m_verticalRunning = true;
            // The offset moves from the drag to the animation, which starts at the same value, so
            // the banner does not jump.
            m_verticalDrag = 0;
            const bool done = co_await m_vertical.animate(begin, 0, slideDuration);
            // An interrupted run leaves the flag to whatever replaced it.
            if (self && done)
                m_verticalRunning = false;
        }
        co_return;
    }
    m_verticalRunning = true;
    m_verticalDrag = 0;
    // With the slide-in complete, height 80 and position 50 run from -30 to -80, which puts the
    // bottom edge at 0. The flag stays set, so the banner remains out of view until it is removed.
    const bool done = co_await m_vertical.animate(position - m_height, -m_height, slideDuration);
    if (!self || !done || m_id != id)
        co_return;
    co_await dismissAfterGesture(id);
}

QCoro::Task<> InAppNotification::onHorizontalDragEnd(qreal velocity)
{
    if (!m_frame || width() <= 0)
        co_return;
    QPointer<InAppNotification> self(this);
    const int id = m_id;
    // Speed and distance are measured in host widths: at width 400, a drag of 80 px (0.2) or a
    // speed of 400 px per second sends the banner away.
    const qreal v = velocity / width();
    const qreal r = m_horizontalDrag / width();
    const qreal begin = m_horizontalDrag;
    m_horizontalRunning = true;
    m_horizontalDrag = 0;
    if (std::abs(v) >= 1 || std::abs(r) >= 0.2) {
        // The side follows the drag offset, not the velocity.
        const qreal sign = begin > 0 ? 1 : (begin < 0 ? -1 : 0);
        const bool done = co_await m_horizontal.animate(begin, sign * width(), slideDuration);
        if (!self || !done || m_id != id)
            co_return;
        dismissAfterGesture(id);
        co_return;
    }
    const bool done = co_await m_horizontal.animate(begin, 0, slideDuration);
    if (self && done)
        m_horizontalRunning = false;
}

QCoro::Task<> InAppNotification::dismissAfterGesture(int id)
{
    // Gone from view already: removed without the slide-out.
    if (m_frame)
        m_frame->hide();
    // Removal still takes its turn in the queue, and onDismiss runs there as for other dismissals.
    co_await dismissBanner(id, std::nullopt, false);
}
