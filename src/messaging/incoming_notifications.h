// The alerts of one stored batch of received messages: tray blink and sound while the app is in
// the background, the in-app banner and sound while it is in front, as the account settings allow.
#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>

class IncomingNotifications {
public:
    // What the decision reads besides the batch.
    struct Environment {
        bool appVisible = false;
        QVariantMap settings; // account setting name → value
        QString topChatKey; // chat key of the chat page on top; empty when none is open
        // The current summary of a chat by its key, when the chat list holds it.
        std::function<std::optional<QVariantMap>(const QString &key)> currentChat;
    };

    // The alerts one batch raises.
    struct Alerts {
        bool blinkTray = false;
        bool playSound = false;
        bool vibrate = false;
        // The banner hand-off: chat map, message copy; at most one per batch, the last chat that
        // the rules hand off.
        QList<std::pair<QVariantMap, QVariantMap>> banners;
    };

    // Where alerts go; the real ones are the tray, the sound player and the banner slot.
    struct Sinks {
        std::function<void()> flickerTray;
        std::function<void()> playMessage;
        std::function<void()> shortVibrate;
        std::function<void(const QVariantMap &chat, const QVariantMap &message)> handToBanner;
    };

    // `copies`: the notification copies of one batch in batch order (each a saved message map
    // with `_chat`, its chat summary, and `_status`).
    static Alerts decide(const QVariantList &copies, const Environment &env);
    // The same for copies picked already: the chats in the order first picked, and the copy of
    // each one's last picked message, made by `copyOf(index in order)` only when a banner needs
    // it.
    static Alerts decidePicked(const QStringList &order,
        const std::function<QVariantMap(qsizetype)> &copyOf, const Environment &env);
    // Whether a saved message that has a chat may alert: reminded, received, not a tip.
    static bool mayAlert(const QVariant &remind, const QString &sender, const QString &type);
    static void raise(const Alerts &alerts, const Sinks &sinks);

    // For the messaging engine after each stored batch: reads the foreground flag and the
    // account settings itself, and raises the alerts through sinks().
    static void notifyIncomingMessages(const QVariantList &copies, const QString &topChatKey,
        const std::function<std::optional<QVariantMap>(const QString &key)> &currentChat);
    static void notifyPicked(const QStringList &order,
        const std::function<QVariantMap(qsizetype)> &copyOf, const QString &topChatKey,
        const std::function<std::optional<QVariantMap>(const QString &key)> &currentChat);
    // The foreground sound and vibration, as the settings allow; never fails.
    static void playMessageSound();

    // The real sinks by default; tests replace them. The tray's blink is the window's, set by
    // the composition root.
    static Sinks &sinks();
    static Sinks realSinks();

    // A setting is off only when its value is the text "0".
    static bool isOn(const QVariantMap &settings, const QString &name);
    // The chat key of a chat, message or summary map: group id, "_", peer user id.
    static QString chatKey(const QVariantMap &map);
};
