/*
 * Builds outgoing call frames and reads incoming ones. Each sender makes a JSON payload and passes
 * it through send(), which wraps it in a chat frame and hands it to the device's send port. In the
 * other direction callWakeup() filters a raw frame, turns it into a CallFrame and gives it to the
 * one handler set beforehand; without a handler the frame goes nowhere. Tokens come from the
 * device's ring state, which links a call to its replies. Two lists are kept here: uuids of
 * negotiation frames, to be withdrawn when a call ends, and keys of frames already seen.
 */
#include "calls/call_signal.h"

#include "calls/call_device.h"
#include "calls/call_ring_state.h"
#include "foundation/console.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <nlohmann/json.hpp>

using ojson = nlohmann::ordered_json;

namespace {

std::string u8(const QString &s)
{
    return s.toStdString();
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString text(const ojson &j)
{
    return QString::fromStdString(j.dump());
}

// Bounds the memory of seen frames; a frame resent after this many newer ones would be handled
// again.
constexpr int kSeenLimit = 512;

} // namespace

CallSignal::CallSignal(CallDevice &device)
    : m_device(device)
{
}

QString CallSignal::send(
    const QString &peerId, const QString &payload, QString uuid, bool negotiation)
{
    // Callers pass a uuid when the frame must carry a call token; other frames get a unique one.
    if (uuid.isEmpty())
        uuid = newUuid();
    QVariantMap frame { { QStringLiteral("uuid"), uuid }, { QStringLiteral("user_id"), peerId },
        { QStringLiteral("data"), payload }, { QStringLiteral("type"), QStringLiteral("call") },
        { QStringLiteral("action"), QStringLiteral("call") } };
    // Noted before sending, so that forgetNegotiation() can later withdraw the frame. Call, reply,
    // cancel and hang-up frames are not noted and stay queued after a call ends.
    if (negotiation)
        m_negotiation << uuid;
    if (m_device.ports.send)
        m_device.ports.send(frame);
    return uuid;
}

void CallSignal::call(const QString &peerId, const QString &type)
{
    // The token is stored in the ring state before the frame leaves, replacing any earlier one, so
    // a reply or a send failure bearing this uuid can be matched to the call.
    const QString token = m_device.ring().createCallToken();
    ojson p;
    p["type"] = u8(type);
    p["action"] = "calling";
    qInfo() << "========================================我在调用视频通话";
    send(peerId, text(p), token);
}

void CallSignal::callAskOrAnswer(
    const QString &peerId, const QString &clientMd5, const QString &type, bool isAnswer)
{
    ojson p;
    p["action"] = isAnswer ? "answer" : "ask";
    const QString token = m_device.ring().callToken;
    // Without a current call the key is still present, as JSON null instead of an empty string.
    p["token"] = token.isEmpty() ? ojson(nullptr) : ojson(u8(token));
    p["type"] = u8(type);
    p["client_md5"] = u8(clientMd5);
    send(peerId, text(p), {}, true);
}

void CallSignal::callReply(const QString &peerId, bool accept, const QString &reason)
{
    ojson p;
    p["action"] = "reply";
    p["accept"] = accept;
    // A reason given along with an acceptance is left out of the payload.
    if (!accept && !reason.isEmpty())
        p["reason"] = u8(reason);
    // The reply goes out under the ringing call's token, not a new uuid, which lets the caller
    // tell which call it answers.
    send(peerId, text(p), m_device.ring().replyToken());
}

void CallSignal::cancelCall(const QString &peerId, const QString &type)
{
    ojson p;
    p["type"] = u8(type);
    p["action"] = "cancel";
    send(peerId, text(p));
}

void CallSignal::hangUp(const QString &peerId)
{
    send(peerId, QStringLiteral("{\"action\":\"hang_up\"}"));
}

void CallSignal::sendOffer(
    const QString &peerId, const QVariantMap &description, const QString &clientMd5, bool isAnswer)
{
    ojson p;
    p["action"] = "offer";
    // The payload's own type tells the two directions apart; the session description keeps its
    // separate type inside "offer".
    p["type"] = isAnswer ? "answer" : "invite";
    ojson d;
    d["sdp"] = u8(description.value(QStringLiteral("sdp")).toString());
    d["type"] = u8(description.value(QStringLiteral("type")).toString());
    p["offer"] = d;
    p["client_md5"] = u8(clientMd5);
    send(peerId, text(p), {}, true);
}

void CallSignal::sendIceCandidate(
    const QString &peerId, const QVariantMap &candidate, const QString &clientMd5, bool isCall)
{
    ojson p;
    p["type"] = isCall ? "local" : "peer";
    p["action"] = "candidate";
    ojson c;
    c["candidate"] = u8(candidate.value(QStringLiteral("candidate")).toString());
    c["sdpMid"] = u8(candidate.value(QStringLiteral("sdpMid")).toString());
    c["sdpMLineIndex"] = candidate.value(QStringLiteral("sdpMLineIndex")).toInt();
    p["candidate"] = c;
    p["client_md5"] = u8(clientMd5);
    send(peerId, text(p), {}, true);
}

void CallSignal::forgetNegotiation()
{
    // The list is emptied before any port is called, so the uuids are dropped even when the port
    // is unset, and a nested call finds nothing left to withdraw.
    const QStringList ids = std::exchange(m_negotiation, {});
    if (!m_device.ports.forgetQueued)
        return;
    for (const QString &id : ids)
        m_device.ports.forgetQueued(id);
}

QVariantMap CallSignal::recordMessage(
    const QString &peerId, bool isVideo, bool sent, const QString &type, int seconds)
{
    // The outcome and duration travel as a compact JSON string in "data", for example
    // {"seconds":42,"type":"stop"}; QJsonObject sorts its keys.
    QJsonObject data { { QStringLiteral("type"), type }, { QStringLiteral("seconds"), seconds } };
    return { { QStringLiteral("uuid"), newUuid() }, { QStringLiteral("user_id"), peerId },
        { QStringLiteral("type"),
            isVideo ? QStringLiteral("video_call") : QStringLiteral("voice_call") },
        { QStringLiteral("action"), sent ? QStringLiteral("send") : QStringLiteral("receive") },
        { QStringLiteral("send_user_id"), sent ? QString() : peerId },
        { QStringLiteral("data"),
            QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) } };
}

QCoro::Task<> CallSignal::saveCallRecord(
    QVariantMap chat, QString type, bool isSender, bool isVideo, bool isSuccess, int seconds)
{
    try {
        // Ensures that the stored chat has both ids, with an empty string for the one that does
        // not apply; values already there are kept.
        for (const char *k : { "group_id", "user_id" }) {
            if (!chat.contains(QLatin1String(k)))
                chat.insert(QLatin1String(k), QString());
        }
        const QString peer = chat.value(QStringLiteral("user_id")).toString();
        QVariantMap record = recordMessage(peer, isVideo, isSender, type, seconds);
        if (m_device.ports.storeRecord)
            co_await m_device.ports.storeRecord(chat, record, isSender || isSuccess);
    } catch (const std::exception &e) {
        // A record that cannot be stored is logged and given up, so the awaiting call flow
        // continues.
        qWarning("[call] call record not stored: %s", e.what());
    }
}

QCoro::Task<> CallSignal::sendCallFailMsg(
    QVariantMap chat, QString peerId, QString type, bool isVideo)
{
    try {
        QVariantMap message = recordMessage(peerId, isVideo, true, type, 0);
        // The record is built as a sent one, where this key is empty, and a message to the peer
        // goes out without it.
        message.remove(QStringLiteral("send_user_id"));
        if (m_device.ports.sendRecord)
            co_await m_device.ports.sendRecord(chat, message);
    } catch (const std::exception &e) {
        qWarning("[call] call record not sent: %s", e.what());
    }
}

void CallSignal::setFrameHandler(std::function<void(const CallFrame &)> handler)
{
    m_onFrame = std::move(handler);
}

void CallSignal::callWakeup(const QVariantMap &incoming)
{
    // Comes before the sender check because this frame is passed on with no sender needed. It also
    // skips the duplicate check, so the handler must tolerate repeats.
    if (incoming.value(QStringLiteral("action")).toString() == QLatin1String("cancel_call")) {
        if (m_onFrame) {
            CallFrame f;
            f.action = QStringLiteral("cancel_call");
            m_onFrame(f);
        }
        return;
    }
    const QString sender = incoming.value(QStringLiteral("send_user_id")).toString();
    if (sender.isEmpty())
        return;
    if (m_device.ports.selfId && sender == m_device.ports.selfId())
        return; // our own echo
    const QJsonDocument doc
        = QJsonDocument::fromJson(incoming.value(QStringLiteral("data")).toString().toUtf8());
    // Data that is not a JSON object, including empty or malformed text, is dropped before it can
    // be recorded as seen.
    if (!doc.isObject())
        return;
    const QVariantMap payload = doc.object().toVariantMap();
    const QString action = payload.value(QStringLiteral("action")).toString();
    const QString uuid = incoming.value(QStringLiteral("uuid")).toString();
    // The action is part of the key because several frames of a call can share the token as uuid:
    // "7|ab|calling" and "7|ab|reply" are both handled, while a second "7|ab|calling" is dropped.
    const QString key = sender + QLatin1Char('|') + uuid + QLatin1Char('|') + action;
    // Frames without a uuid cannot be told apart, so they pass each time.
    if (!uuid.isEmpty()) {
        if (m_seen.contains(key))
            return;
        m_seen.insert(key);
        m_seenOrder << key;
        // Set and list change together: the 513th key makes the list 513 long, and the oldest key
        // leaves both. The set alone has no order to tell which is oldest.
        if (m_seenOrder.size() > kSeenLimit)
            m_seen.remove(m_seenOrder.takeFirst());
    }
    // The name and avatar are filled into a copy, after the filters, so dropped frames cost no
    // lookup and the caller's map stays as it was.
    QVariantMap frame = incoming;
    if (m_device.ports.formatData)
        m_device.ports.formatData(frame);
    CallFrame f;
    f.action = action;
    f.sender = sender;
    f.uuid = uuid;
    f.payload = payload;
    f.peer = { { QStringLiteral("user_id"), sender },
        { QStringLiteral("name"), frame.value(QStringLiteral("name")) },
        { QStringLiteral("avatar"), frame.value(QStringLiteral("avatar")) } };
    f.md5 = frame.value(QStringLiteral("client_md5")).toString();
    f.type = payload.value(QStringLiteral("type")).toString();
    qCInfo(lcTrace).noquote() << "=======================收到呼叫：" << uuid
                              << "===========================";
    if (m_onFrame)
        m_onFrame(f);
}
