/*
 * Interprets moment API responses whose payload may be nested or arrive as JSON text. The
 * unread-list reader tries the response itself, then `data`, a second `data` inside it, and
 * finally `result`, stopping at the first list it finds. The has-more reader accepts two key
 * spellings and several value forms.
 */
#include "moments/api/moment_interaction_api.h"

#include "foundation/api_value_parse.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {
bool present(const QVariantMap &m, const QString &key)
{
    const auto it = m.constFind(key);
    return it != m.constEnd() && it->isValid() && !it->isNull();
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}

QVariantMap withList(const QVariant &list)
{
    return { { QStringLiteral("list"), list } };
}
} // namespace

bool momentFeedApiSuccess(const QVariantMap &response)
{
    return apiText(response.value(QStringLiteral("status"))) != QLatin1String("error");
}

QVariant unwrapMaybeJsonString(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString trimmed = value.toString().trimmed();
    // Only text that looks like an object or array is parsed, so "12" stays a string; text that
    // fails to parse also comes back unchanged, untrimmed.
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return value;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return value;
    return doc.toVariant();
}

std::optional<QVariantMap> momentUnreadListEnvelopeFromResponse(const QVariantMap &response)
{
    if (isList(response.value(QStringLiteral("list"))))
        return response;
    const QVariant d = unwrapMaybeJsonString(response.value(QStringLiteral("data")));
    if (isList(d))
        return withList(d);
    std::optional<QVariantMap> m = apiStringKeyedMap(d);
    if (!m)
        return std::nullopt;
    if (!present(*m, QStringLiteral("list"))) {
        // For example, `data` holding {"data":[a,b]} ends up as {"list":[a,b]}.
        const QVariant d2 = unwrapMaybeJsonString(m->value(QStringLiteral("data")));
        if (isList(d2))
            return withList(d2);
        // From here the inner map replaces the outer one, so `result` is looked up in the inner
        // map too.
        if (auto inner = apiStringKeyedMap(d2))
            m = std::move(inner);
    }
    if (present(*m, QStringLiteral("list")))
        return m;
    if (auto result = apiStringKeyedMap(m->value(QStringLiteral("result")));
        result && present(*result, QStringLiteral("list")))
        return result;
    // A map without a list is still returned, so callers must not assume `list` exists.
    return m;
}

bool momentUnreadListHasMore(const QVariantMap &response)
{
    const auto data = apiStringKeyedMap(response.value(QStringLiteral("data")));
    if (!data)
        return false;
    // A null has_more falls through to HasMore, but an explicit false wins over it.
    const QVariant v = present(*data, QStringLiteral("has_more"))
        ? data->value(QStringLiteral("has_more"))
        : data->value(QStringLiteral("HasMore"));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (!v.isValid() || v.isNull())
        return false;
    const QString text = apiText(v).trimmed().toLower();
    return text == QLatin1String("1") || text == QLatin1String("true");
}
