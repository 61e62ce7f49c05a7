/*
 * Flattens the sender and group data nested in a chat frame into its top-level name and avatar,
 * and returns the sender as a separate row. The group step runs second and overwrites what the
 * user step wrote, so a frame with both shows the group while the row still describes the person.
 * Callers that want the row inside the frame go through withAuthor.
 */
#include "messaging/message_author.h"

#include "messaging/variant_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using VariantText::textOf;

// A map sent as JSON text is read as the map; text that is not one stays as it is, with a log
// line naming what it was (`what`).
QVariant decodedIfText(const QVariant &value, const char *what)
{
    if (value.metaType().id() != QMetaType::QString)
        return value;
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &e);
    // Text such as [1] parses without an error but is no object, so it needs its own check and its
    // own reason in the log.
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString error = e.error != QJsonParseError::NoError
            ? e.errorString()
            : QStringLiteral("not a JSON object");
        qWarning("%s %s", what, qPrintable(error));
        return value;
    }
    return doc.object().toVariantMap();
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

std::optional<QVariantMap> MessageAuthor::normalise(QVariantMap &message)
{
    std::optional<QVariantMap> author;
    const QVariant user
        = decodedIfText(message.value(QStringLiteral("user")), "消息中用户信息转换出错");
    const QString groupId = textOf(message.value(QStringLiteral("group_id")));
    if (isMap(user)) {
        const QVariantMap u = user.toMap();
        const QString name = textOf(u.value(QStringLiteral("name")));
        const QString avatar = textOf(u.value(QStringLiteral("avatar")));
        message.insert(QStringLiteral("name"), name);
        message.insert(QStringLiteral("avatar"), avatar);
        // The id comes from the frame's send_user_id, not from the user object, and is stored as
        // it is, without textOf.
        author = QVariantMap { { QStringLiteral("user_id"),
                                   message.value(QStringLiteral("send_user_id")) },
            { QStringLiteral("name"), name }, { QStringLiteral("avatar"), avatar } };
        if (!groupId.isEmpty())
            author->insert(QStringLiteral("group_id"), groupId);
    }
    // Without a group_id the "group" field is neither decoded nor used, even if present.
    if (!groupId.isEmpty()) {
        const QVariant group
            = decodedIfText(message.value(QStringLiteral("group")), "消息中群信息转换出错");
        if (isMap(group)) {
            const QVariantMap g = group.toMap();
            // The author row was already built from its own copies, so this overwrite does not
            // reach it.
            message.insert(QStringLiteral("name"), textOf(g.value(QStringLiteral("name"))));
            message.insert(QStringLiteral("avatar"), textOf(g.value(QStringLiteral("avatar"))));
        }
    }
    return author;
}

QVariantMap &MessageAuthor::withAuthor(QVariantMap &message)
{
    // With no author, "user" stays as it came, for instance as text that failed to parse.
    if (std::optional<QVariantMap> author = normalise(message))
        message.insert(QStringLiteral("user"), std::move(*author));
    return message;
}
