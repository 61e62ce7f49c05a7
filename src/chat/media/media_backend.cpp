/*
 * Hands out one media factory: an installed replacement first, else the plugin's.
 */
#include "chat/media/media_backend.h"

#include "foundation/plugin_loading.h"
#include "platform/replaceable.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

MediaBackendFactory *loadPlugin()
{
    return PluginLoading::load<MediaBackendFactory>(
        QStringLiteral("corvalin_media"), "[media] no audio and video plugin:");
}

} // namespace

MediaBackendFactory *MediaBackend::factory()
{
    if (MediaBackendFactory *installed = Replaceable<MediaBackendFactory>::installed())
        return installed;
    // Loaded once, on the first call without a replacement; a null result is kept too, so a failed
    // load is not tried again.
    static MediaBackendFactory *plugin = loadPlugin();
    return plugin;
}

void MediaBackend::setFactoryForTest(MediaBackendFactory *factory)
{
    Replaceable<MediaBackendFactory>::install(factory);
}
