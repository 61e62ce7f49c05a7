// Call signalling in "call" chat frames: the senders of each frame, and the reading of incoming
// ones (echoes and resent frames dropped) for the handler the device sets (CallDispatch).
#pragma once

#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>

class CallDevice;

// One incoming frame, read: "cancel_call" (the service's own, nothing else set) or the action
// of a peer's payload.
struct CallFrame {
    QString action;
    QString sender;
    QString uuid;
    QString md5;
    QString type;
    QVariantMap payload;
    // user_id, name and avatar of the sender.
    QVariantMap peer;
};

class CallSignal : public QObject {
    Q_OBJECT
public:
    // How long a callee device waits for the caller's answer to its ask.
    static inline int askMs = 10000;

    explicit CallSignal(CallDevice &device);

    // --- Senders --------------------------------------------------------------------------
    // Makes a new call token and sends "calling" with it as uuid.
    void call(const QString &peerId, const QString &type);
    void callAskOrAnswer(const QString &peerId, const QString &clientMd5, const QString &type,
        bool isAnswer = false);
    // A refusal may say why it is one: a reason of mediaFaultReason's, when this device's media
    // could not open (peers that do not know the key read a plain refusal).
    void callReply(const QString &peerId, bool accept, const QString &reason = {});
    void cancelCall(const QString &peerId, const QString &type = QStringLiteral("cancel"));
    void hangUp(const QString &peerId);
    void sendOffer(const QString &peerId, const QVariantMap &description, const QString &clientMd5,
        bool isAnswer = false);
    void sendIceCandidate(const QString &peerId, const QVariantMap &candidate,
        const QString &clientMd5, bool isCall = true);
    // Takes this call's offers, candidates, asks and answers out of the resend queue.
    void forgetNegotiation();

    // --- Records --------------------------------------------------------------------------
    // Stored on this device only: read when isSender or isSuccess, else unread.
    QCoro::Task<> saveCallRecord(QVariantMap chat, QString type, bool isSender, bool isVideo,
        bool isSuccess = false, int seconds = 0);
    // Sent to the peer as an ordinary chat message.
    QCoro::Task<> sendCallFailMsg(QVariantMap chat, QString peerId, QString type, bool isVideo);
    // The record message itself, as both operations build it.
    static QVariantMap recordMessage(
        const QString &peerId, bool isVideo, bool sent, const QString &type, int seconds);

    // --- Incoming ---------------------------------------------------------------------------
    void setFrameHandler(std::function<void(const CallFrame &)> handler);
    void callWakeup(const QVariantMap &frame);

private:
    QString send(
        const QString &peerId, const QString &payload, QString uuid = {}, bool negotiation = false);

    CallDevice &m_device;
    std::function<void(const CallFrame &)> m_onFrame;
    QStringList m_negotiation;
    // (sender, uuid, action) of frames already handled: a resent frame acts once.
    QSet<QString> m_seen;
    QStringList m_seenOrder;
};
