#include "messaging/db/wal_checkpointer.h"

#include <QDebug>
#include <QFile>

#include <sqlite3.h>

void WalCheckpointer::attach(sqlite3 *db, const QString &path)
{
    stop();
    m_path = path;
    m_stopping = false;
    m_wanted = false;
    m_running = false;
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
    // A writer that never pauses starts each transaction before the last checkpoint is done,
    // so the log is never started again from its beginning: past this size the writer waits
    // for the one under way and copies the rest back itself, as SQLite would.
    if (pages >= pagesInline) {
        std::unique_lock lock(checkpointer->m_mutex);
        checkpointer->m_wake.wait(lock, [checkpointer] { return !checkpointer->m_running; });
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (pages >= pagesPerCheckpoint) {
        checkpointer->request();
    }
    return SQLITE_OK;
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
        // A connection learns that the file is in WAL mode from its first read.
        if (db
            && sqlite3_exec(db, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr)
                != SQLITE_OK)
            qWarning().noquote() << "[im_db] checkpoint read failed:" << sqlite3_errmsg(db);
        // Passive: never waits for the writer or readers; what it cannot copy now, the next one
        // does.
        const int rc
            = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        if (rc != SQLITE_OK && rc != SQLITE_BUSY)
            qWarning().noquote() << "[im_db] checkpoint failed:" << sqlite3_errmsg(db);
        {
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        m_wake.notify_all();
    }
    sqlite3_close_v2(db);
}
