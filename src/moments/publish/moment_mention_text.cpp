#include "moments/publish/moment_mention_text.h"

#include "foundation/api_value_parse.h"
#include "foundation/lg.h"

namespace {
bool present(const QVariantMap &m, const char *key)
{
    const auto it = m.constFind(QLatin1String(key));
    return it != m.constEnd() && it->isValid() && !it->isNull();
}

QString textOf(const QVariantMap &m, const char *key)
{
    return present(m, key) ? apiText(m.value(QLatin1String(key))) : QString();
}
} // namespace

namespace MomentMention {

QString contactKey(const QVariantMap &contact)
{
    if (present(contact, "user_id"))
        return apiText(contact.value(QStringLiteral("user_id")));
    return textOf(contact, "id");
}

QString contactLabel(const QVariantMap &contact)
{
    for (const char *key : { "name", "title" }) {
        const QString t = textOf(contact, key);
        if (!t.isEmpty())
            return t;
    }
    return lg(QStringLiteral("User"));
}

void toggle(QStringList &selection, const QString &key)
{
    if (!selection.removeOne(key))
        selection.append(key);
}

QString textWithMentions(
    const QString &text, const QStringList &selection, const QVariantList &contacts)
{
    QString out = text;
    if (!out.isEmpty() && !out.endsWith(u' '))
        out += u' ';
    for (const QString &key : selection) {
        for (const QVariant &v : contacts) {
            const QVariantMap c = v.toMap();
            if (textOf(c, "user_id") != key && textOf(c, "id") != key)
                continue;
            QString name = textOf(c, "name");
            if (name.isEmpty())
                name = textOf(c, "title");
            name = name.trimmed();
            if (!name.isEmpty())
                out += u'@' + name + u' ';
            break;
        }
    }
    return out;
}

} // namespace MomentMention
