// The rows that the search page and the result pages share: contacts, groups, chats with
// matching records, and the records of one chat, each with what its tap opens.
#pragma once

#include "contacts/search_result_model.h"

#include <QVariantMap>

class SearchRows {
public:
    static SearchRow caption(const QString &text);
    static SearchRow more(const QString &text, std::function<void()> onTap);

    // Title `name`, and "Nick:" with `user_nick` when there is one, both highlighted; opens the
    // one-to-one chat.
    static SearchRow contact(const QVariantMap &contact, const QString &keyword);
    // Title `title` highlighted; opens the group chat.
    static SearchRow group(const QVariantMap &group, const QString &keyword);
    // Title `title` (highlighted when asked) over "%count% related chat records"; opens the
    // chat's records for the keyword.
    static SearchRow chat(const QVariantMap &chat, const QString &keyword, bool highlightTitle);
    // The author's name over the record with the keyword highlighted; the user's own records
    // show the user's name and avatar. Opens the record's chat.
    static SearchRow record(const QVariantMap &record, const QString &keyword);

    // "Nick" looked up, ":" and the nickname.
    static QString nickLine(const QString &nick);
    static QString countLine(const QVariant &count);
};
