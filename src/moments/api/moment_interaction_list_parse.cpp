/*
 * Turns an envelope of unread interactions into rows of one shape. parseMomentUnreadListPayload
 * looks for the list in several places, drops entries that are no map and hands the others to
 * normalizeUnreadInteractionRow, which reads each field under its possible spellings. No state is
 * kept, and bad input shrinks the result instead of raising an error.
 */
#include "moments/api/moment_interaction_list_parse.h"

#include "foundation/api_value_parse.h"

#include <initializer_list>

namespace {
bool present(const QVariantMap &m, const QString &key)
{
    const auto it = m.constFind(key);
    return it != m.constEnd() && it->isValid() && !it->isNull();
}

// The first source key present with a non-null value.
QVariant firstOf(const QVariantMap &raw, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString k = QLatin1String(key);
        if (present(raw, k))
            return raw.value(k);
    }
    return {};
}

bool isList(const QVariant &v)
{
    return v.typeId() == QMetaType::QVariantList;
}
} // namespace

QVariantMap normalizeUnreadInteractionRow(const QVariantMap &raw)
{
    QString kind = apiText(firstOf(raw, { "kind", "Kind" })).toLower();
    // firstOf settles on a key that is present even if its text is empty, so `kind` = "" beside
    // `Kind` = "comment" still ends as "like".
    if (kind.isEmpty())
        kind = QStringLiteral("like");
    auto text
        = [&](std::initializer_list<const char *> keys) { return apiText(firstOf(raw, keys)); };
    return {
        { QStringLiteral("kind"), kind },
        { QStringLiteral("ref_id"), apiInt(firstOf(raw, { "ref_id", "RefID", "refId" })) },
        { QStringLiteral("moment_id"),
            apiInt(firstOf(raw, { "moment_id", "MomentID", "momentId" })) },
        { QStringLiteral("actor_id"), text({ "actor_id", "ActorID", "actorId" }) },
        { QStringLiteral("actor_name"), text({ "actor_name", "ActorName", "actorName" }) },
        { QStringLiteral("actor_avatar"), text({ "actor_avatar", "ActorAvatar", "actorAvatar" }) },
        { QStringLiteral("content"), text({ "content", "Content" }) },
        { QStringLiteral("created_at"), text({ "created_at", "CreatedAt", "createdAt" }) },
    };
}

QVariantList parseMomentUnreadListPayload(const QVariant &envelope)
{
    const auto m = apiStringKeyedMap(envelope);
    if (!m)
        return {};
    auto absent = [](const QVariant &v) { return !v.isValid() || v.isNull(); };
    // The places are tried in a fixed order: `list`, `data.list`, `records`, `items`. A later one
    // counts only while the candidate is still absent.
    QVariant candidate = m->value(QStringLiteral("list"));
    if (absent(candidate)) {
        if (const auto data = apiStringKeyedMap(m->value(QStringLiteral("data"))))
            candidate = data->value(QStringLiteral("list"));
    }
    // A `list` of a wrong type is not absent: with `list` = "x" and a good `records`, the
    // candidate stays "x" and the result is empty.
    if (absent(candidate) && isList(m->value(QStringLiteral("records"))))
        candidate = m->value(QStringLiteral("records"));
    if (absent(candidate) && isList(m->value(QStringLiteral("items"))))
        candidate = m->value(QStringLiteral("items"));
    if (!isList(candidate))
        return {};
    QVariantList rows;
    for (const QVariant &item : candidate.toList()) {
        if (const auto row = apiStringKeyedMap(item))
            rows.append(normalizeUnreadInteractionRow(*row));
    }
    return rows;
}
