/*
 * Connects several call devices inside one process and plays the server between them. Each device
 * gets a set of ports whose callbacks write to its own log or hand frames to the relay. The relay
 * logs a frame, decides which devices should get it, and queues it on their engines, so the event
 * loop must run before anything arrives. Chat records take a shorter path and are written straight
 * into the logs of both sides. Tests can cut devices off or drop chosen actions, and read the logs
 * afterwards.
 */
#include "support/call_relay.h"

#include "calls/call_signal.h"
#include "calls/quil_call.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

// The logs and the Device objects outlive this loop. A frame sent by a closing engine can still
// pass through route(), which skips devices whose engine is already gone.
CallRelay::~CallRelay()
{
    // Engines first: closing them may still record into their devices.
    for (auto &d : m_devices)
        d->device.reset();
}

// The callbacks keep a raw pointer to the Device. It stays valid because each Device has its own
// heap allocation, so a growing m_devices moves only the owning pointers. The returned reference
// lasts as long as the relay.
CallRelay::Device &CallRelay::add(const QString &userId, const QString &name, RtcBackend *backend)
{
    auto d = std::make_unique<Device>();
    Device *dev = d.get();
    dev->userId = userId;
    dev->name = name;
    // A random id per device, so two devices of one user can be told apart.
    dev->md5 = QString::fromLatin1(
        QCryptographicHash::hash(QUuid::createUuid().toByteArray(), QCryptographicHash::Md5)
            .toHex());
    CallPorts p;
    p.selfId = [dev] { return dev->userId; };
    p.send = [this, dev](const QVariantMap &frame) { route(*dev, frame); };
    p.forgetQueued = [dev](const QString &uuid) { dev->forgotten << uuid; };
    p.formatData = [](QVariantMap &) {};
    // The maps are taken by value, so the coroutine owns what it changes. It never awaits, so the
    // record is logged before the caller goes on.
    p.storeRecord = [dev](QVariantMap chat, QVariantMap record, bool read) -> QCoro::Task<> {
        record.insert("read", read);
        record.insert("chat_user_id", chat.value("user_id"));
        dev->records << record;
        co_return;
    };
    p.sendRecord = [this, dev](QVariantMap chat, QVariantMap message) -> QCoro::Task<> {
        deliverRecord(*dev, chat, message);
        co_return;
    };
    p.configuration = [] { return QVariantMap { { "iceServers", QVariantList() } }; };
    p.windowSize = [dev] { return dev->window; };
    p.keepScreenAwake = [dev](bool on) { dev->awake << on; };
    p.firstFrameDrawn = [dev] { return dev->firstFrameDrawn; };
    p.showWindow = [dev] { ++dev->windowShown; };
    dev->device = std::make_unique<CallDevice>(backend, std::move(p));
    m_devices.push_back(std::move(d));
    return *dev;
}

// Lists what the device tried to send, including frames that were then cut or dropped.
QStringList CallRelay::actions(const Device &d)
{
    QStringList out;
    for (const QVariantMap &p : d.sent)
        out << p.value("action").toString();
    return out;
}

// Gives one entry per record; data without a readable type gives an empty string, so indexes match
// d.records.
QStringList CallRelay::recordTypes(const Device &d)
{
    QStringList out;
    for (const QVariantMap &r : d.records)
        out << QJsonDocument::fromJson(r.value("data").toString().toUtf8())
                   .object()
                   .value("type")
                   .toString();
    return out;
}

// Each side files the record under the other party: the sender under the chat's user, the receiver
// under the sender. The sender's copy counts as read, the received ones as unread.
void CallRelay::deliverRecord(Device &from, const QVariantMap &chat, const QVariantMap &message)
{
    QVariantMap own = message;
    own.insert("read", true);
    own.insert("chat_user_id", chat.value("user_id"));
    from.records << own;
    for (auto &d : m_devices) {
        if (d->userId != message.value("user_id").toString())
            continue;
        QVariantMap received = message;
        received.insert("action", "receive");
        received.insert("send_user_id", from.userId);
        received.insert("read", false);
        received.insert("chat_user_id", from.userId);
        d->records << received;
    }
}

void CallRelay::route(Device &from, const QVariantMap &frame)
{
    const QVariantMap payload
        = QJsonDocument::fromJson(frame.value("data").toString().toUtf8()).object().toVariantMap();
    QVariantMap logged = payload;
    logged.insert("uuid", frame.value("uuid"));
    // Logged before the check below, so a test can see a frame that was never delivered.
    from.sent << logged;
    if (cut.contains(from.md5) || dropActions.contains(payload.value("action").toString()))
        return;
    const QString to = frame.value("user_id").toString();
    const QString addressed = payload.value("client_md5").toString();
    // If the named device belongs to the user, it alone gets the frame. With an empty or unknown
    // id, all of the user's devices do. A cut device still counts as present, so its frame is not
    // passed to the others.
    bool addressedExists = false;
    for (auto &d : m_devices)
        addressedExists |= d->userId == to && d->md5 == addressed;
    // client_md5 now names the sending device, so the receiver can address its answer to it.
    QVariantMap envelope { { "uuid", frame.value("uuid") }, { "user_id", from.userId },
        { "send_user_id", from.userId }, { "group_id", "" }, { "type", "call" },
        { "action", "call" }, { "data", frame.value("data") }, { "client_md5", from.md5 },
        { "name", from.name }, { "avatar", "" } };
    const auto post = [](CallDevice *target, QVariantMap f) {
        // Runs after the sender's current call has returned, and is dropped if the target's engine
        // is destroyed first.
        QTimer::singleShot(0, &target->engine(), [target, f] { target->signal().callWakeup(f); });
    };
    for (auto &d : m_devices) {
        if (d->userId != to || !d->device || cut.contains(d->md5))
            continue;
        if (addressedExists && d->md5 != addressed)
            continue;
        post(d->device.get(), envelope);
    }
    // One device has answered, so the same user's other devices are told to stop. The answering
    // one is left out, or it would cancel its own call.
    if (payload.value("action") == QLatin1String("reply")) {
        for (auto &d : m_devices) {
            if (d.get() == &from || d->userId != from.userId || !d->device)
                continue;
            post(d->device.get(),
                { { "uuid", QUuid::createUuid().toString(QUuid::WithoutBraces) },
                    { "type", "call" }, { "action", "cancel_call" }, { "data", "" } });
        }
    }
}
