// File, size and URL helpers of Global.
#include "foundation/global.h"

#include "foundation/image_preview_view.h"
#include "foundation/lg.h"
#include "foundation/my_http_overrides.h"
#include "foundation/ui.h"
#include "platform/system_launcher.h"

#include <QAbstractNetworkCache>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QStandardPaths>

#include <QCoro/QCoroNetworkReply>

namespace {

// Looks only at the last part of the path. It serves the kind tests and also gives exported cache
// files their ending; "a/b.c/Pic.JPG" gives ".jpg", "a/b.c/pic" gives "".
QString lowerExtension(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QPointer<QAbstractNetworkCache> &imageCache()
{
    // Does not own the cache: when the cache is deleted this turns null, and findImageCachePath()
    // then finds nothing.
    static QPointer<QAbstractNetworkCache> c;
    return c;
}

// Limit in milliseconds for the request that asks whether a web file exists: 15 seconds.
constexpr int kHeadTimeoutMs = 15000;

} // namespace

QString Global::getFileSizeName(qint64 n)
{
    constexpr qint64 kb = 1024, mb = kb * 1024, gb = mb * 1024, tb = gb * 1024;
    // The unit is chosen before rounding: 5242880 gives "5.00MB", while 1048575, one byte short of
    // a megabyte, gives "1024.00KB".
    if (n >= kb && n < mb)
        return QString::number(double(n) / kb, 'f', 2) + QStringLiteral("KB");
    if (n >= mb && n < gb)
        return QString::number(double(n) / mb, 'f', 2) + QStringLiteral("MB");
    if (n >= gb && n < tb)
        return QString::number(double(n) / gb, 'f', 2) + QStringLiteral("GB");
    return QString::number(n) + QStringLiteral("B");
}

QString Global::mimeTypeOf(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType t
        = db.mimeTypeForFile(QFileInfo(path).fileName(), QMimeDatabase::MatchExtension);
    // The default type means that no pattern matched the name. Returned as "", it cannot pass for
    // a known kind in the tests below.
    return t.isValid() && !t.isDefault() ? t.name() : QString();
}

bool Global::isImage(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("image/"));
}
bool Global::isVideo(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("video/"));
}
bool Global::isAudio(const QString &path)
{
    return mimeTypeOf(path).startsWith(QLatin1String("audio/"));
}

bool Global::isWordFile(const QString &path)
{
    const QString m = mimeTypeOf(path);
    return m == QLatin1String("application/msword")
        || m
        == QLatin1String("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
}

bool Global::isExcelFile(const QString &path)
{
    const QString m = mimeTypeOf(path);
    // Matches by prefix, unlike the Word and PowerPoint tests, so longer types that begin the same
    // way count as Excel.
    return m.startsWith(QLatin1String("application/vnd.ms-excel"))
        || m.startsWith(
            QLatin1String("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));
}

bool Global::isPPT(const QString &path)
{
    const QString m = mimeTypeOf(path);
    return m == QLatin1String("application/vnd.ms-powerpoint")
        || m
        == QLatin1String(
            "application/vnd.openxmlformats-officedocument.presentationml.presentation");
}

bool Global::isPdf(const QString &path)
{
    return lowerExtension(path) == QLatin1String(".pdf");
}

bool Global::isCompressedFile(const QString &path)
{
    static const QStringList exts { ".zip", ".tar", ".gz", ".rar", ".7z", ".tgz", ".war", ".jar",
        ".ear", ".par", ".iso", ".xz", ".bz2" };
    return exts.contains(lowerExtension(path));
}

QString Global::getFileTypeName(const QString &path)
{
    // A name has a single MIME type here, so the MIME tests exclude one another.
    // isCompressedFile() and isPdf() go by extension and could overlap them, so their place in the
    // order matters.
    if (isImage(path))
        return QStringLiteral("image");
    if (isVideo(path))
        return QStringLiteral("video");
    if (isAudio(path))
        return QStringLiteral("audio");
    if (isWordFile(path))
        return QStringLiteral("word");
    if (isCompressedFile(path))
        return QStringLiteral("zip");
    if (isExcelFile(path))
        return QStringLiteral("excel");
    if (isPPT(path))
        return QStringLiteral("ppt");
    if (isPdf(path))
        return QStringLiteral("pdf");
    return QStringLiteral("unknown");
}

bool Global::isLaunchable(const QString &path)
{
    // Anything a double click would run: programs, scripts, launchers, shortcuts, installers.
    static const QStringList exts { ".exe", ".com", ".bat", ".cmd", ".msi", ".msp", ".msc", ".scr",
        ".pif", ".cpl", ".lnk", ".url", ".reg", ".ps1", ".psm1", ".vbs", ".vbe", ".js", ".jse",
        ".wsf", ".wsh", ".hta", ".jar", ".sh", ".bash", ".zsh", ".csh", ".ksh", ".fish", ".py",
        ".pyw", ".pl", ".rb", ".php", ".run", ".bin", ".appimage", ".desktop", ".command", ".deb",
        ".rpm", ".flatpakref" };
    // The cheapest test comes first and also works for a file that is not on disk.
    if (exts.contains(lowerExtension(path)))
        return true;
    const QFileInfo info(path);
    // Covers programs whose name gives nothing away. On Unix this also holds for an ordinary
    // document with the execute permission set.
    if (info.isFile() && info.isExecutable())
        return true;
    static const QMimeDatabase db;
    // Given a full path, Qt may open the file and look at its content, so this is the slow step
    // and comes last.
    const QMimeType byContent = db.mimeTypeForFile(info.absoluteFilePath());
    static const QStringList kinds { "application/x-executable", "application/x-sharedlib",
        "application/x-pie-executable", "application/x-shellscript", "application/x-desktop",
        "application/x-ms-dos-executable", "application/x-msdownload", "application/x-msi",
        "application/x-ms-shortcut" };
    for (const QString &k : kinds)
        if (byContent.inherits(k))
            return true;
    return false;
}

qint64 Global::getFileSize(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable() ? info.size() : 0;
}

bool Global::isUrl(const QString &text)
{
    const QString t = text.toLower();
    return t.startsWith(QLatin1String("https://")) || t.startsWith(QLatin1String("http://"));
}

QCoro::Task<bool> Global::isNetworkFileExists(const QString &url)
{
    // Only web addresses are asked; a path or another scheme never leaves as a request.
    if (!isUrl(url))
        co_return false;
    try {
        // Created at the first call and shared by later ones; a network manager belongs to the
        // thread that created it, so keep calling from that thread.
        static QNetworkAccessManager *nam = MyHttpOverrides::createHttpClient();
        QNetworkRequest request { QUrl(url) };
        request.setTransferTimeout(kHeadTimeoutMs);
        // HEAD brings the headers without the body, so a large file costs no download. url is a
        // reference and is not read after the wait below.
        QNetworkReply *reply = nam->head(request);
        co_await reply;
        // Without an answer, as after a timeout, the attribute is missing and toInt() gives 0, so
        // the result is false. Only 200 counts as existing.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Deleted later, not at once: the wait ends from the reply's own signal, in which the
        // reply must not be destroyed.
        reply->deleteLater();
        co_return status == 200;
    } catch (...) {
        co_return false;
    }
}

void Global::setImageCache(QAbstractNetworkCache *cache)
{
    imageCache() = cache;
}

QString Global::findImageCachePath(const QString &url)
{
    QAbstractNetworkCache *cache = imageCache();
    if (!cache || url.isEmpty())
        return {};
    const QUrl u(url);
    // data() gives the caller a device to delete, or null when the address is not in the cache.
    std::unique_ptr<QIODevice> body(cache->data(u));
    if (!body)
        return {};
    // The cache keeps its own format; callers want a plain image file.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/image_files");
    QDir().mkpath(dir);
    // The hash gives 40 hex digits, which fit any file system whatever the address holds. The
    // query is hashed too, so two sizes of one picture get two files. The ending comes from the
    // path alone: "/a/Pic.PNG" with the query "w=2" ends in ".png".
    const QString name = QString::fromLatin1(
        QCryptographicHash::hash(u.toEncoded(), QCryptographicHash::Sha1).toHex());
    const QString path = dir + QLatin1Char('/') + name + lowerExtension(u.path());
    // The name depends on the address alone, so an earlier export is returned as it is and not
    // written again.
    if (QFileInfo::exists(path))
        return path;
    // QSaveFile writes to a temporary file and renames it in commit(), so the test above never
    // finds a half-written image. If a step fails, the temporary file is dropped and the result is
    // "".
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(body->readAll()) < 0 || !out.commit())
        return {};
    return path;
}

namespace {

void offerFolderOf(const QString &path)
{
    // Nothing opened it, maybe silently: say so, name the folder the file is in, and offer it.
    if (!QFileInfo::exists(path)) {
        UI::toast(lg(QStringLiteral("File not found")));
        return;
    }
    ConfirmOptions o;
    o.title = lg(QStringLiteral("Fail to open file"));
    o.confirmText = lg(QStringLiteral("Open the folder..."));
    // Shows the folder in the platform's own notation. The callback keeps its own copy of path for
    // when the user answers.
    UI::confirm(
        QDir::toNativeSeparators(QFileInfo(path).absolutePath()),
        [path] { Global::showFileInDir(path); }, o);
}

} // namespace

QCoro::Task<> Global::previewFile(const QString &path)
{
    // The test by name comes first, as isLaunchable() may have to read the file. path is a
    // reference and is not read after a wait in any branch.
    if (isImage(path) && !isLaunchable(path)) {
        co_await UI::fullScreenPopup(imageViewer ? imageViewer(path) : new ImagePreviewView(path));
        co_return;
    }
    // Without a video viewer the file goes on to the default program below.
    if (isVideo(path) && !isLaunchable(path) && videoViewer) {
        co_await UI::fullScreenPopup(videoViewer(path));
        co_return;
    }
    if (isLaunchable(path)) {
        showFileInDir(path);
        co_return;
    }
    UI::showLoading(lg(QStringLiteral("Opening file")));
    try {
        const bool done = SystemLauncher::instance().openFile(path);
        // Both ways out hide the notice; a new return or throw in between must do so too.
        UI::hideLoading();
        if (!done)
            offerFolderOf(path);
    } catch (const std::exception &e) {
        UI::hideLoading();
        UI::toast(lg(QStringLiteral("Fail to open file")));
        qWarning().noquote() << "[file] ========================message_file:" << e.what();
    }
}

void Global::showFileInDir(const QString &path)
{
    if (!SystemLauncher::instance().revealFile(path))
        UI::toast(lg(QStringLiteral("Fail to open file")));
}

QString Global::capitalizeFirst(const QString &text)
{
    // at(0) below needs at least one character.
    if (text.isEmpty())
        return {};
    // Two code units when the text begins with a surrogate pair, so the pair is not cut. The size
    // test keeps a lone first half at 1.
    const int n = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(n).toUpper() + text.mid(n);
}
