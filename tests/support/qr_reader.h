// Reads the QR code in a still picture back, so tests can check what a saved card encodes.
#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace QrReader {
// The text of the one QR code in the picture; none when no code is found.
std::optional<QString> decode(const QImage &image);
// The same for a picture file.
std::optional<QString> decodeFile(const QString &path);
} // namespace QrReader
