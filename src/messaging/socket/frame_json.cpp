/*
 * Turns a QVariant tree into JSON by recursion: writeValue picks a writer by the value's type, and
 * the object and list writers call it again for what they hold. The writers append to one shared
 * buffer, so no partial texts are built and joined. No state is kept between calls. ordered() does
 * no writing; it arranges a map as FrameFields, whose order the writers then keep.
 */
#include "messaging/socket/frame_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace {

// Declared ahead because the object and list writers below recurse into it.
void writeValue(QByteArray &out, const QVariant &value);

void writeString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    // Runs of characters that need no escape are copied whole: the Base64 fields of a frame are
    // hundreds of them, and one append a character was most of the frame's writing.
    const char *run = utf8.constData();
    const char *const end = run + utf8.size();
    for (const char *p = run; p != end; ++p) {
        // Unsigned, so that the bytes of multi-byte UTF-8 characters compare as 0x80 and above and
        // are copied as they are; as negative numbers they would pass for control characters.
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Copies the plain bytes gathered so far and restarts the run after this one. For a"b this
        // copies a, the switch writes the escaped quote, and the append after the loop copies b.
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    out.append(run, end - run);
    out += '"';
}

void writeDouble(QByteArray &out, double d)
{
    // JSON has no form for NaN or the infinities.
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Whole numbers go out without a fraction or exponent: 3.0 is written 3. The bound, 2 to the
    // power 53, also keeps the cast to qint64 in range.
    if (std::floor(d) == d && std::fabs(d) < 9007199254740992.0) {
        out += QByteArray::number(qint64(d));
        return;
    }
    // The fewest digits that read back as the same double, so 0.1 stays 0.1.
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

template<typename Map> void writeMap(QByteArray &out, const Map &map)
{
    out += '{';
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out += ',';
        first = false;
        writeString(out, it.key());
        out += ':';
        writeValue(out, it.value());
    }
    out += '}';
}

// Does not look for repeated keys: one added twice is written twice.
void writeFields(QByteArray &out, const FrameFields &fields)
{
    out += '{';
    bool first = true;
    for (const auto &[key, value] : fields) {
        if (!first)
            out += ',';
        first = false;
        writeString(out, key);
        out += ':';
        writeValue(out, value);
    }
    out += '}';
}

void writeList(QByteArray &out, const QVariantList &list)
{
    out += '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        writeValue(out, list.at(i));
    }
    out += ']';
}

void writeValue(QByteArray &out, const QVariant &value)
{
    if (!value.isValid() || value.isNull()) {
        // A null QString is still text: only true nulls become null.
        if (value.metaType().id() == QMetaType::QString)
            out += "\"\"";
        else
            out += "null";
        return;
    }
    // FrameFields has no built-in type id, so it cannot be a case of the switch below and is
    // matched by its metatype.
    if (value.metaType() == QMetaType::fromType<FrameFields>()) {
        writeFields(out, value.value<FrameFields>());
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        out += QByteArray::number(value.toLongLong());
        return;
    // Kept apart from the signed types: a quint64 above the largest qint64 would come out negative
    // through toLongLong.
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        out += QByteArray::number(value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writeDouble(out, value.toDouble());
        return;
    case QMetaType::QString:
        writeString(out, value.toString());
        return;
    case QMetaType::QByteArray:
        // The bytes are taken as UTF-8 text, not encoded as Base64.
        writeString(out, QString::fromUtf8(value.toByteArray()));
        return;
    case QMetaType::QVariantMap:
        writeMap(out, value.toMap());
        return;
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        // A hash has no fixed iteration order; going through a sorted map gives equal hashes the
        // same text.
        QVariantMap sorted;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            sorted.insert(it.key(), it.value());
        writeMap(out, sorted);
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        writeList(out, value.toList());
        return;
    case QMetaType::QJsonValue:
        writeValue(out, value.toJsonValue().toVariant());
        return;
    case QMetaType::QJsonObject:
        writeMap(out, value.toJsonObject().toVariantMap());
        return;
    case QMetaType::QJsonArray:
        writeList(out, value.toJsonArray().toVariantList());
        return;
    case QMetaType::QJsonDocument: {
        const QJsonDocument doc = value.toJsonDocument();
        // A document that holds no array, an empty one included, is written as an object, so an
        // empty one gives {}.
        writeValue(out,
            doc.isArray() ? QVariant(doc.array().toVariantList())
                          : QVariant(doc.object().toVariantMap()));
        return;
    }
    default:
        break;
    }
    // Enumerations travel as their numbers; anything else that reads as text as that text.
    if (value.metaType().flags().testFlag(QMetaType::IsEnumeration)) {
        // Tested before the text conversion, which would turn an enumeration known to the
        // meta-object system into its key name.
        out += QByteArray::number(value.toLongLong());
        return;
    }
    if (value.canConvert<QString>()) {
        writeString(out, value.toString());
        return;
    }
    // A type without a text form still needs a value here, or the JSON around it would be
    // malformed.
    out += "null";
}

} // namespace

namespace FrameJson {

QByteArray write(const QVariant &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QByteArray writeObject(const FrameFields &fields)
{
    QByteArray out;
    writeFields(out, fields);
    return out;
}

// Two passes: the keys named in `order`, then the rest of the map. With keys a, b, c and the order
// c, x the result is c, a, b; x is skipped. A name repeated in `order` would be added twice.
FrameFields ordered(const QVariantMap &map, const QStringList &order)
{
    FrameFields fields;
    fields.reserve(map.size());
    for (const QString &key : order) {
        auto it = map.constFind(key);
        if (it != map.cend())
            fields.append({ key, it.value() });
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!order.contains(it.key()))
            fields.append({ it.key(), it.value() });
    }
    return fields;
}

} // namespace FrameJson
