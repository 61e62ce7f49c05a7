/*
 * Draws the page from one map, m_group: while it is empty a loading line stands, and once the
 * service answers, the details and the join button replace it. The constructor takes the group id
 * from the route, draws the loading line and starts the load; an empty id starts none, so that
 * line stays. Both states go through rebuild(), which throws the previous body away. Joining leads
 * on to the group's chat when the join reports success.
 */
#include "contacts/group/group_info_page.h"

#include "contacts/group/group_action.h"
#include "foundation/api/chat_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/small_button.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QColor kRed(0xFFE53935);

} // namespace

GroupInfoPage::GroupInfoPage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
    , m_groupId(AppRouter::first(params, QStringLiteral("group_id")).value_or(QString()))
{
    setObjectName(QStringLiteral("groupInfoPage"));
    m_host = PageFrame(this,
        PageFrame::Options().background(Qt::white).barColor(Qt::white).borderless().title(
            lg(QStringLiteral("Group chat info"))))
                 .column;
    // m_group is still empty here, so this draws the loading line; it needs m_host, set just
    // above.
    rebuild();
    if (!m_groupId.isEmpty())
        detached(loadInfo(), "group_info", "load the group");
}

QCoro::Task<> GroupInfoPage::loadInfo()
{
    // The page may be destroyed while the request runs. The guarded pointer is then null, and the
    // coroutine ends before it touches a member.
    QPointer<GroupInfoPage> self(this);
    const QString id = m_groupId;
    try {
        auto request = ChatApi::getGroupSimpleInfo(id);
        const ResponseMap answer = co_await std::move(request);
        if (!self)
            co_return;
        // An answer that is no map, or an empty one, leaves m_group as it was, since an empty map
        // is what marks the page as loading.
        if (const auto data = apiStringKeyedMap(answer.data()); data && !data->isEmpty()) {
            m_group = *data;
            rebuild();
        }
    } catch (...) {
        // The REST client has shown its message; the page stays loading.
        qDebug().noquote() << "[group_info] the group did not load";
    }
}

QString GroupInfoPage::stateLine(const QVariantMap &group)
{
    const QVariant status = group.value(QStringLiteral("status"));
    if (!status.isValid() || status.isNull())
        return {};
    switch (apiInt(status)) {
    case 1:
        return QStringLiteral("此群已解散");
    case 2:
        return QStringLiteral("此群已被平台停用");
    default:
        return {};
    }
}

bool GroupInfoPage::canJoin(const QVariantMap &group)
{
    const QVariant status = group.value(QStringLiteral("status"));
    // Blank text is refused before the number is read, so it can't pass for 0, the status that
    // allows joining.
    if (!status.isValid() || status.isNull() || apiText(status).trimmed().isEmpty())
        return false;
    return apiInt(status) == 0;
}

QVariantMap GroupInfoPage::chatOf(const QVariantMap &group)
{
    // The id goes in first as group_id, so a group_id of the group's own replaces it in the loop:
    // a map with only id 12 gives "12". The user_id is set after the loop so that one in the group
    // can't survive.
    QVariantMap chat { { QStringLiteral("group_id"), apiText(group.value(QStringLiteral("id"))) } };
    for (auto it = group.cbegin(); it != group.cend(); ++it)
        chat.insert(it.key(), it.value());
    chat.insert(QStringLiteral("user_id"), QString());
    return chat;
}

void GroupInfoPage::rebuild()
{
    // The old button goes with the body that holds it, so m_join is cleared too and stays null
    // while the page is loading. On the first call m_body is null and the delete does nothing.
    delete m_body;
    m_join = nullptr;
    const AppTheme &theme = AppTheme::current();
    if (m_group.isEmpty()) {
        m_body = new QWidget;
        auto *column = new QVBoxLayout(m_body);
        auto *loading = styledLabel(lg(QStringLiteral("Loading...")), theme.bodyLarge);
        loading->setObjectName(QStringLiteral("groupInfoLoading"));
        loading->setAlignment(Qt::AlignCenter);
        column->addWidget(loading);
        m_host->addWidget(m_body, 1);
        return;
    }
    auto *scroll = PageFrame::bareScroll();
    auto *inner = new QWidget;
    QVBoxLayout *list = PageFrame::bareColumn(inner);
    list->addSpacing(ri(100));

    auto *info = new QHBoxLayout;
    info->setSpacing(ri(20));
    info->addStretch(1);
    const QString title = apiText(m_group.value(QStringLiteral("title")));
    info->addWidget(new QuilAvatar(m_group, r(94)));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(ri(10));
    auto *name = styledLabel(
        lg(QStringLiteral("Group chat:%name%"), { { QStringLiteral("name"), title } }),
        theme.titleMedium);
    name->setObjectName(QStringLiteral("groupInfoName"));
    texts->addWidget(name);
    // With member_count 12 and max_member_count 500 the label is given "12/500".
    const QString num = apiText(m_group.value(QStringLiteral("member_count"))) + QStringLiteral("/")
        + apiText(m_group.value(QStringLiteral("max_member_count")));
    auto *people = styledLabel(
        lg(QStringLiteral("%num% people"), { { QStringLiteral("num"), num } }), theme.bodyMedium);
    people->setObjectName(QStringLiteral("groupInfoPeople"));
    texts->addWidget(people);
    info->addLayout(texts);
    info->addStretch(1);
    list->addLayout(info);
    list->addSpacing(ri(20));

    TextStyle red = theme.titleSmall;
    red.color = kRed;
    auto *state = styledLabel(stateLine(m_group), red);
    state->setObjectName(QStringLiteral("groupInfoState"));
    state->setAlignment(Qt::AlignCenter);
    list->addWidget(state);
    list->addSpacing(ri(100));

    SmallButton::Options options;
    options.minWidth = 250;
    options.padding = QMarginsF(r(30), r(15), r(30), r(15));
    // join() tests the same rule again, which covers a call that doesn't come from the button.
    options.disable = !canJoin(m_group);
    m_join = new SmallButton([this] { detached(join(), "group_info", "join"); },
        lg(QStringLiteral("Join this group chat")), options);
    m_join->setObjectName(QStringLiteral("groupInfoJoin"));
    list->addWidget(m_join, 0, Qt::AlignHCenter);
    list->addStretch(1);
    scroll->setWidget(inner);
    m_body = scroll;
    m_host->addWidget(m_body, 1);
}

QCoro::Task<> GroupInfoPage::join()
{
    if (!canJoin(m_group))
        co_return;
    // Taken before the wait, so nothing after it reads the page's members.
    const QVariantMap chat = chatOf(m_group);
    bool joined = false;
    // The callback sets a flag in this coroutine's frame, which stays alive while the join is
    // awaited. If it never runs, no chat opens.
    auto joining = GroupAction::join(
        apiText(m_group.value(QStringLiteral("id"))), [&joined] { joined = true; });
    co_await std::move(joining);
    if (joined) {
        auto opening = AppRouter::toChat(chat);
        co_await std::move(opening);
    }
}
