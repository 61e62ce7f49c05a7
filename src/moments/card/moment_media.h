// Opens the pictures and the video of a moment in the chat's viewers.
#pragma once

#include <QStringList>
#include <QVariantMap>

#include <qcorotask.h>

namespace MomentMedia {

// One address opens the single-picture viewer; several open the gallery at `index` (clamped).
QCoro::Task<> viewImages(QStringList urls, int index);
// The picture at `index` of the moment's images, among those that may be fetched; a cell
// showing the placeholder opens nothing.
QCoro::Task<> openImage(QVariantMap moment, int index);
// A full-screen player of the trimmed address; "" does nothing.
void playVideo(const QString &url);

} // namespace MomentMedia
