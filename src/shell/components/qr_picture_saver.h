// "Save Picture" of the QR cards: asks for the storage permission, renders the marked part of the
// card at pixel ratio 6, encodes it as PNG and hands it to the gallery saver, with the toasts.
// The loading overlay is hidden on every path that showed it.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

class QrPictureSaver {
public:
    static constexpr qreal kPixelRatio = 6.0;

    // `part` is the marked part of the card; a part that is gone, not shown, or holds a code
    // that could not be made ends in "Save failed".
    static QCoro::Task<> save(QPointer<QWidget> part);
    // The part rendered as the saved picture is (null when it cannot be rendered).
    static QImage render(QWidget *part, qreal pixelRatio = kPixelRatio);
};
