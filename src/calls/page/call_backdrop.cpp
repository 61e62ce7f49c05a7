#include "calls/page/call_backdrop.h"

#include <QtMath>
#include <algorithm>
#include <vector>

namespace {

// One pass along a line of `n` pixels, `stride` apart; the pixels past each end repeat the end.
void blurLine(QRgb *line, int n, int stride, int radius, std::vector<QRgb> &copy)
{
    copy.resize(size_t(n));
    for (int i = 0; i < n; ++i)
        copy[size_t(i)] = line[i * stride];
    const auto at = [&](int i) { return copy[size_t(std::clamp(i, 0, n - 1))]; };
    const int width = 2 * radius + 1;
    int a = 0, r = 0, g = 0, b = 0;
    for (int i = -radius; i <= radius; ++i) {
        const QRgb c = at(i);
        a += qAlpha(c);
        r += qRed(c);
        g += qGreen(c);
        b += qBlue(c);
    }
    for (int i = 0; i < n; ++i) {
        line[i * stride] = qRgba(r / width, g / width, b / width, a / width);
        const QRgb out = at(i - radius);
        const QRgb in = at(i + radius + 1);
        a += qAlpha(in) - qAlpha(out);
        r += qRed(in) - qRed(out);
        g += qGreen(in) - qGreen(out);
        b += qBlue(in) - qBlue(out);
    }
}

} // namespace

void CallBackdrop::boxBlur(QImage &image, int radius)
{
    if (image.isNull() || radius < 1)
        return;
    const int w = image.width(), h = image.height();
    const int stride = int(image.bytesPerLine() / 4);
    auto *bits = reinterpret_cast<QRgb *>(image.bits());
    std::vector<QRgb> copy;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y)
            blurLine(bits + y * stride, w, 1, radius, copy);
        for (int x = 0; x < w; ++x)
            blurLine(bits + x, h, stride, radius, copy);
    }
}

QImage CallBackdrop::blurred(const QImage &picture, QSize size, qreal sigma)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    const QSize covered = picture.size().scaled(size, Qt::KeepAspectRatioByExpanding);
    // Blurred small, then scaled up: the smooth scaling adds its own softness and the box
    // passes stay cheap whatever the page's size.
    const qreal shrink = std::max<qreal>(1, sigma / 4);
    const QSize small(std::max(1, qRound(covered.width() / shrink)),
        std::max(1, qRound(covered.height() / shrink)));
    QImage image = picture.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three passes of width w spread like a gaussian of sigma² = 3 (w² - 1) / 12.
    const qreal smallSigma = sigma / shrink;
    const int radius = qRound((qSqrt(4 * smallSigma * smallSigma + 1) - 1) / 2);
    boxBlur(image, radius);
    const QImage grown = image.scaled(covered, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return grown.copy(
        QRect(QPoint((covered.width() - size.width()) / 2, (covered.height() - size.height()) / 2),
            size));
}
