// The one voice player of the window: plays one voice message at a time, tells that message's
// rows of its state and position, goes on to the next unread received voice message of the open
// chat when one ends, and pauses when the application leaves the foreground.
#pragma once

#include "foundation/media_backend_plugin.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcorotask.h>

enum class VoicePlayerState { initialized, playing, paused, stopped };

class VoiceController : public QObject {
    Q_OBJECT
public:
    static VoiceController &getInstance();

    QCoro::Task<> play(QString uuid, QString file);
    QCoro::Task<> playNext();
    void pause();
    void resume();
    void stop();
    QCoro::Task<> seek(qint64 positionMs);
    // ms of the current source; 0 while unknown.
    qint64 getDuration() const;
    bool isPlayingMessage(const QString &uuid) const { return uuid == m_current; }
    bool isPlaying() const { return m_playing; }
    QString currentUuid() const { return m_current; }

    // Listeners by message uuid; the id removes one again.
    int onPlayerStateChanged(const QString &uuid, std::function<void(VoicePlayerState)> cb);
    int onPositionChanged(const QString &uuid, std::function<void(qint64 ms)> cb);
    void removePlayerStateChanged(const QString &uuid, int id);
    void removePositionChanged(const QString &uuid, int id);

    void didChangeAppLifecycleState(Qt::ApplicationState state);

    // What a row shows: the row's own playing flag and its progress (0..100).
    bool rowPlaying(const QString &uuid) const { return uuid == m_current && m_rowPlaying; }
    qreal rowProgress(const QString &uuid) const { return uuid == m_current ? m_progress : 0; }
    // A row's start: plays, then marks the row playing (the row's flag follows the player's
    // states from then on).
    QCoro::Task<> startRow(QString uuid, QString file);

    // The open chat's messages (newest first) and the read receipt: replaceable for tests.
    std::function<QVariantList()> messageList;
    std::function<QCoro::Task<>(QVariantMap)> markRead;
    // Uses this output in place of the plugin's (tests); the controller owns it.
    void setOutputForTest(std::unique_ptr<MediaAudioOutput> output);

signals:
    // Every change a row shows (state, position, flags), for the painted rows to repaint.
    void rowChanged(const QString &uuid);

private:
    VoiceController();
    MediaAudioOutput *output();
    void wire(MediaAudioOutput *out);
    void emitState(VoicePlayerState state);
    void failed(const QString &uuid, const QString &why);
    void completed();

    std::unique_ptr<MediaAudioOutput> m_output;
    bool m_playing = false;
    bool m_rowPlaying = false;
    qreal m_progress = 0;
    QString m_current;
    int m_nextId = 1;
    QHash<QString, QHash<int, std::function<void(VoicePlayerState)>>> m_stateListeners;
    QHash<QString, QHash<int, std::function<void(qint64)>>> m_positionListeners;
};
