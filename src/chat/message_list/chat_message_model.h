// The open chat's loaded messages as a list model in time order: row 0 is the history footer,
// then the oldest loaded message down to the newest. It follows the row notices of the chat's
// ChatMessageRows (an older page inserted under the footer, new messages at the end, patches by
// uuid, removals) and never resets but when the whole list was replaced.
#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariantMap>

class ChatMessageRows;

class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        MessageRole = Qt::UserRole + 1, // the message map
        UuidRole,
        TypeRole,
        OwnRole, // the user's own message (action other than "receive")
        RevisionRole, // bumped by every patch of the row
        SeparatorRole, // the time separator shows above the row
        FooterRole, // row 0 only: the FooterState
    };

    struct FooterState {
        bool hasMessages = false;
        bool hasMore = false;
        bool loading = false;
        bool operator==(const FooterState &) const = default;
    };

    explicit ChatMessageModel(ChatMessageRows *rows, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Message rows only (row 0 is the footer).
    int messageCount() const { return m_count; }
    QVariantMap messageAt(int row) const;
    // The model row of a uuid, -1 when not loaded.
    int rowOf(const QString &uuid) const;
    int revisionOf(const QString &uuid) const { return m_revisions.value(uuid); }

    // Whether the row's time separator shows: five whole minutes or more between its time and
    // the next older row's ("yyyy-MM-dd HH:mm:ss"; a time that does not parse counts as now); the
    // oldest loaded row always shows it.
    bool separatorAt(int row) const;

    FooterState footer() const { return m_footer; }
    void setFooter(const FooterState &state);

signals:
    // Rows were removed (their layouts go).
    void uuidsRemoved(const QStringList &uuids);

private:
    int sourceIndex(int row) const { return m_count - row; }
    void onInserted(int first, int count);
    void onPatched(int row, const QString &uuid);
    void onRemoved(int first, int count);
    void onReset();

    QPointer<ChatMessageRows> m_rows;
    int m_count = 0;
    QHash<QString, int> m_revisions;
    // Parsed message times by uuid (parsing is the costly part of a separator).
    mutable QHash<QString, qint64> m_times;
    QStringList m_uuids; // in source order (newest first), kept for removals
    FooterState m_footer;
};
