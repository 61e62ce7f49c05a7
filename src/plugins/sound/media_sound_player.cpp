// The sound player on Qt Multimedia, loaded by QuilSound on its sound thread at the first sound.
#include "foundation/sound_player_plugin.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaPlayer>
#include <QObject>

namespace {

class MediaSoundPlayer final : public SoundPlayer {
public:
    MediaSoundPlayer()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
            [](QMediaPlayer::Error, const QString &text) {
                qWarning().noquote() << "[sound] player error:" << text;
            });
    }
    ~MediaSoundPlayer() override { m_player.stop(); }

    void setSource(const QUrl &url) override { m_player.setSource(url); }
    void setLooping(bool loop) override { m_player.setLoops(loop ? QMediaPlayer::Infinite : 1); }
    void setVolume(float volume) override { m_output.setVolume(volume); }
    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

private:
    QAudioOutput m_output; // declared first: the player refers to it until it goes
    QMediaPlayer m_player;
};

} // namespace

class MediaSoundPlayerPlugin : public QObject, public SoundPlayerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID SoundPlayerFactory_iid)
    Q_INTERFACES(SoundPlayerFactory)
public:
    std::unique_ptr<SoundPlayer> createPlayer() override
    {
        return std::make_unique<MediaSoundPlayer>();
    }
};

#include "media_sound_player.moc"
