// Select mode of the open chat: whether it is open, which messages are ticked, and who hears of
// it. The state is process-wide; every ChatMessageController is a handle on it.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

#include <qcorotask.h>

class ChatMessageController {
public:
    using DeleteCallback = std::function<QCoro::Task<>()>;

    // The last change of a tick: {data: the message map, selected: ticked now}; {data: none,
    // selected: false} after clearSelect.
    void select(const QVariantMap &message);
    void cancelSelect(const QVariantMap &message);
    void clearSelect();
    // Opening from closed starts with no message ticked.
    void openSelectControl();
    void closeSelectControl();
    bool selectEnabled() const;
    QVariantMap selectedItem() const;

    // What the message list paints: the ticked messages since select mode opened.
    bool isSelected(const QString &uuid) const;
    int selectedCount() const;
    QSet<QString> selectedUuids() const;
    // Writes the ticks as `selected` into the loaded messages of an open chat, where the
    // messaging core's delete of selected messages reads them.
    static void writeTicks(const QString &chatKey);

    // Listeners run once per change, in the order added, while `owner` lives.
    void addListener(QObject *owner, std::function<void()> listener);
    void notifyListeners();
    // Deletes the ticked messages after "Confirm delete"; one at a time, the last set wins. An
    // empty callback forgets only the owner's own.
    void setDeleteCallback(QObject *owner, DeleteCallback callback);
    // A page or list going away: its own listeners and delete callback go; select mode closes
    // unless a newer page is the one shown.
    void clearListener(QObject *owner);

    // The delete confirmation sheet; "Confirm delete" starts the delete and closes select mode.
    void doDelete();

    // Closed, nothing ticked, no listeners (tests).
    static void resetForTest();
};

// The signal behind the listeners, for views that prefer a connection.
class ChatSelectState : public QObject {
    Q_OBJECT
public:
    static ChatSelectState &instance();
signals:
    void changed();

private:
    ChatSelectState() = default;
};
