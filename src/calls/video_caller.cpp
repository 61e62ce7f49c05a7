/*
 * Keeps the on-screen state of one call in step with the signalling, the engine and the views,
 * which hear of it through signals. An incoming call enters at showCalling(), which holds back
 * sound and banner until the first frame is drawn; acceptRinging() then leads into show(), where
 * outgoing calls start directly. The token, the ringing and asking flags and the engine's status
 * together tell whether a new call may start, so a path that ends the ringing has to clear
 * isCalling and emit ringingEnded.
 */
#include "calls/video_caller.h"

#include "calls/call_device.h"
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/rtc_engine.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/quil_sound.h"
#include "foundation/ui.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

VideoCaller::VideoCaller(CallDevice &device)
    : m_device(device)
{
}

VideoCaller &VideoCaller::get()
{
    return CallDevice::process().caller();
}

bool VideoCaller::busy() const
{
    return !callToken.isEmpty() || isCalling || isAsking
        || m_device.engine().callStatus != CallStatus::idle;
}

// The two roles are checked differently: a caller must be free of any token, ring, ask or engine
// call, while an answering device only needs an idle engine.
void VideoCaller::show(const QVariantMap &peer, bool isVideo, bool isSender)
{
    // An accepted incoming call comes here with its ringing state already cleared.
    if (isSender ? busy() : m_device.engine().callStatus != CallStatus::idle) {
        UI::dialog(lg(QStringLiteral("You are currently on a call")));
        return;
    }
    setAwake(true);
    try {
        RtcEngine::warmUpDtlsCertificate();
        user = peer;
        isCalling = false;
        floatTop = 150;
        const qreal windowWidth
            = m_device.ports.windowSize ? m_device.ports.windowSize().width() : 800;
        // Keeps the mini window near the right edge: with the fallback width of 800, a video call
        // gets 620 and an audio call 700.
        floatLeft = windowWidth - (isVideo ? 180 : 100);
        if (QWidget *focus = QApplication::focusWidget())
            focus->clearFocus();
        m_device.engine().start(isSender, true, peer, isVideo);
        // Has to follow start(), because the call page is only requested once the engine has left
        // idle.
        openBigWindow();
    } catch (const std::exception &e) {
        // Nothing is on screen to end the call later: the screen may blank again.
        if (m_device.engine().callStatus == CallStatus::idle)
            setAwake(false);
        UI::toast(lg(QStringLiteral("Abnormal call")));
        detached(m_device.signal().saveCallRecord(peer, QStringLiteral("error"), isSender, isVideo),
            "call", "error record");
        m_device.signal().cancelCall(
            peer.value(QStringLiteral("user_id")).toString(), QStringLiteral("error"));
    }
}

void VideoCaller::setAwake(bool on)
{
    // The port hears of changes only, so repeated calls with the same value do not reach it twice.
    if (m_awake == on)
        return;
    m_awake = on;
    if (m_device.ports.keepScreenAwake)
        m_device.ports.keepScreenAwake(on);
}

void VideoCaller::close()
{
    QuilSound::stop();
    setAwake(false);
    user.clear();
    // Read before the reset, so that ringingEnded goes out only if a call was ringing, and its
    // listeners already find the state cleared.
    const bool rang = isCalling;
    isCalling = false;
    callToken.clear();
    isAsking = false;
    m_ringToken.clear();
    if (rang)
        emit ringingEnded();
    emit miniWindowClosed();
    emit closed();
}

void VideoCaller::moveToHistory()
{
    emit miniWindowRequested();
}

void VideoCaller::openBigWindow()
{
    emit miniWindowClosed();
    if (m_device.engine().callStatus != CallStatus::idle)
        emit bigWindowRequested();
}

void VideoCaller::endCall()
{
    isHandled = true;
    close();
}

void VideoCaller::showCalling(bool isVideo, const QVariantMap &peer)
{
    user = peer;
    isCalling = true;
    isHandled = false;
    ringingVideo = isVideo;
    // The token moves to m_ringToken and callToken becomes free; busy() stays true through
    // isCalling.
    m_ringToken = callToken;
    callToken.clear();
    isAsking = false;
    // Each ring takes a new number. A delayed check that still holds 3 when m_ring is 4 returns
    // without ringing.
    ringWhenDrawn(++m_ring, isVideo, peer);
}

void VideoCaller::ringWhenDrawn(int ring, bool isVideo, const QVariantMap &peer)
{
    // Ended (or replaced by a newer call) while waiting: nothing rings.
    if (ring != m_ring || !isCalling)
        return;
    if (m_device.ports.firstFrameDrawn && !m_device.ports.firstFrameDrawn()) {
        // With `this` as context, the pending check is dropped if the caller is destroyed first.
        QTimer::singleShot(firstFramePollMs, this,
            [this, ring, isVideo, peer] { ringWhenDrawn(ring, isVideo, peer); });
        return;
    }
    if (m_device.ports.showWindow)
        m_device.ports.showWindow();
    showInAppCalling(isVideo, peer);
}

void VideoCaller::showInAppCalling(bool isVideo, const QVariantMap &peer)
{
    if (isVideo)
        QuilSound::playVideoCall();
    else
        QuilSound::playAudioCall();
    emit ringingStarted(peer, isVideo);
}

void VideoCaller::exitCalling()
{
    if (!isCalling || user.isEmpty())
        return;
    user.clear();
    endCall();
    // Comes after endCall(), whose close() calls QuilSound::stop() and would cut this sound off.
    QuilSound::playTalkStop();
}

void VideoCaller::acceptRinging()
{
    if (!isCalling)
        return;
    // Copied first, because ringingDismissed() clears user and runs the listeners of ringingEnded
    // before show() needs these values.
    const QVariantMap peer = user;
    const bool video = ringingVideo;
    const QString token = m_ringToken;
    ringingDismissed();
    // The reply of this answer goes out under the ringing call's token.
    m_ringToken = token;
    show(peer, video, false);
}

void VideoCaller::refuseRinging()
{
    const QVariantMap peer = user;
    QuilSound::stop();
    user.clear();
    isCalling = false;
    // A ring that was already handled, or has no peer, leaves no second record and sends no second
    // reply.
    if (!isHandled && !peer.isEmpty()) {
        detached(
            m_device.signal().saveCallRecord(peer, QStringLiteral("refuse"), false, ringingVideo),
            "call", "refuse record");
        m_device.signal().callReply(peer.value(QStringLiteral("user_id")).toString(), false);
    }
    isHandled = true;
    // Cleared only after callReply(), since the reply goes out under this token.
    m_ringToken.clear();
    emit ringingEnded();
}

void VideoCaller::ringingDismissed()
{
    QuilSound::stop();
    const bool rang = isCalling;
    user.clear();
    isCalling = false;
    // A refuseRinging() that arrives after the banner has left then writes no record and sends no
    // reply.
    isHandled = true;
    if (rang)
        emit ringingEnded();
}
