// The audio and video stack on Qt Multimedia, loaded by MediaBackend at the first voice, video
// or thumbnail.
#include "foundation/media_backend_plugin.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QObject>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

namespace {

// Anything other than playing or paused counts as stopped.
MediaAudioOutput::State toState(QMediaPlayer::PlaybackState s)
{
    switch (s) {
    case QMediaPlayer::PlayingState:
        return MediaAudioOutput::State::Playing;
    case QMediaPlayer::PausedState:
        return MediaAudioOutput::State::Paused;
    default:
        return MediaAudioOutput::State::Stopped;
    }
}

// The position as it moves, and the player's failures (a source it cannot play, an error while
// playing) as their text, to the callbacks of `out` that are set.
template<class Out> void forwardPositionAndErrors(QMediaPlayer &player, Out *out)
{
    // The lambdas hold `out` as a plain pointer. That works because `out` owns the player, and the
    // connections end with it. Callbacks are looked up when a signal arrives, so they may be set
    // after construction.
    QObject::connect(&player, &QMediaPlayer::positionChanged, &player, [out](qint64 ms) {
        if (out->onPositionChanged)
            out->onPositionChanged(ms);
    });
    // A source that cannot be played may raise this status and errorOccurred as well, so onError
    // has to cope with two calls for one failure.
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &player,
        [out, &player](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::InvalidMedia && out->onError)
                out->onError(player.errorString());
        });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &player,
        [out](QMediaPlayer::Error, const QString &text) {
            if (out->onError)
                out->onError(text);
        });
}

class QtAudioOutput final : public MediaAudioOutput {
public:
    QtAudioOutput()
    {
        m_player.setAudioOutput(&m_output);
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
            [this](QMediaPlayer::PlaybackState s) {
                if (onStateChanged)
                    onStateChanged(toState(s));
            });
        // Only reaching the end of the media calls onFinished; stop() shows up through
        // onStateChanged alone.
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
            [this](QMediaPlayer::MediaStatus s) {
                if (s == QMediaPlayer::EndOfMedia && onFinished)
                    onFinished();
            });
        forwardPositionAndErrors(m_player, this);
    }
    // Stopping a playing player can still call onStateChanged, so whatever that callback captures
    // must be alive here.
    ~QtAudioOutput() override { m_player.stop(); }

    void setSource(const QUrl &url) override { m_player.setSource(url); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 duration() const override { return m_player.duration(); }
    State state() const override { return toState(m_player.playbackState()); }

private:
    QAudioOutput m_output; // declared first: the player refers to it until it goes
    QMediaPlayer m_player;
};

// The newest frame, letterboxed on black. A QVideoWidget would be a native window of its own,
// which the window system draws over the player's controls.
class FrameView : public QWidget {
public:
    // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
    // rectangle itself.
    FrameView() { setAttribute(Qt::WA_OpaquePaintEvent); }
    void setFrame(const QVideoFrame &frame)
    {
        // An invalid frame leaves the last picture standing instead of blanking the view.
        if (!frame.isValid())
            return;
        m_image = frame.toImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (m_image.isNull())
            return;
        // A 1920x1080 frame in an 800x600 widget becomes 800x450, drawn at (0, 75) with black bars
        // above and below.
        const QSize shown = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(
            QRect(QPoint((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown),
            m_image);
    }

private:
    QImage m_image;
};

// Without a sound device an audio sink never starts, and the whole playback waits on it: such a
// player plays the picture silently.
bool hasSoundDevice()
{
    return !QMediaDevices::audioOutputs().isEmpty();
}

class QtVideoPlayback final : public MediaVideoPlayback {
public:
    QtVideoPlayback()
        : m_view(new FrameView)
    {
        // Checked once per playback: one made without a sound device stays silent even if a device
        // appears later.
        if (hasSoundDevice())
            m_player.setAudioOutput(&m_output);
        m_player.setVideoSink(&m_sink);
        // The view is the connection's context, so deleting it ends the connection and the
        // captured pointer is not used afterwards.
        QObject::connect(&m_sink, &QVideoSink::videoFrameChanged, m_view.data(),
            [view = m_view.data()](const QVideoFrame &frame) { view->setFrame(frame); });
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player,
            [this](QMediaPlayer::PlaybackState s) {
                if (onPlayingChanged)
                    onPlayingChanged(s == QMediaPlayer::PlayingState);
            });
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
            [this](QMediaPlayer::MediaStatus s) {
                // BufferingMedia is left out on purpose of the meaning here: in that state the
                // player has enough data to keep playing. Only changes are reported, so going from
                // loading to stalled calls nothing.
                const bool buffering
                    = s == QMediaPlayer::LoadingMedia || s == QMediaPlayer::StalledMedia;
                if (buffering != m_buffering) {
                    m_buffering = buffering;
                    if (onBufferingChanged)
                        onBufferingChanged(buffering);
                }
                // Reported once in the life of this object; the player can come back to
                // LoadedMedia, for instance after a stop, without a second call.
                if (s == QMediaPlayer::LoadedMedia && !m_loaded) {
                    m_loaded = true;
                    if (onLoaded)
                        onLoaded();
                }
            });
        forwardPositionAndErrors(m_player, this);
    }
    ~QtVideoPlayback() override
    {
        // Playback ends and the sink is detached before the view goes, so no frame is on its way
        // to a deleted widget.
        m_player.stop();
        m_player.setVideoSink(nullptr);
        delete m_view.data(); // null when the caller's parent already deleted it
    }

    QWidget *view() override { return m_view; }
    void setSource(const QUrl &url) override { m_player.setSource(url); }
    void play() override { m_player.play(); }
    void pause() override { m_player.pause(); }
    void setPosition(qint64 ms) override { m_player.setPosition(ms); }
    qint64 duration() const override { return m_player.duration(); }
    qint64 position() const override { return m_player.position(); }

private:
    QPointer<FrameView> m_view;
    // The output and the sink are declared before the player, so they are destroyed after it.
    QAudioOutput m_output;
    QVideoSink m_sink;
    QMediaPlayer m_player;
    bool m_buffering = false;
    bool m_loaded = false;
};

// Plays the video muted into a sink until the first frame arrives, then reports and goes.
class VideoProbe : public QObject {
public:
    // Starts at once and needs a running event loop for its timers and its own deletion. No audio
    // output is set, which keeps it silent. `done` must not be empty, since finish() takes an
    // empty one as already reported.
    VideoProbe(const QUrl &url, QSize box, std::function<void(VideoFrameProbe)> done)
        : m_box(box)
        , m_done(std::move(done))
    {
        m_player.setVideoSink(&m_sink);
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &f) {
            if (!f.isValid())
                return;
            // The stored frame doubles as the mark that one was taken; later frames would
            // otherwise restart the wait for the duration.
            if (!m_frame.isNull())
                return;
            QImage image = f.toImage();
            if (image.isNull())
                return;
            // A 1920x1080 frame in a 320x320 box becomes 320x180; a frame smaller than the box is
            // enlarged to fit it.
            m_frame = image.scaled(m_box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Paused rather than stopped, so the media stays loaded and its duration can still
            // arrive.
            m_player.pause();
            // The duration may come a moment after the first frame.
            if (m_player.duration() > 0)
                finish(m_frame, {});
            else
                m_durationWait.start(kDurationWaitMs);
        });
        // A duration that comes before the frame is ignored here; the frame handler then reads it
        // from the player.
        connect(&m_player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            if (ms > 0 && !m_frame.isNull())
                finish(m_frame, {});
        });
        m_durationWait.setSingleShot(true);
        // The duration never came: the frame is reported with a duration of 0.
        connect(&m_durationWait, &QTimer::timeout, this, [this] { finish(m_frame, {}); });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus s) {
                if (s == QMediaPlayer::InvalidMedia)
                    finish({}, m_player.errorString());
                else if (s == QMediaPlayer::EndOfMedia)
                    finish(m_frame, QStringLiteral("no frame"));
            });
        // An error after the frame was taken still reports the frame, and finish() drops the error
        // text.
        connect(&m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) { finish(m_frame, text); });
        m_timeout.setSingleShot(true);
        connect(&m_timeout, &QTimer::timeout, this,
            [this] { finish({}, QStringLiteral("timed out")); });
        // The timer and the connections are ready before the source is set, because a source can
        // fail inside setSource; `done` may then run before the constructor returns.
        m_timeout.start(kTimeoutMs);
        m_player.setSource(url);
        m_player.play();
    }

private:
    static constexpr int kTimeoutMs = 15000;
    static constexpr int kDurationWaitMs = 2000;

    // The single way out of the probe, reached from the player's signals and both timers; the
    // first call decides the result.
    void finish(const QImage &frame, const QString &error)
    {
        if (!m_done)
            return;
        VideoFrameProbe result;
        result.frame = frame;
        result.durationMs = qMax<qint64>(0, m_player.duration());
        // A frame outranks an error: the text is filled in only when there is no picture, and then
        // it is never empty.
        result.error
            = frame.isNull() ? (error.isEmpty() ? QStringLiteral("no frame") : error) : QString();
        // Cleared before the player is stopped, because stop() can emit signals that lead back
        // into finish(). A moved-from std::function has no guaranteed state, hence the explicit
        // null.
        auto done = std::move(m_done);
        m_done = nullptr;
        m_timeout.stop();
        m_durationWait.stop();
        m_player.stop();
        // Deferred, since this usually runs inside a signal of the player or a timer that the
        // probe owns.
        deleteLater();
        done(result);
    }

    QSize m_box;
    QImage m_frame;
    std::function<void(VideoFrameProbe)> m_done;
    QVideoSink m_sink;
    QMediaPlayer m_player;
    QTimer m_timeout;
    QTimer m_durationWait;
};

} // namespace

// Qt's plugin loader creates this object; it keeps no state, and each call makes a new,
// independent player.
class QtMediaBackendPlugin : public QObject, public MediaBackendFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MediaBackendFactory_iid)
    Q_INTERFACES(MediaBackendFactory)
public:
    std::unique_ptr<MediaAudioOutput> createAudioOutput() override
    {
        return std::make_unique<QtAudioOutput>();
    }
    std::unique_ptr<MediaVideoPlayback> createVideoPlayback() override
    {
        return std::make_unique<QtVideoPlayback>();
    }
    void probeVideo(const QUrl &url, QSize box, std::function<void(VideoFrameProbe)> done) override
    {
        // No one holds the probe: it deletes itself after reporting. The caller cannot cancel it,
        // so what `done` captures must stay valid until the report, which can take up to the 15
        // second timeout.
        new VideoProbe(url, box, std::move(done));
    }
};

#include "media_backend.moc"
