/*
 * Shows a file message as a card and opens the file on a click. Measuring and painting both decode
 * the message anew through lookOf, so no state is kept between them. A click runs open as a
 * detached coroutine, which settles on a local path or an address to download, waits for
 * MediaDownload and hands the resulting path to the preview.
 */
#include "chat/media/file_content.h"

#include "chat/media/media_content.h"
#include "chat/media/media_download.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/client_folders.h"
#include "messaging/im_message_action.h"

#include <QFileInfo>
#include <QMouseEvent>

namespace {
// The `status` value of a message still being sent. A missing `status` also reads as 0 through
// toInt, so a comparison with it needs a contains check beside it.
constexpr int kSending = 0;
} // namespace

int FileContent::cardWidth(const BubbleContext &ctx)
{
    // With a scale of 0.5 and 200 pixels of room this gives min(250, 200) = 200; the inner bound
    // keeps a room of 0 from giving a zero width.
    return qMin(qRound(500 * ctx.scale), qMax(1, ctx.maxWidth));
}

MediaPaint::FileCardLook FileContent::lookOf(const QVariantMap &message)
{
    const QVariantMap content = MediaContent::decode(message);
    MediaPaint::FileCardLook look;
    look.file = content.value(QStringLiteral("file")).toString();
    look.name = MediaContent::fileDisplayName(content);
    look.size = content.value(QStringLiteral("size")).toString();
    look.downloading
        = MediaDownload::isDownloading(content, message.value(QStringLiteral("uuid")).toString());
    look.received = content.value(QStringLiteral("received")).toLongLong();
    look.total = content.value(QStringLiteral("total")).toLongLong();
    return look;
}

QSize FileContent::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    return MediaPaint::fileCardSize(lookOf(message), cardWidth(ctx), ctx.scale, ctx.textScale);
}

void FileContent::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    MediaPaint::FileCardLook look = lookOf(message);
    look.onOwnBubble = ctx.own;
    MediaPaint::fileCard(p, rect, look, ctx.scale, ctx.textScale, ctx.animationMs);
    const bool sending = message.contains(QStringLiteral("status"))
        && message.value(QStringLiteral("status")).toInt() == kSending;
    if (ctx.own && sending)
        MediaPaint::uploadBar(
            p, rect, MediaContent::uploadFraction(MediaContent::decode(message)), ctx.scale);
    // Each paint in a moving state asks for the next one, so the animation ends by itself with the
    // first paint after the download or upload.
    if ((look.downloading || (ctx.own && sending)) && ctx.host)
        ctx.host->animateRow(ctx.uuid);
}

void FileContent::clicked(const QVariantMap &message)
{
    // The message is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures would die with the lambda at the end of this statement.
    detached([](QVariantMap m) -> QCoro::Task<> { co_await open(std::move(m)); }(message), "media",
        "open a file message");
}

QCoro::Task<QString> FileContent::open(QVariantMap message)
{
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    const QVariantMap content = MediaContent::decode(message);
    if (MediaDownload::isDownloading(content, uuid) || MediaDownload::isRunning(uuid))
        co_return QString();
    // Detached, so opening does not wait for the receipt; it is started even if the download below
    // then fails.
    if (!message.value(QStringLiteral("send_user_id")).toString().isEmpty())
        detached(ImMessageAction::sendReadMsg(message), "media", "file read receipt");
    QString path = content.value(QStringLiteral("file")).toString();
    const bool received = !message.value(QStringLiteral("send_user_id")).toString().isEmpty();
    // A peer names the paths of its messages: a received file opens from a local path only
    // inside this client's own folders, never from anywhere the peer pointed at.
    const bool usable = QFileInfo::exists(path) && (!received || ClientFolders::contains(path));
    // A remote `file` is its own address, and an unusable local one falls back to `file_url`. A
    // received file that exists outside the client's folders and has no address ends with the
    // toast.
    QString url;
    if (MediaContent::isRemote(path))
        url = path;
    else if (!usable && !content.value(QStringLiteral("file_url")).toString().isEmpty())
        url = content.value(QStringLiteral("file_url")).toString();
    else if (!usable && received && QFileInfo::exists(path)) {
        UI::toast(lg(QStringLiteral("File not found")));
        co_return QString();
    }
    if (!url.isEmpty()) {
        path = co_await MediaDownload::downloadFile(url, message);
        if (path.isEmpty())
            co_return QString();
    }
    co_await Global::previewFile(path);
    co_return path;
}
