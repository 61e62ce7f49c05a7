/*
 * Turns a tap on a moment's picture or video into a full-screen viewer. openImage keeps the
 * addresses that MomentRecord::mediaUrl accepts and passes them to viewImages, which chooses the
 * viewer by their number. playVideo returns at once, so its popup runs as a detached task.
 */
#include "moments/card/moment_media.h"

#include "chat/media/chat_image_preview.h"
#include "chat/media/chat_video_player.h"
#include "chat/media/quil_image_gallery.h"
#include "foundation/detached_task.h"
#include "foundation/ui.h"
#include "moments/card/moment_record.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QCoro::Task<> showPopup(QWidget *view)
{
    co_await UI::fullScreenPopup(view);
}

} // namespace

namespace MomentMedia {

QCoro::Task<> viewImages(QStringList urls, int index)
{
    if (urls.isEmpty())
        co_return;
    if (urls.size() == 1) {
        // The single viewer is given a chat message, so the address is packed as JSON text under
        // `data`.
        const QJsonObject data { { QStringLiteral("file"), urls.first() },
            { QStringLiteral("thumb_file"), urls.first() } };
        const QVariantMap message { { QStringLiteral("data"),
            QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) } };
        co_await ChatImagePreview::show(message, true, true);
        co_return;
    }
    auto *gallery = new QuilImageGallery(urls, qBound(0, index, int(urls.size()) - 1));
    co_await UI::fullScreenPopup(gallery);
}

QCoro::Task<> openImage(QVariantMap moment, int index)
{
    QStringList urls;
    int at = -1;
    const QStringList raw = MomentRecord::imagesOf(moment);
    for (int i = 0; i < raw.size(); ++i) {
        const QString url = MomentRecord::mediaUrl(raw.at(i));
        if (url.isEmpty())
            continue;
        // Refused addresses shift positions: with the middle of three refused, index 2 opens at 1,
        // and index 1 leaves -1 and opens nothing.
        if (i == index)
            at = int(urls.size());
        urls.append(url);
    }
    if (at >= 0)
        co_await viewImages(urls, at);
}

void playVideo(const QString &url)
{
    const QString file = url.trimmed();
    if (!file.isEmpty())
        detached(showPopup(new ChatVideoPlayer(file)), "moments", "video");
}

} // namespace MomentMedia
