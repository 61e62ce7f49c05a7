#include "contacts/group/group_members_manage_page.h"

#include "contacts/group/group_action.h"
#include "contacts/group/group_member_row.h"
#include "contacts/group/group_values.h"
#include "contacts/profile/profile_values.h"
#include "foundation/api/chat_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/no_data.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/pull_refresh.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_check_box.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/small_button.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDebug>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QVBoxLayout>

using ProfileValues::isTrue;

namespace {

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

QCoro::Task<> go(QString path, QVariantMap params)
{
    NavigateOptions options;
    options.params = std::move(params);
    QCoro::Task<QVariant> open = AppRouter::navigateTo(std::move(path), std::move(options));
    co_await std::move(open);
}

} // namespace

GroupMembersManagePage::GroupMembersManagePage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupMembersManagePage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    QuilSearchBox::Options so;
    so.showCancel = false;
    so.bgColor = QColor(128, 128, 128, 50);
    const auto onSearch = [this](const QString &text) { search(text); };
    m_search = new QuilSearchBox(onSearch, onSearch, so);
    m_column->addWidget(m_search);
    m_noData = new NoData(false);
    m_column->addWidget(m_noData, 1);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    bodyColumn->setSpacing(0);
    m_rows = new QWidget;
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    bodyColumn->addWidget(m_rows);
    m_footerLabel = new QLabel;
    m_footerLabel->setObjectName(QStringLiteral("loadMoreFooter"));
    m_footerLabel->setAlignment(Qt::AlignCenter);
    m_footerLabel->setFixedHeight(60);
    QPalette grey = m_footerLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(0xFF9E9E9E));
    m_footerLabel->setPalette(grey);
    bodyColumn->addWidget(m_footerLabel);
    bodyColumn->addStretch(1);
    m_scroll->setWidget(body);
    PullRefresh::Options po;
    po.onLoad = [this] { loadMore(); };
    po.loadThreshold = 100;
    m_pull = new PullRefresh(m_scroll, po);
    m_column->addWidget(m_pull, 1);

    rebuildHeader();
    if (const auto id = AppRouter::first(params, QStringLiteral("group_id"));
        id && !id->isEmpty()) {
        m_groupId = *id;
        m_loading = true;
        detached(getList(), "contacts", "group members to manage");
    }
    refresh();
}

QString GroupMembersManagePage::footerText() const
{
    switch (m_footer) {
    case Footer::idle:
        return lg(QStringLiteral("Pull up to load more"));
    case Footer::loading:
        return lg(QStringLiteral("Loading..."));
    case Footer::failed:
        return lg(QStringLiteral("Load failed"));
    case Footer::noMore:
        break;
    }
    return QString();
}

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
            m_selected.clear();
            setSelectMode(false);
        });
        o.leading = m_cancelButton;
        o.middle = new QWidget;
        QString text = lg(QStringLiteral("Remove"));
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

void GroupMembersManagePage::toggle(const QString &userId)
{
    if (m_selected.contains(userId))
        m_selected.removeAll(userId);
    else
        m_selected.append(userId);
    rebuildHeader();
    refresh();
}

QWidget *GroupMembersManagePage::rowOf(const QString &userId) const
{
    for (QWidget *w : m_rows->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Rows of an earlier build wait hidden for their deletion.
        if (!w->isHidden() && w->property("userId").toString() == userId)
            return w;
    }
    return nullptr;
}

void GroupMembersManagePage::refresh()
{
    const bool shows = !m_loading && !m_members.isEmpty();
    m_noData->setLoading(m_loading);
    m_noData->setVisible(!shows);
    m_pull->setVisible(shows);
    auto *rows = static_cast<QVBoxLayout *>(m_rows->layout());
    while (QLayoutItem *item = rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<GroupMembersManagePage> self(this);
    for (const QVariant &v : std::as_const(m_members)) {
        const QVariantMap m = v.toMap();
        const QString id = idOf(v);
        if (m_selectMode && GroupValues::selectable(m)) {
            auto *inner = new GroupMemberRow(m, {});
            inner->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *check = new QuilCheckBox(inner, m_selected.contains(id), [self, id] {
                if (self)
                    self->toggle(id);
            });
            check->setMargin(QMargins(ri(Global::pagePadding), 0, 0, 0));
            check->setProperty("userId", id);
            check->setProperty("checkRow", true);
            rows->addWidget(check);
        } else {
            auto *row = new GroupMemberRow(m, [m] {
                detached(go(QStringLiteral("/pages/info"), m), "contacts", "member profile");
            });
            rows->addWidget(row);
        }
    }
    m_footerLabel->setText(footerText());
}

QCoro::Task<> GroupMembersManagePage::getList()
{
    QPointer<GroupMembersManagePage> self(this);
    m_page = 1;
    m_lastPage = 1;
    QCoro::Task<> data = getData();
    co_await std::move(data);
    if (!self)
        co_return;
    m_loading = false;
    refresh();
}

QCoro::Task<> GroupMembersManagePage::getData()
{
    QPointer<GroupMembersManagePage> self(this);
    const int page = m_page;
    const QString keyword = m_keyword;
    std::optional<QVariantList> data;
    std::optional<int> last;
    try {
        QCoro::Task<ResponseMap> call
            = ChatApi::getGroupMembers(m_groupId, page, GroupValues::kPageSize, keyword);
        const ResponseMap answer = co_await std::move(call);
        last = GroupValues::lastPageOf(answer.map);
        if (answer.isSuccess() && last && answer.data().typeId() == QMetaType::QVariantList)
            data = answer.data().toList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[group] members page" << page << "not loaded:" << e.what();
    }
    if (!self)
        co_return;
    // An answer for a text no longer in the box, or a page asked again meanwhile, is stale.
    if (keyword != m_keyword || page != m_page) {
        emit pageSettled();
        co_return;
    }
    if (!data) {
        // The same page is asked again on the next load.
        if (page > 1)
            m_page = page - 1;
        m_footer = Footer::failed;
        refresh();
        emit pageSettled();
        co_return;
    }
    m_lastPage = *last;
    if (page == 1)
        m_members.clear();
    GroupValues::addMembers(m_members, *data);
    m_footer = page < m_lastPage ? Footer::idle : Footer::noMore;
    refresh();
    emit pageSettled();
}

void GroupMembersManagePage::loadMore()
{
    if (m_footer == Footer::loading || m_footer == Footer::noMore || m_loading)
        return;
    if (m_page >= m_lastPage)
        return;
    ++m_page;
    m_footer = Footer::loading;
    m_footerLabel->setText(footerText());
    detached(getData(), "contacts", "more group members");
}

void GroupMembersManagePage::search(const QString &text)
{
    m_keyword = text;
    m_loading = true;
    refresh();
    detached(getList(), "contacts", "group member search");
}

std::optional<QVariantMap> GroupMembersManagePage::member(const QString &userId) const
{
    for (const QVariant &v : m_members) {
        if (idOf(v) == userId)
            return v.toMap();
    }
    return std::nullopt;
}

void GroupMembersManagePage::setFlag(const QString &userId, const QString &key, bool value)
{
    for (QVariant &v : m_members) {
        if (idOf(v) == userId) {
            QVariantMap m = v.toMap();
            m.insert(key, value);
            v = m;
            refresh();
            return;
        }
    }
}

void GroupMembersManagePage::removeData(const QStringList &ids)
{
    for (qsizetype i = m_members.size() - 1; i >= 0; --i) {
        if (ids.contains(idOf(m_members.at(i))))
            m_members.removeAt(i);
    }
    m_page = GroupValues::pageAfterRemoval(m_page, int(ids.size()));
    if (m_footer == Footer::noMore && m_page < m_lastPage)
        m_footer = Footer::idle;
}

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
    const QStringList ids = m_selected;
    const QVariantMap form { { QStringLiteral("group_id"), m_groupId },
        { QStringLiteral("members"), ids } };
    const GroupAction::Callback done = [self, ids] {
        if (!self)
            return;
        self->m_selectMode = false;
        self->removeData(ids);
        self->m_selected.clear();
        self->rebuildHeader();
        self->refresh();
    };
    detached(GroupAction::deleteMembers(form, done), "contacts", "remove members");
}

QString GroupMembersManagePage::memberAt(const QPoint &globalPos) const
{
    QWidget *w = QApplication::widgetAt(globalPos);
    while (w && w != this) {
        if (w->parentWidget() == m_rows)
            return w->property("checkRow").toBool() ? QString() : w->property("userId").toString();
        w = w->parentWidget();
    }
    return QString();
}

void GroupMembersManagePage::contextMenuEvent(QContextMenuEvent *e)
{
    const QString id = memberAt(e->globalPos());
    const QuilMenuEntries entries = id.isEmpty() ? QuilMenuEntries() : menuEntries(id);
    if (entries.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QuilPopMenu::makeDesktopMenu(entries, menu);
    menu->popup(e->globalPos());
    e->accept();
}
