/*
 * Computes each pixel from its coordinates and the picture's index, so every run paints the same
 * pictures, and saves the photos first, then the screen shots.
 */
#include "pictures.h"

#include <QImage>

QStringList Bench::makePictures(const QString &dir, int photos, int shots)
{
    QStringList paths;
    for (int n = 0; n < photos + shots; ++n) {
        const bool photo = n < photos;
        QImage img(photo ? QSize(4000, 3000) : QSize(1920, 1080), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] = qRgb(
                    (x * 7 + n * 40) & 0xff, (y * 5 + x / 3) & 0xff, ((x ^ y) + n * 17) & 0xff);
        }
        const QString path = QStringLiteral("%1/picture%2.%3")
                                 .arg(dir)
                                 .arg(n)
                                 .arg(photo ? QStringLiteral("jpg") : QStringLiteral("png"));
        // A picture that cannot be saved is left out, so the list may be shorter than photos +
        // shots.
        if (img.save(path, photo ? "JPEG" : "PNG", photo ? 85 : -1))
            paths << path;
    }
    return paths;
}
