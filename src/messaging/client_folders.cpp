/*
 * Tells whether a file lies in one of the folders the client writes to, and cuts a given name down
 * to its last segment. The folder list is worked out anew on each call, so a list set through
 * useFolders() counts from the next check on.
 */
#include "messaging/client_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QStringList &overrides()
{
    static QStringList list;
    return list;
}

} // namespace

QStringList ClientFolders::folders()
{
    if (!overrides().isEmpty())
        return overrides();
    QStringList out;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!cache.isEmpty())
        out << cache;
    // Where the image loader caches when the platform names no cache folder.
    out << QDir::tempPath() + QStringLiteral("/corvalin-cache");
    return out;
}

void ClientFolders::useFolders(const QStringList &folders)
{
    overrides() = folders;
}

bool ClientFolders::contains(const QString &path)
{
    if (path.isEmpty())
        return false;
    // The canonical path is empty for a file that does not exist, and has links and ".." resolved.
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    for (const QString &folder : folders()) {
        const QString dir = QFileInfo(folder).canonicalFilePath();
#ifdef Q_OS_WIN
        const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
        const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
        // The added slash keeps "/cache-old/a" from matching "/cache". A missing folder has an
        // empty path and must be skipped, since its prefix would be a bare "/".
        if (!dir.isEmpty() && file.startsWith(dir + QLatin1Char('/'), cs))
            return true;
    }
    return false;
}

QString ClientFolders::lastSegment(const QString &name)
{
    QString n = name;
    // Both separators count on every platform: "a\b/c.png" gives "c.png", and "a/" gives "file".
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = n.section(QLatin1Char('/'), -1).trimmed();
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String(".."))
        return QStringLiteral("file");
    return n;
}
