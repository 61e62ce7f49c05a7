#include "chat/media/media_backend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPluginLoader>

namespace {

MediaBackendFactory *&testFactory()
{
    static MediaBackendFactory *f = nullptr;
    return f;
}

MediaBackendFactory *loadPlugin()
{
    QStringList dirs { QCoreApplication::applicationDirPath() + QStringLiteral("/plugins") };
#ifdef CORVALIN_PLUGIN_DIR
    dirs << QStringLiteral(CORVALIN_PLUGIN_DIR);
#endif
    for (const QString &dir : dirs) {
        QPluginLoader loader(dir + QStringLiteral("/corvalin_media"));
        if (auto *f = qobject_cast<MediaBackendFactory *>(loader.instance()))
            return f;
    }
    qWarning().noquote() << "[media] no audio and video plugin found";
    return nullptr;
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
