#include "account/web/web_view_loader.h"

#include "foundation/web_view_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPluginLoader>
#include <QStringList>

namespace {
WebViewFactory *&installed()
{
    static WebViewFactory *f = nullptr;
    return f;
}

WebViewFactory *loadPlugin()
{
    QStringList dirs { QCoreApplication::applicationDirPath() + QStringLiteral("/plugins") };
#ifdef CORVALIN_PLUGIN_DIR
    dirs << QStringLiteral(CORVALIN_PLUGIN_DIR);
#endif
    QStringList errors;
    for (const QString &dir : dirs) {
        // The library stays loaded for the rest of the process.
        QPluginLoader loader(dir + QStringLiteral("/corvalin_web"));
        if (auto *factory = qobject_cast<WebViewFactory *>(loader.instance()))
            return factory;
        errors << dir + QStringLiteral(": ") + loader.errorString();
    }
    qWarning().noquote() << "[web] no web engine:" << errors.join(QStringLiteral("; "));
    return nullptr;
}
} // namespace

WebViewFactory *WebViewLoader::factory()
{
    if (installed())
        return installed();
    // The engine cannot share its GL contexts in a process that did not ask for it before the
    // application object was made; it would fail there, so it is not loaded at all.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts)) {
        static const bool logged
            = [] {
                  qWarning().noquote()
                      << "[web] no web engine: the process did not share its GL contexts";
                  return true;
              }();
        Q_UNUSED(logged);
        return nullptr;
    }
    static WebViewFactory *plugin = loadPlugin();
    return plugin;
}

void WebViewLoader::install(WebViewFactory *factory)
{
    installed() = factory;
}
