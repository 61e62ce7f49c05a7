/*
 * Turns asset paths into drawings: resourcePath() picks the resource, paint() draws it as SVG or
 * raster, and render() and paintTinted() build on paint() to produce images. Lookups, parsed SVGs
 * and tinted images are kept in static tables shared by all callers. Those tables have no lock, so
 * calls must come from one thread.
 */
#include "shell/components/asset_icon.h"

#include <QCache>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <memory>

namespace {
QSvgRenderer *svgRenderer(const QString &resource)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto it = renderers.find(resource);
    if (it == renderers.end())
        it = renderers.insert(resource, std::make_shared<QSvgRenderer>(resource));
    // An unusable file stays in the table too, so it is parsed once and gives null from then on.
    // The table owns the renderer; callers must not delete it.
    return it.value()->isValid() ? it.value().get() : nullptr;
}

QCache<QString, QImage> &tintCache()
{
    static QCache<QString, QImage> cache(256);
    return cache;
}
} // namespace

QString AssetIcon::resourcePath(const QString &assetPath)
{
    // Misses are remembered as well, so a resource registered after the first lookup of its path
    // is not noticed.
    static QHash<QString, QString> resolved;
    auto it = resolved.constFind(assetPath);
    if (it != resolved.cend())
        return it.value();
    QString found;
    if (assetPath.startsWith(QLatin1String("assets/"))
        && !assetPath.contains(QLatin1String(".."))) {
        const QFileInfo info(assetPath);
        const QString base
            = QStringLiteral(":/") + info.path() + QLatin1Char('/') + info.completeBaseName();
        for (const QString &candidate :
            { base + QStringLiteral(".svg"), QStringLiteral(":/") + assetPath }) {
            if (QFile::exists(candidate)) {
                found = candidate;
                break;
            }
        }
    }
    resolved.insert(assetPath, found);
    return found;
}

bool AssetIcon::paint(QPainter &p, const QRectF &rect, const QString &assetPath)
{
    const QString res = resourcePath(assetPath);
    if (res.isEmpty())
        return false;
    if (res.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer *svg = svgRenderer(res);
        if (!svg)
            return false;
        svg->render(&p, rect);
        return true;
    }
    const QImage img(res);
    if (img.isNull())
        return false;
    // Saved and restored so that the smoothing hint does not leak into the caller's painter.
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect, img);
    p.restore();
    return true;
}

// The length of the transformed x unit vector, which rotation leaves alone: at scale 2 turned by
// 90 degrees, m11 is 0 and m12 is 2, giving 2. The fallback of 1 keeps the result usable as a
// divisor.
qreal AssetIcon::deviceScale(const QPainter &p)
{
    const QTransform t = p.deviceTransform();
    const qreal scale = qSqrt(t.m11() * t.m11() + t.m12() * t.m12());
    return scale > 0 ? scale : 1.0;
}

QImage AssetIcon::render(const QString &assetPath, const QSize &deviceSize)
{
    QImage img(deviceSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (!paint(p, QRectF(QPointF(0, 0), deviceSize), assetPath))
        return {};
    return img;
}

bool AssetIcon::paintTinted(
    QPainter &p, const QRectF &rect, const QString &assetPath, const QColor &color)
{
    const qreal dpr = deviceScale(p);
    // At least 1 by 1, since an image with an empty size is null.
    const QSize deviceSize = (rect.size() * dpr).toSize().expandedTo(QSize(1, 1));
    const QString key = assetPath + QLatin1Char('|') + QString::number(deviceSize.width())
        + QLatin1Char('x') + QString::number(deviceSize.height()) + QLatin1Char('|')
        + QString::number(color.rgba(), 16);
    QImage *cached = tintCache().object(key);
    if (!cached) {
        QImage img = render(assetPath, deviceSize);
        if (img.isNull())
            return false;
        QPainter tp(&img);
        // SourceIn keeps the image's alpha as a mask and replaces its colours with the fill.
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(img.rect(), color);
        tp.end();
        cached = new QImage(std::move(img));
        // Each entry costs 1 of the 256 allowed, so insert() keeps the new one and the pointer
        // stays valid below.
        tintCache().insert(key, cached);
    }
    // Rendered at device resolution: drawn 1:1, never scaled up.
    QImage shown = *cached;
    // Set on a copy, because one cached image can serve several ratios: 24 px at 1.5 and 18 px at
    // 2 both need 36 device pixels.
    shown.setDevicePixelRatio(dpr);
    p.drawImage(rect.topLeft(), shown);
    return true;
}
