// One frame of the IM socket in memory: its flag, its payload and the time it was made.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

// Not an aggregate on purpose: a braced aggregate handed straight to a coroutine is destroyed
// twice by the compiler we build with.
struct SocketMessage {
    SocketMessage() = default;
    SocketMessage(QString flag, QVariant data, QString time = {})
        : flag(std::move(flag))
        , data(std::move(data))
        , time(std::move(time))
    {
    }

    QString flag;
    // A map for frames that carry an object (or FrameFields for outgoing frames that keep their
    // key order), a text otherwise.
    QVariant data;
    QString time;

    // The inner frame {"flag","data","time"} as compact JSON.
    QByteArray toString() const;
    // From a decoded inner frame; a missing flag, data or time reads "".
    static SocketMessage fromInner(const QJsonObject &inner);
};
