// The details and settings of one group chat: the member grid, logo, title, QR card, member
// limit, the group's switches for editors, the member's own switches and nickname, the chat
// records, and dissolving or leaving. It loads the group from the service, keeps the open chat's
// info and the chat list row in step, and reloads when a page above it closes.
#pragma once

#include "foundation/app_router.h"
#include "foundation/route_observer.h"

#include <QLabel>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

class GroupMemberGrid;
class ListCell;
class ListSwitchCell;
class NoData;
class QuilAvatar;
class QuilButtonWidget;
class QVBoxLayout;
class SmallButton;

class GroupChatInfoPage : public QWidget, public RouteAware {
    Q_OBJECT
public:
    explicit GroupChatInfoPage(const RouteParams &params, QWidget *parent = nullptr);
    ~GroupChatInfoPage() override;

    const QVariantMap &group() const { return m_group; }
    const QVariantList &members() const { return m_members; }
    bool isLoading() const { return m_loading; }
    // The Chat key of the group's chat in the store.
    QString chatKey() const;

    NoData *spinner() const { return m_spinner; }
    GroupMemberGrid *grid() const { return m_grid; }
    QuilButtonWidget *moreButton() const { return m_more; }
    QLabel *moreLabel() const { return m_moreLabel; }
    ListCell *logoRow() const;
    ListCell *titleRow() const { return m_titleRow; }
    QLabel *titleText() const { return m_title; }
    ListCell *qrRow() const { return m_qr; }
    QLabel *peopleLabel() const { return m_people; }
    QWidget *editBox() const { return m_editBox; }
    ListSwitchCell *canAddFriendSwitch() const { return m_canAddFriend; }
    ListSwitchCell *needValidateSwitch() const { return m_needValidate; }
    ListSwitchCell *stopChatSwitch() const { return m_stopChat; }
    ListSwitchCell *allowInviteSwitch() const { return m_allowInvite; }
    ListSwitchCell *remindSwitch() const { return m_remind; }
    ListSwitchCell *topSwitch() const { return m_top; }
    ListSwitchCell *showNickSwitch() const { return m_showNick; }
    ListCell *nickRow() const { return m_nickRow; }
    QLabel *nickText() const { return m_nick; }
    ListCell *findRecords() const { return m_find; }
    ListCell *clearRecords() const { return m_clear; }
    SmallButton *leaveButton() const { return m_leave; }

    void didPopNext() override;

signals:
    // A load of the group ended, whether it arrived or not (tests wait for it).
    void loaded();

private:
    // The steps of the constructor, top to bottom of the page.
    QWidget *buildHeader();
    void addGroupRows(QVBoxLayout *list);
    void addGroupSwitches(QVBoxLayout *list);
    void addMemberSettings(QVBoxLayout *list);
    void addRecordRows(QVBoxLayout *list);
    void addLeaveButton(QVBoxLayout *list);
    ListSwitchCell *makeSwitch(const char *title, const char *key);
    // The route's group, then its load from the service.
    void load(const RouteParams &params);

    QCoro::Task<> getInfo();
    void refresh();
    // One of the seven switches: `key` written at once, `value` posted, rolled back on failure.
    void setSwitch(const QString &key, bool shown);
    QCoro::Task<> postSwitch(QString key, bool sent, QVariant rollback);
    void editGroupName();
    void editGroupNick();
    void editText(bool nick);
    QCoro::Task<> saveText(bool nick, QString text);
    void showLogoAction();
    QCoro::Task<> uploadLogo();
    QCoro::Task<> updateInfo(QVariantMap changes);
    void deleteChat();
    QCoro::Task<> leave();
    void clearMessage();
    void openMore();
    // The group map as the open chat's info takes it: a group chat's key, no store id.
    QVariantMap chatInfoOf(const QVariantMap &keys) const;

    QVariantMap m_group;
    QVariantList m_members;
    bool m_loading = false;
    bool m_subscribed = false;

    NoData *m_spinner = nullptr;
    QWidget *m_gridBox = nullptr;
    GroupMemberGrid *m_grid = nullptr;
    QuilButtonWidget *m_more = nullptr;
    QLabel *m_moreLabel = nullptr;
    ListCell *m_logoEdit = nullptr;
    ListCell *m_logoPlain = nullptr;
    QuilAvatar *m_logoEditAvatar = nullptr;
    QuilAvatar *m_logoPlainAvatar = nullptr;
    ListCell *m_titleRow = nullptr;
    QLabel *m_title = nullptr;
    ListCell *m_qr = nullptr;
    QLabel *m_people = nullptr;
    QWidget *m_editBox = nullptr;
    ListSwitchCell *m_canAddFriend = nullptr;
    ListSwitchCell *m_needValidate = nullptr;
    ListSwitchCell *m_stopChat = nullptr;
    ListSwitchCell *m_allowInvite = nullptr;
    ListSwitchCell *m_remind = nullptr;
    ListSwitchCell *m_top = nullptr;
    ListSwitchCell *m_showNick = nullptr;
    ListCell *m_nickRow = nullptr;
    QLabel *m_nick = nullptr;
    ListCell *m_find = nullptr;
    ListCell *m_clear = nullptr;
    QWidget *m_leaveBox = nullptr;
    SmallButton *m_leave = nullptr;
};
