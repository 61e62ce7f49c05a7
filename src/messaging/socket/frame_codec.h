// Encrypts outgoing and decrypts incoming socket frames on worker threads, so that a burst of
// frames never stalls the UI thread, and hands the results back on the owner's thread strictly in
// the order the frames were submitted: outgoing frames in the order they were sent, incoming ones
// in the order they arrived. The two directions are ordered independently.
#pragma once

#include "foundation/quil_encrypt.h"
#include "messaging/socket/socket_message.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class FrameCodec : public QObject {
    Q_OBJECT
public:
    // A frame ready for the wire, or why it could not be made.
    struct Encoded {
        QByteArray frame;
        QString error;
    };
    // A received frame read, or why it could not be read.
    struct Decoded {
        SocketMessage message;
        QString error;
    };
    enum class Direction { outgoing, incoming };

    explicit FrameCodec(int threads = defaultThreadCount(), QObject *parent = nullptr);
    // Waits for the jobs under way; results not yet handed back are dropped.
    ~FrameCodec() override;

    // A few threads: RSA is the cost, and the UI thread must keep a core.
    static int defaultThreadCount();

    // Both run on the owner's thread. The user key each frame needs is resolved here, at
    // submission, so a frame submitted after a key change uses the new key. `encode` raises
    // QuilEncryptError (and calls nothing) when the user's public key is missing or unreadable;
    // otherwise `done` runs later, on the owner's thread, after the frames submitted before it.
    void encode(SocketMessage message, std::optional<QString> token, QString lang,
        std::function<void(Encoded)> done);
    // Several frames to send, each handed to `done` in turn, in order; read in jobs as a burst
    // of received frames is.
    void encode(QList<SocketMessage> messages, std::optional<QString> token, QString lang,
        const std::function<void(Encoded)> &done);
    void decode(QString text, std::function<void(Decoded)> done);
    // Several received frames, each handed to `done` in turn, in order. A burst is read in jobs
    // of several frames, so that the pool's cost per job is spread over them; a few frames get a
    // job each, so that a slow one holds up no other.
    void decode(const QStringList &texts, const std::function<void(Decoded)> &done);

    // Frames submitted and not yet handed back, in both directions.
    int inFlight() const;
    // Of those, the ones finished on a worker that wait for an earlier frame or for their turn.
    int heldBack() const;
    // How many frames were submitted in one direction so far; the next one gets this number.
    quint64 submitted(Direction direction) const;

    // For tests: runs on the worker before each job, with its direction and its number in that
    // direction (from 0). Taken by each job at submission.
    void setBeforeJob(std::function<void(Direction, quint64)> hook)
    {
        m_beforeJob = std::move(hook);
    }

private:
    template<typename Result> struct Lane {
        quint64 next = 0; // number of the next frame submitted
        quint64 due = 0; // number of the next frame handed back
        std::map<quint64, std::function<void(Result)>> handlers;
        std::map<quint64, Result> ready;
    };
    struct Finished {
        Direction direction;
        quint64 seq;
        Encoded encoded;
        Decoded decoded;
    };

    // Worker side: queues results and wakes the owner once per batch of results.
    void finish(std::vector<Finished> results);
    // Owner side: takes every queued result and hands back what is due, a turn's share at a
    // time.
    void collect();
    // True when results are still due after this turn's share.
    template<typename Result> bool handBack(Lane<Result> &lane);

    QThreadPool m_pool;
    Lane<Encoded> m_out;
    Lane<Decoded> m_in;
    std::function<void(Direction, quint64)> m_beforeJob;

    QMutex m_mutex;
    std::vector<std::vector<Finished>> m_finished; // each job's results; guarded by m_mutex
    bool m_collectPosted = false; // guarded by m_mutex
};
