// The audio player behind QuilSound. It is a plugin, so Qt Multimedia and the audio stack load
// only when a sound first plays, never at start-up.
#pragma once

#include <QUrl>
#include <QtPlugin>
#include <memory>

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void setSource(const QUrl &url) = 0;
    virtual void setLooping(bool loop) = 0;
    virtual void setVolume(float volume) = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
};

// The plugin's root object. The player lives on the thread that made it.
class SoundPlayerFactory {
public:
    virtual ~SoundPlayerFactory() = default;
    virtual std::unique_ptr<SoundPlayer> createPlayer() = 0;
};

#define SoundPlayerFactory_iid "org.corvalin.SoundPlayerFactory/1"
Q_DECLARE_INTERFACE(SoundPlayerFactory, SoundPlayerFactory_iid)
