/*
 * Shows the settings of a one-to-one chat, with m_info as the single source for its widgets. The
 * route seeds m_info, and afterwards the notifier that ChatLogic holds for the chat's key replaces
 * it on each change. The switch handlers read m_info, call the service and pass the new flags to
 * accept() from the completion callback, which stores them, shares them and redraws. getInfo()
 * reads the peer at opening and, through recheck(), when the user comes back.
 */
#include "contacts/profile/chat_info_page.h"

#include "contacts/chat_records.h"
#include "contacts/friend_action.h"
#include "contacts/profile/profile_values.h"
#include "contacts/search_chat_details_page.h"
#include "foundation/api/friend_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "shell/components/asset_image.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <utility>

using ProfileValues::isTrue;

namespace {

const QColor kRed(0xFFE53935);

// The request data of the friend actions: the user id alone, not the rest of the chat info.
QVariantMap byId(const QVariantMap &info)
{
    return { { QStringLiteral("user_id"), info.value(QStringLiteral("user_id")) } };
}

} // namespace

ChatInfoPage::ChatInfoPage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chatInfoPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .title(lg(QStringLiteral("Chat details")))
            .scroll());
    QVBoxLayout *list = frame.list;

    const int pad = ri(Global::pagePadding);
    auto *headerRow = new QWidget;
    auto *row = new QHBoxLayout(headerRow);
    row->setContentsMargins(pad, pad, pad, pad);
    row->setSpacing(ri(20));
    m_avatar = new QuilAvatar({}, r(100));
    m_name = new QLabel;
    m_name->setFont(AppTheme::current().titleMedium.font());
    // Without an explicit minimum the label would ask for its text's full width, and a long name
    // would push the row wider.
    m_name->setMinimumWidth(1);
    row->addWidget(m_avatar);
    row->addWidget(m_name, 1);
    row->addWidget(
        new AssetImage(QStringLiteral("assets/images/right_arrow.png"), QSizeF(r(28), r(28))));
    // m_info is read at the tap, so the profile opens with the latest peer data, not with what the
    // route gave.
    m_header = new QuilButtonWidget(headerRow, [this] {
        AppRouter::navigateTo(QStringLiteral("/pages/info"), NavigateOptions().withParams(m_info));
    });
    m_header->setHoverHighlight(false);
    list->addWidget(m_header);
    list->addSpacing(ri(60));
    list->addWidget(new CardDivider);

    ListCell::Options find;
    find.onTap = [this] { UI::fullScreenPopup(new SearchChatDetailsPage(m_info, QString())); };
    m_find = new ListCell(lg(QStringLiteral("Find chat records")), find);
    ListCell::Options clear;
    clear.goNext = false;
    clear.titleColor = kRed;
    clear.onTap = [this] { clearMessage(); };
    m_clear = new ListCell(lg(QStringLiteral("Clear chat records")), clear);
    list->addWidget(m_find);
    list->addWidget(m_clear);
    list->addWidget(new CardDivider);

    // The handlers of these four switches drop the bool they are given. Each works out the change
    // from m_info, and refresh() sets the switch to what m_info then holds.
    m_remind = new ListSwitchCell(
        lg(QStringLiteral("Message immunity")), false, [this](bool) { setRemind(); });
    m_top = new ListSwitchCell(lg(QStringLiteral("Top chat")), false, [this](bool) { setTop(); });
    m_friend = new ListSwitchCell(
        lg(QStringLiteral("Add as contact")), false, [this](bool) { addToContact(); });
    m_black = new ListSwitchCell(
        lg(QStringLiteral("Add to the blacklist")), false, [this](bool) { addToBlack(); });
    list->addWidget(m_remind);
    list->addWidget(m_top);
    list->addWidget(m_friend);
    list->addWidget(m_black);
    list->addWidget(new CardDivider);
    list->addSpacing(ri(60));

    SmallButton::Options big;
    big.bgColor = kRed;
    big.bigButton = true;
    m_delete = new SmallButton([this] { deleteChat(); }, lg(QStringLiteral("Delete chat")), big);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(pad, 0, pad, 0);
    buttonRow->addWidget(m_delete);
    list->addLayout(buttonRow);
    list->addSpacing(ri(30));
    list->addStretch(1);

    // With no parameters there is no key: no notifier is joined, nothing is read, recheck()
    // returns at once, and the name shows as "-".
    if (!params.isEmpty()) {
        // A parameter may carry several values; the first is taken, or a default one when there is
        // none.
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            m_info.insert(it.key(), it.value().value(0));
        m_key = ChatLogic::getUUID(m_info);
        // clearMessage() and deleteChat() take the key from m_info under this name, while m_key
        // serves recheck().
        m_info.insert(QStringLiteral("uuid"), m_key);
        auto &notifier = ChatLogic::getInfo(m_key);
        // Connected before the first read starts, so a change that read causes is not missed. The
        // notifier is the sender, so the captured reference is not used after it is gone, and the
        // page as context ends the connection when it closes. The value replaces m_info whole, so
        // a key it lacks is gone from the page too.
        connect(&notifier, &NotifierBase::changed, this, [this, &notifier] {
            m_info = notifier.value();
            refresh();
        });
        detached(getInfo(), "contacts", "peer info of the chat settings");
    }
    refresh();
}

void ChatInfoPage::refresh()
{
    m_avatar->setData(m_info);
    QString name = m_info.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        name = m_info.value(QStringLiteral("title")).toString();
    if (name.isEmpty())
        name = QStringLiteral("-");
    // At least 40 pixels are assumed, so a very narrow label still gets some text; the tooltip
    // holds the full name.
    m_name->setText(
        m_name->fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, m_name->width())));
    m_name->setToolTip(name);
    const QVariant remind = m_info.value(QStringLiteral("remind"));
    // This switch shows the opposite of its flag: remind false turns it on and remind true turns
    // it off. The contains() test keeps it off while the flag is missing, which the negation alone
    // would show as on.
    m_remind->setValue(m_info.contains(QStringLiteral("remind")) && !isTrue(remind));
    m_top->setValue(isTrue(m_info.value(QStringLiteral("is_top"))));
    m_friend->setValue(isTrue(m_info.value(QStringLiteral("is_friend"))));
    m_black->setValue(isTrue(m_info.value(QStringLiteral("is_black"))));
}

void ChatInfoPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show is the opening, which reads the peer already.
    if (m_shownBefore)
        recheck();
    m_shownBefore = true;
}

bool ChatInfoPage::event(QEvent *event)
{
    // The window passes its activation on to the shown widgets inside it.
    if (event->type() == QEvent::WindowActivate)
        recheck();
    return QWidget::event(event);
}

void ChatInfoPage::recheck()
{
    // Without a key there is no chat to read for, and a hidden page is read again when it is next
    // shown.
    if (m_key.isEmpty() || !isVisible())
        return;
    // However often the user comes back during one read, the mark leads to one further read, not
    // to one for each return.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    detached(getInfo(), "contacts", "peer info of the chat settings, read again");
}

QCoro::Task<> ChatInfoPage::getInfo()
{
    QPointer<ChatInfoPage> self(this);
    m_reading = true;
    // Once this read is over, one more when the user came back meanwhile.
    const auto next = qScopeGuard([self] {
        // This runs on every way out, failures included. The mark is cleared as it is tested, so
        // the next read does not repeat itself. This read has cleared m_reading by then; otherwise
        // recheck() would only set the mark again.
        if (self && std::exchange(self->m_readAgain, false))
            self->recheck();
    });
    try {
        const ResponseMap res
            = co_await FriendApi::friendInfo(m_info.value(QStringLiteral("user_id")).toString());
        if (!self)
            co_return;
        // Cleared before the update below, so a return to the page during that update starts a
        // read of its own instead of waiting.
        m_reading = false;
        const QVariant data = res.data();
        if (!res.isSuccess() || data.typeId() != QMetaType::QVariantMap)
            co_return;
        co_await FriendAction::updateUserInfo(data.toMap());
    } catch (const std::exception &e) {
        if (self)
            m_reading = false;
        qDebug().noquote() << "pages/info===================获取用户资料失败";
        qDebug().noquote() << e.what();
    }
}

QCoro::Task<> ChatInfoPage::reloadFlags()
{
    QPointer<ChatInfoPage> self(this);
    try {
        const ResponseMap res
            = co_await FriendApi::friendInfo(m_info.value(QStringLiteral("user_id")).toString());
        // toMap() turns an answer of another type into an empty map, so the emptiness test below
        // covers that case as well.
        const QVariantMap data = res.data().toMap();
        if (!self || !res.isSuccess() || data.isEmpty())
            co_return;
        QVariantMap flags;
        static const QStringList keys { QStringLiteral("is_friend"), QStringLiteral("is_black"),
            QStringLiteral("is_top"), QStringLiteral("remind") };
        // Only flags present in the answer are taken over; a missing one keeps the value the page
        // has. The rest of the peer's data is left alone.
        for (const QString &k : keys) {
            if (data.contains(k))
                flags.insert(k, data.value(k));
        }
        accept(flags);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat info] flags not reloaded:" << e.what();
    }
}

void ChatInfoPage::accept(const QVariantMap &keys, const QVariantMap &summary)
{
    // The keys are merged first because setInfo() is given the whole map. refresh() is called here
    // too, so the switches follow m_info whether or not the notifier signals a change.
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        m_info.insert(it.key(), it.value());
    ChatLogic::setInfo(m_info);
    refresh();
    // Only flip() passes a summary, so friendship and blacklist changes leave the chat list row
    // alone.
    if (!summary.isEmpty())
        detached(ImMessageAction::updateChatData(ChatLogic::getUUID(m_info), summary), "contacts",
            "chat summary after a chat switch");
}

void ChatInfoPage::flip(const QString &key, Switch set, Switch clear, const char *what)
{
    QPointer<ChatInfoPage> self(this);
    // The state is taken before the request, and the callback writes its opposite, even if m_info
    // has changed meanwhile. A chat with is_top true runs `clear`, then gets is_top false in the
    // info and 0 in the summary; one with false runs `set` and gets true and 1.
    const bool on = isTrue(m_info.value(key));
    auto done = [self, key, on] {
        if (self)
            self->accept({ { key, !on } }, { { key, on ? 0 : 1 } });
    };
    detached((on ? clear : set)(byId(m_info), done), "contacts", what);
}

void ChatInfoPage::setRemind()
{
    flip(QStringLiteral("remind"), &FriendAction::remind, &FriendAction::notRemind,
        "chat reminder switch");
}

void ChatInfoPage::setTop()
{
    flip(QStringLiteral("is_top"), &FriendAction::top, &FriendAction::cancelTop, "chat pin switch");
}

void ChatInfoPage::addToContact()
{
    const QVariant isFriend = m_info.value(QStringLiteral("is_friend"));
    // Until the peer info has come the flag is a route text, and the friendship unknown.
    if (isFriend.typeId() != QMetaType::Bool)
        return;
    QPointer<ChatInfoPage> self(this);
    if (isFriend.toBool()) {
        // Deleting the friend turns off the blacklist flag as well, so both switches go off
        // together; adding changes is_friend alone.
        detached(FriendAction::deleteFriend(byId(m_info),
                     [self] {
                         if (self)
                             self->accept({ { QStringLiteral("is_friend"), false },
                                 { QStringLiteral("is_black"), false } });
                     }),
            "contacts", "delete friend from the chat settings");
    } else {
        detached(FriendAction::add(byId(m_info),
                     [self] {
                         if (self)
                             self->accept({ { QStringLiteral("is_friend"), true } });
                     }),
            "contacts", "add friend from the chat settings");
    }
}

void ChatInfoPage::addToBlack()
{
    QPointer<ChatInfoPage> self(this);
    const bool on = isTrue(m_info.value(QStringLiteral("is_black")));
    // Like the callback in flip(), but with no summary for the chat list and with a fresh read of
    // the flags after it.
    auto done = [self, on] {
        if (!self)
            return;
        self->accept({ { QStringLiteral("is_black"), !on } });
        // What the service now holds, so this page and the profile show the same flags.
        detached(self->reloadFlags(), "contacts", "flags after a blacklist change");
    };
    // The conditional evaluates one branch only, which matters because calling either function
    // starts its request.
    detached(on ? FriendAction::removeFromBlack(byId(m_info), done)
                : FriendAction::addToBlack(byId(m_info), done),
        "contacts", "blacklist switch");
}

void ChatInfoPage::clearMessage()
{
    // The key and the info are passed as functions, so they can be read when needed and need not
    // be fixed at the tap.
    ChatRecords::confirmClear(
        this, [this] { return m_info.value(QStringLiteral("uuid")).toString(); },
        [this] { return m_info; }, kRed, "clear chat records");
}

void ChatInfoPage::deleteChat()
{
    QPointer<ChatInfoPage> self(this);
    UI::confirm(lg(QStringLiteral("Are you sure to delete the current chat?")), [self] {
        if (!self)
            return;
        const QString key = self->m_info.value(QStringLiteral("uuid")).toString();
        // The key is a parameter, so the coroutine keeps its own copy. A captured value would live
        // in the temporary lambda, which is gone once the coroutine first suspends. The page is
        // not used in here, so the deletion goes on if it closes.
        detached(
            [](QString key) -> QCoro::Task<> {
                co_await ImMessageAction::deleteChat(key);
                // The list is queried after the deletion, so the chat is no longer expected in it.
                // The routes are cleared last, and an exception from either call skips that and
                // leaves the page open.
                co_await ImMessageAction::queryChatList();
                AppRouter::clear();
            }(key),
            "contacts", "delete chat");
    });
}
