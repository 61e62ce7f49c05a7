#include "messaging/message_author.h"

#include "messaging/variant_text.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using VariantText::textOf;

QVariantMap decodeMap(const QVariant &value, bool *failed, QString *error)
{
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject()) {
        *failed = true;
        *error = e.error != QJsonParseError::NoError ? e.errorString()
                                                     : QStringLiteral("not a JSON object");
        return {};
    }
    *failed = false;
    return doc.object().toVariantMap();
}

bool isMap(const QVariant &v)
{
    return v.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

std::optional<QVariantMap> MessageAuthor::normalise(QVariantMap &message)
{
    bool failed = false;
    QString error;
    std::optional<QVariantMap> author;
    QVariant user = message.value(QStringLiteral("user"));
    if (user.metaType().id() == QMetaType::QString) {
        const QVariantMap decoded = decodeMap(user, &failed, &error);
        if (failed)
            qWarning("消息中用户信息转换出错 %s", qPrintable(error));
        else
            user = decoded;
    }
    const QString groupId = textOf(message.value(QStringLiteral("group_id")));
    if (isMap(user)) {
        const QVariantMap u = user.toMap();
        const QString name = textOf(u.value(QStringLiteral("name")));
        const QString avatar = textOf(u.value(QStringLiteral("avatar")));
        message.insert(QStringLiteral("name"), name);
        message.insert(QStringLiteral("avatar"), avatar);
        author = QVariantMap { { QStringLiteral("user_id"),
                                   message.value(QStringLiteral("send_user_id")) },
            { QStringLiteral("name"), name }, { QStringLiteral("avatar"), avatar } };
        if (!groupId.isEmpty())
            author->insert(QStringLiteral("group_id"), groupId);
    }
    if (!groupId.isEmpty()) {
        QVariant group = message.value(QStringLiteral("group"));
        if (group.metaType().id() == QMetaType::QString) {
            const QVariantMap decoded = decodeMap(group, &failed, &error);
            if (failed)
                qWarning("消息中群信息转换出错 %s", qPrintable(error));
            else
                group = decoded;
        }
        if (isMap(group)) {
            const QVariantMap g = group.toMap();
            message.insert(QStringLiteral("name"), textOf(g.value(QStringLiteral("name"))));
            message.insert(QStringLiteral("avatar"), textOf(g.value(QStringLiteral("avatar"))));
        }
    }
    return author;
}

QVariantMap &MessageAuthor::withAuthor(QVariantMap &message)
{
    if (std::optional<QVariantMap> author = normalise(message))
        message.insert(QStringLiteral("user"), std::move(*author));
    return message;
}
