/*
 * Draws a picture message and starts its loading as a side effect of painting. sizeFor and paint
 * both take the source from sourceOf and its condition from isBroken, while MediaImageLoader holds
 * the sizes, pixmaps and failures they share. A paint that gets no pixmap has started the work and
 * registers the row with the loader; a later paint finds the pixmap.
 */
#include "chat/media/image_content.h"

#include "chat/media/chat_image_preview.h"
#include "chat/media/media_content.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/media_painters.h"
#include "foundation/detached_task.h"

#include <QMouseEvent>
#include <QPaintDevice>
#include <QPainter>

namespace {
constexpr int kSending = 0;

QSize limits(const BubbleContext &ctx)
{
    return { qMin(qRound(600 * ctx.scale), qMax(1, ctx.maxWidth)), qRound(600 * ctx.scale) };
}
} // namespace

QString ImageContent::sourceOf(const QVariantMap &content)
{
    // Presence decides, not content: an empty `thumb_file` is still returned, and isBroken reports
    // it as broken.
    if (content.contains(QStringLiteral("thumb_file")))
        return content.value(QStringLiteral("thumb_file")).toString();
    return content.value(QStringLiteral("file")).toString();
}

bool ImageContent::isBroken(const QString &source)
{
    auto &loader = MediaImageLoader::instance();
    if (source.isEmpty())
        return true;
    // knownSize reads the header of a local file on first use, so a missing or unreadable file is
    // found here before any decode. A remote picture has no size until it is loaded, which is no
    // failure.
    if (!MediaContent::isRemote(source) && !loader.knownSize(source).isValid())
        return true;
    return loader.state(source) == MediaImageLoader::State::failed;
}

QSize ImageContent::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    const QString source = sourceOf(MediaContent::decode(message));
    const QSize max = limits(ctx);
    if (isBroken(source))
        return MediaPaint::brokenFileSize(ctx.textScale, max.width());
    const QSize natural = MediaImageLoader::instance().knownSize(source);
    // Only a remote picture that is not loaded yet gets here: isBroken has already caught local
    // files without a size.
    if (!natural.isValid())
        return MediaPaint::loadingBoxSize(ctx.scale);
    return MediaPaint::fitImage(
        natural, max.width(), max.height(), ctx.own ? 0 : qRound(80 * ctx.scale));
}

void ImageContent::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    const QVariantMap content = MediaContent::decode(message);
    const QString source = sourceOf(content);
    auto &loader = MediaImageLoader::instance();
    bool animate = false;
    if (isBroken(source)) {
        MediaPaint::brokenFile(p, rect, ctx.textScale);
        if (onError)
            onError(message);
    } else {
        // The pixmap is requested in device pixels: a 200x100 row rect at ratio 2 needs 400x200.
        const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        const QPixmap pm = loader.pixmap(source, (QSizeF(rect.size()) * dpr).toSize());
        if (!pm.isNull()) {
            QPixmap shown = pm;
            shown.setDevicePixelRatio(dpr);
            MediaPaint::coverPixmap(p, rect, shown);
        } else {
            loader.watch(source, ctx.host, ctx.uuid);
            if (MediaContent::isRemote(source)) {
                const auto [received, total] = loader.progress(source);
                std::optional<qreal> value;
                // An unknown length arrives as total 0; the box then gets no fraction and the row
                // has to be animated.
                if (total > 0 && received <= total)
                    value = qreal(received) / total;
                MediaPaint::loadingBox(p, rect, ctx.scale, value, ctx.animationMs);
                animate = !value;
            } else {
                p.fillRect(rect, QColor(0xFFEEEEEE));
            }
        }
    }
    // The contains check is needed because a missing `status` also reads as 0, the sending value.
    if (message.value(QStringLiteral("status")).toInt() == kSending
        && message.contains(QStringLiteral("status"))) {
        MediaPaint::uploadRing(
            p, rect, MediaContent::uploadFraction(content), ctx.scale, ctx.animationMs);
    }
    if (animate && ctx.host)
        ctx.host->animateRow(ctx.uuid);
}

void ImageContent::clicked(const QVariantMap &message)
{
    detached(ChatImagePreview::show(message, true, m_single), "media", "image gallery");
}
