// The video probe on Qt Multimedia, loaded by file sending when a video is first sent.
#include "foundation/video_probe_plugin.h"

#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>

class MediaVideoProbe final : public QObject, public VideoProbeFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VideoProbeFactory_iid)
    Q_INTERFACES(VideoProbeFactory)
public:
    // The answer comes later, through the player's signals. The player is a child of `context`, so
    // if that object is destroyed first the player goes too and `done` is not called.
    void durationMs(const QString &path, QObject *context,
        std::function<void(std::optional<qint64>)> done) override
    {
        auto *player = new QMediaPlayer(context);
        auto finish = [player, done](std::optional<qint64> ms) {
            // Released before the answer, once: later signals of this player change nothing.
            QObject::disconnect(player, nullptr, nullptr, nullptr);
            // Deferred, because `finish` runs inside a signal of this same player.
            player->deleteLater();
            done(ms);
        };
        connect(player, &QMediaPlayer::mediaStatusChanged, player,
            [player, finish](QMediaPlayer::MediaStatus status) {
                // The status can arrive while the length is still 0; the durationChanged handler
                // then gives the answer.
                if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) {
                    if (player->duration() > 0)
                        finish(player->duration());
                } else if (status == QMediaPlayer::InvalidMedia) {
                    finish(std::nullopt);
                }
            });
        // Whichever of status and length comes last finds both conditions met: 12000 ms reported
        // during loading is passed over here and answered at LoadedMedia.
        connect(player, &QMediaPlayer::durationChanged, player, [player, finish](qint64 ms) {
            const auto s = player->mediaStatus();
            if (ms > 0 && (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia))
                finish(ms);
        });
        connect(player, &QMediaPlayer::errorOccurred, player,
            [finish](QMediaPlayer::Error, const QString &) { finish(std::nullopt); });
        // Set after the connections, so no early status or error is missed.
        player->setSource(QUrl::fromLocalFile(path));
    }
};

#include "media_video_probe.moc"
