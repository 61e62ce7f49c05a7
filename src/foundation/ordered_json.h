// Reads JSON text keeping the order of object keys, which QJsonDocument and QVariantMap lose: for
// the few service maps whose order a page shows (a settings group's options).
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

class OrderedJson {
public:
    // A path into a document: object keys as text, array indexes as integers.
    using Path = QVariantList;

    // The value at `path`, written as compact JSON with every object's keys in document order
    // (a repeated key once, where it first stands, with its last value, as QJsonDocument reads
    // it); empty when the text is not JSON or nothing stands at `path`.
    static QByteArray member(const QByteArray &json, const Path &path);
    // The keys of the object at `path`, in document order, a repeated key once; empty when no
    // object stands there.
    static QStringList keys(const QByteArray &json, const Path &path);
    // `json`, compact, with the value at `path` replaced by the JSON text `value`; unchanged when
    // either is not JSON or nothing stands at `path`.
    static QByteArray replaced(const QByteArray &json, const Path &path, const QByteArray &value);
};
