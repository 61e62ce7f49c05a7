// One row of the conversation list as it is shown: what each part of the row reads from the
// chat summary. The delegate paints it; nothing here knows about painting.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class ChatItem {
public:
    // The mark before the preview for the user's own last message.
    enum class StatusMark { none, sending, error };
    // What stands at the right of the content line.
    enum class Badge { none, count, dot };

    QString title;
    QString time; // "Sending" while the own last message is sending
    QString senderPrefix; // "name: " or ""
    QString senderName; // the name of the prefix, one line
    QString preview;
    StatusMark mark = StatusMark::none;
    Badge badge = Badge::none;
    QString badgeText; // the count, "99+" from 100
    bool badgeMuted = false; // grey instead of red
    bool muted = false; // the struck-through bell
    bool pinned = false;
    bool group = false;

    // The row of one chat summary, its time worked out against `now`. Never throws; missing or
    // malformed fields show as empty.
    static ChatItem of(
        const QVariantMap &chat, const QDateTime &now = QDateTime::currentDateTime());

    // `count` as an integer: 0 when absent or not a whole number.
    static int countOf(const QVariantMap &chat);
    // The chat key of a summary row (ChatLogic::getUUID). The row's own store `id` is left out:
    // getUUID reads `id` where `user_id` is empty, so a group row would read "g1_" + row id.
    static QString chatKeyOf(const QVariantMap &chat);
    // The route parameters of opening the row's chat.
    static QVariantMap openParams(const QVariantMap &chat);
};
