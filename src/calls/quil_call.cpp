/*
 * Runs one call from placing or answering it to its end, over two one-way connections: the sending
 * one carries the local stream out, the receiving one brings the peer's in. start() opens the
 * local media and lets signalling in through agree(); an accepted answer, or the first offer on
 * the answering side, then starts _connect(), which builds both connections and sends this side's
 * offer. The peer's offer is answered on the receiving connection, and the call counts as
 * connected once ICE has succeeded on both. Endings go through close(), which empties `user` and
 * raises m_callId. Coroutines and delayed work carry the number they began with and give up when
 * it no longer matches, so code after a co_await must check it before touching a connection.
 */
#include "calls/quil_call.h"

#include "calls/call_device.h"
#include "calls/call_local_media_opener.h"
#include "calls/call_ring_state.h"
#include "calls/call_signal.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/quil_sound.h"
#include "foundation/ui.h"

#include <QDebug>

namespace {

// Audio is asked for in both kinds of call; the flag decides only whether the description also
// offers to receive video.
QVariantMap constraints(bool video)
{
    QVariantMap mandatory;
    mandatory.insert(QStringLiteral("offerToReceiveAudio"), true);
    mandatory.insert(QStringLiteral("offerToReceiveVideo"), video);
    return { { QStringLiteral("mandatory"), mandatory },
        { QStringLiteral("optional"), QVariantList() } };
}

} // namespace

QuilCall::QuilCall(CallDevice &device)
    : m_device(device)
{
    // Both of these timers end a call, so they fire once per start; m_talkTimer is left repeating
    // because it counts the talk.
    m_callTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_callTimer, &QTimer::timeout, this, [this] {
        if (connectState == ConnectState::connected || user.isEmpty())
            return;
        // The id is read from `user`, which cancel() empties through close(), so the peer has to
        // be told before cancel() starts.
        m_device.signal().cancelCall(peerId(), QStringLiteral("cancel"));
        detached(cancel(true, CancelType::timeout), "call", "no answer");
    });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (connectState != ConnectState::connected && !user.isEmpty())
            _timeout();
    });
    connect(&m_talkTimer, &QTimer::timeout, this, [this] {
        // Counted up before anyone is told: _successConnect() sets 0, so the first value a view
        // hears is 1, one tick after the connection.
        ++seconds;
        if (m_timeListener)
            m_timeListener(seconds);
        emit secondsChanged(seconds);
    });
}

QuilCall::~QuilCall()
{
    // The listeners go first so that closing the connections below cannot call into a view. Unlike
    // close(), this emits no state and writes no record, and the members then delete the
    // connections and the stream directly.
    m_stateListener = nullptr;
    m_timeListener = nullptr;
    if (m_localConnection)
        m_localConnection->close();
    if (m_peerConnection)
        m_peerConnection->close();
    if (m_localStream)
        m_localStream->dispose();
}

QuilCall &QuilCall::getInstance()
{
    return CallDevice::process().engine();
}

QVariantMap QuilCall::videoConstraints()
{
    return constraints(true);
}

QVariantMap QuilCall::audioConstraints()
{
    return constraints(false);
}

// Gives an empty string once close() has cleared `user`, so any message to the peer has to be sent
// before the call is closed.
QString QuilCall::peerId() const
{
    return user.value(QStringLiteral("user_id")).toString();
}

void QuilCall::start(bool sender, bool speaker, const QVariantMap &peer, bool video)
{
    // Raised before any task starts, so work left from an earlier call no longer matches. If this
    // call gets 5, close() moves the number to 6 and the next start() to 7.
    ++m_callId;
    m_connectStarted = false;
    // close() does not reset these two flags, so a new call loses them here. A leftover true would
    // make the new call's first offer or answer look like a repeat and be ignored.
    m_localRemoteSet = m_peerRemoteSet = false;
    m_pendingLocalCandidates.clear();
    m_pendingPeerCandidates.clear();
    user = peer;
    isSender = sender;
    isVideo = video;
    // Camera values are provisional: _openLocalStream() replaces both with what really opened,
    // while isVideo keeps the kind of call that was asked for.
    cameraOn = video;
    speakerOn = speaker;
    microphoneOn = true;
    hasCamera = true;
    if (sender)
        detached(_call(m_callId), "call", "placing a call");
    else
        detached(_accept(m_callId), "call", "answering a call");
}

// Both ends start their pictures and open the local stream; false, told, when it cannot open.
bool QuilCall::startLocalMedia(CallStatus status)
{
    // Set before the stream opens, because a successful opening emits the open state and whoever
    // hears it may read the phase.
    callStatus = status;
    localRenderer.initialize();
    peerRenderer.initialize();
    if (_openLocalStream())
        return true;
    UI::toast(mediaFailureText());
    return false;
}

QCoro::Task<> QuilCall::_call(quint64 id)
{
    if (!startLocalMedia(CallStatus::calling)) {
        // Nothing has been signalled yet, so the call is just closed and the overlay told; no
        // message goes out and no record is written.
        close();
        emit screensClosed();
        co_return;
    }
    // Opening the media emits a state change, and a slot may have ended the call by now; without
    // this check a dead call would still ring the peer.
    if (id != m_callId)
        co_return;
    // Has to come before the call is signalled: onAnswer(), onOffer() and onCandidate() drop
    // whatever arrives while isAgree is false.
    agree();
    // The ring-back tone is started, never waited for: a tone that fails must not hold the call.
    if (isVideo)
        QuilSound::playVideoCall();
    else
        QuilSound::playAudioCall();
    m_device.signal().call(peerId(), isVideo ? QStringLiteral("video") : QStringLiteral("audio"));
    // Runs until _connect() stops it on an accepted answer, or close() does; with the default
    // value the peer has 60 seconds to answer.
    m_callTimer.start(noAnswerMs);
    co_return;
}

QCoro::Task<> QuilCall::_accept(quint64 id)
{
    if (!startLocalMedia(CallStatus::connecting)) {
        refuseForMedia();
        co_return;
    }
    if (id != m_callId)
        co_return;
    // Set before the reply leaves, since the caller may send its offer as soon as it reads the
    // acceptance and onOffer() would drop it otherwise. No timer starts here; the connect timer
    // begins in _connect(), when that offer arrives.
    agree();
    m_device.signal().callReply(peerId(), true);
    co_return;
}

QString QuilCall::mediaFailureText() const
{
    switch (m_mediaFault) {
    case RtcMediaFault::noMicrophone:
        return lg(QStringLiteral("No microphone found"));
    case RtcMediaFault::microphoneUnusable:
        return lg(QStringLiteral("The microphone cannot be opened"));
    default:
        return lg(QStringLiteral("Unauthorized camera and microphone permissions"));
    }
}

bool QuilCall::_openLocalStream()
{
    // A default for the ways out that learn no device fault, such as a missing backend or an
    // exception, so that the user and the caller still get a general reason.
    m_mediaFault = RtcMediaFault::other;
    try {
        QVariantMap audioOnly { { QStringLiteral("audio"), true },
            { QStringLiteral("video"), false } };
        const QSizeF window = m_device.ports.windowSize ? m_device.ports.windowSize() : QSizeF();
        // Asks for four times the window's size on each side: a window of 360 by 640 requests 1440
        // by 2560.
        QVariantMap video { { QStringLiteral("width"), window.width() * 4 },
            { QStringLiteral("height"), window.height() * 4 },
            { QStringLiteral("facingMode"), QStringLiteral("user") } };
        QVariantMap withVideo { { QStringLiteral("audio"), true },
            { QStringLiteral("video"), video } };
        RtcBackend *backend = m_device.backend();
        if (!backend)
            return false;
        // Each attempt's reason: the camera's when the video request fails, the microphone's
        // when the audio-only one does.
        RtcMediaFault videoFault = RtcMediaFault::none;
        RtcMediaFault audioFault = RtcMediaFault::none;
        CallLocalMediaOpener<RtcMediaStream> opener([&](const QVariantMap &c) {
            RtcMediaStream *s = backend->getUserMedia(c);
            if (!s) {
                // A camera request carries a map under "video" and an audio-only one carries
                // false, so the type of the value tells which attempt failed.
                const bool video
                    = c.value(QStringLiteral("video")).typeId() == QMetaType::QVariantMap;
                (video ? videoFault : audioFault) = backend->lastMediaFault();
            }
            return s;
        });
        const auto result = opener.open(audioOnly, isVideo, withVideo);
        if (!result.stream) {
            // The microphone's fault is the one passed on, because a call can go on without a
            // camera but not without audio.
            m_mediaFault = audioFault;
            return false;
        }
        // Owned from here on, so the early return below deletes the stream as well as disposing of
        // it.
        std::unique_ptr<RtcMediaStream> stream(result.stream);
        if (!stream->hasAudio()) {
            stream->dispose();
            m_mediaFault = RtcMediaFault::noMicrophone;
            return false;
        }
        if (isVideo && !result.hasVideo) {
            // The call goes on with the microphone alone; the user learns why there is no own
            // picture.
            UI::toast(lg(videoFault == RtcMediaFault::noCamera
                    ? QStringLiteral("No camera found: the call goes on without your picture")
                    : QStringLiteral("The camera cannot be opened: the call goes on without your "
                                     "picture")));
        }
        m_localStream = std::move(stream);
        // A video call whose camera failed goes on with both flags false. isVideo stays true, so
        // describe() still asks to receive the peer's picture.
        hasCamera = result.hasVideo;
        cameraOn = result.hasVideo;
        m_localStream->setSpeakerphone(speakerOn);
        // The renderer gets a plain pointer while m_localStream stays the owner, which is why
        // close() has to detach it.
        localRenderer.setStream(m_localStream.get());
        localReady = true;
        // Told last, so that listeners find the stream, the renderer and localReady already in
        // place.
        _setState(ConnectState::open);
        return true;
    } catch (const std::exception &e) {
        qWarning("[call] local media: %s", e.what());
        return false;
    }
}

void QuilCall::refuse()
{
    // Sent before cancel(), which clears the peer. The false given to cancel() makes it store a
    // record instead of sending the peer a message.
    m_device.signal().callReply(peerId(), false);
    detached(cancel(false, CancelType::refuse), "call", "refusing");
}

namespace {

// The reasons a refusal carries on the wire, and what the caller reads for each.
struct MediaReason {
    RtcMediaFault fault;
    const char *wire;
    // %name% is filled in by onAnswer() with the peer's name when the toast is shown.
    const char *callerText;
};
// Read in both directions: refuseForMedia() turns a fault into its wire word, and onAnswer() turns
// the word back into a text. The general entry must stay last, because refuseForMedia() falls back
// on the last one.
constexpr MediaReason kMediaReasons[] = {
    { RtcMediaFault::noMicrophone, "no_microphone",
        "%name% has no microphone: the call cannot start" },
    { RtcMediaFault::microphoneUnusable, "microphone_unusable",
        "%name%'s microphone cannot be opened: the call cannot start" },
    { RtcMediaFault::other, "media", "%name% cannot open a microphone: the call cannot start" },
};

} // namespace

void QuilCall::refuseForMedia()
{
    // Starts from the general entry, so a fault without a row of its own, such as noCamera, is
    // sent as "media".
    const MediaReason *reason = &kMediaReasons[std::size(kMediaReasons) - 1];
    for (const MediaReason &r : kMediaReasons)
        if (r.fault == m_mediaFault)
            reason = &r;
    m_device.signal().callReply(peerId(), false, QString::fromLatin1(reason->wire));
    detached(cancel(false, CancelType::failed), "call", "media failed");
}

// Ends the running call and stores it with its talk time. "busy", "hang_up" and "dropped" are told
// to the user and stored as they are; any other type becomes "cancel" without a toast.
QCoro::Task<> QuilCall::hangUp(QString type)
{
    // Makes a second ending harmless: when both connections report a loss, the first closes the
    // call and the second finds no peer, so one record is written.
    if (user.isEmpty())
        co_return;
    if (type == QLatin1String("busy"))
        UI::toast(lg(QStringLiteral("The other party's busy line")));
    else if (type == QLatin1String("hang_up") || type == QLatin1String("dropped"))
        UI::toast(lg(QStringLiteral("Call end")));
    else
        type = QStringLiteral("cancel");
    // Copied because close() empties `user` and sets `seconds` to 0 before the record is written.
    const QVariantMap peer = user;
    const bool sender = isSender;
    const bool video = isVideo;
    const int talked = seconds;
    emit callHandled();
    QuilSound::playTalkStop();
    close();
    try {
        // Awaited after close(), so slow or failing storage cannot keep the call open; a failure
        // is only logged.
        co_await m_device.signal().saveCallRecord(peer, type, sender, video, sender, talked);
    } catch (const std::exception &e) {
        qWarning("[call] record not stored: %s", e.what());
    }
}

// Ends a call that did not come to a talk. With `send` the peer gets a message naming the reason;
// without it a record with a talk time of 0 is stored. Both work on copies, since close() clears
// the call first.
QCoro::Task<> QuilCall::cancel(bool send, CancelType type)
{
    m_callTimer.stop();
    m_connectTimer.stop();
    QVariantMap peer = user;
    bool video = isVideo;
    bool sender = isSender;
    if (peer.isEmpty() && type == CancelType::stop) {
        // The call only rang or was asked about here: the overlay knows its peer.
        peer = m_device.ring().user;
        video = m_device.ring().ringingVideo;
        sender = false;
    }
    QuilSound::playTalkStop();
    close();
    emit screensClosed();
    // The screens are closed even when no peer is known; there is just no chat to write to.
    if (peer.isEmpty())
        co_return;
    try {
        if (send)
            co_await m_device.signal().sendCallFailMsg(peer,
                peer.value(QStringLiteral("user_id")).toString(), cancelTypeName(type), video);
        else
            co_await m_device.signal().saveCallRecord(
                peer, cancelTypeName(type), sender, video, sender, 0);
    } catch (const std::exception &e) {
        qWarning("[call] cancel record not written: %s", e.what());
    }
}

// With no call running here, cancel() takes the peer from ring() for the type `stop`, so the
// ring's values must be back in place before it starts.
void QuilCall::stop()
{
    UI::toast(lg(QStringLiteral("Other devices have been processed")));
    const QVariantMap ringing = m_device.ring().user;
    const bool ringingVideo = m_device.ring().ringingVideo;
    emit callHandled();
    // endCall forgets the ringing peer; the record still belongs in its chat.
    m_device.ring().user = ringing;
    m_device.ring().ringingVideo = ringingVideo;
    detached(cancel(false, CancelType::stop), "call", "taken on another device");
}

void QuilCall::close()
{
    callStatus = CallStatus::idle;
    isAgree = false;
    localReady = false;
    peerReady = false;
    hasCamera = true;
    isFrontCamera = true;
    peerBig = true;
    // Told while `user` and the listeners are still set, so the view that follows the call hears
    // of its end; the listeners are dropped just below.
    _setState(ConnectState::closed);
    user.clear();
    localConnected = false;
    peerConnected = false;
    m_stateListener = nullptr;
    m_timeListener = nullptr;
    m_talkTimer.stop();
    m_callTimer.stop();
    m_connectTimer.stop();
    seconds = 0;
    // Outdates what still waits for this call: coroutines that resume later and the delayed
    // failure compare their number with this one and do nothing.
    ++m_callId;
    m_connectStarted = false;
    m_pendingLocalCandidates.clear();
    m_pendingPeerCandidates.clear();
    m_device.signal().forgetNegotiation();
    try {
        // These act on the local stream, so they have to run before it is disposed of and released
        // below.
        turnCamera(false);
        turnMicrophone(false);
        turnSpeaker(true);
        if (m_localConnection) {
            m_localConnection->close();
            // Deletion is put off because close() can run inside a signal of this very connection:
            // a "failed" ICE state leads through hangUp() to here, and deleting at once would
            // destroy the sender while it is still emitting.
            m_localConnection.release()->deleteLater();
        }
        if (m_peerConnection) {
            m_peerConnection->close();
            m_peerConnection.release()->deleteLater();
        }
        if (m_localStream) {
            m_localStream->dispose();
            m_localStream.release()->deleteLater();
        }
        // The renderer still points at the stream just released; it exists until the event loop
        // deletes it, so detaching here is in time.
        localRenderer.detach();
        // Cleared without deleting, because the engine holds the peer's stream by QPointer and
        // does not own it.
        m_peerStream = nullptr;
        peerRenderer.detach();
    } catch (const std::exception &e) {
        qWarning("[call] close: %s", e.what());
    }
}

// Without a local audio track nothing happens and speakerOn keeps its value, so the flag tells
// what was last applied and not what was last asked for. turnMicrophone() works the same way.
void QuilCall::turnSpeaker(bool on)
{
    if (!m_localStream || !m_localStream->hasAudio())
        return;
    m_localStream->setSpeakerphone(on);
    speakerOn = on;
}

void QuilCall::turnMicrophone(bool on)
{
    if (!m_localStream || !m_localStream->hasAudio())
        return;
    m_localStream->setAudioEnabled(on);
    microphoneOn = on;
}

void QuilCall::turnCamera(bool on)
{
    if (m_localStream && m_localStream->hasVideo()) {
        m_localStream->setVideoEnabled(on);
        cameraOn = on;
        hasCamera = true;
    } else {
        // Without a video track the camera counts as off and missing, even when `on` is true.
        cameraOn = false;
        hasCamera = false;
    }
}

bool QuilCall::switchCamera()
{
    if (!m_localStream || !m_localStream->hasVideo()) {
        isFrontCamera = true;
        return true;
    }
    try {
        // The stream reports which camera is in use after the switch; true means the front one.
        isFrontCamera = m_localStream->switchCamera();
        return isFrontCamera;
    } catch (const std::exception &e) {
        qWarning() << "=======================switchCamera error:" << e.what();
        return false;
    }
}

void QuilCall::listenStateChange(std::function<void(ConnectState)> listener)
{
    m_stateListener = std::move(listener);
}

void QuilCall::listenTimeChange(std::function<void(int)> listener)
{
    m_timeListener = std::move(listener);
}

void QuilCall::follow(
    QObject *view, std::function<void(int)> onSeconds, std::function<void(ConnectState)> onState)
{
    // The listeners may outlive the view, staying until they are replaced or close() drops them;
    // the QPointer turns null when the view is destroyed, and the calls are then skipped.
    const QPointer<QObject> shown(view);
    listenTimeChange([shown, onSeconds = std::move(onSeconds)](int s) {
        if (shown)
            onSeconds(s);
    });
    listenStateChange([shown, onState = std::move(onState)](ConnectState state) {
        if (shown)
            onState(state);
    });
}

void QuilCall::_setState(ConnectState state)
{
    // A connected call never goes back to connecting (a late stream or offer).
    if (connectState == ConnectState::connected && state == ConnectState::connecting)
        return;
    // Stored before anyone is told, so listeners that read the engine see the new state. Equal
    // states are not filtered out: an offer and then a stream can each report connecting.
    connectState = state;
    if (state == ConnectState::connected)
        callStatus = CallStatus::connected;
    if (m_stateListener) {
        const auto listener = m_stateListener; // the listener may replace itself
        listener(state);
    }
    emit stateChanged(state);
}

bool QuilCall::runsUnconnectedIncoming() const
{
    return !user.isEmpty() && !isSender && callStatus != CallStatus::idle
        && connectState != ConnectState::connected;
}

void QuilCall::onAnswer(const QVariantMap &reply)
{
    // Accepts a reply only for a call this device placed and whose media has opened.
    if (user.isEmpty() || !isSender || !isAgree)
        return;
    // Only while calling or waiting: a repeated or late reply changes nothing.
    if (callStatus != CallStatus::calling && callStatus != CallStatus::waiting)
        return;
    const QVariant accept = reply.value(QStringLiteral("accept"));
    // Only a real boolean true accepts. A missing value, or the text "true", takes the refusal
    // branch.
    if (accept.typeId() == QMetaType::Bool && accept.toBool()) {
        // The accepting device is the one to negotiate with.
        clientMd5 = reply.value(QStringLiteral("client_md5")).toString();
        QuilSound::stop();
        detached(_connect(m_callId), "call", "connecting");
    } else {
        const QString reason = reply.value(QStringLiteral("reason")).toString();
        // The wire word has to match exactly. An unknown or empty reason ends in the plain "Call
        // rejected" and is recorded as a refusal instead of a failure.
        for (const MediaReason &r : kMediaReasons)
            if (reason == QLatin1String(r.wire)) {
                UI::toast(
                    lg(QString::fromLatin1(r.callerText), { { "name", callPeerName(user) } }));
                detached(cancel(false, CancelType::failed), "call", "peer's media failed");
                return;
            }
        UI::toast(lg(QStringLiteral("Call rejected")));
        detached(cancel(false, CancelType::refuse), "call", "refused");
    }
}

void QuilCall::watch(RtcPeerConnection *connection, bool sending)
{
    const QString peer = peerId();
    connect(connection, &RtcPeerConnection::iceCandidate, this,
        [this, sending](const QVariantMap &candidate) {
            // A closed connection lives until its deferred deletion and may still emit; without a
            // peer its candidates are dropped. Peer id and clientMd5 are read when a candidate
            // appears, so it goes to the device last heard from.
            if (user.isEmpty())
                return;
            m_device.signal().sendIceCandidate(peerId(), candidate, clientMd5, sending);
        });
    connect(connection, &RtcPeerConnection::iceConnectionState, this,
        [this, sending](const QString &state) {
            qInfo().noquote() << "[call]" << (sending ? "sending" : "receiving") << "connection ICE"
                              << state;
            if (sending)
                _onLocalIceConnectionState(state);
            else
                _onPeerIceConnectionState(state);
        });
    // The sending connection carries our own stream, so only the receiving one is watched for a
    // remote stream.
    if (!sending)
        connect(connection, &RtcPeerConnection::remoteStream, this, &QuilCall::_onPearAddStream);
}

QCoro::Task<> QuilCall::_connect(quint64 id)
{
    // An acceptance leaves callStatus at calling, so a repeated one gets this far, as does a
    // repeated invite on the answering side; the flag keeps them from building a second pair of
    // connections.
    if (m_connectStarted || id != m_callId)
        co_return;
    m_connectStarted = true;
    m_callTimer.stop();
    m_connectTimer.stop();
    seconds = 0;
    // Covers the whole way to the connection, with _successConnect() or close() stopping it. It
    // also ends a call whose peer just falls silent.
    m_connectTimer.start(connectTimeoutMs);
    QuilSound::stop();
    _setState(ConnectState::connecting);
    const QVariantMap peer = user;
    try {
        RtcBackend *backend = m_device.backend();
        const QVariantMap configuration
            = m_device.ports.configuration ? m_device.ports.configuration() : QVariantMap();
        RtcPeerConnection *sending
            = backend ? backend->createPeerConnection(configuration) : nullptr;
        if (!sending)
            throw std::runtime_error("no sending connection");
        m_localConnection.reset(sending);
        watch(sending, true);
        // Added before the offer is made, so that the offer describes these tracks.
        if (m_localStream)
            sending->addStream(m_localStream.get());
        RtcPeerConnection *receiving = backend->createPeerConnection(configuration);
        if (!receiving)
            throw std::runtime_error("no receiving connection");
        m_peerConnection.reset(receiving);
        watch(receiving, false);
        flushCandidates(receiving);
        // describe() gives nothing when the call ended while the offer was being made, and then no
        // offer is sent.
        if (const auto offer = co_await describe(sending, false, id))
            m_device.signal().sendOffer(peerId(), *offer, clientMd5, false);
    } catch (const std::exception &e) {
        // A failure that surfaces after the call has ended must not mark a later call as failed.
        if (id != m_callId)
            co_return;
        qWarning("[call] building the connections failed: %s", e.what());
        _setState(ConnectState::fail);
        scheduleFail(id, peer);
    }
}

// Shows a failure after a short delay, in one of two ways. If the call is still open, cancel()
// closes and records it; if close() has already run, only the record is left to store. `id` must
// be the number in force now, so after close() it is the raised one.
void QuilCall::scheduleFail(quint64 id, const QVariantMap &peer)
{
    // close() leaves isSender and isVideo alone, so they still describe the failed call here; they
    // are copied because a new start() within the delay would overwrite them.
    const bool sender = isSender;
    const bool video = isVideo;
    const bool closed = user.isEmpty();
    // Acts only on the call it was made for: a later call is left alone.
    QTimer::singleShot(failDelayMs, this, [this, id, peer, sender, video, closed] {
        const bool same = closed ? (m_callId == id) : (m_callId == id && !user.isEmpty());
        if (!same)
            return;
        UI::toast(lg(QStringLiteral("Connect failed")));
        if (closed) {
            detached(m_device.signal().saveCallRecord(
                         peer, cancelTypeName(CancelType::failed), sender, video, sender, 0),
                "call", "failed record");
        } else {
            detached(cancel(false, CancelType::failed), "call", "connect failed");
        }
    });
}

void QuilCall::onOffer(const QVariantMap &map)
{
    if (!isAgree || user.isEmpty())
        return;
    clientMd5 = map.value(QStringLiteral("client_md5")).toString();
    _setState(ConnectState::connecting);
    const QVariantMap offer = map.value(QStringLiteral("offer")).toMap();
    QVariantMap description { { QStringLiteral("sdp"), offer.value(QStringLiteral("sdp")) },
        { QStringLiteral("type"), offer.value(QStringLiteral("type")) } };
    const quint64 id = m_callId;
    // "invite" marks the peer's own offer, meant for our receiving connection; any other type is
    // taken as the answer to the offer our sending connection made.
    if (map.value(QStringLiteral("type")).toString() == QLatin1String("invite")) {
        // A coroutine keeps copies of its parameters but not of a lambda's captures, which go with
        // the lambda object when this block ends. That is why everything, `self` included, is
        // passed in.
        auto task
            = [](QuilCall *self, QVariantMap d, QString md5, quint64 callId) -> QCoro::Task<> {
            // The answering side has no connections until the first invite, so it builds them here
            // and sends its own offer before answering. The caller did this when the acceptance
            // came.
            if (!self->isSender)
                co_await self->_connect(callId);
            co_await self->_senderAnswer(d, md5, callId);
        };
        detached(task(this, description, clientMd5, id), "call", "answering the invite");
    } else {
        detached(_localSetRemoteOffer(description, id), "call", "applying the answer");
    }
}

// Answers the peer's offer on the receiving connection, for both caller and answering side.
QCoro::Task<> QuilCall::_senderAnswer(QVariantMap description, QString md5, quint64 id)
{
    if (!isAgree || id != m_callId || !m_peerConnection || m_peerRemoteSet)
        co_return;
    RtcPeerConnection *receiving = m_peerConnection.get();
    // Set before the wait, so that a second offer arriving meanwhile is turned away by the check
    // above.
    m_peerRemoteSet = true;
    const bool ok = co_await receiving->setRemoteDescription(description);
    if (!ok || id != m_callId) {
        // Unanswered, the call stays connecting until the connect timer ends it.
        co_return;
    }
    // Candidates that came before the offer were queued, as they can be added only once the remote
    // description is set.
    flushCandidates(receiving);
    if (const auto answer = co_await describe(receiving, true, id))
        m_device.signal().sendOffer(peerId(), *answer, md5, true);
}

QCoro::Task<std::optional<QVariantMap>> QuilCall::describe(
    RtcPeerConnection *connection, bool answer, quint64 id)
{
    const QVariantMap c = isVideo ? videoConstraints() : audioConstraints();
    // Awaited as a named task: a temporary chosen inside the co_await is freed twice.
    QCoro::Task<QVariantMap> making
        = answer ? connection->createAnswer(c) : connection->createOffer(c);
    QVariantMap description = co_await std::move(making);
    // close() may have run during the wait and the connection may be deleted by now, so it must
    // not be touched before this check.
    if (id != m_callId)
        co_return std::nullopt;
    connection->setLocalDescription(description);
    co_return description;
}

QCoro::Task<> QuilCall::_localSetRemoteOffer(QVariantMap description, quint64 id)
{
    if (!m_localConnection || m_localRemoteSet || id != m_callId)
        co_return;
    RtcPeerConnection *sending = m_localConnection.get();
    m_localRemoteSet = true;
    const bool ok = co_await sending->setRemoteDescription(description);
    if (id != m_callId)
        co_return;
    if (ok) {
        flushCandidates(sending);
        co_return;
    }
    // The order matters: the peer is copied and the failure told before close() clears both `user`
    // and the listener. With `user` empty, scheduleFail() then just stores the record. It gets
    // m_callId and not `id`, because close() has raised it: call 5 waits under 6, and a new call,
    // 7, cancels the wait.
    const QVariantMap peer = user;
    _setState(ConnectState::fail);
    close();
    emit screensClosed();
    scheduleFail(m_callId, peer);
}

void QuilCall::onCandidate(const QVariantMap &map)
{
    if (!isAgree || user.isEmpty())
        return;
    // The newest sender's mark is kept, and later candidates and offers from here carry it.
    clientMd5 = map.value(QStringLiteral("client_md5")).toString();
    const QVariantMap c = map.value(QStringLiteral("candidate")).toMap();
    QVariantMap candidate { { QStringLiteral("candidate"), c.value(QStringLiteral("candidate")) },
        { QStringLiteral("sdpMid"), c.value(QStringLiteral("sdpMid")) },
        { QStringLiteral("sdpMLineIndex"), c.value(QStringLiteral("sdpMLineIndex")) } };
    // "local": of the peer's sending connection, so it belongs to our receiving one.
    const bool toReceiving = map.value(QStringLiteral("type")).toString() == QLatin1String("local");
    RtcPeerConnection *target = toReceiving ? m_peerConnection.get() : m_localConnection.get();
    const bool ready = target && (toReceiving ? m_peerRemoteSet : m_localRemoteSet);
    if (!ready) {
        // Kept until its connection exists and knows the peer's description.
        (toReceiving ? m_pendingPeerCandidates : m_pendingLocalCandidates).append(candidate);
        return;
    }
    applyCandidate(target, candidate);
}

void QuilCall::applyCandidate(RtcPeerConnection *target, const QVariantMap &candidate)
{
    target->addIceCandidate(candidate);
}

void QuilCall::flushCandidates(RtcPeerConnection *target)
{
    // The side is told by comparing pointers, so the connection must already be held in its member
    // when this is called.
    const bool receiving = target == m_peerConnection.get();
    if (!(receiving ? m_peerRemoteSet : m_localRemoteSet))
        return;
    // The list is emptied before its entries are applied, so a later flush cannot add them again;
    // they go in the order they arrived.
    const auto pending
        = std::exchange(receiving ? m_pendingPeerCandidates : m_pendingLocalCandidates, {});
    for (const QVariantMap &c : pending)
        applyCandidate(target, c);
}

void QuilCall::onHangUp(const QVariantMap &map)
{
    const QString type = map.value(QStringLiteral("type")).toString();
    // Needs no agreement, so a hang-up also counts while the media is still opening; without a
    // running call hangUp() returns at once.
    detached(hangUp(type.isEmpty() ? QStringLiteral("hang_up") : type), "call", "peer hung up");
}

void QuilCall::_onLocalIceConnectionState(const QString &state)
{
    applyIceState(state, localConnected);
}

void QuilCall::_onPeerIceConnectionState(const QString &state)
{
    applyIceState(state, peerConnected);
}

// One side's ICE state: a lost connection ends the call, a made one may complete it.
void QuilCall::applyIceState(const QString &state, bool &connected)
{
    // A loss on either connection ends the whole call, whereas completing it takes both.
    if (state == QLatin1String("disconnected") || state == QLatin1String("failed")) {
        connected = false;
        detached(hangUp(QStringLiteral("dropped")), "call", "dropped");
    } else if (state == QLatin1String("connected") || state == QLatin1String("completed")) {
        // libnice reports "completed", often without "connected" first.
        connected = true;
        _successConnect();
    }
}

void QuilCall::_onPearAddStream(RtcMediaStream *stream)
{
    if (user.isEmpty())
        return;
    // Set before the state is told, so a view that redraws on it already sees the peer as ready.
    // When the call is already connected, _setState() ignores the connecting below.
    peerReady = true;
    _setState(ConnectState::connecting);
    m_peerStream = stream;
    peerRenderer.setStream(stream);
}

void QuilCall::_successConnect()
{
    // Runs on each ICE success but gets past here once. If the sending side succeeds first,
    // peerConnected is still false and it returns; the receiving side's success passes; a later
    // "completed" finds the call connected and does not restart the talk time.
    if (!localConnected || !peerConnected || connectState == ConnectState::connected)
        return;
    m_connectTimer.stop();
    m_callTimer.stop();
    _setState(ConnectState::connected);
    // Applies the speaker and microphone choices once more, including changes made while the call
    // was connecting.
    turnSpeaker(speakerOn);
    turnMicrophone(microphoneOn);
    seconds = 0;
    m_talkTimer.stop();
    m_talkTimer.start(talkTickMs);
    QuilSound::vibrate();
}

void QuilCall::_timeout()
{
    UI::toast(lg(QStringLiteral("Connection timeout")));
    // Stores a record on this side only, unlike the no-answer timer, which also sends the peer a
    // message.
    detached(cancel(false, CancelType::timeout), "call", "connect timeout");
}
