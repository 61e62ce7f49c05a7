/*
 * Keeps one audio output and one current message, and passes what the output reports on to that
 * message's listeners and painted row. A start goes through startRow() and play(); from then on
 * the output's callbacks drive emitState(), the progress and, at the end of a message, playNext().
 * The callbacks carry no uuid, so m_current alone decides whom they concern, and the order in
 * which play() changes it matters. m_playing says that playback is wanted, while m_rowPlaying is
 * the flag the row shows.
 */
#include "chat/media/voice_controller.h"

#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"

#include <QDebug>
#include <QGuiApplication>
#include <QUrl>

VoiceController &VoiceController::getInstance()
{
    // Never deleted, so no destructor runs during static teardown, when Qt may already be gone.
    static auto *c = new VoiceController();
    return *c;
}

VoiceController::VoiceController()
{
    messageList = [] { return ChatLogic::getLastChatMessageList(); };
    markRead = [](QVariantMap m) { return ImMessageAction::sendReadMsg(std::move(m)); };
    // The cast gives null without a GUI application; the controller then works, but does not
    // follow the application state.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this,
            &VoiceController::didChangeAppLifecycleState);
}

// The playback state is reset with the output, since it described the old one. Registered
// listeners stay, as they belong to messages and not to an output.
void VoiceController::setOutputForTest(std::unique_ptr<MediaAudioOutput> out)
{
    m_output = std::move(out);
    m_playing = false;
    m_rowPlaying = false;
    m_progress = 0;
    m_current.clear();
    if (m_output)
        wire(m_output.get());
}

// Created on first use. Without a registered factory the result is null and nothing is remembered,
// so a later call tries again.
MediaAudioOutput *VoiceController::output()
{
    if (!m_output) {
        if (MediaBackendFactory *f = MediaBackend::factory()) {
            m_output = f->createAudioOutput();
            wire(m_output.get());
        }
    }
    return m_output.get();
}

// The callbacks capture only the controller and read m_current when they fire, so one wiring
// serves every message played through this output.
void VoiceController::wire(MediaAudioOutput *out)
{
    out->onFinished = [this] { completed(); };
    out->onStateChanged = [this](MediaAudioOutput::State s) {
        switch (s) {
        case MediaAudioOutput::State::Playing:
            emitState(VoicePlayerState::playing);
            break;
        case MediaAudioOutput::State::Paused:
            emitState(VoicePlayerState::paused);
            break;
        case MediaAudioOutput::State::Stopped:
            emitState(VoicePlayerState::stopped);
            break;
        }
    };
    out->onPositionChanged = [this](qint64 ms) {
        if (m_current.isEmpty())
            return;
        const qint64 duration = getDuration();
        // 15000 ms of 60000 give 25. With an unknown duration (0) there is nothing to divide by,
        // and the progress stays as it was.
        if (duration > 0 && m_rowPlaying)
            m_progress = qBound<qreal>(0, qreal(ms) / duration * 100, 100);
        // value() returns a copy of the listener table, so a callback may add or remove listeners
        // without disturbing this loop.
        for (const auto &cb : m_positionListeners.value(m_current))
            cb(ms);
        emit rowChanged(m_current);
    };
    out->onError = [this](const QString &why) { failed(m_current, why); };
}

void VoiceController::emitState(VoicePlayerState state)
{
    if (m_current.isEmpty())
        return;
    // A pause keeps the progress so the slider stays in place; stopped and initialized put it back
    // to 0. All three clear the row's flag, which only startRow() sets.
    if (state != VoicePlayerState::playing) {
        m_rowPlaying = false;
        if (state != VoicePlayerState::paused)
            m_progress = 0;
    }
    for (const auto &cb : m_stateListeners.value(m_current))
        cb(state);
    emit rowChanged(m_current);
}

void VoiceController::failed(const QString &uuid, const QString &why)
{
    // Only the current message's listeners hear of the failure, but the toast and the cleared
    // m_playing apply to any uuid.
    if (uuid == m_current)
        emitState(VoicePlayerState::stopped);
    m_playing = false;
    UI::toast(lg(QStringLiteral("Voice playback failed")));
    qWarning().noquote() << "[voice] playback failed:" << why;
}

// m_current is kept although its message has ended: playNext() needs it to find the place to go on
// from.
void VoiceController::completed()
{
    emitState(VoicePlayerState::stopped);
    m_playing = false;
    detached(playNext(), "voice", "next voice message");
}

QCoro::Task<> VoiceController::play(QString uuid, QString file)
{
    MediaAudioOutput *out = output();
    if (!out) {
        m_current = uuid;
        failed(uuid, QStringLiteral("no audio output"));
        co_return;
    }
    // Stop while m_current still names the old message, so that a stop reported during this call
    // reaches the old row. It also has to come before m_playing is set, because stop() clears that
    // flag.
    if (out->state() == MediaAudioOutput::State::Playing)
        stop();
    m_playing = true;
    // Compared before m_current is overwritten; afterwards it would be true for every message.
    const bool same = uuid == m_current;
    m_current = uuid;
    // The same message paused goes on from its position; setting the source again would start it
    // anew.
    if (out->state() == MediaAudioOutput::State::Paused && same) {
        resume();
        co_return;
    }
    const QUrl source = Global::isUrl(file) ? QUrl(file) : QUrl::fromLocalFile(file);
    if (!source.isValid() || file.isEmpty()) {
        failed(uuid, QStringLiteral("no source"));
        co_return;
    }
    m_progress = 0;
    out->setSource(source);
    out->play();
    emitState(VoicePlayerState::initialized);
    co_return;
}

QCoro::Task<> VoiceController::startRow(QString uuid, QString file)
{
    co_await play(uuid, file);
    // A failed play() leaves m_playing false, and another start may have changed m_current; in
    // both cases this row must not show as playing.
    if (uuid == m_current && m_playing) {
        m_rowPlaying = true;
        emit rowChanged(uuid);
    }
}

// Walks from the oldest message to the newest. With D, C, B, A in the list and B current, A is
// passed over, B sets the flag, then C and D are candidates. If the current message is not in the
// list, nothing is started.
QCoro::Task<> VoiceController::playNext()
{
    const QVariantList newestFirst = messageList ? messageList() : QVariantList {};
    bool passed = false;
    for (qsizetype i = newestFirst.size() - 1; i >= 0; --i) {
        const QVariantMap m = newestFirst.at(i).toMap();
        if (!passed) {
            passed = m.value(QStringLiteral("uuid")).toString() == m_current;
            continue;
        }
        if (m.value(QStringLiteral("type")).toString() != QLatin1String("sound")
            || m.value(QStringLiteral("status")).toInt() != int(2) // unread
            || m.value(QStringLiteral("send_user_id")).toString().isEmpty())
            continue;
        const QVariantMap content = MediaContent::decode(m);
        co_await startRow(m.value(QStringLiteral("uuid")).toString(),
            content.value(QStringLiteral("file")).toString());
        if (markRead)
            co_await markRead(m);
        // One message per call; the following one is looked for when this one completes.
        co_return;
    }
}

void VoiceController::pause()
{
    m_playing = false;
    if (m_output)
        m_output->pause();
}

void VoiceController::resume()
{
    m_playing = true;
    if (m_output)
        m_output->play();
}

void VoiceController::stop()
{
    m_playing = false;
    if (m_output)
        m_output->stop();
}

QCoro::Task<> VoiceController::seek(qint64 positionMs)
{
    m_playing = true;
    if (m_output)
        m_output->setPosition(positionMs);
    co_return;
}

qint64 VoiceController::getDuration() const
{
    // A negative duration from the output is reported as 0, the value callers read as unknown.
    return m_output ? qMax<qint64>(0, m_output->duration()) : 0;
}

int VoiceController::onPlayerStateChanged(
    const QString &uuid, std::function<void(VoicePlayerState)> cb)
{
    // Both kinds of listener draw from one counter that only goes up, so an id is not handed out
    // twice for different listeners.
    const int id = m_nextId++;
    m_stateListeners[uuid].insert(id, std::move(cb));
    return id;
}

int VoiceController::onPositionChanged(const QString &uuid, std::function<void(qint64)> cb)
{
    const int id = m_nextId++;
    m_positionListeners[uuid].insert(id, std::move(cb));
    return id;
}

void VoiceController::removePlayerStateChanged(const QString &uuid, int id)
{
    auto it = m_stateListeners.find(uuid);
    // The comma runs the removal first and then tests for emptiness, so a message's entry goes
    // with its last listener. An unknown uuid or id changes nothing.
    if (it != m_stateListeners.end() && (it->remove(id), it->isEmpty()))
        m_stateListeners.erase(it);
}

void VoiceController::removePositionChanged(const QString &uuid, int id)
{
    auto it = m_positionListeners.find(uuid);
    if (it != m_positionListeners.end() && (it->remove(id), it->isEmpty()))
        m_positionListeners.erase(it);
}

void VoiceController::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    // Inactive counts as well as hidden or suspended, so losing the focus to another application
    // already pauses.
    if (state != Qt::ApplicationActive) {
        if (m_output && m_output->state() == MediaAudioOutput::State::Playing)
            pause();
        return;
    }
    if (m_playing && m_output && m_output->state() == MediaAudioOutput::State::Paused)
        m_output->play();
}
