// The editors' member list of one group: search, pages of 40, a right-click menu per member
// (administrator role, mute, remove) and a select mode that removes several members at once.
// The service decides every operation; the page changes a row only once it accepted.
#pragma once

#include "contacts/group/group_list_page.h"
#include "foundation/app_router.h"
#include "foundation/my_navigator.h"
#include "shell/components/quil_menu.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QWidget>

#include <optional>

#include <qcorotask.h>

class FullListView;
class GroupRowModel;
class QVBoxLayout;
class QuilNavigationBar;
class SmallButton;

class GroupMembersManagePage : public GroupListPage, public PopGuard {
    Q_OBJECT
public:
    explicit GroupMembersManagePage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantList &members() const { return m_items; }
    const QStringList &selected() const { return m_selected; }
    bool isSelectMode() const { return m_selectMode; }

    SmallButton *removeButton() const { return m_remove; }
    QWidget *selectButton() const { return m_selectButton; }
    QWidget *cancelButton() const { return m_cancelButton; }
    // The rows: one a member; in select mode those that may be ticked show the check mark, and
    // a tap ticks them. A tap on another row opens the member's profile.
    FullListView *view() const { return m_view; }
    GroupRowModel *model() const { return m_model; }

    // The context menu of a member: role, mute, remove; empty for the creator.
    QuilMenuEntries menuEntries(const QString &userId);
    void setSelectMode(bool on);
    void toggle(const QString &userId);
    // Confirmed removal of the selected members.
    void removeSelected();

    bool willPop() override { return !m_selectMode; }

protected:
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    void rebuildHeader();
    void refresh() override;
    std::optional<QVariantMap> member(const QString &userId) const;
    // Writes one flag of a listed member's row and shows it.
    void setFlag(const QString &userId, const QString &key, bool value);
    void removeData(const QStringList &ids);
    QString memberAt(const QPoint &globalPos) const;

    QString m_groupId;
    QStringList m_selected;
    bool m_selectMode = false;

    QVBoxLayout *m_column = nullptr;
    QuilNavigationBar *m_bar = nullptr;
    QWidget *m_selectButton = nullptr;
    QWidget *m_cancelButton = nullptr;
    SmallButton *m_remove = nullptr;
    GroupRowModel *m_model = nullptr;
    FullListView *m_view = nullptr;
};
