// The right-click menu of a conversation row: which entries it shows (a pure function of the
// chat summary) and what each entry does.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <qcorotask.h>

class ChatListModel;

struct ChatMenuEntry {
    enum class Action { pin, notifications, details, separator, read, clear, remove };
    Action action;
    QString text; // shown text, in the current language; empty for the separator
};

class ChatListMenu {
public:
    // In order: pin, notifications, details, a separator, read, clear, delete.
    static QList<ChatMenuEntry> entries(const QVariantMap &chat);

    // Runs one entry on the row `rowKey` of `shown` (the list on screen, which clear and delete
    // edit at once; may be null). Failures have been shown to the user; nothing is raised.
    static QCoro::Task<> run(ChatMenuEntry::Action action, QVariantMap chat, QString rowKey,
        QPointer<ChatListModel> shown);

private:
    // Pin and notifications: the local summary at once, then the account's setting on the
    // service (so the next conversation sync and the other devices keep it); the summary
    // goes back when the service refuses.
    static QCoro::Task<> toggle(QString field, QVariantMap chat);
};
