#include "messaging/socket/frame_codec.h"

#include "messaging/socket/socket_frame.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <exception>
#include <utility>

FrameCodec::FrameCodec(int threads, QObject *parent)
    : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(1, threads));
    m_pool.setObjectName(QStringLiteral("frame-codec"));
}

FrameCodec::~FrameCodec()
{
    m_pool.clear();
    m_pool.waitForDone();
}

namespace {
// A burst of at least this many frames is read in jobs of several frames, at most this many each.
constexpr qsizetype burstFrames = 64;
constexpr qsizetype maxFramesPerJob = 32;

// Results handed back per lane in one turn of the owner's event loop: a burst of thousands is
// handed back over several turns, so that what the first frames started (the batches that store
// them, timers, input) runs meanwhile instead of after the whole burst.
constexpr int handBackPerTurn = 256;

// Received frames go before queued outgoing ones: most outgoing frames in a burst are the
// acknowledgements of the received ones, and the received messages are what the user waits for.
constexpr int incomingPriority = 1;

// Never null nor empty: a null error means the frame was made.
QString reason(const std::exception &e)
{
    const QString text = QString::fromUtf8(e.what());
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}
} // namespace

int FrameCodec::defaultThreadCount()
{
    return std::clamp(QThread::idealThreadCount() - 1, 2, 4);
}

void FrameCodec::encode(SocketMessage message, std::optional<QString> token, QString lang,
    std::function<void(Encoded)> done)
{
    encode(QList<SocketMessage> { std::move(message) }, std::move(token), std::move(lang), done);
}

namespace {
// Frames per job for a run of n frames: a burst shares its jobs, a few frames get one each.
qsizetype framesPerJob(qsizetype n, int threads)
{
    return n < burstFrames
        ? 1
        : std::clamp<qsizetype>(n / (4 * qsizetype(threads)), 1, maxFramesPerJob);
}
} // namespace

void FrameCodec::encode(QList<SocketMessage> messages, std::optional<QString> token, QString lang,
    const std::function<void(Encoded)> &done)
{
    if (messages.isEmpty())
        return;
    // Raises here, on the caller's thread, before a number is taken.
    const RsaKey key = QuilEncrypt::userPublicKey();
    const qsizetype n = messages.size();
    const qsizetype perJob = framesPerJob(n, m_pool.maxThreadCount());
    for (qsizetype from = 0; from < n; from += perJob) {
        const qsizetype count = std::min(perJob, n - from);
        const quint64 first = m_out.next;
        for (qsizetype i = 0; i < count; ++i)
            m_out.handlers.emplace(m_out.next++, done);
        m_pool.start([this, first, hook = m_beforeJob, frames = messages.mid(from, count), token,
                         lang, key] {
            std::vector<Finished> results;
            results.reserve(size_t(frames.size()));
            quint64 seq = first;
            for (const SocketMessage &message : frames) {
                if (hook)
                    hook(Direction::outgoing, seq);
                Finished result { Direction::outgoing, seq++, {}, {} };
                try {
                    result.encoded.frame = SocketFrame::encode(message, token, lang, key);
                } catch (const std::exception &e) {
                    result.encoded.error = reason(e);
                } catch (...) {
                    result.encoded.error = QStringLiteral("unknown error");
                }
                results.push_back(std::move(result));
            }
            finish(std::move(results));
        });
    }
}

void FrameCodec::decode(QString text, std::function<void(Decoded)> done)
{
    decode(QStringList { std::move(text) }, done);
}

void FrameCodec::decode(const QStringList &texts, const std::function<void(Decoded)> &done)
{
    if (texts.isEmpty())
        return;
    // A plaintext frame needs no key: a missing one fails only the frames that carry a key.
    const RsaKey key = QuilEncrypt::tryUserPrivateKey();
    const qsizetype n = texts.size();
    const qsizetype perJob = framesPerJob(n, m_pool.maxThreadCount());
    for (qsizetype from = 0; from < n; from += perJob) {
        const qsizetype count = std::min(perJob, n - from);
        const quint64 first = m_in.next;
        for (qsizetype i = 0; i < count; ++i)
            m_in.handlers.emplace(m_in.next++, done);
        m_pool.start(
            [this, first, hook = m_beforeJob, frames = texts.mid(from, count), key] {
                std::vector<Finished> results;
                results.reserve(size_t(frames.size()));
                quint64 seq = first;
                for (const QString &text : frames) {
                    if (hook)
                        hook(Direction::incoming, seq);
                    Finished result { Direction::incoming, seq++, {}, {} };
                    try {
                        result.decoded.message = SocketFrame::decode(text.toUtf8(), key);
                    } catch (const std::exception &e) {
                        result.decoded.error = reason(e);
                    } catch (...) {
                        result.decoded.error = QStringLiteral("unknown error");
                    }
                    results.push_back(std::move(result));
                }
                finish(std::move(results));
            },
            incomingPriority);
    }
}

int FrameCodec::inFlight() const
{
    return int(m_out.handlers.size() + m_in.handlers.size());
}

int FrameCodec::heldBack() const
{
    return int(m_out.ready.size() + m_in.ready.size());
}

quint64 FrameCodec::submitted(Direction direction) const
{
    return direction == Direction::outgoing ? m_out.next : m_in.next;
}

void FrameCodec::finish(std::vector<Finished> results)
{
    // The owner's thread waits for this lock: on a busy machine a worker preempted while holding
    // it holds it for a whole time slice. So only the job's results are handed over under it;
    // the wake-up is posted after.
    {
        QMutexLocker lock(&m_mutex);
        m_finished.push_back(std::move(results));
        if (std::exchange(m_collectPosted, true))
            return;
    }
    // The destructor waits for every job, so this object outlives the call.
    QMetaObject::invokeMethod(this, &FrameCodec::collect, Qt::QueuedConnection);
}

void FrameCodec::collect()
{
    std::vector<std::vector<Finished>> jobs;
    {
        QMutexLocker lock(&m_mutex);
        jobs.swap(m_finished);
        m_collectPosted = false;
    }
    for (std::vector<Finished> &results : jobs) {
        for (Finished &r : results) {
            if (r.direction == Direction::outgoing)
                m_out.ready.emplace(r.seq, std::move(r.encoded));
            else
                m_in.ready.emplace(r.seq, std::move(r.decoded));
        }
    }
    const bool moreOut = handBack(m_out);
    const bool moreIn = handBack(m_in);
    if (!moreOut && !moreIn)
        return;
    {
        QMutexLocker lock(&m_mutex);
        if (std::exchange(m_collectPosted, true))
            return;
    }
    QMetaObject::invokeMethod(this, &FrameCodec::collect, Qt::QueuedConnection);
}

template<typename Result> bool FrameCodec::handBack(Lane<Result> &lane)
{
    // A handler may submit frames or run a nested event loop that hands back later ones; each
    // step takes its frame out first, so every frame is handed back once and in order.
    int budget = handBackPerTurn;
    for (auto it = lane.ready.find(lane.due); it != lane.ready.end();
         it = lane.ready.find(lane.due)) {
        if (budget-- == 0)
            return true;
        Result result = std::move(it->second);
        lane.ready.erase(it);
        auto h = lane.handlers.find(lane.due);
        std::function<void(Result)> handler;
        if (h != lane.handlers.end()) {
            handler = std::move(h->second);
            lane.handlers.erase(h);
        }
        ++lane.due;
        if (handler)
            handler(std::move(result));
    }
    return false;
}
