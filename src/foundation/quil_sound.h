// The client's one sound player: short assets, one at a time, never blocking the UI thread.
#pragma once

#include <QString>
#include <chrono>

// The player's steps, as the sound service drives them.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Ends and unloads any sound in progress.
    virtual void release() = 0;
    // Looping, or releasing the source when it ends.
    virtual void setLooping(bool loop) = 0;
    virtual void setVolume(qreal volume) = 0;
    // `asset` is a path under the asset source, e.g. "assets/audio/message.mp3".
    virtual void setSource(const QString &asset) = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
};

class QuilSound {
public:
    // Prefix of every sound asset.
    static inline const QString audioCache = QStringLiteral("assets/audio/");

    // Start-up: makes the player's holder. The audio backend itself loads, on its own thread,
    // when a sound first plays, so start-up stays light and no device is needed.
    static void initialize();
    static bool isInitialized();

    // Plays `asset` (relative to audioCache), ending whatever plays. Loops unless told otherwise.
    static void play(const QString &asset, bool loop = true);
    static void playMessage();
    static void playScan();
    static void playAudioCall();
    static void playVideoCall();
    static void playTalkStop();
    static void stop();

    // No vibration on the desktop.
    static void vibrate() { }
    static void shortVibrate() { }

    // Waits up to `timeout` until the player has carried out every step asked for so far; false
    // when it did not finish in time. Used before the process ends and by tests.
    static bool flush(std::chrono::milliseconds timeout);
    // Puts a backend (not owned) in place of the real player; null restores the real one.
    static void useBackend(SoundBackend *backend);
};
