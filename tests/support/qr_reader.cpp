#include "support/qr_reader.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QPainter>

std::optional<QString> QrReader::decode(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    // Flattened onto a white sheet with room around it, as a reader sees a printed card.
    const int border = qMax(image.width(), image.height()) / 10;
    QImage flat(image.size() + QSize(2 * border, 2 * border), QImage::Format_RGB888);
    flat.fill(Qt::white);
    {
        QImage pixels = image;
        pixels.setDevicePixelRatio(1); // every pixel, not the logical size
        QPainter p(&flat);
        p.drawImage(border, border, pixels);
    }
    const ZXing::ImageView view(flat.constBits(), flat.width(), flat.height(),
        ZXing::ImageFormat::RGB, int(flat.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    return QString::fromStdString(result.text());
}

std::optional<QString> QrReader::decodeFile(const QString &path)
{
    return decode(QImage(path));
}
