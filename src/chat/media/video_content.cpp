/*
 * Draws a video message in a chat row and sees to it that a missing thumbnail is made. When
 * thumbnailOf() finds nothing, paint() files the message in the shared waiting() table and
 * requests the thumbnail from VideoThumbnailer. When that finishes, the one handler connected by
 * the first VideoContent takes the source's entries out and writes the new path into each message.
 */
#include "chat/media/video_content.h"

#include "chat/media/chat_video_player.h"
#include "chat/media/media_content.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/media_message_writer.h"
#include "chat/media/media_painters.h"
#include "chat/media/video_thumbnailer.h"
#include "foundation/detached_task.h"
#include "foundation/ui.h"
#include "messaging/im_message_action.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>

namespace {
constexpr int kSending = 0;
constexpr int kUnread = 2;

// Messages waiting for a thumbnail of their video, to be written back when it is made.
QHash<QString, QHash<QString, QVariantMap>> &waiting()
{
    // Keyed by video source, then by message uuid: a row that paints again replaces its own entry,
    // and several messages with the same video are all written back.
    static QHash<QString, QHash<QString, QVariantMap>> w;
    return w;
}
} // namespace

VideoContent::VideoContent()
{
    // The handler serves every instance through the shared table. It is therefore bound to the
    // thumbnailer, not to the VideoContent that happened to be first.
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    QObject::connect(&VideoThumbnailer::instance(), &VideoThumbnailer::finished,
        &VideoThumbnailer::instance(), [](const QString &source, const QString &path, qint64) {
            // Taken out before the path is checked, so a failure drops the waiting messages too.
            const QHash<QString, QVariantMap> rows = waiting().take(source);
            if (path.isEmpty())
                return;
            for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                writeBack(it.key(), it.value(), path);
        });
}

QString VideoContent::thumbnailOf(const QVariantMap &content)
{
    const QString stored = content.value(QStringLiteral("thumb_file")).toString();
    // A remote address is accepted before it has loaded; a local path counts only if the loader
    // can tell its size.
    if (!stored.isEmpty()
        && (MediaContent::isRemote(stored)
            || MediaImageLoader::instance().knownSize(stored).isValid()))
        return stored;
    return VideoThumbnailer::instance().path(content.value(QStringLiteral("file")).toString());
}

void VideoContent::writeBack(const QString &uuid, QVariantMap content, const QString &thumb)
{
    content.insert(QStringLiteral("thumb_file"), thumb);
    MediaMessageWriter::write(uuid, content);
}

QSize VideoContent::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    const QString thumb = thumbnailOf(MediaContent::decode(message));
    const QSize natural = thumb.isEmpty() ? QSize() : MediaImageLoader::instance().knownSize(thumb);
    if (!natural.isValid())
        return MediaPaint::emptyVideoSize(ctx.scale);
    // At scale 1 with a maxWidth of 400 the limits are 400 and 600. The inner qMax keeps the width
    // limit positive when maxWidth is 0 or less.
    const int max = qMin(qRound(600 * ctx.scale), qMax(1, ctx.maxWidth));
    return MediaPaint::fitImage(natural, max, qRound(600 * ctx.scale));
}

void VideoContent::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    const QVariantMap content = MediaContent::decode(message);
    const QString file = content.value(QStringLiteral("file")).toString();
    const QString thumb = thumbnailOf(content);
    auto &thumbnailer = VideoThumbnailer::instance();
    MediaPaint::VideoLook look;
    // The key must be present as well, because a missing status also converts to 0, the value of
    // kSending.
    look.sending = message.value(QStringLiteral("status")).toInt() == kSending
        && message.contains(QStringLiteral("status"));
    if (content.contains(QStringLiteral("time")))
        look.timeText
            = MediaContent::videoTimeText(content.value(QStringLiteral("time")).toLongLong());
    bool animate = look.sending;
    if (!thumb.isEmpty()) {
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        auto &loader = MediaImageLoader::instance();
        const QSize natural = loader.knownSize(thumb);
        const QSize shown
            = natural.isValid() ? natural.scaled(rect.size(), Qt::KeepAspectRatio) : rect.size();
        look.thumbnail = loader.pixmap(thumb, (QSizeF(shown) * dpr).toSize());
        if (look.thumbnail.isNull())
            loader.watch(thumb, ctx.host, ctx.uuid);
        else
            look.thumbnail.setDevicePixelRatio(dpr);
    } else {
        const auto state = thumbnailer.state(file);
        if (state == VideoThumbnailer::State::none || state == VideoThumbnailer::State::running) {
            if (!file.isEmpty()) {
                // Entry and watch come before request(): its coroutine can fail before its first
                // wait, say on a missing local file, and emit finished inside the call. An entry
                // added afterwards would be left behind.
                waiting()[file].insert(ctx.uuid, content);
                thumbnailer.watch(file, ctx.host, ctx.uuid);
                thumbnailer.request(file);
            }
            look.waiting = !file.isEmpty();
            animate = animate || look.waiting;
        } else if (state == VideoThumbnailer::State::failed && onError) {
            onError(message);
        }
    }
    MediaPaint::video(p, rect, look, ctx.scale, ctx.animationMs);
    if (look.sending)
        MediaPaint::uploadRing(
            p, rect, MediaContent::uploadFraction(content), ctx.scale, ctx.animationMs);
    if (animate && ctx.host)
        ctx.host->animateRow(ctx.uuid);
}

void VideoContent::open(const QVariantMap &message)
{
    if (!message.value(QStringLiteral("send_user_id")).toString().isEmpty()
        && message.value(QStringLiteral("status")).toInt() == kUnread)
        detached(ImMessageAction::sendReadMsg(message), "media", "video read receipt");
    const QString file = MediaContent::decode(message).value(QStringLiteral("file")).toString();
    // The path is a parameter, not a capture: a coroutine keeps its parameters in its own frame,
    // while captures would die with this temporary lambda at the end of the statement.
    detached(
        [](QString f) -> QCoro::Task<> { co_await UI::fullScreenPopup(new ChatVideoPlayer(f)); }(
                          file),
        "media", "video player");
}
