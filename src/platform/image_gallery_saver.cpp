/*
 * Saves PNG bytes as a time-stamped file. The override set by setDirectory names the folder while
 * it is not empty, else the system's pictures location does, else Pictures under the home
 * directory. saveImage creates that folder when needed, tries names until one is free, and reports
 * a failure as text in the result.
 */
#include "platform/image_gallery_saver.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString &overrideDir()
{
    static QString dir;
    return dir;
}

} // namespace

QString ImageGallerySaver::directory()
{
    if (!overrideDir().isEmpty())
        return overrideDir();
    QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Pictures");
    return dir;
}

void ImageGallerySaver::setDirectory(const QString &dir)
{
    overrideDir() = dir;
}

GallerySaveResult ImageGallerySaver::saveImage(const QByteArray &png, const QString &baseName)
{
    GallerySaveResult result;
    if (png.isEmpty()) {
        result.errorMessage = QStringLiteral("no image data");
        return result;
    }
    const QString dir = directory();
    if (!QDir().mkpath(dir)) {
        result.errorMessage = QStringLiteral("cannot create ") + dir;
        return result;
    }
    const QString stem = (baseName.isEmpty() ? QStringLiteral("corvalin") : baseName)
        + QLatin1Char('_')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // NewOnly makes the name check and the creation one step, so two saves in the same second
    // still get two files.
    for (int n = 0; n < 1000; ++n) {
        // For n = 0 the name is the stem alone, for n = 1 it ends in _1, and so on up to _999.
        const QString name
            = stem + (n ? QStringLiteral("_%1").arg(n) : QString()) + QStringLiteral(".png");
        QFile file(QDir(dir).filePath(name));
        // A taken name leads to the next number; another failure, such as a read-only folder,
        // would meet the next name too and ends the search.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            result.errorMessage = file.errorString();
            return result;
        }
        // A short write or failed flush must not leave half a picture behind. The error text is
        // read first because closing the file resets it.
        if (file.write(png) != png.size() || !file.flush()) {
            result.errorMessage = file.errorString();
            file.close();
            file.remove();
            return result;
        }
        file.close();
        result.isSuccess = true;
        result.filePath = file.fileName();
        return result;
    }
    result.errorMessage = QStringLiteral("no free file name in ") + dir;
    return result;
}
