// Copies the write-ahead log back into the database file on a thread of its own. A checkpoint
// syncs the file to disk, which on a busy disk takes up to seconds; run by SQLite itself it would
// hold the database thread, and every read queued behind it, for as long.
#pragma once

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

class WalCheckpointer {
public:
    // Log pages after which a checkpoint is asked for: SQLite's own threshold.
    static constexpr int pagesPerCheckpoint = 1000;
    // Log pages after which the committing thread checkpoints itself.
    static constexpr int pagesInline = 3 * pagesPerCheckpoint;

    WalCheckpointer() = default;
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;
    ~WalCheckpointer() { stop(); }

    // Takes over the checkpoints of `db`, a connection to `path` in WAL mode.
    void attach(sqlite3 *db, const QString &path);
    // Waits for a checkpoint under way and closes this side's connection; before `db` closes.
    void stop();

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);
    void request();
    void run();

    QString m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    bool m_running = false; // a checkpoint on this side's thread
};
