/*
 * Sorts contacts into 27 buckets by the first letter of their short pinyin and returns the filled
 * ones as sections. Bucket numbers and the positions in letters() must agree, as one indexes the
 * other. Grouping looks pinyin up as it goes, so a caller that must not block asks namesToLookUp
 * first and has those names prepared.
 */
#include "contacts/contact_grouping.h"

#include "platform/pinyin.h"

#include <algorithm>
#include <array>

namespace {
constexpr int kLetterCount = 27;
constexpr int kOther = 26;

// The section of a name: its short pinyin's first character upper-cased when it is a Latin
// letter, else "#" (no text name, an empty pinyin, a digit, an emoji, any other script).
int sectionOf(const QVariant &name, QString *pinyin)
{
    // On this path the caller's pinyin stays untouched, that is empty; group() replaces it with
    // "#" anyway.
    if (name.typeId() != QMetaType::QString)
        return kOther;
    *pinyin = Pinyin::shortPinyin(name.toString());
    if (pinyin->isEmpty())
        return kOther;
    const char16_t first = pinyin->at(0).toUpper().unicode();
    // For example "lm" gives 'L' - 'A' = 11, the twelfth section, and "8a" gives 26.
    return first >= u'A' && first <= u'Z' ? first - u'A' : kOther;
}
} // namespace

const QStringList &ContactGrouping::letters()
{
    static const QStringList all = [] {
        QStringList l;
        for (char c = 'A'; c <= 'Z'; ++c)
            l << QString(QLatin1Char(c));
        l << QStringLiteral("#");
        return l;
    }();
    return all;
}

QList<ContactSection> ContactGrouping::group(const QVariantList &contacts)
{
    std::array<QList<ContactEntry>, kLetterCount> buckets;
    const QString other = QStringLiteral("#");
    for (const QVariant &v : contacts) {
        const QVariantMap item = v.toMap();
        QString pinyin;
        const int section = sectionOf(item.value(QStringLiteral("name")), &pinyin);
        // Entries under "#" share one key, so the stable sort below leaves them in the order of
        // the contact list.
        buckets[section].append({ section == kOther ? other : pinyin, item });
    }
    QList<ContactSection> sections;
    for (int i = 0; i < kLetterCount; ++i) {
        QList<ContactEntry> &list = buckets[i];
        if (list.isEmpty())
            continue;
        std::stable_sort(list.begin(), list.end(),
            [](const ContactEntry &a, const ContactEntry &b) { return a.pinyin < b.pinyin; });
        // The bucket is not read again after this, so its list can be moved out.
        sections.append({ letters().at(i), std::move(list) });
    }
    return sections;
}

QStringList ContactGrouping::namesToLookUp(const QVariantList &contacts)
{
    QStringList names;
    for (const QVariant &v : contacts) {
        const QVariant name = v.toMap().value(QStringLiteral("name"));
        // Skips names that are not text, which sectionOf files under "#" without a lookup.
        if (name.typeId() == QMetaType::QString && !Pinyin::isKnown(name.toString()))
            names.append(name.toString());
    }
    return names;
}

QStringList ContactGrouping::initials(const QList<ContactSection> &sections)
{
    QStringList out;
    out.reserve(sections.size());
    for (const ContactSection &s : sections)
        out << s.initial;
    return out;
}
