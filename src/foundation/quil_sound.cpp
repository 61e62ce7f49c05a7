/*
 * Turns each call into steps that run in order on a sound thread of their own. The static
 * functions choose a backend from the shared State: none before initialize(), the override if one
 * is set, else the real one. The real backend posts lambdas to a PlayerWorker, whose event queue
 * keeps them in posting order, so one play is release, loop, volume, source and resume. The thread
 * starts with the first posted step, and the player is loaded inside that step. Shutdown is queued
 * behind the steps already posted.
 */
#include "foundation/quil_sound.h"

#include "foundation/plugin_loading.h"
#include "foundation/sound_player_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSemaphore>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <memory>

namespace {

// Lives on the sound thread: the player plugin, and with it Qt Multimedia, loads there on first
// use, so neither loading the audio stack nor a slow or missing device ever holds up the UI.
// Without the plugin every step does nothing.
class PlayerWorker : public QObject {
public:
    explicit PlayerWorker(QStringList pluginDirs)
        : m_pluginDirs(std::move(pluginDirs))
    {
    }

    SoundPlayer *player()
    {
        // Set before loading, so a failed load is remembered too: later steps get null at once
        // instead of searching the plugin directories again.
        if (!m_loaded) {
            m_loaded = true;
            m_player = load();
        }
        return m_player.get();
    }

private:
    std::unique_ptr<SoundPlayer> load() const
    {
        auto *factory = PluginLoading::load<SoundPlayerFactory>(
            QStringLiteral("corvalin_sound"), "[sound] no sound player:", m_pluginDirs);
        return factory ? factory->createPlayer() : nullptr;
    }

    QStringList m_pluginDirs;
    std::unique_ptr<SoundPlayer> m_player;
    bool m_loaded = false;
};

class QtSoundBackend final : public SoundBackend {
public:
    ~QtSoundBackend() override { shutdown(std::chrono::milliseconds(1000)); }

    void release() override
    {
        post([](PlayerWorker *w) {
            if (SoundPlayer *p = w->player()) {
                p->stop();
                p->setSource(QUrl());
            }
        });
    }
    void setLooping(bool loop) override
    {
        post([loop](PlayerWorker *w) {
            if (SoundPlayer *p = w->player())
                p->setLooping(loop);
        });
    }
    void setVolume(qreal volume) override
    {
        post([volume](PlayerWorker *w) {
            if (SoundPlayer *p = w->player())
                p->setVolume(float(volume));
        });
    }
    void setSource(const QString &asset) override
    {
        // "assets/audio/message.mp3" becomes "qrc:/assets/audio/message.mp3", a file in Qt's
        // resource system.
        const QUrl url(QStringLiteral("qrc:/") + asset);
        post([url](PlayerWorker *w) {
            if (SoundPlayer *p = w->player())
                p->setSource(url);
        });
    }
    void resume() override
    {
        post([](PlayerWorker *w) {
            if (SoundPlayer *p = w->player())
                p->play();
        });
    }
    void stop() override
    {
        // Nothing ever played: there is no player to stop, and none is made for it.
        if (!m_thread)
            return;
        post([](PlayerWorker *w) {
            if (SoundPlayer *p = w->player())
                p->stop();
        });
    }

    bool flush(std::chrono::milliseconds timeout)
    {
        if (!m_thread)
            return true;
        // Shared with the queued lambda: after a timeout this call is gone, yet the worker still
        // needs a live semaphore to release. Acquiring it means that the earlier steps have run,
        // not that the sound has ended.
        auto done = std::make_shared<QSemaphore>();
        QMetaObject::invokeMethod(
            m_worker, [done] { done->release(); }, Qt::QueuedConnection);
        return done->tryAcquire(1, int(timeout.count()));
    }

    void shutdown(std::chrono::milliseconds timeout)
    {
        if (!m_thread)
            return;
        // Cleared first, so a second shutdown returns at once, while a later step would start a
        // new thread and worker.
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
        // A thread still running after the timeout is left allocated, because destroying a running
        // QThread aborts the process.
        if (thread->wait(int(timeout.count())))
            delete thread;
        else
            qWarning().noquote() << "[sound] player thread did not stop in time";
    }

private:
    template<typename F> void post(F step)
    {
        // The lambda below copies the worker pointer, since shutdown nulls m_worker while posted
        // steps may still be waiting.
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
        // Made without a parent, as moveToThread requires. Steps posted before the thread's event
        // loop runs wait in its queue.
        m_worker = new PlayerWorker(PluginLoading::directories());
        m_worker->moveToThread(m_thread);
        m_thread->start(QThread::LowPriority);
    }

    QThread *m_thread = nullptr;
    PlayerWorker *m_worker = nullptr;
};

struct State {
    bool initialized = false;
    std::unique_ptr<QtSoundBackend> real;
    // Not owned: whoever sets it must call useBackend(nullptr) before destroying it.
    SoundBackend *override = nullptr;
};

State &state()
{
    static State s;
    return s;
}

// An override counts only after initialize(); before that, play and stop do nothing.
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
    // Runs while the QCoreApplication is being destroyed; the static State goes later, at process
    // exit.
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
    // The old sound ends first, so the new loop flag and volume do not touch it; resume comes
    // last, once the source is set.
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
    // SoundBackend has no flush, so an override counts as done at once.
    if (!s.initialized || s.override || !s.real)
        return true;
    return s.real->flush(timeout);
}

void QuilSound::useBackend(SoundBackend *b)
{
    state().override = b;
}
