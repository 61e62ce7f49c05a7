/*
 * Turns Qt's application state, focus changes, window visibility and quitting into one lifecycle
 * position, and runs a callback for each step between positions. Signals and window events carry
 * no state of their own: they trigger refresh(), which works the position out afresh in
 * observedState() and hands it to moveTo(). That compares it with m_state and walks there through
 * step(). Detached is final, as both functions stop at it.
 */
#include "foundation/app_life_listener.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <algorithm>

AppLifeListener::AppLifeListener(Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_callbacks(std::move(callbacks))
{
    m_state = observedState();
}

void AppLifeListener::attach()
{
    // A second round of connections would run refresh() twice for each signal.
    if (m_attached)
        return;
    m_attached = true;
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, &AppLifeListener::refresh);
        connect(app, &QGuiApplication::focusWindowChanged, this, &AppLifeListener::refresh);
    }
    // Quitting bypasses refresh(), because observedState() reports detached only once m_state
    // already holds it.
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { moveTo(State::detached); });
}

void AppLifeListener::watchWindow(QWidget *window)
{
    // The QPointer is null when the old window has been destroyed, so there is nothing to detach
    // from. Passing null stops the watching, and observedState() then looks at the top-level
    // windows instead.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    refresh();
}

AppLifeListener::State AppLifeListener::observedState() const
{
    if (m_state == State::detached)
        return State::detached;
    Qt::ApplicationState app = Qt::ApplicationInactive;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app = QGuiApplication::applicationState();
    if (app == Qt::ApplicationSuspended)
        return State::paused;
    if (app == Qt::ApplicationHidden)
        return State::hidden;
    // Checked before the active state, so a minimised window counts as hidden even while the
    // application is active.
    if (m_window && (!m_window->isVisible() || m_window->isMinimized()))
        return State::hidden;
    if (!m_window && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const auto windows = QGuiApplication::topLevelWindows();
        if (std::none_of(windows.begin(), windows.end(), [](QWindow *w) { return w->isVisible(); }))
            return State::hidden; // nothing on screen yet
    }
    return app == Qt::ApplicationActive ? State::resumed : State::inactive;
}

bool AppLifeListener::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
            // The window's flags are final only after the event has been handled.
            QTimer::singleShot(0, this, &AppLifeListener::refresh);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void AppLifeListener::refresh()
{
    moveTo(observedState());
}

void AppLifeListener::moveTo(State next)
{
    if (m_state == State::detached || next == m_state)
        return;
    // Quitting from resumed runs onDetach alone, without onInactive, onHide or onPause.
    if (next == State::detached) {
        m_state = next;
        if (m_callbacks.onDetach)
            m_callbacks.onDetach();
        return;
    }
    while (m_state != next) {
        const State from = m_state;
        // One place towards the target in enum order: resumed (0) to paused (3) runs onInactive,
        // onHide, onPause; the way back runs onRestart, onShow, onResume.
        const State to = State(int(from) + (int(next) > int(from) ? 1 : -1));
        // Set before the callback runs, so state() read inside it gives the state just entered.
        m_state = to;
        step(from, to);
    }
}

void AppLifeListener::step(State from, State to)
{
    // Calling an empty std::function throws, so unset callbacks are skipped.
    auto run = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    if (from == State::resumed && to == State::inactive)
        run(m_callbacks.onInactive);
    else if (from == State::inactive && to == State::hidden)
        run(m_callbacks.onHide);
    else if (from == State::hidden && to == State::paused)
        run(m_callbacks.onPause);
    else if (from == State::paused && to == State::hidden)
        run(m_callbacks.onRestart);
    else if (from == State::hidden && to == State::inactive)
        run(m_callbacks.onShow);
    else if (from == State::inactive && to == State::resumed)
        run(m_callbacks.onResume);
}
