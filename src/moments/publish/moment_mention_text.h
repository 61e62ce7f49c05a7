// The plain-text mentions the mention picker writes: no ids, only "@name " after the text.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace MomentMention {
// The text of `user_id`, else of `id` when that is absent or null; "" when neither.
QString contactKey(const QVariantMap &contact);
// `name`, else `title`, else "User" (through lg).
QString contactLabel(const QVariantMap &contact);
// Removes a selected key, or adds it at the end.
void toggle(QStringList &selection, const QString &key);
// The text after "Done": a separating blank after a non-empty text that lacks one, then "@name "
// for each selected key in selection order; keys of no contact and blank names add nothing.
QString textWithMentions(
    const QString &text, const QStringList &selection, const QVariantList &contacts);
} // namespace MomentMention
