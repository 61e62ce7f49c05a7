/*
 * Draws a round avatar in two layers: a gradient badge with an initial, then the picture over it
 * when one is at hand. The static paint() does all the drawing from a record, and the widget's
 * paintEvent() calls it with its own data, so painted rows and widgets look the same. setData()
 * also asks the loader for a network picture and repaints when it arrives. Callers of the static
 * paint() get the request but no repaint from here.
 */
#include "shell/components/quil_avatar.h"

#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/quil_font.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTextBoundaryFinder>

QuilAvatar::QuilAvatar(const QVariantMap &data, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    setData(data);
}

// Rounded up so that a fractional size fits: 36.5 gives a widget of 37, and paintEvent() centres
// the circle with 0.25 free on each side.
QSize QuilAvatar::sizeHint() const
{
    return { qCeil(m_size), qCeil(m_size) };
}

void QuilAvatar::setAvatarSize(qreal size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

void QuilAvatar::setData(const QVariantMap &data)
{
    m_data = data;
    const QString url = m_data.value(QStringLiteral("avatar")).toString();
    // Only a network address is kept, so an empty m_url tells requestPicture() that there is
    // nothing to load.
    m_url = pictureKind(m_data) == Picture::network ? url : QString();
    requestPicture();
    update();
}

QString QuilAvatar::displayText(const QVariantMap &data)
{
    auto it = data.constFind(QStringLiteral("title"));
    // Only a missing or null title gives way to the name; a title that is present but empty is
    // kept and leads to a badge without a letter.
    if (it == data.cend() || it->isNull())
        it = data.constFind(QStringLiteral("name"));
    if (it == data.cend() || it->isNull())
        return QString();
    return it->toString();
}

QString QuilAvatar::initial(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral(" ");
    // The whole first character (a surrogate pair, an emoji with its joiners), never half of one.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// The remainder is taken at each step, which gives the same result as one at the end and keeps the
// sum from overflowing. "AB" gives 65 + 66 = 131, an empty text 0; the result lies between 0 and
// 254.
int QuilAvatar::colorKey(const QString &text)
{
    int v = 0;
    for (const QChar c : text)
        v = (v + c.unicode()) % 255;
    return v;
}

// Maps a key to one of three colour families: blue up to 80, green to yellow up to 160, red to
// pink above. Key 45 gives h = 60 + 5 = 65, so the top is (65, 175, 245) and the bottom (65, 135,
// 245). The limits keep each channel within 0 to 255 for the keys colorKey() can return; a key
// outside 0 to 254 has no such assurance.
QuilAvatar::BadgeColors QuilAvatar::colorsForKey(int v)
{
    if (v <= 80) {
        const int h = v < 60 ? 60 + v % 20 : v;
        return { QColor(h, h + 110, qMin(h + 180, 255)), QColor(h, h + 70, qMin(h + 180, 255)) };
    }
    if (v <= 160) {
        // Key 131 gives c = 171, so red is 3 * 29 = 87, green is capped at 240 and blue is 50 - 11
        // = 39; the bottom differs only in its green, 200.
        const int c = v > 110 ? v + 40 : 80 + v % 20;
        const int red = qMin(3 * (200 - c), 255);
        const int g = qMin(c + 90, 240);
        const int blue = 50 - c % 40;
        return { QColor(red, g, blue), QColor(red, qMax(g - 40, 0), blue) };
    }
    // Key 200 gives green 110 and blue 140; only the red channel differs between top and bottom.
    const int g = qMin(350 - v, 110);
    const int blue = qMin(540 - 2 * v, 220);
    return { QColor(255, g, blue), QColor(215, g, blue) };
}

QuilAvatar::BadgeColors QuilAvatar::colors(const QString &text)
{
    return colorsForKey(colorKey(text));
}

QuilAvatar::Picture QuilAvatar::pictureKind(const QVariantMap &data)
{
    const QVariant value = data.value(QStringLiteral("avatar"));
    const QString avatar = value.isNull() ? QString() : value.toString();
    if (avatar.isEmpty())
        return Picture::none;
    if (avatar.startsWith(QLatin1String("assets/")))
        return Picture::asset;
    return AvatarImageLoader::isLoadable(avatar) ? Picture::network : Picture::invalid;
}

// Answers from what is available now: a network picture counts only once the loader holds its
// image, so the result can change without a call to setData().
bool QuilAvatar::showsPicture() const
{
    switch (pictureKind(m_data)) {
    case Picture::asset:
        return AssetIcon::exists(m_data.value(QStringLiteral("avatar")).toString());
    case Picture::network:
        return !AvatarImageLoader::instance().image(m_url).isNull();
    default:
        return false;
    }
}

void QuilAvatar::requestPicture()
{
    // Drops the wait for the previous address first, so its arrival no longer repaints an avatar
    // that has moved on.
    disconnect(m_loaderConn);
    if (m_url.isEmpty())
        return;
    auto &loader = AvatarImageLoader::instance();
    if (loader.state(m_url) == AvatarImageLoader::State::loaded)
        return;
    m_loaderConn = loader.requestThen(m_url, this, [this] { update(); });
}

void QuilAvatar::paintBadge(QPainter &p, const QRectF &box, const QString &text)
{
    const BadgeColors c = colors(text);
    QLinearGradient g(
        QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    g.setColorAt(0, c.top);
    g.setColorAt(1, c.bottom);
    p.fillRect(box, g);

    const QString letter = initial(text);
    if (letter.trimmed().isEmpty())
        return;
    // Laid out large and scaled to fit the inner square, so the letter fills it at any size.
    const qreal inset = box.width() / 5;
    const QRectF inner = box.adjusted(inset, inset, -inset, -inset);
    const QFont font = QuilFont::make(100, QFont::Bold);
    const QFontMetricsF fm(font);
    const qreal w = qMax<qreal>(1, fm.horizontalAdvance(letter));
    const qreal h = qMax<qreal>(1, fm.height());
    const qreal scale = qMin(inner.width() / w, inner.height() / h);
    p.save();
    // Replaces the circular clip set by paint(). Nothing spills out of the circle, because the
    // inner square's corners lie about 0.42 of the side from the centre and the circle's edge 0.5;
    // the restore() below brings the circle back for the picture.
    p.setClipRect(inner);
    p.translate(inner.center());
    p.scale(scale, scale);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(-w / 2, -h / 2, w, h), Qt::AlignCenter | Qt::TextSingleLine, letter);
    p.restore();
}

void QuilAvatar::paint(QPainter &p, const QRectF &box, const QVariantMap &data)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(box);
    p.setClipPath(circle, Qt::IntersectClip);

    // The badge is painted first in each case, so it remains visible when the picture is missing,
    // invalid or still loading.
    paintBadge(p, box, displayText(data));
    switch (pictureKind(data)) {
    case Picture::asset:
        AssetIcon::paint(p, box, data.value(QStringLiteral("avatar")).toString());
        break;
    case Picture::network: {
        const QString url = data.value(QStringLiteral("avatar")).toString();
        auto &loader = AvatarImageLoader::instance();
        const QImage img = loader.image(url);
        if (img.isNull()) {
            loader.request(url);
            break;
        }
        const qreal dpr = AssetIcon::deviceScale(p);
        const QSize device = (box.size() * dpr).toSize();
        // Scaled once per address and size: lists paint the same avatars on every frame.
        const QString cacheKey
            = QStringLiteral("avatar:%1x%2:").arg(device.width()).arg(device.height()) + url;
        QPixmap scaled;
        if (!QPixmapCache::find(cacheKey, &scaled)) {
            // Cover the circle, cropping the longer side around its centre.
            const QImage cover
                = img.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            const QRect crop((cover.width() - device.width()) / 2,
                (cover.height() - device.height()) / 2, device.width(), device.height());
            scaled = QPixmap::fromImage(cover.copy(crop));
            QPixmapCache::insert(cacheKey, scaled);
        }
        // Set after the cache lookup because the key holds device pixels only: a box of 40 at
        // scale 1.5 and one of 60 at scale 1 share the same entry.
        scaled.setDevicePixelRatio(dpr);
        p.drawPixmap(box.topLeft(), scaled);
        break;
    }
    default:
        break;
    }
    p.restore();
}

void QuilAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF box((width() - m_size) / 2, (height() - m_size) / 2, m_size, m_size);
    paint(p, box, m_data);
}
