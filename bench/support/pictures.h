// Real picture files for the benchmarks that show pictures: photos of 4000×3000 as JPEG and
// screen shots of 1920×1080 as PNG, with detail in them (a smooth fill would decode unusually
// fast).
#pragma once

#include <QString>
#include <QStringList>

namespace Bench {
// Writes `photos` JPEG photos and `shots` PNG screen shots into `dir`; their paths.
QStringList makePictures(const QString &dir, int photos, int shots);
} // namespace Bench
