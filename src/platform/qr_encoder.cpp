/*
 * Encodes the bytes as 8-bit data with libqrencode and copies the result into a matrix of its own,
 * so the library's code can be freed before returning.
 */
#include "platform/qr_encoder.h"

#include <qrencode.h>

namespace {

QRecLevel levelOf(QrLevel level)
{
    switch (level) {
    case QrLevel::L:
        return QR_ECLEVEL_L;
    case QrLevel::M:
        return QR_ECLEVEL_M;
    case QrLevel::Q:
        return QR_ECLEVEL_Q;
    case QrLevel::H:
        return QR_ECLEVEL_H;
    }
    return QR_ECLEVEL_L;
}

} // namespace

QrMatrix QrEncoder::encode(const QByteArray &bytes, QrLevel level)
{
    QrMatrix m;
    if (bytes.isEmpty())
        return m;
    // Version 0: the encoder picks the smallest one; it answers null when none is big enough.
    QRcode *code = QRcode_encodeData(int(bytes.size()),
        reinterpret_cast<const unsigned char *>(bytes.constData()), 0, levelOf(level));
    if (!code)
        return m;
    m.size = code->width;
    m.dark.resize(m.size * m.size);
    // The lowest bit of each module's byte is its colour; the other bits tell its role. A side of
    // 21 gives 441 entries.
    for (int i = 0; i < m.size * m.size; ++i)
        m.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return m;
}
