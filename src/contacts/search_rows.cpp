/*
 * Each builder fills one SearchRow by value and gives it a tap closure that owns copies of the
 * data it needs, so a row stays usable after its source map is gone. Cell texts pass through
 * VariantText, and the second lines through nickLine and countLine. The keyword and highlight
 * flags are only stored here for the drawing side to use. No state is kept between calls, but
 * record reads Global::userInfo, which must be filled before the user's own records are built.
 */
#include "contacts/search_rows.h"

#include "contacts/search_chat_details_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/variant_text.h"

SearchRow SearchRows::caption(const QString &text)
{
    SearchRow r;
    r.kind = SearchRow::Kind::caption;
    r.title = text;
    // A caption has no tap action, so it must not react to the pointer like a row that opens
    // something.
    r.hover = false;
    return r;
}

SearchRow SearchRows::more(const QString &text, std::function<void()> onTap)
{
    SearchRow r;
    r.kind = SearchRow::Kind::more;
    r.title = text;
    r.onTap = std::move(onTap);
    return r;
}

QString SearchRows::nickLine(const QString &nick)
{
    return lg(QStringLiteral("Nick")) + QStringLiteral(":") + nick;
}

QString SearchRows::countLine(const QVariant &count)
{
    // A missing key arrives as a null variant and counts as 0; text that is not a number also
    // gives 0, so the line always shows a figure.
    const qint64 n = count.isNull() ? 0 : count.toLongLong();
    return lg(QStringLiteral("%count% related chat records"),
        { { QStringLiteral("count"), QString::number(n) } });
}

SearchRow SearchRows::contact(const QVariantMap &contact, const QString &keyword)
{
    SearchRow r;
    r.title = VariantText::textOf(contact.value(QStringLiteral("name")));
    const QString nick = VariantText::textOf(contact.value(QStringLiteral("user_nick")));
    // Without this test a contact with no nickname would show a bare "Nick:" line.
    if (!nick.isEmpty())
        r.subtitle = nickLine(nick);
    r.keyword = keyword;
    r.highlightTitle = r.highlightSubtitle = true;
    r.avatar = contact;
    r.onTap = [contact] { AppRouter::toChat(contact); };
    return r;
}

SearchRow SearchRows::group(const QVariantMap &group, const QString &keyword)
{
    SearchRow r;
    r.title = VariantText::textOf(group.value(QStringLiteral("title")));
    r.keyword = keyword;
    r.highlightTitle = true;
    r.avatar = group;
    r.onTap = [group] { AppRouter::toChat(group); };
    return r;
}

SearchRow SearchRows::chat(const QVariantMap &chat, const QString &keyword, bool highlightTitle)
{
    SearchRow r;
    r.title = VariantText::textOf(chat.value(QStringLiteral("title")));
    r.subtitle = countLine(chat.value(QStringLiteral("count")));
    r.keyword = keyword;
    r.highlightTitle = highlightTitle;
    r.avatar = chat;
    // The page is created at each tap, not with the row, so a long result list builds no pages in
    // advance.
    r.onTap = [chat, keyword] { UI::fullScreenPopup(new SearchChatDetailsPage(chat, keyword)); };
    return r;
}

SearchRow SearchRows::record(const QVariantMap &record, const QString &keyword)
{
    QVariantMap row = record;
    // An empty send_user_id marks the user's own record. Name and avatar are then overwritten from
    // the user info as it is now; a later change of name does not reach rows already built.
    if (VariantText::textOf(row.value(QStringLiteral("send_user_id"))).isEmpty()) {
        const QVariantMap &me = Global::userInfo().value();
        row.insert(QStringLiteral("name"), me.value(QStringLiteral("name")));
        row.insert(QStringLiteral("avatar"), me.value(QStringLiteral("avatar")));
    }
    SearchRow r;
    r.title = VariantText::textOf(row.value(QStringLiteral("name")));
    r.subtitle = VariantText::textOf(row.value(QStringLiteral("content")));
    r.keyword = keyword;
    r.highlightSubtitle = true;
    // The avatar is the author's: no chat title may stand in for the name.
    r.avatar = { { QStringLiteral("name"), row.value(QStringLiteral("name")) },
        { QStringLiteral("avatar"), row.value(QStringLiteral("avatar")) } };
    // Only the ids are passed on, because name and avatar in row belong to the author and not to
    // the chat.
    const QVariantMap target { { QStringLiteral("uuid"), row.value(QStringLiteral("uuid")) },
        { QStringLiteral("user_id"), row.value(QStringLiteral("user_id")) },
        { QStringLiteral("group_id"), row.value(QStringLiteral("group_id")) } };
    r.onTap = [target] { AppRouter::toChat(target); };
    return r;
}
