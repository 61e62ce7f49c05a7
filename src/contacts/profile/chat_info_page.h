// The settings of one one-to-one chat: the peer, finding and clearing the records, the reminder,
// pin, friendship and blacklist switches, and deleting the chat. It works on the open chat's info
// and moves a switch only once the service accepted the change.
#pragma once

#include "foundation/app_router.h"

#include <QLabel>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class ListSwitchCell;
class ListCell;
class QuilAvatar;
class QuilButtonWidget;
class SmallButton;

class ChatInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit ChatInfoPage(const RouteParams &params, QWidget *parent = nullptr);

    const QVariantMap &info() const { return m_info; }
    QuilButtonWidget *header() const { return m_header; }
    QLabel *nameLabel() const { return m_name; }
    ListCell *findRecords() const { return m_find; }
    ListCell *clearRecords() const { return m_clear; }
    ListSwitchCell *remindSwitch() const { return m_remind; }
    ListSwitchCell *topSwitch() const { return m_top; }
    ListSwitchCell *friendSwitch() const { return m_friend; }
    ListSwitchCell *blackSwitch() const { return m_black; }
    SmallButton *deleteButton() const { return m_delete; }

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    QCoro::Task<> getInfo();
    // Reads the peer again when the user comes back to the page: no notice tells this client
    // that the peer added or deleted the user.
    void recheck();
    QCoro::Task<> reloadFlags();
    void refresh();
    void setRemind();
    void setTop();
    // A summary switch: the service sets or clears the chat's `key`, then the page takes the
    // new value; `what` names a failure in the log.
    using Switch = QCoro::Task<> (*)(QVariantMap data, std::function<void()> done);
    void flip(const QString &key, Switch set, Switch clear, const char *what);
    void addToContact();
    void addToBlack();
    void clearMessage();
    void deleteChat();
    // Writes the keys into the chat info, hands it to the open chat and, for the summary
    // switches, updates the chat list row.
    void accept(const QVariantMap &keys, const QVariantMap &summary = {});

    QVariantMap m_info;
    QString m_key;
    bool m_shownBefore = false;
    bool m_reading = false;
    // Asked for again while a read ran (its answer may be older than what the user came back to).
    bool m_readAgain = false;
    QuilButtonWidget *m_header = nullptr;
    QuilAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    ListCell *m_find = nullptr;
    ListCell *m_clear = nullptr;
    ListSwitchCell *m_remind = nullptr;
    ListSwitchCell *m_top = nullptr;
    ListSwitchCell *m_friend = nullptr;
    ListSwitchCell *m_black = nullptr;
    SmallButton *m_delete = nullptr;
};
