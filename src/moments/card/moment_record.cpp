/*
 * Reads the loosely typed fields of a moment record and gives each a plain fallback, so callers
 * need no type checks of their own. Maps go through apiStringKeyedMap, lists through listOf and
 * texts through apiText. Picture addresses come out of imagesOf raw and must pass mediaUrl before
 * anything is fetched.
 */
#include "moments/card/moment_record.h"

#include "foundation/api_value_parse.h"
#include "foundation/lg.h"
#include "foundation/request.h"

#include <QUrl>

#include <cmath>

namespace MomentRecord {

// Text that is not a whole number gives 0, which a caller cannot tell from a real id of 0.
qint64 idOf(const QVariant &record)
{
    const QVariant id = record.toMap().value(QStringLiteral("id"));
    if (id.typeId() == QMetaType::Int || id.typeId() == QMetaType::LongLong
        || id.typeId() == QMetaType::UInt || id.typeId() == QMetaType::ULongLong)
        return id.toLongLong();
    bool ok = false;
    const qint64 v = apiText(id).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

std::optional<qint64> integerId(const QVariant &id)
{
    switch (id.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return id.toLongLong();
    case QMetaType::Double: {
        const double v = id.toDouble();
        // The limit lies just under 2^53, where doubles still hold each whole number exactly, so
        // the cast loses nothing: 12.0 gives 12, while 12.5 and NaN give none.
        if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 9.0e15)
            return qint64(v);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

QVariantMap userOf(const QVariantMap &m)
{
    return apiStringKeyedMap(m.value(QStringLiteral("user"))).value_or(QVariantMap());
}

QString nameOf(const QVariant &person)
{
    const QVariantMap map = apiStringKeyedMap(person).value_or(QVariantMap());
    const QString name = apiText(map.value(QStringLiteral("name")));
    return name.isEmpty() ? lg(QStringLiteral("User")) : name;
}

QString authorLinkId(const QVariantMap &m)
{
    const QVariantMap user = userOf(m);
    // The first key with a non-null value decides, even if its trimmed text is empty; `id` is read
    // only when `user_id` is missing or null.
    for (const char *key : { "user_id", "id" }) {
        const QVariant v = user.value(QLatin1String(key));
        if (!v.isNull() && v.isValid())
            return apiText(v).trimmed();
    }
    return {};
}

QString contentOf(const QVariantMap &m)
{
    return apiText(m.value(QStringLiteral("content")));
}

bool isLiked(const QVariantMap &m)
{
    const QVariant v = m.value(QStringLiteral("is_liked"));
    // The type is tested first because toBool() alone would also turn 1 or "true" into true.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

QString likeCountText(const QVariantMap &m)
{
    const QVariant v = m.value(QStringLiteral("like_count"));
    return v.isNull() || !v.isValid() ? QStringLiteral("0") : apiText(v);
}

// Declared early because commentNumText calls it above its definition; `static` here also keeps
// that definition local to this source.
static QVariantList listOf(const QVariant &v);

QString commentNumText(const QVariantMap &m)
{
    const QVariant v = m.value(QStringLiteral("comment_num"));
    // The fallback counts the raw list: three entries of which one is not a map give "3", though
    // comments() returns two.
    if (v.isNull() || !v.isValid())
        return QString::number(listOf(m.value(QStringLiteral("comments"))).size());
    return apiText(v);
}

QVariantList listOf(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
        ? v.toList()
        : QVariantList();
}

QVariantList likeUsers(const QVariantMap &m)
{
    return listOf(m.value(QStringLiteral("like_users")));
}

QVariantList comments(const QVariantMap &m)
{
    QVariantList out;
    // Entries that are not maps are dropped, so an index into this result may differ from the one
    // in the raw list.
    for (const QVariant &c : listOf(m.value(QStringLiteral("comments")))) {
        if (apiStringKeyedMap(c))
            out.append(c);
    }
    return out;
}

QStringList imagesOf(const QVariantMap &m)
{
    // Keeps one text per raw entry, empty ones too, so that positions still match the index
    // openImage receives.
    QStringList out;
    for (const QVariant &v : listOf(m.value(QStringLiteral("images"))))
        out.append(apiText(v));
    return out;
}

QString videoOf(const QVariantMap &m)
{
    return apiText(m.value(QStringLiteral("video"))).trimmed();
}

QString mediaUrl(const QString &raw, const QUrl &base)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    // Strict parsing rejects a malformed address that the default tolerant mode would try to
    // repair.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty())
        return text;
    // A path of the service itself; "//host" would name another host, so it is refused.
    if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//")) && base.isValid()
        && !base.host().isEmpty()) {
        // Resolving "/up/a.png" keeps the scheme, host and port of `base` and replaces its path.
        // The host is compared again afterwards, so the result cannot point to another one.
        const QUrl resolved = base.resolved(QUrl(text));
        if (resolved.isValid() && resolved.host() == base.host())
            return resolved.toString();
    }
    return {};
}

QString mediaUrl(const QString &raw)
{
    return mediaUrl(raw, Request::baseUrl());
}

QString commentAuthor(const QVariantMap &comment)
{
    return nameOf(comment.value(QStringLiteral("user")));
}

std::optional<QString> replyTarget(const QVariantMap &comment)
{
    // `reply_user_id` decides whether this is a reply; `reply_user` only supplies the name, so a
    // reply without that map shows the "User" fallback.
    if (apiText(comment.value(QStringLiteral("reply_user_id"))).isEmpty())
        return std::nullopt;
    return nameOf(comment.value(QStringLiteral("reply_user")));
}

QString routeWith(const QString &path, const QString &key, const QString &value)
{
    // Only the value is encoded, and "?" is added each time: `path` must have no query yet and
    // `key` must need no encoding.
    return path + QLatin1Char('?') + key + QLatin1Char('=')
        + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace MomentRecord
