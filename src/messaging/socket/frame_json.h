// Compact JSON for socket frames, written with the keys in the order the protocol states.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// An object whose keys keep the order they were added in.
using FrameFields = QList<QPair<QString, QVariant>>;

namespace FrameJson {

// No blanks between tokens, UTF-8. FrameFields are written in their order, maps in their own key
// order (sorted), a null or invalid value as null.
QByteArray write(const QVariant &value);
QByteArray writeObject(const FrameFields &fields);

// The map's keys named in `order` first (those present), then the others in sorted order.
FrameFields ordered(const QVariantMap &map, const QStringList &order);

} // namespace FrameJson
