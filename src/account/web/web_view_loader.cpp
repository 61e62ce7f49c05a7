#include "account/web/web_view_loader.h"

#include "foundation/plugin_loading.h"
#include "foundation/web_view_plugin.h"

#include <QCoreApplication>
#include <QDebug>
#include <QOpenGLContext>
#include <QStringList>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

// Exported by Qt GUI: the context that Qt::AA_ShareOpenGLContexts makes at start-up.
QOpenGLContext *qt_gl_global_share_context();
void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {
WebViewFactory *&installed()
{
    static WebViewFactory *f = nullptr;
    return f;
}

WebViewFactory *loadPlugin()
{
    return PluginLoading::load<WebViewFactory>(
        QStringLiteral("corvalin_web"), "[web] no web engine:");
}

// The engine needs the process-wide shared GL context. Qt makes it with the application object
// when asked beforehand, which would load the whole GL stack at every start; it is made here,
// with the first web page, instead. Should GL be missing, the context stays invalid and the
// engine composites in software.
void shareGlContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (qt_gl_global_share_context())
        return;
    auto *context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create())
        qWarning("[web] no shared GL context: the web engine draws in software");
    qt_gl_set_global_share_context(context);
}
// The engine cannot sandbox a process run as root, and would then end the whole client at its
// first page. Pages come from the service and the web, so as root none is shown unless whoever
// runs the client turned the sandbox off himself (QTWEBENGINE_DISABLE_SANDBOX).
bool engineMayStartHere()
{
#if defined(Q_OS_UNIX)
    const bool mayStart = WebViewLoader::engineMayStart(
        ::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    if (!mayStart)
        qWarning("[web] the client runs as root: the web engine cannot sandbox its pages, so none "
                 "is shown (run the client as an ordinary user)");
    return mayStart;
#else
    return true;
#endif
}
} // namespace

WebViewFactory *WebViewLoader::factory()
{
    if (installed())
        return installed();
    static WebViewFactory *plugin = []() -> WebViewFactory * {
        if (!engineMayStartHere())
            return nullptr;
        shareGlContexts();
        return loadPlugin();
    }();
    return plugin;
}

void WebViewLoader::install(WebViewFactory *factory)
{
    installed() = factory;
}

bool WebViewLoader::engineMayStart(bool asRoot, bool sandboxTurnedOff)
{
    return !asRoot || sandboxTurnedOff;
}
