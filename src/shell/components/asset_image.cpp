/*
 * Shows one asset through AssetIcon::paint(), at the size given to the constructor; a new path
 * only triggers a repaint.
 */
#include "shell/components/asset_image.h"

#include "shell/components/asset_icon.h"

#include <QPainter>

AssetImage::AssetImage(const QString &assetPath, QSizeF size, QWidget *parent)
    : QWidget(parent)
    , m_path(assetPath)
    , m_size(size)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void AssetImage::setAssetPath(const QString &assetPath)
{
    m_path = assetPath;
    update();
}

QSize AssetImage::sizeHint() const
{
    return { qCeil(m_size.width()), qCeil(m_size.height()) };
}

void AssetImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The widget has whole pixels but the picture may not: 28.5 px wide in a 29 px widget starts
    // at 0.25. An unknown path draws nothing.
    const QRectF box((width() - m_size.width()) / 2, (height() - m_size.height()) / 2,
        m_size.width(), m_size.height());
    AssetIcon::paint(p, box, m_path);
}
