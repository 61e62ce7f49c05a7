/*
 * Shows a video's thumbnail, taking the stored one when it is usable and otherwise getting one
 * from VideoThumbnailer. The constructor settles which, through generate(), so m_path stays empty
 * only while a thumbnail is being made or after it failed. A timer advances the animation clock
 * m_ms while the widget is shown and waiting.
 */
#include "chat/media/video_image_widget.h"

#include "chat/media/media_content.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/media_painters.h"
#include "chat/media/video_thumbnailer.h"
#include "foundation/units.h"

#include <QPainter>

VideoImageWidget::VideoImageWidget(QString file, QString thumbFile, std::optional<qint64> time,
    std::function<void(QString)> onThumb, std::function<void()> onError, bool sending,
    QWidget *parent)
    : QWidget(parent)
    , m_file(std::move(file))
    , m_time(time)
    , m_onThumb(std::move(onThumb))
    , m_onError(std::move(onError))
    , m_sending(sending)
{
    m_tick.setInterval(60);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // The clock wraps to stay small: 99960 + 60 gives 20.
        m_ms = (m_ms + 60) % 100000;
        update();
    });
    connect(&MediaImageLoader::instance(), &MediaImageLoader::finished, this,
        [this](const QString &source, bool) {
            if (source == m_path)
                update();
        });
    if (!thumbFile.isEmpty()
        && (MediaContent::isRemote(thumbFile)
            || MediaImageLoader::instance().knownSize(thumbFile).isValid()))
        m_path = thumbFile;
    else
        generate();
}

void VideoImageWidget::generate()
{
    auto &t = VideoThumbnailer::instance();
    if (!t.path(m_file).isEmpty()) {
        m_path = t.path(m_file);
        return;
    }
    // Connected before request(), which may report a failure within the call. The signal is shared
    // by all videos, hence the check of the source.
    connect(&t, &VideoThumbnailer::finished, this,
        [this](const QString &source, const QString &path, qint64) {
            if (source != m_file)
                return;
            m_tick.stop();
            if (path.isEmpty()) {
                if (m_onError)
                    m_onError();
                update();
                return;
            }
            m_path = path;
            // The size hint changes here from the empty placeholder's size to the thumbnail's.
            updateGeometry();
            update();
            if (m_onThumb)
                m_onThumb(path);
        });
    // request() ignores a source that was already tried, so no signal would follow; the earlier
    // failure is reported here. This runs inside the constructor, so onError must not count on the
    // caller holding the widget yet.
    if (t.state(m_file) == VideoThumbnailer::State::failed) {
        if (m_onError)
            m_onError();
        return;
    }
    // Started before request(), so that a failure reported within that call can stop it again.
    // During construction the widget is not visible, and showEvent() starts the timer instead.
    if (isVisible())
        m_tick.start();
    t.request(m_file);
}

QSize VideoImageWidget::sizeHint() const
{
    const QSize natural
        = m_path.isEmpty() ? QSize() : MediaImageLoader::instance().knownSize(m_path);
    if (!natural.isValid())
        return MediaPaint::emptyVideoSize(r(1));
    return MediaPaint::fitImage(natural, ri(600), ri(600));
}

void VideoImageWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    MediaPaint::VideoLook look;
    look.sending = m_sending;
    look.waiting = m_path.isEmpty()
        && VideoThumbnailer::instance().state(m_file) != VideoThumbnailer::State::failed;
    if (m_time)
        look.timeText = MediaContent::videoTimeText(*m_time);
    if (!m_path.isEmpty()) {
        const qreal dpr = devicePixelRatioF();
        look.thumbnail
            = MediaImageLoader::instance().pixmap(m_path, (QSizeF(size()) * dpr).toSize());
        look.thumbnail.setDevicePixelRatio(dpr);
    }
    MediaPaint::video(p, rect(), look, r(1), m_ms);
}

void VideoImageWidget::showEvent(QShowEvent *)
{
    // Restarts the clock only while the thumbnail is still being made; one finished while hidden
    // needs no animation.
    if (m_path.isEmpty()
        && VideoThumbnailer::instance().state(m_file) == VideoThumbnailer::State::running)
        m_tick.start();
}

void VideoImageWidget::hideEvent(QHideEvent *)
{
    m_tick.stop(); // hidden is idle
}
