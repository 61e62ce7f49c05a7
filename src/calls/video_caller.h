// Puts calls on the screen and owns what the signalling keeps between frames (CallRingState).
// The call views follow it through its signals.
#pragma once

#include "calls/call_ring_state.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class CallDevice;

class VideoCaller : public QObject, public CallRingState {
    Q_OBJECT
public:
    explicit VideoCaller(CallDevice &device);
    // The client's.
    static VideoCaller &get();

    // How often a ringing call checks whether the application has drawn its first frame.
    static inline int firstFramePollMs = 1000;
    // Where the mini window opens next.
    qreal floatLeft = 0;
    qreal floatTop = 150;

    // Places (isSender) or answers a call. Refused with a dialog while a call runs.
    void show(const QVariantMap &user, bool isVideo = true, bool isSender = true);
    void close();
    void endCall();
    // Rings for an incoming call (the caller answered this device's ask).
    void showCalling(bool isVideo, const QVariantMap &user);
    // The peer cancelled while ringing: no record.
    void exitCalling();
    // The incoming-call banner's buttons.
    void acceptRinging();
    void refuseRinging();
    // The banner left for any reason.
    void ringingDismissed();
    // Whether a call rings, is asked about, or runs on the engine.
    bool busy() const;
    // The screen is kept awake: from show to close, never for ringing alone.
    bool keepsScreenAwake() const { return m_awake; }
    // The call shrinks into the mini window, and comes back to the call page.
    void moveToHistory();
    void openBigWindow();

signals:
    // The call page should open (or come back from the mini window).
    void bigWindowRequested();
    // The incoming-call banner should show, and leave.
    void ringingStarted(const QVariantMap &user, bool isVideo);
    void ringingEnded();
    // The mini window should open at (floatLeft, floatTop), and close.
    void miniWindowRequested();
    void miniWindowClosed();
    // Everything of the call on screen closes.
    void closed();

private:
    void setAwake(bool on);
    // Rings once the application has drawn its first frame and its window is in front.
    void ringWhenDrawn(int ring, bool isVideo, const QVariantMap &peer);
    void showInAppCalling(bool isVideo, const QVariantMap &peer);

    CallDevice &m_device;
    bool m_awake = false;
    int m_ring = 0;
};
