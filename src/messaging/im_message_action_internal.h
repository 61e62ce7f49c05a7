// Small helpers shared by the engine's source files (not a public interface).
#pragma once

#include "messaging/db/im_db.h"

#include <QDebug>
#include <QVariant>

#include <exception>

#include <qcorotask.h>

namespace ImMessageInternal {

// Braced lists must stay out of co_await expressions (g++ 12 destroys their temporaries twice),
// so statement values are built here.
template<typename... T> DbValues args(const T &...v)
{
    DbValues l;
    l.reserve(sizeof...(v));
    (l.append(QVariant::fromValue(v)), ...);
    return l;
}

inline QString textOf(const QVariant &v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// Runs a task to its end without anyone waiting for it; its failure is logged.
inline QCoro::Task<> detached(QCoro::Task<> task, const char *what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        qWarning("[im_message] %s: %s", what, e.what());
    } catch (...) {
        qWarning("[im_message] %s: unknown error", what);
    }
}

// The chat condition of every chat-wide statement: a group by its id, a one-to-one chat by the
// peer with group_id ''.
struct ChatWhere {
    bool group = false;
    QVariant id;
    bool valid() const { return !textOf(id).isEmpty(); }
};

inline ChatWhere chatWhere(const QVariantMap &chat)
{
    const QString groupId = textOf(chat.value(QStringLiteral("group_id")));
    if (!groupId.isEmpty())
        return { true, groupId };
    return { false, textOf(chat.value(QStringLiteral("user_id"))) };
}

} // namespace ImMessageInternal
