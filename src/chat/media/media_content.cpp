/*
 * Turns the `data` of a media message into a map and back, and derives from it what the rows show:
 * progress fractions, times and file names. It also builds cache paths under cacheDir, hashing the
 * source so that any address becomes a valid file name. The functions keep no message state; the
 * path functions create their folder on the way.
 */
#include "chat/media/media_content.h"

#include "foundation/global.h"
#include "messaging/client_folders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace MediaContent {

QVariantMap decode(const QVariantMap &message)
{
    // `data` may already be a map or still be JSON text; both give the same kind of result.
    const QVariant data = message.value(QStringLiteral("data"));
    if (data.typeId() == QMetaType::QVariantMap)
        return data.toMap();
    const QJsonDocument doc = QJsonDocument::fromJson(data.toString().toUtf8());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap {};
}

QString encode(const QVariantMap &content)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(content)).toJson(QJsonDocument::Compact));
}

bool isRemote(const QString &path)
{
    return Global::isUrl(path);
}

qreal uploadFraction(const QVariantMap &content)
{
    if (!content.contains(QStringLiteral("send")) || !content.contains(QStringLiteral("total")))
        return 0;
    const double total = content.value(QStringLiteral("total")).toDouble();
    if (total <= 0)
        return 0;
    // 50 of 200 gives 0.25, and a count beyond the total is held at 1.
    return qBound(0.0, content.value(QStringLiteral("send")).toDouble() / total, 1.0);
}

qreal downloadFraction(const QVariantMap &content)
{
    const double total = content.value(QStringLiteral("total")).toDouble();
    if (total <= 0)
        return 0;
    return qBound(0.0, content.value(QStringLiteral("received")).toDouble() / total, 1.0);
}

QString videoTimeText(qint64 seconds)
{
    // 75 gives "01:15" and 6005 gives "100:05", as the field width of 2 is a minimum.
    seconds = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString voiceTimeText(qreal seconds)
{
    // Rounding up keeps a short recording from showing "00:00": 0.3 gives "00:01", and 59.2 gives
    // "01:00".
    return videoTimeText(qint64(std::ceil(qMax<qreal>(0, seconds))));
}

QString fileDisplayName(const QVariantMap &content)
{
    QString name = content.value(QStringLiteral("name")).toString();
    if (!name.isEmpty())
        return name;
    const QString file = content.value(QStringLiteral("file")).toString();
    name = file.mid(file.lastIndexOf(QLatin1Char('/')) + 1);
    // An unchanged name means there was no "/", so the Windows separator is tried: "C:\dir\a.txt"
    // gives "a.txt".
    if (name == file)
        name = file.mid(file.lastIndexOf(QLatin1Char('\\')) + 1);
    return name;
}

QString cacheDir()
{
    // The first client folder serves as the cache; the system's cache location is used only when
    // there is none.
    const QStringList folders = ClientFolders::folders();
    const QString dir = folders.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        : folders.first();
    QDir().mkpath(dir);
    return dir;
}

namespace {
QString hashName(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}
} // namespace

QString videoThumbPath(const QString &source)
{
    const QString dir = cacheDir() + QStringLiteral("/thumbs");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + hashName(source) + QStringLiteral(".png");
}

QString voiceCachePath(const QString &url)
{
    QUrl u(url);
    // An address whose query changes between requests keeps one cached file this way.
    u.setQuery(QString());
    u.setFragment(QString());
    const QString address = u.toString(QUrl::FullyEncoded);
    const QString dir = cacheDir() + QStringLiteral("/voice");
    QDir().mkpath(dir);
    const QString ext = urlExtension(address);
    return dir + QLatin1Char('/') + hashName(address)
        + (ext.isEmpty() ? QString() : QLatin1Char('.') + ext);
}

QString urlExtension(const QString &url)
{
    const qsizetype dot = url.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    QString ext = url.mid(dot + 1);
    static const QRegularExpression cut(QStringLiteral("[/\\\\:?#]"));
    // "a/b.amr?x=1" leaves "amr?x=1" after the dot, and the cut makes it "amr".
    const qsizetype stop = ext.indexOf(cut);
    if (stop >= 0)
        ext = ext.left(stop);
    // Only a plain name part: nothing that could climb out of the folder.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,16}$"));
    return plain.match(ext).hasMatch() ? ext : QString();
}

} // namespace MediaContent
