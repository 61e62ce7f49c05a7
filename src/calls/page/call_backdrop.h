// The call screens' background picture: the peer's avatar covering the page under a strong blur.
#pragma once

#include <QImage>
#include <QSize>

namespace CallBackdrop {
// `picture` scaled to cover `size` (cut to it) and blurred with a gaussian-like spread of about
// `sigma` logical pixels; null for a null picture or an empty size.
QImage blurred(const QImage &picture, QSize size, qreal sigma);
// Three box passes of `radius` over `image` (RGB32 or premultiplied ARGB32), edges extended.
void boxBlur(QImage &image, int radius);
} // namespace CallBackdrop
