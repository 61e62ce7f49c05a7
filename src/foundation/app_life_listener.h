// The application lifecycle as the client follows it, mapped onto Qt's application state,
// focus changes, the root window's visibility and aboutToQuit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

class AppLifeListener : public QObject {
    Q_OBJECT
public:
    // Ordered from most to least present; a change walks every state in between.
    enum class State { resumed, inactive, hidden, paused, detached };
    Q_ENUM(State)

    struct Callbacks {
        std::function<void()> onResume, onInactive, onHide, onShow, onPause, onRestart, onDetach;
    };

    explicit AppLifeListener(Callbacks callbacks, QObject *parent = nullptr);

    // Follows the application: its state, focus changes and the end of the event loop.
    void attach();
    // Follows the root window too: hidden or minimised counts as hidden.
    void watchWindow(QWidget *window);

    State state() const { return m_state; }
    // Moves to `next`, running the callback of every step on the way.
    void moveTo(State next);

    // The state the application and the watched window are in now.
    State observedState() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void step(State from, State to);

    Callbacks m_callbacks;
    State m_state;
    QPointer<QWidget> m_window;
    bool m_attached = false;
};
