// The rules by which a message changes a conversation's summary, and the summary's stored form.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

class ChatSummary {
public:
    // False only for "response" entries, which are receipts, not messages.
    static bool isConversationMessageType(const QString &type);

    // A copy of the summary with the message applied: a received message raises the unread
    // count; the content, type, sender, status, action and times follow the message unless it is
    // older than the summary (by time text).
    static QVariantMap applyMessage(
        const QVariantMap &summary, const QVariantMap &message, bool received);
    // The same, on the summary itself.
    static void apply(QVariantMap &summary, const QVariantMap &message, bool received);
    // What of a message a summary takes, read once: type (else msg_type), time (else
    // created_at), content (data, else content), sender, status and action as the message has
    // them (null when it has none).
    struct Message {
        QString type, time, content, sendUserId;
        QVariant status, action;
    };
    static Message messageOf(const QVariantMap &message);
    // The same from the fields themselves (invalid when absent).
    static Message messageOf(const QVariant &type, const QVariant &msgType, const QVariant &time,
        const QVariant &createdAt, const QVariant &data, const QVariant &content,
        const QVariant &sendUserId, const QVariant &status, const QVariant &action);
    static void apply(QVariantMap &summary, const Message &message, bool received);

    // The chat_list values of a summary: content, msg_type, send_user_id, action, status, time,
    // updated_at, count, unread.
    static QVariantMap storedFields(const QVariantMap &summary);
    // The same values by name, without a map.
    struct Stored {
        QVariant content, msgType, sendUserId, action, status, time, updatedAt, count, unread;
    };
    static Stored stored(const QVariantMap &summary);

    // A status as stored: a MessageStatus as its number, anything else as its integer, else
    // the fallback.
    static int storedStatus(const QVariant &status, int fallback = 1);
    // The integer of a value, else the fallback.
    static qint64 toInt(const QVariant &value, qint64 fallback = 0);
    // The value as text, "" for null or missing.
    static QString text(const QVariant &value);
};
