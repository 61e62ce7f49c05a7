/*
 * Draws a voice message row and handles its mouse input, running download, play and seek as
 * detached coroutines. What a row needs between events sits in the RowStateStore under its uuid;
 * rowState() fills it on first use and starts a download when no local file exists but an address
 * does. Playing state and progress come from VoiceController, whose rowChanged signal repaints
 * rows through follow(). A press on the slider begins a drag, moves change only the dragged value,
 * and the release seeks; other clicks toggle between play and pause.
 */
#include "chat/media/voice_content.h"

#include "chat/media/media_content.h"
#include "chat/media/media_download.h"
#include "chat/media/media_message_writer.h"
#include "chat/media/media_painters.h"
#include "chat/media/voice_controller.h"
#include "chat/message_list/row_state_store.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace {

QString timeText(const QVariantMap &message)
{
    return MediaContent::voiceTimeText(VoiceContent::durationOf(message));
}

MediaPaint::VoiceLayout layoutOf(const QVariantMap &message, const BubbleContext &ctx)
{
    return MediaPaint::voiceLayout(ctx.own, ctx.scale, ctx.textScale, timeText(message));
}

// The download callback: the message keeps its remote address and plays the cached file.
void storeDownloaded(const QVariantMap &message, const QString &path)
{
    QVariantMap content = MediaContent::decode(message);
    // Only the first download moves the address from `file` to `file_url`. Later `file` may hold a
    // local path, which must not replace the address.
    if (!content.contains(QStringLiteral("file_url")))
        content.insert(QStringLiteral("file_url"), content.value(QStringLiteral("file")));
    content.insert(QStringLiteral("file"), path);
    MediaMessageWriter::write(message.value(QStringLiteral("uuid")).toString(), content);
}

// All arguments are taken by value because the coroutine outlives the call. `store` and `host` are
// plain pointers, used only after `alive` shows that the view's widget still exists; the message
// itself is written even when the view is gone.
QCoro::Task<> download(QString url, QVariantMap message, QPointer<QWidget> alive,
    RowStateStore *store, BubbleHost *host)
{
    const QString path = co_await MediaDownload::downloadVoice(url);
    if (path.isEmpty())
        co_return; // stays blinking; the row tries again when it is made again
    storeDownloaded(message, path);
    if (!alive)
        co_return;
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    // Looked up again after the wait instead of holding a reference across it.
    auto &row = store->of<VoiceRowState>(uuid);
    row.started = true;
    row.ready = true;
    row.file = path;
    host->updateRow(uuid);
}

} // namespace

qreal VoiceContent::durationOf(const QVariantMap &message)
{
    return MediaContent::decode(message).value(QStringLiteral("time")).toDouble();
}

VoiceRowState &VoiceContent::rowState(const QVariantMap &message, const BubbleContext &ctx)
{
    VoiceRowState &row = ctx.state->of<VoiceRowState>(ctx.uuid);
    if (row.started)
        return row;
    // Set before the download starts, so that repaints during it do not start another.
    row.started = true;
    const QVariantMap content = MediaContent::decode(message);
    row.file = content.value(QStringLiteral("file")).toString();
    QString url;
    // A remote `file` is downloaded, an existing local one is ready at once, and a local path
    // whose file is gone falls back to `file_url` to fetch it again.
    if (MediaContent::isRemote(row.file))
        url = row.file;
    else if (!row.file.isEmpty() && QFileInfo(row.file).isFile())
        row.ready = true;
    else
        url = content.value(QStringLiteral("file_url")).toString();
    if (!url.isEmpty() && MediaContent::isRemote(url) && ctx.host)
        detached(download(url, message, ctx.host->hostWidget(), ctx.state, ctx.host), "voice",
            "voice download");
    return row;
}

// Called at each paint, but connects only once per view widget; without the set, connections would
// pile up and repeat every repaint.
void VoiceContent::follow(const BubbleContext &ctx) const
{
    if (!ctx.host)
        return;
    QWidget *w = ctx.host->hostWidget();
    if (!w || m_following.contains(w))
        return;
    m_following.insert(w);
    BubbleHost *host = ctx.host;
    auto *self = const_cast<VoiceContent *>(this);
    QObject::connect(&VoiceController::getInstance(), &VoiceController::rowChanged, w,
        [host](const QString &uuid) { host->updateRow(uuid); });
    // A later widget may be created at the same address and would otherwise be taken for one
    // already followed.
    QObject::connect(w, &QObject::destroyed, w, [self, w] { self->m_following.remove(w); });
}

QSize VoiceContent::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    return layoutOf(message, ctx).size;
}

void VoiceContent::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    follow(ctx);
    const VoiceRowState &row = rowState(message, ctx);
    const auto &controller = VoiceController::getInstance();
    MediaPaint::VoiceLook look;
    look.isRight = ctx.own;
    look.ready = row.ready;
    look.playing = controller.rowPlaying(ctx.uuid);
    // During a drag the slider follows the mouse, not the player, which may still be advancing.
    look.progress = row.dragging ? row.dragValue : controller.rowProgress(ctx.uuid);
    look.timeText = timeText(message);
    look.primary = AppTheme::current().primary;
    MediaPaint::voiceRow(p, rect, look, ctx.scale, ctx.textScale, ctx.animationMs);
    if (!row.ready && ctx.host)
        ctx.host->animateRow(ctx.uuid);
}

bool VoiceContent::mousePress(
    QMouseEvent *e, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    if (e->button() != Qt::LeftButton)
        return false;
    VoiceRowState &row = rowState(message, ctx);
    const auto l = layoutOf(message, ctx);
    if (row.ready && l.slider.contains(pos)) {
        row.dragging = true;
        row.dragValue = MediaPaint::voiceSliderValue(l, pos.x());
        if (ctx.host)
            ctx.host->updateRow(ctx.uuid);
    }
    // True for a left press anywhere in the row, even when not ready; playing is decided on
    // release.
    return true;
}

bool VoiceContent::mouseMove(
    QMouseEvent *, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    // Uses find() instead of rowState(), so merely moving the mouse over a row never starts a
    // download.
    VoiceRowState *row = ctx.state->find<VoiceRowState>(ctx.uuid);
    if (!row || !row->dragging)
        return false;
    row->dragValue = MediaPaint::voiceSliderValue(layoutOf(message, ctx), pos.x());
    if (ctx.host)
        ctx.host->updateRow(ctx.uuid);
    return true;
}

namespace {

QCoro::Task<> startPlay(QString uuid, QString file, QVariantMap message)
{
    auto &controller = VoiceController::getInstance();
    co_await controller.startRow(uuid, file);
    // The received row's on-play action: its read receipt.
    if (!message.value(QStringLiteral("send_user_id")).toString().isEmpty() && controller.markRead)
        co_await controller.markRead(message);
}

QCoro::Task<> seekTo(QString uuid, QString file, QVariantMap message, qreal progress)
{
    auto &controller = VoiceController::getInstance();
    // The seek acts on the controller's current message, so this one is started first if it is not
    // playing.
    if (!controller.isPlayingMessage(uuid))
        co_await startPlay(uuid, file, message);
    // The duration the player reports for this message; 0 until it has, so the seek goes to
    // the start.
    const qint64 wholeSeconds = controller.getDuration() / 1000;
    // Progress is a percentage, and the target is rounded to a whole second: 50 of a 45 second
    // message is 22.5, which becomes 23 and is sent as 23000 ms.
    co_await controller.seek(qint64(std::round(progress * wholeSeconds / 100)) * 1000);
    controller.resume();
}

} // namespace

bool VoiceContent::mouseRelease(
    QMouseEvent *e, QPoint, const QVariantMap &message, const BubbleContext &ctx)
{
    if (e->button() != Qt::LeftButton)
        return false;
    VoiceRowState &row = rowState(message, ctx);
    // The click is still consumed while the file is missing, but nothing plays.
    if (!row.ready)
        return true;
    if (row.dragging) {
        // Cleared before the seek, so the next paint shows the controller's progress again.
        row.dragging = false;
        detached(seekTo(ctx.uuid, row.file, message, row.dragValue), "voice", "voice seek");
        return true;
    }
    auto &controller = VoiceController::getInstance();
    if (controller.rowPlaying(ctx.uuid))
        controller.pause();
    else
        detached(startPlay(ctx.uuid, row.file, message), "voice", "voice play");
    return true;
}
