// The floor of the incoming-message benchmarks: the rows the messaging engine writes for a list
// of messages, written with plain prepared statements on a connection of their own.
#pragma once

#include "messaging/db/im_db.h"

#include <QList>
#include <QString>
#include <QVariantMap>

struct sqlite3;
struct sqlite3_stmt;

class IncomingFloor {
public:
    // Builds the rows batch by batch as the engine does, keeping its summaries and authors
    // between batches.
    IncomingFloor(const QList<QVariantMap> &messages, int batchSize);
    ~IncomingFloor();
    IncomingFloor(const IncomingFloor &) = delete;
    IncomingFloor &operator=(const IncomingFloor &) = delete;

    // Opens `path`, a database of the store's schema, with the store's connection settings.
    void open(const QString &path);
    // Empties the tables the rows go to.
    void clear();
    // Writes every row; perBatch commits where each of the engine's batches does (each of its
    // five writes in its own transaction), otherwise all in one transaction.
    void write(bool perBatch);

    qsizetype rowCount() const { return m_steps.size(); }
    qsizetype messageRowCount() const { return m_messages; }

private:
    struct Step {
        int statement;
        DbValues values;
        bool startsBatch; // the engine commits before this row
    };
    QList<Step> m_steps;
    qsizetype m_messages = 0;
    sqlite3 *m_db = nullptr;
    QList<sqlite3_stmt *> m_statements;
};
