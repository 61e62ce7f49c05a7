/*
 * Lists the plugin directories in search order, the second only where the build defines it.
 */
#include "foundation/plugin_loading.h"

#include <QCoreApplication>

QStringList PluginLoading::directories()
{
    QStringList dirs { QCoreApplication::applicationDirPath() + QStringLiteral("/plugins") };
#ifdef CORVALIN_PLUGIN_DIR
    dirs << QStringLiteral(CORVALIN_PLUGIN_DIR);
#endif
    return dirs;
}
