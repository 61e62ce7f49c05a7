#include "messaging/db/wal_checkpointer.h"

#include <QDebug>
#include <QFile>

#include <algorithm>

#include <sqlite3.h>

void WalCheckpointer::attach(sqlite3 *db, const QString &path)
{
    stop();
    m_path = path;
    m_stopping = false;
    m_wanted = false;
    m_running = false;
    m_restarting = false;
    m_configured = false;
    m_lastPages = 0;
    m_asked = false;
    // Replaces SQLite's automatic checkpoint, which runs on the committing thread.
    sqlite3_wal_hook(db, &WalCheckpointer::onCommit, this);
    m_thread = std::thread([this] { run(); });
}

void WalCheckpointer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

int WalCheckpointer::onCommit(void *self, sqlite3 *db, const char *schema, int pages)
{
    auto *checkpointer = static_cast<WalCheckpointer *>(self);
    if (pages < checkpointer->m_lastPages)
        checkpointer->m_asked = false; // the log started again
    checkpointer->m_lastPages = pages;
    // A writer that never pauses starts each transaction before the last checkpoint is done,
    // so the log is never started again from its beginning: once it has grown well past the
    // size at which a checkpoint was asked for, the writer waits for the one under way and
    // copies the rest back itself, as SQLite would. One large burst alone is copied back here.
    if (checkpointer->m_asked
        && pages >= std::max(pagesInline, checkpointer->m_askedPages + pagesPerCheckpoint)) {
        {
            std::unique_lock lock(checkpointer->m_mutex);
            checkpointer->m_wake.wait(lock, [checkpointer] { return !checkpointer->m_running; });
        }
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        // The log starts again over here, not at this thread's next write.
        checkpointer->request();
    } else if (pages >= pagesPerCheckpoint) {
        if (!checkpointer->m_asked) {
            checkpointer->m_asked = true;
            checkpointer->m_askedPages = pages;
        }
        checkpointer->request();
    }
    return SQLITE_OK;
}

bool WalCheckpointer::waitForRestart(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_restarting)
        return false;
    m_wake.wait_for(lock, limit, [this] { return !m_restarting; });
    return true;
}

void WalCheckpointer::request()
{
    {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
    }
    m_wake.notify_all();
}

void WalCheckpointer::run()
{
    sqlite3 *db = nullptr;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_wanted || m_stopping; });
            if (m_stopping)
                break;
            m_wanted = false;
            m_running = true;
        }
        if (!db
            && sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
            qWarning().noquote() << "[im_db] no connection for checkpoints:"
                                 << (db ? sqlite3_errmsg(db) : "out of memory");
            sqlite3_close_v2(db);
            db = nullptr;
            {
                std::lock_guard lock(m_mutex);
                m_running = false;
            }
            m_wake.notify_all();
            continue;
        }
        if (db && !m_configured) {
            // Its one write, the restart, syncs the new header and no more; it never checkpoints
            // by itself.
            sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
            sqlite3_wal_autocheckpoint(db, 0);
            m_configured = true;
        }
        // A connection learns that the file is in WAL mode from its first read.
        if (db
            && sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr)
                != SQLITE_OK)
            qWarning().noquote() << "[im_db] checkpoint read failed:" << sqlite3_errmsg(db);
        // Passive: never waits for the writer or readers; what it cannot copy now, the next one
        // does.
        int logged = 0;
        int copied = 0;
        const int rc
            = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &copied);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qWarning().noquote() << "[im_db] checkpoint failed:" << sqlite3_errmsg(db);
        if (rc == SQLITE_OK && logged > 0 && copied == logged)
            restartLog(db);
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_wake.notify_all();
    }
    sqlite3_close_v2(db);
}

void WalCheckpointer::restartLog(sqlite3 *db)
{
    {
        std::lock_guard lock(m_mutex);
        m_restarting = true;
    }
    // No busy wait: a write under way on the other side adds to the log, which then does not
    // start again anyway.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        int version = -1;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        const QByteArray same = "PRAGMA user_version = " + QByteArray::number(version);
        const bool written = version >= 0
            && sqlite3_exec(db, same.constData(), nullptr, nullptr, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!written) {
            qWarning().noquote() << "[im_db] log not started again:" << sqlite3_errmsg(db);
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_restarting = false;
    }
    m_wake.notify_all();
}
