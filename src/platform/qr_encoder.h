// The modules of a QR code for a text, from libqrencode: the smallest version that holds the
// bytes at the asked error-correction level.
#pragma once

#include <QByteArray>
#include <QVector>

enum class QrLevel { L, M, Q, H };

struct QrMatrix {
    int size = 0; // modules per side; 0 when nothing was encoded
    QVector<bool> dark; // row by row, size * size entries

    bool isEmpty() const { return size == 0; }
    bool isDark(int x, int y) const { return dark.at(y * size + x); }
};

class QrEncoder {
public:
    // Byte mode over the UTF-8 text. An empty matrix when no version holds the bytes (or there
    // are none): callers then draw no code.
    static QrMatrix encode(const QByteArray &bytes, QrLevel level);
};
