/*
 * Routes each incoming call frame by its action to the engine, the overlay state or the
 * signalling. A call opens with a handshake: "calling" is met with an ask, the ask with an answer,
 * and only the answer makes the called device ring. The caller's token, peer and flags, together
 * with the engine's status, decide which frames still count. Frames that fit no current call are
 * dropped without an error, apart from a new call on a busy device, which gets a busy reply.
 */
#include "calls/call_dispatch.h"

#include "calls/call_device.h"
#include "calls/call_signal.h"
#include "calls/quil_call.h"
#include "calls/rtc_engine.h"
#include "calls/video_caller.h"
#include "foundation/console.h"
#include "foundation/detached_task.h"

#include <QDebug>
#include <QTimer>

void CallDispatch::handle(CallDevice &device, const CallFrame &frame)
{
    QuilCall &engine = device.engine();
    VideoCaller &caller = device.caller();
    CallSignal &signalling = device.signal();
    // Handled ahead of the peer checks below, because this frame comes from the user's own side
    // and its sender would not match the peer.
    if (frame.action == QLatin1String("cancel_call")) {
        // Another device of this user took the call: only one that rings, asks, or runs an
        // incoming call not yet connected has anything to stop.
        if (caller.isCalling || caller.isAsking || engine.runsUnconnectedIncoming())
            engine.stop();
        return;
    }
    const QString &action = frame.action;
    const QString &sender = frame.sender;
    const QString &uuid = frame.uuid;
    const QString &md5 = frame.md5;
    const QString &type = frame.type;
    const QVariantMap &payload = frame.payload;
    const QVariantMap &peer = frame.peer;

    if (action == QLatin1String("calling")) {
        // Any one of the three states makes the device busy: an engine at work, a ringing call, or
        // an ask still waiting for its answer.
        if (engine.callStatus != CallStatus::idle || caller.isCalling || caller.isAsking) {
            if (caller.isMyChat(sender))
                return; // our own peer calling again
            qCInfo(lcTrace).noquote()
                << "=======================收到呼叫，回复忙线：callStatus:"
                << int(engine.callStatus) << ",isCalling:" << caller.isCalling
                << ",isAsking:" << caller.isAsking << "===========================";
            signalling.cancelCall(sender, QStringLiteral("busy"));
            detached(signalling.saveCallRecord(
                         peer, QStringLiteral("busy"), false, type == QLatin1String("video")),
                "call", "busy record");
            return;
        }
        RtcEngine::warmUpDtlsCertificate();
        // Set before the ask goes out, because the answer is checked against this token and peer.
        // From here on isAsking also makes a call from anyone else busy.
        caller.callToken = uuid;
        caller.isAsking = true;
        caller.user = peer;
        caller.ringingVideo = type == QLatin1String("video");
        signalling.callAskOrAnswer(sender, md5, type);
        // The uuid is captured by copy, as the frame is gone when the timer fires. If call A's
        // timer fires after call B has set its own token, the two differ and B is left alone.
        // Using the caller as context drops the timer if the caller is destroyed first.
        QTimer::singleShot(CallSignal::askMs, &caller, [&caller, &engine, uuid] {
            // Only the ask it was started for: a later call keeps its token.
            if (caller.callToken != uuid)
                return;
            caller.callToken.clear();
            caller.isAsking = false;
            // A call that already rings or runs still needs its peer; only an ask that led to
            // nothing clears it.
            if (!caller.isCalling && engine.callStatus == CallStatus::idle)
                caller.user.clear();
        });
        return;
    }
    // Ask and answer carry the token in their payload, whereas "calling" supplies it as its own
    // uuid. A missing entry reads as an empty string.
    const QString token = payload.value(QStringLiteral("token")).toString();
    if (action == QLatin1String("ask")) {
        if (!caller.isMyToken(token) || !caller.isMyChat(sender))
            return;
        // Every asking device is answered; a late ask never moves the call back.
        if (engine.callStatus == CallStatus::calling)
            engine.callStatus = CallStatus::waiting;
        // The last argument turns the reply into an answer; the same call without it sends the
        // ask.
        signalling.callAskOrAnswer(sender, md5, type, true);
        return;
    }
    if (action == QLatin1String("answer")) {
        // Ringing starts only from an idle engine and only once, so a repeated answer is ignored
        // while the call rings.
        if (!caller.isMyToken(token) || caller.isCalling || !caller.isMyChat(sender)
            || engine.callStatus != CallStatus::idle)
            return;
        caller.showCalling(type == QLatin1String("video"), peer);
        return;
    }
    // From here on each action belongs to a call in progress, so one check of the sender covers
    // them all.
    if (!caller.isMyChat(sender))
        return;
    if (action == QLatin1String("reply")) {
        // The engine gets a small map with just the fields it needs; a field missing from the
        // payload arrives as an invalid QVariant.
        engine.onAnswer({ { QStringLiteral("accept"), payload.value(QStringLiteral("accept")) },
            { QStringLiteral("reason"), payload.value(QStringLiteral("reason")) },
            { QStringLiteral("client_md5"), md5 } });
    } else if (action == QLatin1String("offer")) {
        engine.onOffer({ { QStringLiteral("type"), type },
            { QStringLiteral("offer"), payload.value(QStringLiteral("offer")) },
            { QStringLiteral("client_md5"), md5 } });
    } else if (action == QLatin1String("candidate")) {
        engine.onCandidate({ { QStringLiteral("type"), type },
            { QStringLiteral("candidate"), payload.value(QStringLiteral("candidate")) },
            { QStringLiteral("client_md5"), md5 } });
    } else if (action == QLatin1String("hang_up")) {
        engine.onHangUp({});
    } else if (action == QLatin1String("cancel")) {
        // While the call still rings only the overlay has to leave. Otherwise the engine hangs up,
        // detached because this function cannot wait. An action that matches no branch has no
        // effect.
        if (caller.isCalling)
            caller.exitCalling();
        else
            detached(engine.hangUp(type), "call", "peer cancelled");
    }
}
