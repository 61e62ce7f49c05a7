/*
 * Turns the notification copies of a stored batch into a set of alerts and then carries them out.
 * The deciding half reads only its arguments: decide reduces the copies to one per chat and passes
 * them to decidePicked, which applies the visibility and setting rules. The acting half, raise,
 * calls whichever sinks are set. The notify functions join the two, taking a fresh environment for
 * each batch and using the process-wide sinks.
 */
#include "messaging/incoming_notifications.h"

#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/quil_sound.h"
#include "foundation/system_action.h"
#include "foundation/user_action.h"

#include <QDebug>
#include <exception>

namespace {
// Only a real bool counts: the number 1 or the text "true" gives false.
bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString text(const QVariant &v)
{
    return v.isNull() ? QString() : v.toString();
}
} // namespace

bool IncomingNotifications::isOn(const QVariantMap &settings, const QString &name)
{
    const QVariant v = settings.value(name);
    // A missing setting is an invalid variant and so counts as on, as does a numeric 0 or a bool
    // false.
    return !(v.typeId() == QMetaType::QString && v.toString() == QLatin1String("0"));
}

QString IncomingNotifications::chatKey(const QVariantMap &map)
{
    const QVariant group = map.value(QStringLiteral("group_id"));
    QVariant peer = map.value(QStringLiteral("user_id"));
    // Only a null or absent user_id falls back to id; an empty text stays, so group_id "7" with
    // user_id "" gives "7_".
    if (peer.isNull())
        peer = map.value(QStringLiteral("id"));
    const QString key = text(group) + QLatin1Char('_') + text(peer);
    if (key != QLatin1String("_"))
        return key;
    // With neither group nor peer, the uuid keeps such maps from all sharing the key "_".
    const QString uuid = text(map.value(QStringLiteral("uuid")));
    return uuid.isEmpty() ? key : uuid;
}

bool IncomingNotifications::mayAlert(
    const QVariant &remind, const QString &sender, const QString &type)
{
    return isTrue(remind) && !sender.isEmpty() && type != QLatin1String("tip");
}

IncomingNotifications::Alerts IncomingNotifications::decide(
    const QVariantList &copies, const Environment &env)
{
    Alerts alerts;
    if (copies.isEmpty())
        return alerts;

    // Received, reminded, not tips: the latest of each chat, chats in the order first met.
    QStringList order;
    QHash<QString, QVariantMap> latest;
    for (const QVariant &item : copies) {
        const QVariantMap message = item.toMap();
        const QVariant chatValue = message.value(QStringLiteral("_chat"));
        const QVariantMap chat = chatValue.toMap();
        // Skipped before the key is made, so a copy without a usable chat map neither takes a
        // place in the order nor replaces an earlier message.
        if (chatValue.typeId() != QMetaType::QVariantMap || chat.isEmpty())
            continue;
        if (!mayAlert(message.value(QStringLiteral("remind")),
                text(message.value(QStringLiteral("send_user_id"))),
                text(message.value(QStringLiteral("type")))))
            continue;
        const QString key = chatKey(chat);
        // The first message fixes a chat's place and later ones replace only its copy: A1, B1, A2
        // gives the order A, B with A2 kept for A.
        if (!latest.contains(key))
            order.append(key);
        latest.insert(key, message);
    }
    return decidePicked(
        order, [&](qsizetype i) { return latest.value(order.at(i)); }, env);
}

IncomingNotifications::Alerts IncomingNotifications::decidePicked(const QStringList &order,
    const std::function<QVariantMap(qsizetype)> &copyOf, const Environment &env)
{
    Alerts alerts;
    if (order.isEmpty())
        return alerts;

    // In the background one setting governs both blink and sound; banners stay empty and vibration
    // stays off.
    if (!env.appVisible) {
        if (isOn(env.settings, QStringLiteral("new_msg_remind"))) {
            alerts.blinkTray = true;
            alerts.playSound = true;
        }
        return alerts;
    }

    // Each hand-off overwrites the one banner slot, and its scheduler folds the hand-offs of a
    // batch into one banner: only the last chat that would be handed off shows, so only its copy
    // is made and handed off.
    for (qsizetype i = order.size() - 1; i >= 0; --i) {
        const QString &key = order.at(i);
        if (!isOn(env.settings, QStringLiteral("new_msg_push")))
            break;
        // With the order A, B, C and C on top, the banner goes to B; with C alone there is none.
        if (!env.topChatKey.isEmpty() && env.topChatKey == key)
            continue; // the user is looking at it
        const QVariantMap message = copyOf(i);
        // The chat list's summary wins over the one saved in the copy, which serves when the list
        // does not hold the chat.
        std::optional<QVariantMap> chat = env.currentChat ? env.currentChat(key) : std::nullopt;
        if (!chat)
            chat = message.value(QStringLiteral("_chat")).toMap();
        alerts.banners.append({ *chat, message });
        break;
    }
    // Independent of the banner: these also apply when banners are off or the only chat is the one
    // on top.
    alerts.playSound = isOn(env.settings, QStringLiteral("open_remind_sound"));
    alerts.vibrate = isOn(env.settings, QStringLiteral("open_remind_vibrate"));
    return alerts;
}

void IncomingNotifications::raise(const Alerts &alerts, const Sinks &sinks)
{
    if (alerts.blinkTray && sinks.flickerTray)
        sinks.flickerTray();
    for (const auto &[chat, message] : alerts.banners) {
        if (sinks.handToBanner)
            sinks.handToBanner(chat, message);
    }
    // A standard exception from the sound skips the vibration and is only logged; the tray and
    // banner calls stand outside this guard.
    try {
        if (alerts.playSound && sinks.playMessage)
            sinks.playMessage();
        if (alerts.vibrate && sinks.shortVibrate)
            sinks.shortVibrate();
    } catch (const std::exception &) {
        qWarning().noquote() << "[messaging] =======================提示音播放失败==========";
    }
}

namespace {
IncomingNotifications::Environment environment(const QString &topChatKey,
    const std::function<std::optional<QVariantMap>(const QString &key)> &currentChat)
{
    IncomingNotifications::Environment env;
    env.appVisible = Global::appVisible;
    env.settings = UserAction::getSettings();
    env.topChatKey = topChatKey;
    env.currentChat = currentChat;
    return env;
}
} // namespace

void IncomingNotifications::notifyIncomingMessages(const QVariantList &copies,
    const QString &topChatKey,
    const std::function<std::optional<QVariantMap>(const QString &key)> &currentChat)
{
    if (copies.isEmpty())
        return;
    raise(decide(copies, environment(topChatKey, currentChat)), sinks());
}

void IncomingNotifications::notifyPicked(const QStringList &order,
    const std::function<QVariantMap(qsizetype)> &copyOf, const QString &topChatKey,
    const std::function<std::optional<QVariantMap>(const QString &key)> &currentChat)
{
    if (order.isEmpty())
        return;
    raise(decidePicked(order, copyOf, environment(topChatKey, currentChat)), sinks());
}

void IncomingNotifications::playMessageSound()
{
    // Visibility is not checked here, so the caller decides when a foreground sound fits.
    const QVariantMap settings = UserAction::getSettings();
    Alerts alerts;
    alerts.playSound = isOn(settings, QStringLiteral("open_remind_sound"));
    alerts.vibrate = isOn(settings, QStringLiteral("open_remind_vibrate"));
    raise(alerts, sinks());
}

IncomingNotifications::Sinks IncomingNotifications::realSinks()
{
    // flickerTray stays empty here, and raise passes over an empty sink, so blinkTray has no
    // effect until one is set.
    Sinks s;
    s.playMessage = [] { QuilSound::playMessage(); };
    s.shortVibrate = [] { QuilSound::shortVibrate(); };
    s.handToBanner = [](const QVariantMap &chat, const QVariantMap &message) {
        // Both slots are filled before the request, so the scheduled banner finds a chat and
        // message that belong together.
        SystemAction::pendingInAppChat = chat;
        SystemAction::pendingInAppMessage = message;
        SystemAction::inAppMessageScheduler().request();
    };
    return s;
}

IncomingNotifications::Sinks &IncomingNotifications::sinks()
{
    // Built on the first call and returned by reference, so a sink assigned by a caller stays in
    // force for later alerts.
    static Sinks s = realSinks();
    return s;
}
