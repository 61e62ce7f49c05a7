// The audio and video stack behind voice playback, the video player and video thumbnails. It is
// a plugin, so Qt Multimedia loads only when a voice, a video or a thumbnail is first needed.
// Plain interfaces with callbacks: the plugin and the client each build their own code.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

// One audio player: one source at a time.
class MediaAudioOutput {
public:
    enum class State { Stopped, Playing, Paused };
    virtual ~MediaAudioOutput() = default;
    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0; // ms, 0 while unknown
    virtual State state() const = 0;

    std::function<void(State)> onStateChanged;
    std::function<void(qint64 ms)> onPositionChanged;
    std::function<void()> onFinished; // the source played to its end
    std::function<void(QString)> onError; // the source cannot be opened or played
};

// One video: its picture in a widget and its transport.
class MediaVideoPlayback {
public:
    virtual ~MediaVideoPlayback() = default;
    // The picture, letterboxed; the caller parents and lays it out.
    virtual QWidget *view() = 0;
    virtual void setSource(const QUrl &url) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setPosition(qint64 ms) = 0;
    virtual qint64 duration() const = 0;
    virtual qint64 position() const = 0;

    std::function<void()> onLoaded; // the source opened: duration known, first frame shown
    std::function<void(bool)> onPlayingChanged;
    std::function<void(bool)> onBufferingChanged;
    std::function<void(qint64 ms)> onPositionChanged;
    std::function<void(QString)> onError;
};

// A first frame and the duration of a video file, decoded without a window.
struct VideoFrameProbe {
    QImage frame; // null on failure
    qint64 durationMs = 0;
    QString error;
};

class MediaBackendFactory {
public:
    virtual ~MediaBackendFactory() = default;
    virtual std::unique_ptr<MediaAudioOutput> createAudioOutput() = 0;
    virtual std::unique_ptr<MediaVideoPlayback> createVideoPlayback() = 0;
    // Calls `done` once, on the calling thread's event loop, with a frame scaled to fit `box`.
    virtual void probeVideo(const QUrl &url, QSize box, std::function<void(VideoFrameProbe)> done)
        = 0;
};

#define MediaBackendFactory_iid "org.corvalin.MediaBackendFactory/1"
Q_DECLARE_INTERFACE(MediaBackendFactory, MediaBackendFactory_iid)
