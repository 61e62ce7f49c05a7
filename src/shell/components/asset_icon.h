// Bundled images named by their asset path ("assets/images/x.png"). An SVG of the same base name
// is preferred, so pictures stay sharp at every device pixel ratio.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

class AssetIcon {
public:
    // The resource behind an asset path (":/assets/images/x.svg" before ":/assets/images/x.png"),
    // or an empty text when the bundle has none. Only paths under "assets/" are looked up.
    static QString resourcePath(const QString &assetPath);
    static bool exists(const QString &assetPath) { return !resourcePath(assetPath).isEmpty(); }
    // Draws the asset into `rect`; false when there is no such asset.
    static bool paint(QPainter &p, const QRectF &rect, const QString &assetPath);
    // Draws a single-colour glyph asset in `color` (its alpha shape filled with the colour).
    static bool paintTinted(
        QPainter &p, const QRectF &rect, const QString &assetPath, const QColor &color);
    // Device pixels per logical pixel of what the painter draws on (a screen, or an image that a
    // widget is rendered into).
    static qreal deviceScale(const QPainter &p);
    // The asset rendered at a device size, for consumers that need an image (native menus).
    static QImage render(const QString &assetPath, const QSize &deviceSize);
};
