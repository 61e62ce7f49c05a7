// Copies the write-ahead log back into the database file on a thread of its own. A checkpoint
// syncs the file to disk, which on a busy disk takes up to seconds; run by SQLite itself it would
// hold the database thread, and every read queued behind it, for as long. So does the first write
// after a complete checkpoint, which starts the log again from its beginning and syncs its new
// header: that write is made here too, right after the checkpoint.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

class WalCheckpointer {
public:
    // Log pages after which a checkpoint is asked for: SQLite's own threshold.
    static constexpr int pagesPerCheckpoint = 1000;
    // Log pages after which the committing thread checkpoints itself (and at least
    // pagesPerCheckpoint past the size at which a checkpoint was first asked for, so that one
    // large burst is left to this side): a writer that never pauses.
    static constexpr int pagesInline = 3 * pagesPerCheckpoint;

    WalCheckpointer() = default;
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;
    ~WalCheckpointer() { stop(); }

    // Takes over the checkpoints of `db`, a connection to `path` in WAL mode.
    void attach(sqlite3 *db, const QString &path);
    // Waits for a checkpoint under way and closes this side's connection; before `db` closes.
    void stop();
    // For the busy handler of the committing connection: while this side holds the write lock to
    // start the log again, waits until it lets go of it (at most `limit`). False when it holds
    // no lock, so the lock is another program's.
    bool waitForRestart(std::chrono::milliseconds limit);

private:
    static int onCommit(void *self, sqlite3 *db, const char *schema, int pages);
    void request();
    void run();
    // Starts the log again with a write of its own: a no-op change of the user version.
    void restartLog(sqlite3 *db);

    QString m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    bool m_running = false; // a checkpoint on this side's thread
    bool m_restarting = false; // this side holds the write lock
    bool m_configured = false; // this side's connection, on its thread
    // Read and written by the committing thread only.
    int m_lastPages = 0;
    bool m_asked = false; // a checkpoint was asked for since the log last started again
    int m_askedPages = 0; // the log's size then
};
