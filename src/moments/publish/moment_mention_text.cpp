/*
 * Finds a contact's key and label and builds the text that a finished mention selection leaves in
 * the field. The same key serves for toggling and for finding the contact again, so
 * textWithMentions accepts a match on either id field.
 */
#include "moments/publish/moment_mention_text.h"

#include "foundation/api_value_parse.h"
#include "foundation/lg.h"

namespace {
bool present(const QVariantMap &m, const char *key)
{
    const auto it = m.constFind(QLatin1String(key));
    return it != m.constEnd() && it->isValid() && !it->isNull();
}

} // namespace

namespace MomentMention {

QString contactKey(const QVariantMap &contact)
{
    // A present but empty user_id still wins over id and gives an empty key.
    if (present(contact, "user_id"))
        return apiText(contact.value(QStringLiteral("user_id")));
    return apiText(contact.value(QStringLiteral("id")));
}

QString contactLabel(const QVariantMap &contact)
{
    for (const char *key : { "name", "title" }) {
        const QString t = apiText(contact.value(QLatin1String(key)));
        if (!t.isEmpty())
            return t;
    }
    return lg(QStringLiteral("User"));
}

void toggle(QStringList &selection, const QString &key)
{
    // A key that is deselected and chosen again moves to the end, and so does its mention.
    if (!selection.removeOne(key))
        selection.append(key);
}

QString textWithMentions(
    const QString &text, const QStringList &selection, const QVariantList &contacts)
{
    QString out = text;
    // Only a blank counts as a separator; a text ending in a line break gets one too.
    if (!out.isEmpty() && !out.endsWith(u' '))
        out += u' ';
    for (const QString &key : selection) {
        for (const QVariant &v : contacts) {
            const QVariantMap c = v.toMap();
            if (apiText(c.value(QStringLiteral("user_id"))) != key
                && apiText(c.value(QStringLiteral("id"))) != key)
                continue;
            QString name = apiText(c.value(QStringLiteral("name")));
            if (name.isEmpty())
                name = apiText(c.value(QStringLiteral("title")));
            name = name.trimmed();
            // "Hi" with Ann and then Bob selected becomes "Hi @Ann @Bob ".
            if (!name.isEmpty())
                out += u'@' + name + u' ';
            // The first contact that matches settles the key, even when its name is blank, so
            // duplicates in the list add no second mention.
            break;
        }
    }
    return out;
}

} // namespace MomentMention
