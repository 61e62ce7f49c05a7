// The network image cache that image views load through, and plain files of what it holds.
#pragma once

#include <QString>

class QAbstractNetworkCache;

class ImageCache {
public:
    // The cache (not owned).
    static void set(QAbstractNetworkCache *cache);
    // Local copy of an image the cache holds for `url`; "" when it holds none.
    static QString findPath(const QString &url);
};
