/*
 * The page draws its header and rows from three pieces of state: the loaded members in m_items,
 * the ticked ids in m_selected and m_selectMode. A change is made there first, then
 * rebuildHeader() and refresh() show it. Operations on the service run as detached tasks, and
 * their callbacks write the result into the same state. Dialogs and requests can outlive the page,
 * so those callbacks hold it through a QPointer and do nothing once it is gone.
 */
#include "contacts/group/group_members_manage_page.h"

#include "contacts/group/group_action.h"
#include "contacts/group/group_rows.h"
#include "contacts/group/group_values.h"
#include "contacts/profile/profile_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/full_list_view.h"
#include "shell/components/no_data.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

using ProfileValues::isTrue;

namespace {

// Ids are compared as text, so a number 42 and a string "42" are the same member. A map without an
// id gives an empty string.
QString idOf(const QVariant &m)
{
    return m.toMap().value(QStringLiteral("user_id")).toString();
}

QWidget *textButton(const QString &text, QColor color, std::function<void()> onTap)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setPixelSize(spi(32));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return new QuilButtonWidget(label, std::move(onTap));
}

// The arguments are taken by value because the coroutine may still run after the caller's own
// variables are gone.
QCoro::Task<> go(QString path, QVariantMap params)
{
    NavigateOptions options;
    options.params = std::move(params);
    QCoro::Task<QVariant> open = AppRouter::navigateTo(std::move(path), std::move(options));
    co_await std::move(open);
}

} // namespace

GroupMembersManagePage::GroupMembersManagePage(const RouteParams &params, QWidget *parent)
    : GroupListPage("group member search", parent)
{
    setObjectName(QStringLiteral("groupMembersManagePage"));
    // The frame gets no bar of its own, since rebuildHeader() puts one at the top of this column
    // and swaps it when the mode or the selection changes.
    m_column = PageFrame(this, PageFrame::Options().background(Qt::white).noBar()).column;
    // The selection stays through a search.
    m_column->addWidget(searchBox());
    m_column->addWidget(noData(), 1);

    m_model = new GroupRowModel(GroupRowModel::Shape::member, this);
    m_view = groupRowsView(m_model, QStringLiteral("memberRows"));
    connect(m_view, &QListView::clicked, this, [this](const QModelIndex &index) {
        const MapRow &row = m_model->rows().at(index.row());
        // Only rows that can be ticked carry a check state, so in select mode a tap on one that
        // can't still opens the profile.
        if (row.check != MapRow::Check::none) {
            toggle(m_model->idAt(index.row()));
            return;
        }
        detached(go(QStringLiteral("/pages/info"), row.item), "contacts", "member profile");
    });
    // Passes the address of m_groupId, which is still empty here and is filled in below.
    setUpList(m_view, membersOf(&m_groupId), Footer::failed, &GroupValues::addMembers);
    m_column->addWidget(list(), 1);

    rebuildHeader();
    // Without a group id no search is started.
    if (const auto id = AppRouter::first(params, QStringLiteral("group_id"));
        id && !id->isEmpty()) {
        m_groupId = *id;
        search(QString(), "group members to manage");
    }
    refresh();
}

// Builds a whole new bar for the current mode and selection. The three button pointers are cleared
// first because the old buttons go away with the old bar; afterwards only those of the current
// mode are set.
void GroupMembersManagePage::rebuildHeader()
{
    QuilNavigationBar::Options o;
    o.showBorder = false;
    m_selectButton = nullptr;
    m_cancelButton = nullptr;
    m_remove = nullptr;
    const QColor primary = AppTheme::current().primary;
    if (m_selectMode) {
        m_cancelButton = textButton(lg(QStringLiteral("Cancel")), QColor(0xFF222222), [this] {
            // setSelectMode() leaves the selection alone, so it is cleared here; otherwise the old
            // ticks would return with the next select mode.
            m_selected.clear();
            setSelectMode(false);
        });
        o.leading = m_cancelButton;
        o.middle = new QWidget;
        QString text = lg(QStringLiteral("Remove"));
        // With three members ticked the button reads "Remove(3)"; with none it has no count and is
        // disabled.
        if (!m_selected.isEmpty())
            text += QStringLiteral("(%1)").arg(m_selected.size());
        SmallButton::Options so;
        so.disable = m_selected.isEmpty();
        so.height = 56;
        m_remove = new SmallButton(
            [this] {
                UI::confirm(
                    lg(QStringLiteral(
                        "Are you sure you want to remove this members from the group chat?")),
                    [self = QPointer<GroupMembersManagePage>(this)] {
                        if (self)
                            self->removeSelected();
                    });
            },
            text, so);
        o.trailing = m_remove;
    } else {
        m_selectButton = textButton(
            lg(QStringLiteral("Multiple select")), primary, [this] { setSelectMode(true); });
        o.trailing = m_selectButton;
    }
    auto *bar = new QuilNavigationBar(this, o);
    if (!m_selectMode)
        bar->setTitle(lg(QStringLiteral("Group members manage")));
    if (m_bar) {
        // Puts the new bar in the old one's place. On the first call there is no old bar, and the
        // new one is inserted above the search box.
        m_column->replaceWidget(m_bar, bar);
        // Deleted later: the tap that changed the mode may be running in the old bar.
        m_bar->hide();
        m_bar->deleteLater();
    } else {
        m_column->insertWidget(0, bar);
    }
    m_bar = bar;
}

void GroupMembersManagePage::setSelectMode(bool on)
{
    m_selectMode = on;
    rebuildHeader();
    refresh();
}

// Keeps ids in the order ticked, each at most once: ticking a, b and a again leaves only b. The
// header is rebuilt too, as it shows the count and enables the remove button.
void GroupMembersManagePage::toggle(const QString &userId)
{
    if (m_selected.contains(userId))
        m_selected.removeAll(userId);
    else
        m_selected.append(userId);
    rebuildHeader();
    refresh();
}

// Makes all rows anew from m_items, in the same order. Outside select mode each row has check
// none, which the tap handler and memberAt() rely on to tell a plain row from one that can be
// ticked.
void GroupMembersManagePage::refresh()
{
    showListWhenLoaded();
    QList<MapRow> rows;
    rows.reserve(m_items.size());
    for (const QVariant &v : std::as_const(m_items)) {
        const QVariantMap m = v.toMap();
        MapRow::Check check = MapRow::Check::none;
        if (m_selectMode && GroupValues::selectable(m))
            check = m_selected.contains(idOf(v)) ? MapRow::Check::on : MapRow::Check::off;
        rows.append({ m, check });
    }
    m_model->setItems(std::move(rows));
}

// Looks only among the members loaded so far and returns a copy, so changing the result does not
// change the list.
std::optional<QVariantMap> GroupMembersManagePage::member(const QString &userId) const
{
    for (const QVariant &v : m_items) {
        if (idOf(v) == userId)
            return v.toMap();
    }
    return std::nullopt;
}

void GroupMembersManagePage::setFlag(const QString &userId, const QString &key, bool value)
{
    for (QVariant &v : m_items) {
        if (idOf(v) == userId) {
            // The variant holds the map by value, so it is taken out, changed and stored back. An
            // id that is not listed changes nothing.
            QVariantMap m = v.toMap();
            m.insert(key, value);
            v = m;
            refresh();
            return;
        }
    }
}

// Runs from the end so that a removal does not shift rows still to be visited. It does not redraw;
// callers follow it with refresh().
void GroupMembersManagePage::removeData(const QStringList &ids)
{
    for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
        if (ids.contains(idOf(m_items.at(i))))
            m_items.removeAt(i);
    }
    list()->stepBack(int(ids.size()));
}

// The entries capture the ids and the flags as they are when the menu is built. For an
// administrator the first entry reads "Revoke administrator", calls cancelAdmin and, when its
// callback runs, writes is_admin as false. An id that is not loaded gets no entries.
QuilMenuEntries GroupMembersManagePage::menuEntries(const QString &userId)
{
    const std::optional<QVariantMap> found = member(userId);
    if (!found || isTrue(found->value(QStringLiteral("is_creator"))))
        return {};
    const QVariantMap m = *found;
    QPointer<GroupMembersManagePage> self(this);
    const QString gid = m_groupId;
    const bool admin = isTrue(m.value(QStringLiteral("is_admin")));
    const bool muted = isTrue(m.value(QStringLiteral("stop_chat")));
    // Shared by the role and mute entries. It looks the member up again by id, so a list reloaded
    // in the meantime is handled, and a member no longer in it is skipped.
    auto setFlag = [self, userId](const char *key, bool value) {
        if (self)
            self->setFlag(userId, QString::fromLatin1(key), value);
    };
    QuilMenuEntries entries;
    entries.append(QuilMenuItem::make(admin ? lg(QStringLiteral("Revoke administrator"))
                                            : lg(QStringLiteral("Set as administrator")),
        {}, [gid, userId, admin, setFlag] {
            const QVariantMap form { { QStringLiteral("group_id"), gid },
                { QStringLiteral("user_id"), userId } };
            const GroupAction::Callback done = [setFlag, admin] { setFlag("is_admin", !admin); };
            detached(
                admin ? GroupAction::cancelAdmin(form, done) : GroupAction::setAdmin(form, done),
                "contacts", "member role");
        }));
    entries.append(QuilMenuItem::make(
        muted ? lg(QStringLiteral("Speech allowed")) : lg(QStringLiteral("No speech allowed")), {},
        [gid, userId, muted, setFlag] {
            // This request names the group "id", while the role and removal requests use
            // "group_id". The value sent is the new state: true mutes a member who could speak.
            const QVariantMap form { { QStringLiteral("id"), gid },
                { QStringLiteral("user_id"), userId }, { QStringLiteral("value"), !muted } };
            const GroupAction::Callback done = [setFlag, muted] { setFlag("stop_chat", !muted); };
            detached(GroupAction::setGroupMemberStopChat(form, done), "contacts", "member mute");
        }));
    entries.append(QuilMenuItem::make(lg(QStringLiteral("Remove")), {}, [self, gid, userId] {
        UI::confirm(
            lg(QStringLiteral("Are you sure you want to remove this member from the group chat?")),
            [self, gid, userId] {
                const QVariantMap form { { QStringLiteral("group_id"), gid },
                    { QStringLiteral("members"), QStringList { userId } } };
                const GroupAction::Callback done = [self, userId] {
                    if (!self)
                        return;
                    self->removeData({ userId });
                    self->refresh();
                };
                detached(GroupAction::deleteMembers(form, done), "contacts", "remove member");
            });
    }));
    return entries;
}

void GroupMembersManagePage::removeSelected()
{
    if (m_selected.isEmpty())
        return;
    QPointer<GroupMembersManagePage> self(this);
    // The request and its callback work on the same copy of the ids, even if the selection changes
    // while the request runs.
    const QStringList ids = m_selected;
    const QVariantMap form { { QStringLiteral("group_id"), m_groupId },
        { QStringLiteral("members"), ids } };
    const GroupAction::Callback done = [self, ids] {
        if (!self)
            return;
        // Set directly instead of through setSelectMode(), which would redraw at once with the
        // removed members still listed. Header and rows are redrawn once, after the items and the
        // selection are up to date.
        self->m_selectMode = false;
        self->removeData(ids);
        self->m_selected.clear();
        self->rebuildHeader();
        self->refresh();
    };
    detached(GroupAction::deleteMembers(form, done), "contacts", "remove members");
}

// The point is converted to viewport coordinates, which indexAt() expects. Empty space and rows
// with a check mark give an empty id, so they get no menu.
QString GroupMembersManagePage::memberAt(const QPoint &globalPos) const
{
    const QModelIndex index = m_view->indexAt(m_view->viewport()->mapFromGlobal(globalPos));
    if (!index.isValid() || m_model->rows().at(index.row()).check != MapRow::Check::none)
        return QString();
    return m_model->idAt(index.row());
}

void GroupMembersManagePage::contextMenuEvent(QContextMenuEvent *e)
{
    const QString id = memberAt(e->globalPos());
    const QuilMenuEntries entries = id.isEmpty() ? QuilMenuEntries() : menuEntries(id);
    if (entries.isEmpty())
        return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so the menu must live on the heap and delete itself when closed. As
    // a child of the page it also goes if the page goes first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QuilPopMenu::makeDesktopMenu(entries, menu);
    menu->popup(e->globalPos());
    e->accept();
}
