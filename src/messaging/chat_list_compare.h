// Whether a freshly loaded chat list differs from the shown one in anything a row shows.
#pragma once

#include <QVariantList>

class ChatListCompare {
public:
    // Equal when it is the same list, or when both have the same length and every pair of items
    // (by position) are maps agreeing on the shown keys; the status counts only where the row's
    // mark moves (to or from sending or failed); action, username, show_nick, chat_type and name
    // alone never make a difference.
    static bool same(const QVariantList &a, const QVariantList &b);
};
