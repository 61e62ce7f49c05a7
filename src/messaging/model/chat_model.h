// Gateway of chat_list: the conversation summaries.
#pragma once

#include "messaging/model/model_base.h"

#include <QHash>

#include <vector>

class ChatModel : public ModelBase {
public:
    // Rows a chat search returns per call of search and searchGroup.
    static constexpr int searchPageSize = 50;

    ChatModel();
    // Each gateway reads the database's change record under its own number.
    ChatModel(const ChatModel &) = delete;
    ChatModel &operator=(const ChatModel &) = delete;

    // Rows to chat summary maps.
    DbRows format(const DbRows &rows) const override;

    // What a list load gives besides the rows: their uuids in list order, and the unread count
    // summed over the chats whose reminders are on.
    struct ListTotals {
        QStringList uuids;
        qint64 remindedUnread = 0;
    };
    // The Message tab's list: every summary, pinned first, then newest first, with the group
    // nickname of the shown message's author as `username`. `totals` (optional) must outlive
    // the call.
    QCoro::Task<DbRows> getList(ListTotals *totals = nullptr) const;
    // Chats whose title and contacts whose name contain the keyword (all for an empty one):
    // user_id, group_id, avatar, title, updated_at; chats first, newest first. Raw rows.
    QCoro::Task<DbRows> getChatList(QString keyword) const;
    // Conversations with text messages containing the keyword, or whose title contains it, with
    // the number of matching rows as `count`; newest chat first.
    QCoro::Task<DbRows> searchCount(
        QString keyword, qint64 limit, qint64 offset = 0, DbStop stop = {}) const;
    // Text messages of one one-to-one chat (by its uuid) containing the keyword, newest first,
    // with the author's name and avatar; searchPageSize rows from offset.
    QCoro::Task<DbRows> search(QString keyword, QString chatUuid, qint64 offset) const;
    // The same for a group chat, the author taken from the group's members.
    QCoro::Task<DbRows> searchGroup(QString keyword, QString chatUuid, qint64 offset) const;

    // One-line preview of a message: the text itself, or a bracketed kind for media and tips.
    static QString chatContent(const QString &type, const QString &content);

    // The summary of a chat with no messages left.
    static DbRow emptySummaryFields();
    // Count and unread zeroed; the shown message read when it was received.
    QCoro::Task<std::optional<qint64>> clearUnread(QString chatKey) const;
    // The stored row of a one-to-one chat by its peer (userId), else of a group by its id, else
    // by its key.
    QCoro::Task<std::optional<DbRow>> rawFor(
        QString chatKey, QString groupId, QString userId) const;

private:
    // The rows of the last list by id: their digest and the map made from them. A reload makes
    // maps only for rows that changed; the others keep sharing their map with the shown list.
    struct ListEntry {
        qint64 digest = 0;
        DbRow summary;
        qint64 id = 0;
        QString uuid;
        QString time;
        bool top = false;
        bool remind = false;
        qint64 count = 0;
        quint64 generation = 0;
    };
    mutable QHash<qint64, ListEntry> m_listCache;
    // The digest of every cached row, as the database thread compares them.
    mutable QHash<qint64, qint64> m_listDigests;
    // The ids of the last list in its order.
    mutable std::vector<qint64> m_listOrder;
    mutable quint64 m_listGeneration = 0;
    // This gateway's number as a reader of the database's change record.
    quint64 m_listReader = 0;
};
