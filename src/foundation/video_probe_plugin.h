// Reads a local video's duration. A plugin, so Qt Multimedia loads only when a video is first
// sent, never at start-up.
#pragma once

#include <QString>
#include <QtPlugin>
#include <functional>
#include <optional>

class VideoProbeFactory {
public:
    virtual ~VideoProbeFactory() = default;
    // Opens the file in a player on the calling thread and reports its duration in milliseconds
    // once known, or nothing when it cannot be read; `done` runs at most once, never inside the
    // call. `context` ends the probe early when it is destroyed.
    virtual void durationMs(
        const QString &path, QObject *context, std::function<void(std::optional<qint64>)> done)
        = 0;
};

#define VideoProbeFactory_iid "org.corvalin.VideoProbeFactory/1"
Q_DECLARE_INTERFACE(VideoProbeFactory, VideoProbeFactory_iid)
