// The editors' member list of one group: search, pages of 40, a right-click menu per member
// (administrator role, mute, remove) and a select mode that removes several members at once.
// The service decides every operation; the page changes a row only once it accepted.
#pragma once

#include "contacts/group/group_paged_list.h"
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
class NoData;
class QVBoxLayout;
class QuilNavigationBar;
class QuilSearchBox;
class SmallButton;

class GroupMembersManagePage : public QWidget, public PopGuard {
    Q_OBJECT
public:
    using Footer = GroupPagedList::Footer;

    explicit GroupMembersManagePage(const RouteParams &params, QWidget *parent = nullptr);

    const QString &groupId() const { return m_groupId; }
    const QVariantList &members() const { return m_members; }
    const QStringList &selected() const { return m_selected; }
    int page() const { return m_list->page(); }
    int lastPage() const { return m_list->lastPage(); }
    bool isLoading() const { return m_loading; }
    bool isSelectMode() const { return m_selectMode; }
    Footer footer() const { return m_list->footer(); }
    QString footerText() const { return m_list->footerText(); }

    QuilSearchBox *searchBox() const { return m_search; }
    NoData *noData() const { return m_noData; }
    GroupPagedList *list() const { return m_list; }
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
    // Asks for the next page as reaching the end of the list does.
    void loadMore();
    // Confirmed removal of the selected members.
    void removeSelected();

    bool willPop() override { return !m_selectMode; }

protected:
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QCoro::Task<> getList(QString keyword);
    void rebuildHeader();
    void refresh();
    std::optional<QVariantMap> member(const QString &userId) const;
    // Writes one flag of a listed member's row and shows it.
    void setFlag(const QString &userId, const QString &key, bool value);
    void removeData(const QStringList &ids);
    QString memberAt(const QPoint &globalPos) const;

    QString m_groupId;
    QVariantList m_members;
    QStringList m_selected;
    bool m_loading = false;
    bool m_selectMode = false;

    QVBoxLayout *m_column = nullptr;
    QuilNavigationBar *m_bar = nullptr;
    QWidget *m_selectButton = nullptr;
    QWidget *m_cancelButton = nullptr;
    SmallButton *m_remove = nullptr;
    QuilSearchBox *m_search = nullptr;
    NoData *m_noData = nullptr;
    GroupPagedList *m_list = nullptr;
    GroupRowModel *m_model = nullptr;
    FullListView *m_view = nullptr;
};
