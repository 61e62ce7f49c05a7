#include "foundation/quil_sound.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDebug>
#include <QMediaPlayer>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QUrl>
#include <memory>

namespace {

// Lives on the sound thread: the media player and its output are made there on first use, so
// neither loading the audio backend nor a slow or missing device ever holds up the UI.
class PlayerWorker : public QObject {
public:
    ~PlayerWorker() override
    {
        if (m_player)
            m_player->stop();
    }

    QMediaPlayer *player()
    {
        if (!m_player) {
            m_output = new QAudioOutput(this);
            m_player = new QMediaPlayer(this);
            m_player->setAudioOutput(m_output);
            connect(m_player, &QMediaPlayer::errorOccurred, this,
                [](QMediaPlayer::Error, const QString &text) {
                    qWarning().noquote() << "[sound] player error:" << text;
                });
        }
        return m_player;
    }
    QAudioOutput *output()
    {
        player();
        return m_output;
    }

private:
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
};

class QtSoundBackend final : public SoundBackend {
public:
    ~QtSoundBackend() override { shutdown(std::chrono::milliseconds(1000)); }

    void release() override
    {
        post([](PlayerWorker *w) {
            w->player()->stop();
            w->player()->setSource(QUrl());
        });
    }
    void setLooping(bool loop) override
    {
        post([loop](PlayerWorker *w) { w->player()->setLoops(loop ? QMediaPlayer::Infinite : 1); });
    }
    void setVolume(qreal volume) override
    {
        post([volume](PlayerWorker *w) { w->output()->setVolume(float(volume)); });
    }
    void setSource(const QString &asset) override
    {
        const QUrl url(QStringLiteral("qrc:/") + asset);
        post([url](PlayerWorker *w) { w->player()->setSource(url); });
    }
    void resume() override
    {
        post([](PlayerWorker *w) { w->player()->play(); });
    }
    void stop() override
    {
        // Nothing ever played: there is no player to stop, and none is made for it.
        if (!m_thread)
            return;
        post([](PlayerWorker *w) { w->player()->stop(); });
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        if (!m_thread)
            return true;
        auto done = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            m_worker, [done] { done->release(); }, Qt::QueuedConnection);
        return done->tryAcquire(1, int(timeout.count()));
    }

    void shutdown(std::chrono::milliseconds timeout)
    {
        if (!m_thread)
            return;
        QThread *thread = m_thread;
        m_thread = nullptr;
        // The worker goes on its own thread; the quit follows it in the same queue.
        QMetaObject::invokeMethod(
            m_worker,
            [w = m_worker, thread] {
                w->deleteLater(); // deleted as the thread finishes
                thread->quit();
            },
            Qt::QueuedConnection);
        m_worker = nullptr;
        if (thread->wait(int(timeout.count())))
            delete thread;
        else
            qWarning().noquote() << "[sound] player thread did not stop in time";
    }

private:
    template<typename F> void post(F step)
    {
        ensureThread();
        QMetaObject::invokeMethod(
            m_worker, [w = m_worker, step] { step(w); }, Qt::QueuedConnection);
    }

    void ensureThread()
    {
        if (m_thread)
            return;
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("sound"));
        m_worker = new PlayerWorker;
        m_worker->moveToThread(m_thread);
        m_thread->start(QThread::LowPriority);
    }

    QThread *m_thread = nullptr;
    PlayerWorker *m_worker = nullptr;
};

struct State {
    bool initialized = false;
    std::unique_ptr<QtSoundBackend> real;
    SoundBackend *override = nullptr;
};

State &state()
{
    static State s;
    return s;
}

SoundBackend *backend()
{
    State &s = state();
    if (!s.initialized)
        return nullptr;
    if (s.override)
        return s.override;
    return s.real.get();
}

void shutdownPlayer()
{
    // Before the application object goes: the player lives on a thread of its own.
    if (state().real)
        state().real->shutdown(std::chrono::milliseconds(1000));
}

} // namespace

void QuilSound::initialize()
{
    State &s = state();
    if (s.initialized)
        return;
    s.initialized = true;
    s.real = std::make_unique<QtSoundBackend>();
    qAddPostRoutine(shutdownPlayer);
}

bool QuilSound::isInitialized()
{
    return state().initialized;
}

void QuilSound::play(const QString &asset, bool loop)
{
    SoundBackend *b = backend();
    if (!b)
        return;
    b->release();
    b->setLooping(loop);
    b->setVolume(1.0);
    b->setSource(audioCache + asset);
    b->resume();
}

void QuilSound::playMessage()
{
    play(QStringLiteral("message.mp3"), false);
}
void QuilSound::playScan()
{
    play(QStringLiteral("scan.mp3"), false);
}
void QuilSound::playAudioCall()
{
    play(QStringLiteral("talk_call.mp3"));
}
void QuilSound::playVideoCall()
{
    play(QStringLiteral("talk_video_call.mp3"));
}
void QuilSound::playTalkStop()
{
    play(QStringLiteral("talk_cancel.mp3"), false);
}

void QuilSound::stop()
{
    if (SoundBackend *b = backend())
        b->stop();
}

bool QuilSound::flush(std::chrono::milliseconds timeout)
{
    State &s = state();
    if (!s.initialized || s.override || !s.real)
        return true;
    return s.real->flush(timeout);
}

void QuilSound::useBackend(SoundBackend *b)
{
    state().override = b;
}
