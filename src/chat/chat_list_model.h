// The conversation list as a list model: one row per chat summary, keyed by the chat's uuid (its
// index in the list when it has none). A new list is applied as row changes (removals, inserts,
// moves and field changes), never as a reset, so the view keeps its scroll position, hover and
// selection across refreshes.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChatRole = Qt::UserRole + 1, // the chat summary map
        KeyRole, // the row key
    };

    // Beyond this many moves in one refresh, the rest of the order is applied as one layout
    // change: cheaper than a move notice per row when the whole list was reordered.
    static constexpr int maxMovesPerRefresh = 64;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the rows to `chats`, in its order.
    void setChats(const QVariantList &chats);
    // Local edits that stand until the next setChats: fields merged into one row; one row gone.
    void patchChat(const QString &key, const QVariantMap &fields);
    void removeChat(const QString &key);

    QVariantMap chatAt(int row) const;
    QString keyAt(int row) const;
    // The row of a key; -1 when no row has it.
    int rowOf(const QString &key) const;

    // The key of a summary at `index` of its list.
    static QString keyOf(const QVariantMap &chat, int index);

private:
    struct Row {
        QString key;
        QVariantMap chat;
    };
    void reindexFrom(int first);
    void applyOrder(QList<Row> &next, int from);

    QList<Row> m_rows;
    QHash<QString, int> m_index;
};
