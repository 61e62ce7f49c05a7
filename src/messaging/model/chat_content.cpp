/*
 * Makes the one-line preview of a message from its type and content. A type in the table gives its
 * label in brackets, with a file's name added, and other types give the content unchanged.
 */
#include "foundation/lg.h"
#include "messaging/model/chat_model.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

QString ChatModel::chatContent(const QString &type, const QString &content)
{
    // Built once with the untranslated keys; lg runs on each call, so its result is not kept here.
    static const QHash<QString, QString> keys {
        { QStringLiteral("sound"), QStringLiteral("Voice") },
        { QStringLiteral("image"), QStringLiteral("Image") },
        { QStringLiteral("video"), QStringLiteral("Video") },
        { QStringLiteral("file"), QStringLiteral("File") },
        { QStringLiteral("doc"), QStringLiteral("Document") },
        { QStringLiteral("map"), QStringLiteral("Map") },
        { QStringLiteral("shop"), QStringLiteral("Shop") },
        { QStringLiteral("card"), QStringLiteral("Card") },
        { QStringLiteral("video_call"), QStringLiteral("Video call") },
        { QStringLiteral("voice_call"), QStringLiteral("Voice call") },
        { QStringLiteral("tip"), QStringLiteral("Tip message") },
    };
    const auto it = keys.constFind(type);
    if (it == keys.cend())
        return content;
    QString text = QLatin1Char('[') + lg(*it) + QLatin1Char(']');
    // The content of a file message is JSON: {"name":"a.pdf"} adds " a.pdf" after the bracket.
    // Content that is not an object, or a name that is not text, adds no name.
    if (type == QLatin1String("file")) {
        const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
        const QJsonValue name
            = doc.isObject() ? doc.object().value(QLatin1String("name")) : QJsonValue();
        text += QLatin1Char(' ') + (name.isString() ? name.toString() : QString());
    }
    return text;
}
