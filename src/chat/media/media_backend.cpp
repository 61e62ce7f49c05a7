#include "chat/media/media_backend.h"

#include "foundation/plugin_loading.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

MediaBackendFactory *&testFactory()
{
    static MediaBackendFactory *f = nullptr;
    return f;
}

MediaBackendFactory *loadPlugin()
{
    return PluginLoading::load<MediaBackendFactory>(
        QStringLiteral("corvalin_media"), "[media] no audio and video plugin:");
}

} // namespace

MediaBackendFactory *MediaBackend::factory()
{
    if (testFactory())
        return testFactory();
    static MediaBackendFactory *plugin = loadPlugin();
    return plugin;
}

void MediaBackend::setFactoryForTest(MediaBackendFactory *factory)
{
    testFactory() = factory;
}
