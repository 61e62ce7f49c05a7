/*
 * Sorts files into kinds by matching the file name against the MIME database or against fixed
 * extension lists, and turns byte counts into text. The kind tests never read the file itself, so
 * they also answer for a path that does not exist. The launch test goes further: after the
 * extension it looks at the file's permissions and then at its content. The type label comes from
 * running the kind tests in a fixed order and taking the first that holds.
 */
#include "foundation/file_kinds.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

#include <utility>

QString FileKinds::lowerExtension(const QString &path)
{
    // The folders are cut off first, so a dot in a folder name is not taken for an extension:
    // "/a.b/readme" gives "".
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The dot stays in the result, so the lists below hold ".gz", not "gz". "Photo.TAR.GZ" gives
    // ".gz".
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString FileKinds::sizeName(qint64 n)
{
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    // Each range takes its lower bound: 1023 prints as "1023B", 1024 as "1.00KB" and 1536 as
    // "1.50KB".
    if (n >= kb && n < mb)
        return QString::number(double(n) / kb, 'f', 2) + QStringLiteral("KB");
    if (n >= mb && n < gb)
        return QString::number(double(n) / mb, 'f', 2) + QStringLiteral("MB");
    if (n >= gb && n < tb)
        return QString::number(double(n) / gb, 'f', 2) + QStringLiteral("GB");
    return QString::number(n) + QStringLiteral("B");
}

QString FileKinds::mimeTypeOf(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType t
        = db.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    // Qt answers an unknown extension with its default type, application/octet-stream; "" in its
    // place makes the tests below fail for it.
    return t.isValid() && !t.isDefault() ? t.name() : QString();
}

bool FileKinds::isImage(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("image/"));
}
bool FileKinds::isVideo(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("video/"));
}
bool FileKinds::isAudio(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("audio/"));
}

bool FileKinds::isWordFile(const QString &path)
{
    const QString m = mimeTypeOf(path);
    // Compared whole, so the macro-enabled variants, which have MIME types of their own, do not
    // count.
    return m == QLatin1String("application/msword")
        || m
        == QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

bool FileKinds::isExcelFile(const QString &path)
{
    const QString m = mimeTypeOf(path);
    // A prefix test, which also takes in the longer types that begin with
    // application/vnd.ms-excel, such as the macro-enabled workbook.
    return m.startsWith(QLatin1String("application/vnd.ms-excel"))
        || m.startsWith(
            QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
}

bool FileKinds::isPPT(const QString &path)
{
    const QString m = mimeTypeOf(path);
    return m == QLatin1String("application/vnd.ms-powerpoint")
        || m
        == QLatin1String(
            "application/vnd.openxmlformats-officedocument.presentationml.presentation");
}

bool FileKinds::isPdf(const QString &path)
{
    return lowerExtension(path) == QLatin1String(".pdf");
}

bool FileKinds::isCompressedFile(const QString &path)
{
    static const QStringList exts { ".zip", ".tar", ".gz", ".rar", ".7z", ".tgz", ".war", ".jar",
        ".ear", ".par", ".iso", ".xz", ".bz2" };
    // The last extension decides: "a.tar.gz" is found through ".gz".
    return exts.contains(lowerExtension(path));
}

QString FileKinds::typeName(const QString &path)
{
    // The first kind that holds, in this order.
    static constexpr std::pair<bool (*)(const QString &), const char *> kinds[] {
        { &isImage, "image" }, { &isVideo, "video" }, { &isAudio, "audio" },
        { &isWordFile, "word" }, { &isCompressedFile, "zip" }, { &isExcelFile, "excel" },
        { &isPPT, "ppt" }, { &isPdf, "pdf" }
    };
    for (const auto &[is, name] : kinds)
        if (is(path))
            return QLatin1String(name);
    return QStringLiteral("unknown");
}

bool FileKinds::isLaunchable(const QString &path)
{
    // Anything a double click would run: programs, scripts, launchers, shortcuts, installers.
    static const QStringList exts { ".exe", ".com", ".bat", ".cmd", ".msi", ".msp", ".msc", ".scr",
        ".pif", ".cpl", ".lnk", ".url", ".reg", ".ps1", ".psm1", ".vbs", ".vbe", ".js", ".jse",
        ".wsf", ".wsh", ".hta", ".jar", ".sh", ".bash", ".zsh", ".csh", ".ksh", ".fish", ".py",
        ".pyw", ".pl", ".rb", ".php", ".run", ".bin", ".appimage", ".desktop", ".command", ".deb",
        ".rpm", ".flatpakref" };
    // Needs no file on disk. ".jar" is in the compressed list too, so such a file has the type
    // name "zip" and is still launchable.
    if (exts.contains(lowerExtension(path)))
        return true;
    // Folders usually carry the execute permission on Unix, hence the isFile() test before it.
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable())
        return true;
    static const QMimeDatabase db;
    // The default match mode uses name and content together, so a program without an extension can
    // still be recognised.
    const QMimeType byContent = db.mimeTypeForFile(info.absoluteFilePath());
    static const QStringList kinds { "application/x-executable", "application/x-sharedlib",
        "application/x-pie-executable", "application/x-shellscript", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/x-ms-shortcut" };
    // inherits() also accepts types derived from a listed one and aliases, which comparing names
    // would miss.
    for (const QString &k : kinds)
        if (byContent.inherits(k))
            return true;
    return false;
}

qint64 FileKinds::size(const QString &path)
{
    const QFileInfo info(path);
    // A folder gives 0 as well, and so does an empty file; callers cannot tell these apart by the
    // result.
    return info.isFile() && info.isReadable() ? info.size() : 0;
}
