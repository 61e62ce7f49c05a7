// Where the client's plugins are looked for, and the loading of one.
#pragma once

#include <QDebug>
#include <QPluginLoader>
#include <QString>
#include <QStringList>

namespace PluginLoading {

// Beside the executable, then in the build tree (tests and benchmarks run from elsewhere in it).
QStringList directories();

// The plugin `name` (such as "corvalin_web") from the first of `dirs` where it loads and offers
// a T; null when none does, after a warning that starts with `missing` and names each
// directory's error. The loader goes; the library stays loaded for the rest of the process.
template<class T>
T *load(const QString &name, const char *missing, const QStringList &dirs = directories())
{
    QStringList errors;
    for (const QString &dir : dirs) {
        QPluginLoader loader(dir + QLatin1Char('/') + name);
        if (auto *plugin = qobject_cast<T *>(loader.instance()))
            return plugin;
        errors << dir + QStringLiteral(": ") + loader.errorString();
    }
    qWarning().noquote() << missing << errors.join(QStringLiteral("; "));
    return nullptr;
}

} // namespace PluginLoading
