/*
 * Draws a picture from the shared AvatarImageLoader and sizes the widget to fit it. The
 * constructor asks for the address, and refresh takes whatever the loader holds, once at once and
 * again when the loader finishes.
 */
#include "account/work/network_picture.h"

#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"

#include <QPainter>

NetworkPicture::NetworkPicture(
    const QString &url, QSize box, Fit fit, const QString &fallbackAsset, QWidget *parent)
    : QWidget(parent)
    , m_url(url)
    , m_box(box)
    , m_fit(fit)
    , m_fallback(fallbackAsset)
{
    // Connecting before the request means an answer given during it is not lost.
    if (AvatarImageLoader::isLoadable(m_url)) {
        auto &loader = AvatarImageLoader::instance();
        connect(&loader, &AvatarImageLoader::finished, this, [this](const QString &u, bool) {
            // The loader is shared and also reports other pictures' addresses.
            if (u == m_url)
                refresh();
        });
        loader.request(m_url);
    }
    refresh();
}

void NetworkPicture::refresh()
{
    m_image = AvatarImageLoader::isLoadable(m_url) ? AvatarImageLoader::instance().image(m_url)
                                                   : QImage();
    if (m_fit == Fit::fixedSize) {
        setFixedSize(m_box);
    } else if (m_image.isNull() || m_image.width() <= 0) {
        setFixedSize(m_box.width(), 0);
    } else {
        // The height follows the picture's proportions: a box 300 wide with a 600 by 400 picture
        // becomes 300 by 200.
        setFixedSize(
            m_box.width(), qRound(qreal(m_box.width()) * m_image.height() / m_image.width()));
    }
    update();
}

void NetworkPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_image.isNull())
        p.drawImage(QRectF(rect()), m_image);
    else if (!m_fallback.isEmpty())
        AssetIcon::paint(p, QRectF(rect()), m_fallback);
}
