/*
 * Builds the details page of one group and keeps it in step with the service, the chat info and
 * the stored chat row. The group map is the shared state: route parameters seed it, getInfo()
 * replaces it, edits change single keys, and refresh() redraws the widgets from it. Switches
 * change the map first and roll back on refusal, while texts and the logo change it only after the
 * service accepted them. Coroutines guard the page with a QPointer, because it may be closed while
 * they wait. The rows are created once; a change of role only shows, hides or relabels them.
 */
#include "contacts/group/group_chat_info_page.h"

#include "contacts/chat_records.h"
#include "contacts/group/group_action.h"
#include "contacts/group/group_hooks.h"
#include "contacts/group/group_member_grid.h"
#include "contacts/group/group_values.h"
#include "contacts/profile/profile_values.h"
#include "contacts/search_chat_details_page.h"
#include "foundation/api/chat_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_image.h"
#include "shell/components/card_divider.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using ProfileValues::isTrue;

namespace {

const QColor kRed(0xFFE53935);

QString keyOf(const char *k)
{
    return QString::fromLatin1(k);
}

// A one-line grey value under a row's title.
QLabel *subtitle()
{
    auto *label = new QLabel;
    label->setFont(AppTheme::current().bodyMedium.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, AppTheme::current().bodyMedium.color);
    label->setPalette(pal);
    // Lets the layout make the label narrower than its text, so a long title cannot push the row
    // wider than the page.
    label->setMinimumWidth(1);
    return label;
}

void setElided(QLabel *label, const QString &text)
{
    label->setToolTip(text);
    // The text is cut to the label's width at the moment of the call, but to no less than 60
    // pixels: a width of 1 counts as 60, a width of 200 as 200. The tooltip keeps the full text.
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, qMax(60, label->width())));
}

// An empty value shows as a dash, so the row never looks unfinished.
QString orDash(const QString &v)
{
    return v.isEmpty() ? QStringLiteral("-") : v;
}

QWidget *divider()
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    const int pad = ri(Global::pagePadding);
    row->setContentsMargins(pad, 0, pad, 0);
    row->addWidget(new CardDivider);
    return box;
}

// The key is both the field in the group map and the choice of endpoint. Any key not listed falls
// through to the nickname switch, so a new switch needs a branch of its own.
QCoro::Task<ResponseMap> switchCall(const QString &key, const QString &id, bool value)
{
    if (key == QLatin1String("can_add_friend"))
        return ChatApi::postUpdateGroupCanAddFriend(id, value);
    if (key == QLatin1String("need_validate"))
        return ChatApi::postUpdateGroupNeedValidate(id, value);
    if (key == QLatin1String("stop_chat"))
        return ChatApi::postUpdateGroupStopChat(id, value);
    if (key == QLatin1String("allow_invite"))
        return ChatApi::postUpdateGroupAllowInvite(id, value);
    if (key == QLatin1String("remind"))
        return ChatApi::postUpdateGroupRemind(id, value);
    if (key == QLatin1String("is_top"))
        return ChatApi::postUpdateGroupIsTop(id, value);
    return ChatApi::postUpdateGroupShowNick(id, value);
}

// Route parameters carry no lists; the member grid's maps stay behind.
QVariantMap routeParamsOf(QVariantMap group)
{
    group.remove(QStringLiteral("members"));
    return group;
}

// Path and parameters are taken by value so that they live in the coroutine frame while the opened
// page is awaited.
QCoro::Task<> go(QString path, QVariantMap params)
{
    NavigateOptions options;
    options.params = std::move(params);
    QCoro::Task<QVariant> open = AppRouter::navigateTo(std::move(path), std::move(options));
    co_await std::move(open);
}

QCoro::Task<> popup(QWidget *view)
{
    QCoro::Task<QVariant> open = UI::fullScreenPopup(view);
    co_await std::move(open);
}

} // namespace

GroupChatInfoPage::GroupChatInfoPage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("groupChatInfoPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .title(lg(QStringLiteral("Group chat details")))
            .scroll()
            .noHorizontalScroll());
    frame.body->setObjectName(QStringLiteral("groupChatInfoBody"));
    QVBoxLayout *list = frame.list;
    // The order of these calls is the order of the rows on the page.
    list->addWidget(buildHeader());
    list->addWidget(divider());
    addGroupRows(list);
    addGroupSwitches(list);
    addMemberSettings(list);
    addRecordRows(list);
    addLeaveButton(list);
    list->addStretch(1);
    // Must come last: it calls refresh(), which uses the widgets that the builders above created.
    load(params);
}

QWidget *GroupChatInfoPage::buildHeader()
{
    // The spinner while loading, else the grid and the more button.
    const int pad = ri(Global::pagePadding);
    auto *header = new QWidget;
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(pad, pad, pad, pad);
    headerColumn->setSpacing(0);
    m_spinner = new NoData(true);
    m_spinner->setMinimumHeight(ri(160));
    headerColumn->addWidget(m_spinner);
    // Spinner and grid box share the column; refresh() shows one and hides the other according to
    // m_loading.
    m_gridBox = new QWidget;
    auto *gridColumn = new QVBoxLayout(m_gridBox);
    gridColumn->setContentsMargins(0, 0, 0, 0);
    gridColumn->setSpacing(ri(30));
    m_grid = new GroupMemberGrid;
    // The tapped member's map becomes the parameters of the profile page as it is.
    connect(m_grid, &GroupMemberGrid::memberTapped, this, [](const QVariantMap &member) {
        detached(go(QStringLiteral("/pages/info"), member), "contacts",
            "member profile from the group details");
    });
    gridColumn->addWidget(m_grid);
    auto *moreRow = new QWidget;
    auto *moreLayout = new QHBoxLayout(moreRow);
    moreLayout->setContentsMargins(0, 0, 0, 0);
    moreLayout->setSpacing(ri(4));
    m_moreLabel = new QLabel;
    m_moreLabel->setFont(AppTheme::current().bodyMedium.font());
    moreLayout->addStretch(1);
    moreLayout->addWidget(m_moreLabel);
    moreLayout->addWidget(
        new AssetImage(QStringLiteral("assets/images/right_arrow.png"), QSizeF(r(24), r(24))));
    moreLayout->addStretch(1);
    // The tap handler reads the role when it runs, so this one button serves editors and plain
    // members alike.
    m_more = new QuilButtonWidget(moreRow, [this] { openMore(); });
    m_more->setObjectName(QStringLiteral("groupMoreMembers"));
    m_more->setHoverHighlight(false);
    gridColumn->addWidget(m_more);
    headerColumn->addWidget(m_gridBox);
    return header;
}

void GroupChatInfoPage::addGroupRows(QVBoxLayout *list)
{
    // The logo row in two forms: an editor's with its arrow and action, and a still one.
    for (const bool edit : { true, false }) {
        // Arrow, hover and action are passed in at construction, so a change of role swaps the two
        // rows by visibility instead of altering one.
        auto *avatar = new QuilAvatar({}, r(80));
        ListCell::Options o;
        o.trailing = avatar;
        o.goNext = edit;
        o.enableHover = edit;
        if (edit)
            o.onTap = [this] { showLogoAction(); };
        auto *cell = new ListCell(lg(QStringLiteral("Group chat logo")), o);
        list->addWidget(cell);
        (edit ? m_logoEdit : m_logoPlain) = cell;
        (edit ? m_logoEditAvatar : m_logoPlainAvatar) = avatar;
    }

    ListCell::Options titleOptions;
    m_title = subtitle();
    titleOptions.subtitle = m_title;
    // Open to every role: for a member who may not edit the group, saveText() sends the text as a
    // remark title instead of the group's name.
    titleOptions.onTap = [this] { editGroupName(); };
    m_titleRow = new ListCell(lg(QStringLiteral("Group chat title")), titleOptions);
    list->addWidget(m_titleRow);

    ListCell::Options qr;
    qr.trailing = new AssetImage(QStringLiteral("assets/images/qr_grey.png"), QSizeF(r(32), r(32)));
    // The group map is read at the tap, not when the row is built, so the QR page gets the loaded
    // values.
    qr.onTap = [this] {
        detached(go(QStringLiteral("/pages/group_qr"), routeParamsOf(m_group)), "contacts",
            "group QR card");
    };
    m_qr = new ListCell(lg(QStringLiteral("Group chat qrcode")), qr);
    m_qr->setObjectName(QStringLiteral("groupQrCell"));
    list->addWidget(m_qr);

    ListCell::Options people;
    m_people = new QLabel;
    m_people->setFont(AppTheme::current().bodyLarge.font());
    people.trailing = m_people;
    people.goNext = false;
    people.enableHover = false;
    list->addWidget(new ListCell(lg(QStringLiteral("Max members allowed")), people));
}

// Switches start off and get their real value from refresh(). The key is copied into the handler
// and tells setSwitch() which field of the group to change.
ListSwitchCell *GroupChatInfoPage::makeSwitch(const char *title, const char *key)
{
    const QString k = keyOf(key);
    return new ListSwitchCell(
        lg(QString::fromLatin1(title)), false, [this, k](bool v) { setSwitch(k, v); });
}

void GroupChatInfoPage::addGroupSwitches(QVBoxLayout *list)
{
    // The group's switches, for editors.
    m_editBox = new QWidget;
    // The divider sits inside the box, so it disappears together with the switches for those who
    // are not editors.
    QVBoxLayout *edit = PageFrame::bareColumn(m_editBox);
    edit->addWidget(divider());
    m_canAddFriend = makeSwitch("Allow members to add friends", "can_add_friend");
    m_needValidate = makeSwitch("Join the group chat requires verification", "need_validate");
    m_stopChat = makeSwitch("No speech allowed", "stop_chat");
    m_allowInvite = makeSwitch("Invite allowed", "allow_invite");
    for (QWidget *w : { m_canAddFriend, m_needValidate, m_stopChat, m_allowInvite })
        edit->addWidget(w);
    list->addWidget(m_editBox);
    list->addWidget(divider());
}

void GroupChatInfoPage::addMemberSettings(QVBoxLayout *list)
{
    // Shown inverted: this switch is on when the group's remind value is off. refresh() and
    // setSwitch() both turn it round and must stay in agreement.
    m_remind = makeSwitch("Message immunity", "remind");
    m_top = makeSwitch("Top chat", "is_top");
    list->addWidget(m_remind);
    list->addWidget(m_top);
    list->addWidget(divider());

    ListCell::Options nickOptions;
    m_nick = subtitle();
    nickOptions.subtitle = m_nick;
    nickOptions.onTap = [this] { editGroupNick(); };
    m_nickRow
        = new ListCell(lg(QStringLiteral("My nickname displayed in group chat")), nickOptions);
    list->addWidget(m_nickRow);
    m_showNick = makeSwitch("Nickname display or not", "show_nick");
    list->addWidget(m_showNick);
    list->addWidget(divider());
}

void GroupChatInfoPage::addRecordRows(QVBoxLayout *list)
{
    ListCell::Options find;
    find.onTap = [this] {
        // The search page receives the group as a chat: no lists, an empty user_id, and the chat
        // key as uuid in place of any uuid the group carries.
        QVariantMap chat = routeParamsOf(m_group);
        chat.insert(QStringLiteral("user_id"), QString());
        chat.insert(QStringLiteral("uuid"), chatKey());
        detached(
            popup(new SearchChatDetailsPage(chat, QString())), "contacts", "group chat records");
    };
    m_find = new ListCell(lg(QStringLiteral("Find chat records")), find);
    list->addWidget(m_find);
    ListCell::Options clear;
    clear.goNext = false;
    clear.titleColor = kRed;
    clear.onTap = [this] { clearMessage(); };
    m_clear = new ListCell(lg(QStringLiteral("Clear chat records")), clear);
    list->addWidget(m_clear);
    list->addSpacing(ri(60));
}

void GroupChatInfoPage::addLeaveButton(QVBoxLayout *list)
{
    const int pad = ri(Global::pagePadding);
    // Hiding this box takes the button and its side margins away together.
    m_leaveBox = new QWidget;
    auto *buttonRow = new QHBoxLayout(m_leaveBox);
    buttonRow->setContentsMargins(pad, 0, pad, 0);
    SmallButton::Options big;
    big.bgColor = kRed;
    big.bigButton = true;
    m_leave = new SmallButton([this] { deleteChat(); }, lg(QStringLiteral("Exit group chat")), big);
    m_leave->setObjectName(QStringLiteral("groupLeaveButton"));
    buttonRow->addWidget(m_leave);
    list->addWidget(m_leaveBox);
    list->addSpacing(ri(30));
}

void GroupChatInfoPage::load(const RouteParams &params)
{
    if (!params.isEmpty()) {
        // A route parameter holds a list of values; the first is taken, and an empty list gives an
        // empty value. This must happen before getInfo(), which reads group_id from the map.
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            m_group.insert(it.key(), it.value().value(0));
        // Set before the first refresh(), so the page opens with the spinner and not with an empty
        // grid. Without parameters nothing is requested.
        m_loading = true;
        detached(getInfo(), "contacts", "group details");
    }
    refresh();
    // Once the page is in its navigator: a page above it closing reloads the group.
    QTimer::singleShot(0, this, [this] {
        // The destructor unsubscribes only if this ran. With the page as the timer's context, a
        // page destroyed earlier never gets here.
        m_subscribed = true;
        Global::routeObserverSubscribe(this, this);
    });
}

GroupChatInfoPage::~GroupChatInfoPage()
{
    if (m_subscribed)
        Global::routeObserverUnSubscribe(this);
}

void GroupChatInfoPage::didPopNext()
{
    // m_loading stays untouched, so the old contents remain visible while the group is fetched
    // again.
    detached(getInfo(), "contacts", "group details again");
}

QString GroupChatInfoPage::chatKey() const
{
    // Group 12 gives "12_". The stored chat row is updated and deleted under this key, so its form
    // must not change on its own.
    return m_group.value(QStringLiteral("group_id")).toString() + QLatin1Char('_');
}

ListCell *GroupChatInfoPage::logoRow() const
{
    return GroupValues::canEdit(m_group) ? m_logoEdit : m_logoPlain;
}

QVariantMap GroupChatInfoPage::chatInfoOf(const QVariantMap &keys) const
{
    // Takes either a few changed keys or the whole group. The group's own id and the member list
    // are dropped, and group_id and user_id are set last, so they win over whatever the given map
    // held.
    QVariantMap info = keys;
    info.remove(QStringLiteral("id"));
    info.remove(QStringLiteral("members"));
    info.insert(QStringLiteral("group_id"), m_group.value(QStringLiteral("group_id")));
    info.insert(QStringLiteral("user_id"), QString());
    return info;
}

// Redraws from m_group and m_members alone and sends nothing, so it can be called after any change
// to them. It also has to cope with the nearly empty map that exists before the first answer.
void GroupChatInfoPage::refresh()
{
    const bool editor = GroupValues::canEdit(m_group);
    m_spinner->setVisible(m_loading);
    m_gridBox->setVisible(!m_loading);
    if (!m_loading) {
        // The grid keeps the predicate, so it gets its own copy of the group. The copy is renewed
        // on every refresh, which is how a changed role reaches the grid.
        const QVariantMap group = m_group;
        m_grid->setMembers(m_members,
            [group](const QVariantMap &) { return GroupValues::detailsMemberOpens(group); });
        const QString gid = m_group.value(QStringLiteral("group_id")).toString();
        // The invitation may be answered long after this page was closed, so its callback tests
        // the page before reloading.
        QPointer<GroupChatInfoPage> self(this);
        if (GroupValues::canInvite(m_group))
            m_grid->setAddCell([gid, self] {
                GroupAction::invite(gid, [self] {
                    if (self)
                        detached(self->getInfo(), "contacts", "group details after an invite");
                });
            });
        else
            m_grid->setAddCell({});
        // Only the loaded members are counted here; the group map is passed along for the rest of
        // the decision.
        m_more->setVisible(GroupValues::showsMoreButton(m_group, int(m_members.size())));
        m_moreLabel->setText(editor ? lg(QStringLiteral("Manage group chat members"))
                                    : lg(QStringLiteral("View more group chat members")));
    }
    // Exactly one of the two logo rows is visible, though both avatars are kept up to date.
    m_logoEdit->setVisible(editor);
    m_logoPlain->setVisible(!editor);
    m_logoEditAvatar->setData(m_group);
    m_logoPlainAvatar->setData(m_group);
    setElided(m_title, orDash(VariantText::textOf(m_group.value(QStringLiteral("title")))));
    m_people->setText(GroupValues::peopleText(m_group));
    m_editBox->setVisible(editor);
    m_canAddFriend->setValue(isTrue(m_group.value(QStringLiteral("can_add_friend"))));
    m_needValidate->setValue(isTrue(m_group.value(QStringLiteral("need_validate"))));
    m_stopChat->setValue(isTrue(m_group.value(QStringLiteral("stop_chat"))));
    m_allowInvite->setValue(isTrue(m_group.value(QStringLiteral("allow_invite"))));
    // The immunity switch: remind 1 shows off, remind 0 shows on. A missing key shows off too;
    // without the contains() test it would be read as false and appear as immunity switched on.
    m_remind->setValue(m_group.contains(QStringLiteral("remind"))
        && !isTrue(m_group.value(QStringLiteral("remind"))));
    m_top->setValue(isTrue(m_group.value(QStringLiteral("is_top"))));
    m_showNick->setValue(isTrue(m_group.value(QStringLiteral("show_nick"))));
    setElided(m_nick, orDash(VariantText::textOf(m_group.value(QStringLiteral("nick")))));
    const bool creator = isTrue(m_group.value(QStringLiteral("is_creator")));
    // Whether the button appears is decided apart from its text; the text depends only on
    // is_creator, as does the endpoint chosen in leave().
    m_leaveBox->setVisible(GroupValues::showsLeaveButton(m_group));
    m_leave->setText(creator ? lg(QStringLiteral("Dissolve group chat"))
                             : lg(QStringLiteral("Exit group chat")));
}

QCoro::Task<> GroupChatInfoPage::getInfo()
{
    QPointer<GroupChatInfoPage> self(this);
    // Read before the request because the answer replaces the whole map.
    const QString gid = m_group.value(QStringLiteral("group_id")).toString();
    try {
        QCoro::Task<ResponseMap> call = ChatApi::getGroupInfo(gid);
        const ResponseMap res = co_await std::move(call);
        if (!self)
            co_return;
        const QVariant data = res.data();
        if (res.isSuccess() && data.typeId() == QMetaType::QVariantMap) {
            // Replaces rather than merges, so route parameters the service does not return are
            // gone after this.
            m_group = data.toMap();
            // Later requests and chatKey() depend on group_id, so the requested id is put back
            // when the answer leaves it out.
            if (m_group.value(QStringLiteral("group_id")).toString().isEmpty())
                m_group.insert(QStringLiteral("group_id"), gid);
            m_members = m_group.value(QStringLiteral("members")).toList();
            m_loading = false;
            // The page is drawn before the local updates below are awaited, so a slow or failing
            // store does not hold back the contents.
            refresh();
            QVariantMap info;
            // Only keys present in the answer are passed on, so a missing one is not sent as an
            // empty value.
            for (const char *k : { "title", "avatar", "remind", "is_top", "is_creator", "is_admin",
                     "can_add_friend", "stop_chat", "show_nick", "member_count" }) {
                if (m_group.contains(keyOf(k)))
                    info.insert(keyOf(k), m_group.value(keyOf(k)));
            }
            ChatLogic::setInfo(chatInfoOf(info));
            // The chat row takes its switches as 1 or 0, and a missing or false value becomes 0.
            const auto bit
                = [this](const char *k) { return isTrue(m_group.value(keyOf(k))) ? 1 : 0; };
            const QVariantMap summary { { QStringLiteral("title"),
                                            m_group.value(QStringLiteral("title")) },
                { QStringLiteral("avatar"), m_group.value(QStringLiteral("avatar")) },
                { QStringLiteral("is_top"), bit("is_top") },
                { QStringLiteral("remind"), bit("remind") },
                { QStringLiteral("show_nick"), bit("show_nick") } };
            // The key is computed before the suspension. From here to the test of self below no
            // member is touched, because the page may be destroyed during either wait.
            QCoro::Task<> update = ImMessageAction::updateChatData(chatKey(), summary);
            co_await std::move(update);
            QCoro::Task<> reload = ImMessageAction::queryChatList();
            co_await std::move(reload);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "pages/group_chat_info===================获取群资料失败";
        qDebug().noquote() << e.what();
    }
    if (!self)
        co_return;
    // Reached after success, refusal and exception alike, so the spinner always gives way, if need
    // be to the old data. The loaded signal therefore means that the attempt has ended, not that
    // it succeeded.
    m_loading = false;
    refresh();
    emit loaded();
}

void GroupChatInfoPage::setSwitch(const QString &key, bool shown)
{
    // "Message immunity" is the reminder turned off.
    const bool sent = key == QLatin1String("remind") ? !shown : shown;
    // The new value is shown before the service has answered; postSwitch() takes it back if the
    // request fails.
    m_group.insert(key, sent);
    refresh();
    detached(postSwitch(key, sent, !sent), "contacts", "group switch");
}

QCoro::Task<> GroupChatInfoPage::postSwitch(QString key, bool sent, QVariant rollback)
{
    QPointer<GroupChatInfoPage> self(this);
    // Taken before the wait, so the request names the group that was shown when the switch was
    // tapped.
    const QString gid = m_group.value(QStringLiteral("group_id")).toString();
    // Stays false when the request throws, so an exception and a refusal share the rollback below.
    bool accepted = false;
    try {
        QCoro::Task<ResponseMap> call = switchCall(key, gid, sent);
        const ResponseMap answer = co_await std::move(call);
        accepted = answer.isSuccess();
    } catch (...) {
        // The request has shown its message.
    }
    if (!self)
        co_return;
    if (!accepted) {
        // Only this one key is restored; other changes made while the request was running are
        // kept.
        m_group.insert(key, rollback);
        refresh();
        co_return;
    }
    ChatLogic::setInfo(chatInfoOf(m_group));
    // These three settings are also columns of the stored chat row, written as 1 or 0. The
    // remaining switches go no further than the chat info.
    if (key == QLatin1String("remind") || key == QLatin1String("is_top")
        || key == QLatin1String("show_nick")) {
        const QVariantMap column { { key, sent ? 1 : 0 } };
        QCoro::Task<> update = ImMessageAction::updateChatData(chatKey(), column);
        co_await std::move(update);
    }
}

void GroupChatInfoPage::editGroupName()
{
    editText(false);
}

void GroupChatInfoPage::editGroupNick()
{
    editText(true);
}

void GroupChatInfoPage::editText(bool nick)
{
    InputField::Options fieldOptions;
    fieldOptions.maxLength = GroupAction::maxNameLength;
    fieldOptions.autofocus = true;
    // The field starts with the raw value, so an unset text gives an empty field and not the dash
    // shown in the row.
    fieldOptions.text
        = m_group.value(nick ? QStringLiteral("nick") : QStringLiteral("title")).toString();
    auto *field = new InputField(
        lg(nick ? QStringLiteral("Enter a nickname") : QStringLiteral("Enter a group name")),
        fieldOptions);
    field->setObjectName(QStringLiteral("groupTextField"));
    // Page and field can each be gone when the button is pressed, so both are guarded and tested.
    QPointer<InputField> input(field);
    QPointer<GroupChatInfoPage> self(this);
    ConfirmOptions options;
    options.title
        = lg(nick ? QStringLiteral("Edit nickname") : QStringLiteral("Edit group chat title"));
    options.contentWidget = field;
    // Stays open until the service took the text, so a refused one can be corrected.
    options.backOnConfirm = false;
    UI::confirm(
        QString(),
        [self, input, nick] {
            if (!self || !input)
                return;
            detached(self->saveText(nick, input->text()), "contacts", "group text");
        },
        options);
}

QCoro::Task<> GroupChatInfoPage::saveText(bool nick, QString text)
{
    QPointer<GroupChatInfoPage> self(this);
    const QString gid = m_group.value(QStringLiteral("group_id")).toString();
    // The role is read before the request and selects its endpoint.
    const bool editor = GroupValues::canEdit(m_group);
    UI::showLoading();
    bool accepted = false;
    try {
        // Three targets: the user's own nickname, the group's name for an editor, or a remark
        // title for anyone else.
        QCoro::Task<ResponseMap> call = nick ? ChatApi::postUpdateGroupNick(gid, text)
            : editor                         ? ChatApi::postUpdateGroupName(gid, text)
                                             : ChatApi::postUpdateGroupRemarkTitle(gid, text);
        const ResponseMap answer = co_await std::move(call);
        accepted = answer.isSuccess();
    } catch (...) {
        // The request has shown its message; the dialog stays.
    }
    // Done before the page is tested, so the overlay also goes away when the page was closed
    // during the request.
    UI::hideLoading();
    if (!accepted || !self)
        co_return;
    // The dialog does not close by itself on confirm; it is closed here only for an accepted text.
    UI::closeDialog();
    // A nickname changes just this page's map and row. A title goes on through updateInfo(), which
    // also brings the chat info and the chat list up to date.
    if (nick) {
        m_group.insert(QStringLiteral("nick"), text);
        refresh();
        co_return;
    }
    QCoro::Task<> update = updateInfo({ { QStringLiteral("title"), text } });
    co_await std::move(update);
}

// Applies values the service has already accepted: first the page, then the chat info, then the
// stored row, and the list reload last so that it reads the updated row.
QCoro::Task<> GroupChatInfoPage::updateInfo(QVariantMap changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        m_group.insert(it.key(), it.value());
    refresh();
    ChatLogic::setInfo(chatInfoOf(changes));
    // Taken while the page is known to exist. After the first wait no member is used, which is why
    // no guarded pointer is needed here; code added below would need one.
    const QString key = chatKey();
    QCoro::Task<> update = ImMessageAction::updateChatData(key, changes);
    co_await std::move(update);
    QCoro::Task<> reload = ImMessageAction::queryChatList();
    co_await std::move(reload);
}

void GroupChatInfoPage::showLogoAction()
{
    // The role is tested again at the tap, in case it changed since the row was drawn.
    if (!GroupValues::canEdit(m_group))
        return;
    detached(uploadLogo(), "contacts", "group logo");
}

QCoro::Task<> GroupChatInfoPage::uploadLogo()
{
    QPointer<GroupChatInfoPage> self(this);
    const auto &choose = GroupHooks::get().chooseImage;
    // Without an installed image chooser the tap does nothing.
    if (!choose)
        co_return;
    // One picture is asked for, with a crop of 300 by 300.
    const QVariantMap options { { QStringLiteral("count"), 1 },
        { QStringLiteral("crop"),
            QVariantMap { { QStringLiteral("width"), 300 }, { QStringLiteral("height"), 300 } } } };
    QCoro::Task<QStringList> pick = choose(options);
    const QStringList files = co_await std::move(pick);
    // An empty list means that nothing was picked; the overlay has not been shown yet, so there is
    // nothing to undo.
    if (!self || files.isEmpty())
        co_return;
    const QString gid = m_group.value(QStringLiteral("group_id")).toString();
    UI::showLoading();
    // Stays empty when the upload is refused, throws, or is accepted without naming a file, so the
    // single test after the overlay covers all three.
    QString file;
    try {
        QCoro::Task<ResponseMap> call = ChatApi::uploadGroupAvatar(gid, files.first());
        const ResponseMap answer = co_await std::move(call);
        if (answer.isSuccess())
            file = answer.data().toMap().value(QStringLiteral("file")).toString();
        if (file.isEmpty())
            qDebug().noquote() << "==========================上传失败================ HTTP"
                               << answer.httpStatus;
    } catch (const std::exception &e) {
        qDebug().noquote() << "==========================上传失败================";
        qDebug().noquote() << e.what();
    }
    UI::hideLoading();
    if (!self || file.isEmpty())
        co_return;
    // The avatar becomes the file named by the service, not the local path that was picked.
    QCoro::Task<> update = updateInfo({ { QStringLiteral("avatar"), file } });
    co_await std::move(update);
}

void GroupChatInfoPage::deleteChat()
{
    QPointer<GroupChatInfoPage> self(this);
    // Fixes the wording of the question only; leave() reads the flag again when the user confirms.
    const bool creator = isTrue(m_group.value(QStringLiteral("is_creator")));
    UI::confirm(creator ? lg(QStringLiteral("Are you sure to dissolve this group chat?"))
                        : lg(QStringLiteral("Are you sure you want to exit this group chat?")),
        [self] {
            if (self)
                detached(self->leave(), "contacts", "dissolve or exit the group");
        });
}

QCoro::Task<> GroupChatInfoPage::leave()
{
    QPointer<GroupChatInfoPage> self(this);
    // Role, id and chat key are all read before the first wait, so nothing later needs the page to
    // exist still.
    const bool creator = isTrue(m_group.value(QStringLiteral("is_creator")));
    const QString gid = m_group.value(QStringLiteral("group_id")).toString();
    const QString key = chatKey();
    UI::showLoading();
    try {
        // The creator's departure stops the group for everybody; other members only take
        // themselves out.
        QCoro::Task<ResponseMap> call
            = creator ? ChatApi::putStopGroup(gid) : ChatApi::putOutGroup(gid);
        const ResponseMap answer = co_await std::move(call);
        // A refusal (a 401 too) leaves the chat, its row and its messages as they are.
        if (!answer.isSuccess()) {
            UI::hideLoading();
            co_return;
        }
        // The local chat is removed only after the service agreed, and the list is reloaded after
        // that so it no longer finds the row.
        QCoro::Task<> removal = ImMessageAction::deleteChat(key);
        co_await std::move(removal);
        QCoro::Task<> reload = ImMessageAction::queryChatList();
        co_await std::move(reload);
    } catch (const std::exception &e) {
        // An exception from the local removal or the reload ends here as well: the overlay goes
        // and the user stays on the page.
        UI::hideLoading();
        qWarning().noquote() << "[group] leaving the group failed:" << e.what();
        co_return;
    }
    UI::hideLoading();
    // Reached only when both the service call and the local removal went through.
    AppRouter::clear();
}

void GroupChatInfoPage::clearMessage()
{
    // Key and group are passed as functions, so they are worked out when asked for and reflect a
    // reload that happened in between.
    ChatRecords::confirmClear(
        this,
        [this] {
            // The group's own uuid is preferred; without one the key built from group_id is used,
            // such as "12_".
            const QString uuid = m_group.value(QStringLiteral("uuid")).toString();
            return uuid.isEmpty() ? chatKey() : uuid;
        },
        [this] { return m_group; }, kRed, "clear group chat records");
}

void GroupChatInfoPage::openMore()
{
    // Uses the same role test as the button's label in refresh(), so the page that opens matches
    // what the label announced.
    const QString path = GroupValues::canEdit(m_group)
        ? QStringLiteral("/pages/group_members_manage")
        : QStringLiteral("/pages/group_members");
    detached(go(path, routeParamsOf(m_group)), "contacts", "group members");
}
