// Gateway of message_list: the stored messages.
#pragma once

#include "messaging/model/model_base.h"
#include "messaging/variant_text.h"

#include <QSet>
#include <QStringList>

class MessageModel : public ModelBase {
public:
    MessageModel()
        : ModelBase(QStringLiteral("message_list"))
    {
    }

    // Rows to message maps: content as data, msg_type as type, status as a MessageStatus.
    DbRows format(const DbRows &rows) const override;

    // The chat condition of every chat-wide statement: a group by its id, a one-to-one chat by
    // the peer with group_id ''.
    struct ChatWhere {
        bool group = false;
        QVariant id;
        bool valid() const { return !VariantText::textOf(id).isEmpty(); }
    };
    static ChatWhere chatWhere(const QVariantMap &chat)
    {
        const QString groupId = VariantText::textOf(chat.value(QStringLiteral("group_id")));
        if (!groupId.isEmpty())
            return { true, groupId };
        return { false, VariantText::textOf(chat.value(QStringLiteral("user_id"))) };
    }

    // Own messages still sending that were made before `cutoff`, oldest first; raw rows.
    QCoro::Task<DbRows> stuckSending(QString cutoff, qint64 limit) const;
    // One received unread message to read; the rows changed (0 when it was not unread).
    QCoro::Task<std::optional<qint64>> markReadIfUnread(QString uuid) const;

    // --- One chat's messages ---------------------------------------------------------------
    // The received unread messages, oldest first; raw rows.
    QCoro::Task<DbRows> unreadReceived(ChatWhere chat) const;
    static ModelQuery unreadReceivedQuery(ChatWhere chat);
    QCoro::Task<qint64> countUnreadReceived(ChatWhere chat) const;
    // Every received unread message to read.
    QCoro::Task<std::optional<qint64>> markChatRead(ChatWhere chat) const;
    // The newest message by time, then server id, then id; raw.
    QCoro::Task<std::optional<DbRow>> newestOf(ChatWhere chat) const;
    // The messages after (refTime, refId), oldest first; with no time, after refId (when >= 1),
    // else all.
    QCoro::Task<DbRows> newerThan(ChatWhere chat, QString refTime, qint64 refId) const;
    // Up to `limit` messages below the shown ones, newest first: before refTime, or of refTime
    // and not among `shownAtRefTime`; with no time, before refId (when >= 1), else all.
    QCoro::Task<DbRows> olderThan(ChatWhere chat, QString refTime, qint64 refId, qint64 limit,
        QStringList shownAtRefTime) const;
    // The oldest message with a server id, its server_id column only; raw.
    QCoro::Task<std::optional<DbRow>> oldestServerId(ChatWhere chat) const;
    // The oldest message at or after (refTime, refId) that has a server id, its server_id
    // column only; raw.
    QCoro::Task<std::optional<DbRow>> serverIdFrom(
        ChatWhere chat, QString refTime, qint64 refId) const;
    // The image, sound, video, file and doc messages.
    QCoro::Task<DbRows> mediaOf(ChatWhere chat) const;
    // The messages of the given types (all for none).
    QCoro::Task<DbRows> ofTypes(ChatWhere chat, QStringList types) const;
    QCoro::Task<qint64> countOf(ChatWhere chat) const;
    QCoro::Task<std::optional<qint64>> deleteOf(ChatWhere chat) const;
    // The uuids of the chat's messages.
    QCoro::Task<QStringList> uuidsOf(ChatWhere chat) const;

    // Messages deleted on this device (table deleted_message), which history pages of the
    // service must not store again.
    static QCoro::Task<> rememberDeleted(QStringList uuids);
    static QCoro::Task<QSet<QString>> deletedAmong(QStringList uuids);
};
