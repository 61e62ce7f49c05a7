/*
 * Reads loosely typed QVariant values as bool, integer, text or id. Each reader first turns away
 * null and invalid values, then branches on the stored type, and parses text only as the last
 * step. Bad input raises no error: it gives false, 0, an empty string or nullopt, depending on the
 * reader. apiId is stricter than apiText, which turns 1.5 into text where apiId gives nullopt.
 */
#include "foundation/api_value_parse.h"

#include <QStringList>
#include <cmath>
#include <limits>

namespace {
// Bool is left out on purpose of the callers, which handle it separately.
bool isInteger(int id)
{
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isReal(int id)
{
    return id == QMetaType::Double || id == QMetaType::Float;
}

// Truncation that never overflows: non-finite values give 0, the rest saturate.
qint64 clampToInt(double d)
{
    if (!std::isfinite(d))
        return 0;
    // double(max) rounds up to 2^63, one above the largest qint64, so the test needs >=: casting
    // 2^63 itself would overflow.
    if (d >= double(std::numeric_limits<qint64>::max()))
        return std::numeric_limits<qint64>::max();
    if (d <= double(std::numeric_limits<qint64>::min()))
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

bool isUnsigned(int id)
{
    return id == QMetaType::UInt || id == QMetaType::ULongLong || id == QMetaType::ULong
        || id == QMetaType::UShort || id == QMetaType::UChar;
}

// Characters too are numbers here, never the character they stand for.
QString integerText(const QVariant &v)
{
    // The unsigned branch keeps large values: 18446744073709551615 read as signed would come out
    // as "-1".
    return isUnsigned(v.metaType().id()) ? QString::number(v.toULongLong())
                                         : QString::number(v.toLongLong());
}

QString textOf(const QVariant &v)
{
    return v.toString();
}

// A real without a fraction that a qint64 holds exactly, as its digits ("10001", never "1e+04").
std::optional<QString> wholeRealText(double d)
{
    // The lower bound -2^63 fits a qint64 but 2^63 does not, hence >= above and < below. 10001.0
    // gives "10001"; 1.5 and NaN give nullopt.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(d) || d != std::trunc(d) || d >= limit || d < -limit)
        return std::nullopt;
    return QString::number(qint64(d));
}
} // namespace

// nullopt means "not a map", which callers can tell from an empty map. Text holding JSON is not
// parsed.
std::optional<QVariantMap> apiStringKeyedMap(const QVariant &value)
{
    const int id = value.metaType().id();
    if (id == QMetaType::QVariantMap)
        return value.toMap();
    if (id == QMetaType::QVariantHash) {
        QVariantMap m;
        const auto h = value.toHash();
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    }
    return std::nullopt;
}

bool apiBool(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool();
    if (isInteger(id))
        return value.toLongLong() != 0;
    if (isReal(id))
        return value.toDouble() != 0.0;
    // Text is not trimmed and only two words count: "TRUE" and "1" are true, while " true", "yes"
    // and "2" are false, although the integer 2 is true.
    const QString t = textOf(value).toLower();
    return t == QLatin1String("true") || t == QLatin1String("1");
}

qint64 apiInt(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    const int id = value.metaType().id();
    if (isInteger(id))
        return value.toLongLong();
    // A stored real is rounded, so 2.7 gives 3, whereas the text "2.7" is truncated to 2 further
    // down.
    if (isReal(id))
        return clampToInt(std::round(value.toDouble()));
    // A bool is not taken as a number: true gives 0, not 1.
    if (id == QMetaType::Bool)
        return 0;
    const QString t = textOf(value).trimmed();
    bool ok = false;
    // Whole numbers are tried first because a double loses digits above 2^53: "9007199254740993"
    // would end in 2.
    const qint64 i = t.toLongLong(&ok);
    if (ok)
        return i;
    // Catches forms such as "1e3", which gives 1000; "nan" and "inf" parse too, and clampToInt
    // makes them 0.
    const double d = t.toDouble(&ok);
    if (ok)
        return clampToInt(d);
    return 0;
}

QString apiText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const int id = value.metaType().id();
    if (isInteger(id))
        return integerText(value);
    // A real with a fraction, or one outside the qint64 range, falls through to Qt's own text
    // form.
    if (isReal(id)) {
        if (auto t = wholeRealText(value.toDouble()))
            return *t;
    }
    return textOf(value);
}

std::optional<QString> apiId(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int id = value.metaType().id();
    // Only the empty string is refused; blanks are neither trimmed nor rejected.
    if (id == QMetaType::QString) {
        const QString t = value.toString();
        return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
    }
    if (isInteger(id))
        return integerText(value);
    if (isReal(id))
        return wholeRealText(value.toDouble());
    return std::nullopt;
}

std::optional<QString> apiFirstPresentText(
    const QVariantMap &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = map.constFind(QLatin1String(key));
        // A null value is skipped like a missing key, but an empty text counts as present: with
        // "a" null, "b" "" and "c" "x", the result is "" and "c" is not tried.
        if (it != map.constEnd() && it->isValid() && !it->isNull())
            return apiText(*it).trimmed();
    }
    return std::nullopt;
}

bool apiIsNumberType(int typeId)
{
    return isInteger(typeId) || isReal(typeId);
}

bool momentUnreadEligibleFromUserMap(const QVariantMap &user)
{
    if (user.isEmpty())
        return false;
    const auto present = [&](const QString &key) {
        const auto it = user.constFind(key);
        return it != user.cend() && !it->isNull();
    };
    // A blank username does not decide the matter; the ids are tried next.
    if (present(QStringLiteral("username"))
        && !textOf(user.value(QStringLiteral("username"))).trimmed().isEmpty())
        return true;
    for (const QString &key :
        { QStringLiteral("userDataId"), QStringLiteral("user_id"), QStringLiteral("id") }) {
        // The first id key with a value decides, even when it is blank: userDataId "" with id 7
        // gives false, while a user with only id 7 gives true.
        if (present(key))
            return !textOf(user.value(key)).trimmed().isEmpty();
    }
    return false;
}
