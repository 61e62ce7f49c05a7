/*
 * Converts between a message and its inner JSON object.
 */
#include "messaging/socket/socket_message.h"

#include "messaging/socket/frame_json.h"

QByteArray SocketMessage::toString() const
{
    return FrameJson::writeObject({
        { QStringLiteral("flag"), flag },
        { QStringLiteral("data"), data },
        { QStringLiteral("time"), time },
    });
}

namespace {
// Turns a field into text whatever its JSON type: the number 5 reads "5".
QString textOf(const QJsonValue &v)
{
    if (v.isUndefined() || v.isNull())
        return QString(QLatin1String(""));
    if (v.isString())
        return v.toString();
    return v.toVariant().toString();
}
} // namespace

SocketMessage SocketMessage::fromInner(const QJsonObject &inner)
{
    SocketMessage m;
    m.flag = textOf(inner.value(QLatin1String("flag")));
    const QJsonValue data = inner.value(QLatin1String("data"));
    // Only a missing payload becomes empty text; an explicit null stays a null variant, and other
    // values keep their type.
    m.data = data.isUndefined() ? QVariant(QString(QLatin1String(""))) : data.toVariant();
    m.time = textOf(inner.value(QLatin1String("time")));
    return m;
}
