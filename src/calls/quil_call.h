// The engine of the one call that runs at a time: its phase and connection state, local media,
// the two one-way peer connections, the timers, the switches and the one state and time
// listener the call views follow.
#pragma once

#include "calls/call_types.h"
#include "platform/webrtc/rtc_backend.h"
#include "platform/webrtc/video_renderer.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CallDevice;

class QuilCall : public QObject {
    Q_OBJECT
public:
    // Named so that tests can shorten them.
    static inline int noAnswerMs = 60000;
    static inline int connectTimeoutMs = 30000;
    static inline int failDelayMs = 2000;
    static inline int talkTickMs = 1000;

    explicit QuilCall(CallDevice &device);
    ~QuilCall() override;
    // The client's engine.
    static QuilCall &getInstance();

    CallStatus callStatus = CallStatus::idle;
    ConnectState connectState = ConnectState::ready;
    QVariantMap user;
    bool isSender = false;
    bool isVideo = false;
    bool isAgree = false;
    bool localReady = false;
    bool peerReady = false;
    bool localConnected = false;
    bool peerConnected = false;
    int seconds = 0;
    bool peerBig = true;
    bool speakerOn = false;
    bool cameraOn = false;
    bool hasCamera = true;
    bool isFrontCamera = true;
    bool microphoneOn = true;
    QString clientMd5;
    VideoRenderer localRenderer;
    VideoRenderer peerRenderer;

    static QVariantMap videoConstraints();
    static QVariantMap audioConstraints();

    void start(bool isSender, bool speakerOn, const QVariantMap &user, bool isVideo);
    void agree() { isAgree = true; }
    void refuse();
    // The answering device's media did not open: the caller is told why, and neither side
    // records a refusal.
    void refuseForMedia();
    QCoro::Task<> hangUp(QString type = QStringLiteral("hang_up"));
    QCoro::Task<> cancel(bool send = false, CancelType type = CancelType::cancel);
    // Another device of the user took the call.
    void stop();
    void close();

    void turnSpeaker(bool on);
    void turnMicrophone(bool on);
    void turnCamera(bool on);
    bool switchCamera();

    void listenStateChange(std::function<void(ConnectState)> listener);
    void listenTimeChange(std::function<void(int)> listener);
    // A call view takes the state and time listener, which do nothing once the view is gone.
    void follow(QObject *view, std::function<void(int)> onSeconds,
        std::function<void(ConnectState)> onState);

    void onAnswer(const QVariantMap &reply);
    void onOffer(const QVariantMap &offer);
    void onCandidate(const QVariantMap &candidate);
    void onHangUp(const QVariantMap &map);

    // An incoming call that this device runs and that is not connected yet.
    bool runsUnconnectedIncoming() const;
    // The call's frames go through the engine's senders; they keep the ids of the negotiation
    // frames so that a closed call leaves nothing queued.
    RtcPeerConnection *sendingConnection() const { return m_localConnection.get(); }
    RtcPeerConnection *receivingConnection() const { return m_peerConnection.get(); }
    RtcMediaStream *localStream() const { return m_localStream.get(); }
    RtcMediaStream *peerStream() const { return m_peerStream; }

signals:
    // Every state change, for whoever watches besides the one listener.
    void stateChanged(ConnectState state);
    void secondsChanged(int seconds);
    // The call left the screen: the overlay closes.
    void screensClosed();
    // The call was handled on this device or another: the overlay closes, and a ringing call
    // counts as answered.
    void callHandled();

private:
    QCoro::Task<> _call(quint64 id);
    QCoro::Task<> _accept(quint64 id);
    bool _openLocalStream();
    bool startLocalMedia(CallStatus status);
    // What the user is told when local media cannot be opened: the missing device by name.
    QString mediaFailureText() const;
    QCoro::Task<> _connect(quint64 id);
    QCoro::Task<> _senderAnswer(QVariantMap description, QString md5, quint64 id);
    QCoro::Task<> _localSetRemoteOffer(QVariantMap description, quint64 id);
    // This side's description made on `connection` (an answer or an offer) and set on it; none
    // when call `id` ended meanwhile.
    QCoro::Task<std::optional<QVariantMap>> describe(
        RtcPeerConnection *connection, bool answer, quint64 id);
    void _setState(ConnectState state);
    void _onLocalIceConnectionState(const QString &state);
    void _onPeerIceConnectionState(const QString &state);
    void applyIceState(const QString &state, bool &connected);
    void _onPearAddStream(RtcMediaStream *stream);
    void _successConnect();
    void _timeout();
    void scheduleFail(quint64 id, const QVariantMap &peer);
    void applyCandidate(RtcPeerConnection *target, const QVariantMap &candidate);
    void flushCandidates(RtcPeerConnection *target);
    void watch(RtcPeerConnection *connection, bool sending);
    QString peerId() const;

    CallDevice &m_device;
    std::unique_ptr<RtcPeerConnection> m_localConnection;
    std::unique_ptr<RtcPeerConnection> m_peerConnection;
    std::unique_ptr<RtcMediaStream> m_localStream;
    QPointer<RtcMediaStream> m_peerStream;
    std::function<void(ConnectState)> m_stateListener;
    std::function<void(int)> m_timeListener;
    QTimer m_callTimer;
    QTimer m_connectTimer;
    QTimer m_talkTimer;
    // Each call's number: timers and late replies act only on the call they were made for.
    quint64 m_callId = 0;
    bool m_connectStarted = false;
    RtcMediaFault m_mediaFault = RtcMediaFault::none;
    bool m_localRemoteSet = false;
    bool m_peerRemoteSet = false;
    QList<QVariantMap> m_pendingLocalCandidates;
    QList<QVariantMap> m_pendingPeerCandidates;
};
