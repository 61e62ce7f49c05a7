// The loaded messages of one open chat, newest first, with notices of which rows changed, so
// that a list model can follow the chat without resetting.
#pragma once

#include "foundation/notifier.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// Every write goes to the one stored list: a patch edits its row in place and copies no list.
// A caller holding a copy of the list (a query in flight, a page's snapshot) makes the next write
// copy it once, as implicit sharing must; the caller's copy stays as it was.
//
// Rows are found by uuid through a table of sequence numbers: row = sequence - the sequence of
// row 0. Rows added at the front take numbers below it and rows added at the end numbers past
// the last, so neither renumbers the rows already there. A removal renumbers the shorter side.
// The table is built on first need after the list is replaced.
class ChatMessageRows : public QObject {
    Q_OBJECT
public:
    explicit ChatMessageRows(QObject *parent = nullptr);

    // The whole list. Its changed() fires after every write made here, even one that adds
    // nothing (as Notifier::set does); the row notice follows it when rows changed.
    // Write through this object only: a set() on the notifier would leave the rows unknown.
    Notifier<QVariantList> &listNotifier() { return m_list; }
    const QVariantList &messages() const { return m_list.value(); }
    int count() const { return int(m_list.value().size()); }
    QVariantMap at(int row) const { return m_list.value().at(row).toMap(); }
    // The first row with this uuid, -1 when none.
    int indexOf(const QString &uuid) const;

    // Replaces every row: reset().
    void replace(QVariantList list);
    // The rows whose uuid is not shown yet, newer ones given oldest first: each goes to the
    // front, so the newest ends on top. Returns how many were added.
    int insertNewer(const QVariantList &oldestFirst);
    // The rows whose uuid is not shown yet, older ones given newest first, added at the end.
    int insertOlder(const QVariantList &newestFirst);
    // Sets the fields, then the uuid, on the first row with this uuid; whether one was found.
    bool patch(const QString &uuid, const QVariantMap &fields);
    // Removes the first row with this uuid; whether one was found.
    bool remove(const QString &uuid);
    // Makes the rows `list` through row notices, so that a view keeps its rows and its place:
    // rows not in it go, rows new to it go in where it has them, and a row whose fields differ
    // takes the given map whole. A list that reorders the rows kept, or that has a row without
    // uuid or a uuid twice, replaces them all: reset().
    void reconcile(QVariantList list);

signals:
    void rowsInserted(int first, int count);
    // `keys` are the fields written, as given to patch().
    void rowPatched(int row, const QString &uuid, const QStringList &keys);
    void rowsRemoved(int first, int count);
    void reset();

private:
    void ensureIndex() const;
    // Puts `block` (newest first, uuids not shown yet) in at row `first`.
    void insertAt(int first, const QVariantList &block);
    // The rows not shown yet, in the order given; also skips repeats within the batch.
    QVariantList unknownRows(const QVariantList &rows) const;

    Notifier<QVariantList> m_list;
    mutable QHash<QString, qint64> m_sequence;
    mutable qint64 m_base = 0;
    mutable bool m_indexed = false;
    // Some uuid is on more than one row and only its first is in the table: a removal then
    // rebuilds the table rather than renumbering it.
    mutable bool m_repeats = false;
};
