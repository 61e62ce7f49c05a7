// The senders beside received messages: one shared holder per sender in Global::chatUserInfo
// ("user_" + id), refreshed from the local store once per row as rows arrive, so every row of
// one sender shows the same name and avatar and changes with it.
#pragma once

#include <QVariantMap>

#include <qcorotask.h>

class SenderInfo {
public:
    static QString keyOf(const QVariantMap &message);
    // The sender's stored row (the chat peer, or the group member), put into the sender's
    // holder; nothing changes when none is stored.
    static QCoro::Task<> load(QVariantMap message);
    // Store reads made so far for one sender's key (for tests).
    static int reads(const QString &key);

private:
    static QCoro::Task<> loadOnce(QVariantMap message);
};
