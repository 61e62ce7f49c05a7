/*
 * Works out what the profile pages show and store, from variant maps and lists alone. The remark
 * form and the profile use the same keys except for the phone, so filling the form and comparing
 * it walk one key list through one key mapping. Nothing is kept between calls, and applyRemark()
 * is the one function that changes a map of its caller.
 */
#include "contacts/profile/profile_values.h"

#include <QVariantList>

namespace ProfileValues {

namespace {

const QString kNames[] = { QStringLiteral("user_id"), QStringLiteral("name"), QStringLiteral("tag"),
    QStringLiteral("phone"), QStringLiteral("remark") };

QString profileKey(const QString &formKey)
{
    // The profile's own "phone" entry is a different value and is never read for the form.
    return formKey == QLatin1String("phone") ? QStringLiteral("remark_phone") : formKey;
}

// Absent (or null) equals only absent; otherwise values compare as texts of the same kind.
bool same(const QVariant &a, const QVariant &b)
{
    // An absent value and "" therefore differ, so a field that was absent and now holds "" counts
    // as changed.
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

} // namespace

bool isTrue(const QVariant &v)
{
    // QVariant::toBool() would also accept the text "true", hence the test of the type first.
    return v.typeId() == QMetaType::Bool && v.toBool();
}

bool hasText(const QVariantMap &m, const QString &key)
{
    const QVariant v = m.value(key);
    return !v.isNull() && !v.toString().isEmpty();
}

QStringList recentPhotos(const QVariant &moments)
{
    QStringList photos;
    if (moments.typeId() != QMetaType::QVariantList)
        return photos;
    for (const QVariant &item : moments.toList()) {
        // An entry of another shape is skipped, and the ones after it still count.
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant images = item.toMap().value(QStringLiteral("images"));
        if (images.typeId() != QMetaType::QVariantList)
            continue;
        for (const QVariant &image : images.toList()) {
            const QString address = image.toString().trimmed();
            if (address.isEmpty() || photos.contains(address))
                continue;
            photos << address;
            // Leaves both loops at once: with 6 distinct images in the first moment and 7 new ones
            // in the second, it stops at the fourth of the second.
            if (photos.size() == kMaxRecentPhotos)
                return photos;
        }
    }
    return photos;
}

QString shownPhone(QString phone)
{
    // The space is part of the match: "+86 555" becomes "555", while "+86555" stays as it is.
    const qsizetype at = phone.indexOf(QLatin1String("+86 "));
    if (at >= 0)
        phone.remove(at, 4);
    return phone;
}

bool isOpenableHomepage(const QString &address)
{
    const QString lower = address.trimmed().toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))
        || lower.startsWith(QLatin1String("www."));
}

QVariantMap remarkForm(const QVariantMap &profile)
{
    QVariantMap form;
    for (const QString &key : kNames)
        form.insert(key, profile.value(profileKey(key)));
    return form;
}

bool remarkChanged(const QVariantMap &form, const QVariantMap &profile)
{
    for (const QString &key : kNames) {
        if (!same(form.value(key), profile.value(profileKey(key))))
            return true;
    }
    return false;
}

void applyRemark(QVariantMap &profile, const QVariantMap &result)
{
    const QString nick = QStringLiteral("user_nick"), name = QStringLiteral("name");
    // The service sends "" for a user without a remark name: that is no nickname either.
    const bool noNick = !hasText(profile, nick);
    // A null name also reads as empty text, so the second test keeps it out of the branch that
    // removes the remark name.
    if (result.value(name).toString().isEmpty() && !result.value(name).isNull()) {
        if (noNick) {
            profile.insert(nick, profile.value(name));
        } else {
            // The name must take the nickname before the next line clears it: name "Bob" with
            // nickname "Ann" becomes name "Ann" without a nickname.
            profile.insert(name, profile.value(nick));
            profile.insert(nick, QVariant());
        }
    } else {
        // Saves the real name before it is overwritten, and only once: "Ann" remarked as "Bob",
        // then as "Carl", still has the nickname "Ann".
        if (noNick)
            profile.insert(nick, profile.value(name));
        profile.insert(name, result.value(name));
    }
    profile.insert(QStringLiteral("remark_phone"), result.value(QStringLiteral("phone")));
    profile.insert(QStringLiteral("tag"), result.value(QStringLiteral("tag")));
    profile.insert(QStringLiteral("remark"), result.value(QStringLiteral("remark")));
}

} // namespace ProfileValues
