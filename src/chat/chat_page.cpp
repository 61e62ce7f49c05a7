/*
 * Builds one chat's screen as a column of header, optional add-contact strip, message list and
 * composer or select bar, and keeps it in step with the chat's info. The route parameters are
 * flattened into m_info and handed to ChatLogic, whose change signal then replaces m_info and
 * calls rebuild. Select-state changes also lead to rebuild, while connection status, tab badges
 * and the clock refresh just the header, plus a list repaint for the clock. rebuild makes missing
 * parts and reuses the others, but the header is made anew on each call. Sending goes through a
 * static coroutine that works on a copy of the chat's info, so it needs no living page.
 */
#include "chat/chat_page.h"

#include "chat/composer/message_sender.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/message_list/chat_message_scroll.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/controller_select_state.h"
#include "chat/message_list/list_select_state.h"
#include "chat/message_list/message_list.h"
#include "chat/select/message_select_tool.h"
#include "foundation/app_router.h"
#include "foundation/app_status.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTime>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// True for a real bool that is false. A missing key, a null, the number 0 or the text "false"
// gives no match, so an unknown flag is not taken for a "no".
bool isFalse(const QVariant &v)
{
    return v.metaType() == QMetaType::fromType<bool>() && !v.toBool();
}

// "Connecting" with three dots bouncing in a 1400 ms cycle.
class ConnectingTitle : public QWidget {
public:
    explicit ConnectingTitle(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(lg(QStringLiteral("Connecting")), this);
        row->addStretch();
        row->addWidget(text);
        m_dots = new QWidget(this);
        m_dots->setFixedSize(30, 16);
        // The dots are painted from this class's event filter, which spares a widget subclass with
        // its own paintEvent.
        m_dots->installEventFilter(this);
        row->addWidget(m_dots);
        row->addStretch();
        // The timer merely asks for repaints; the position of the dots comes from m_clock, so a
        // late or dropped tick does not slow the animation.
        connect(&m_timer, &QTimer::timeout, m_dots, qOverload<>(&QWidget::update));
        m_timer.start(50);
        m_clock.start();
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_dots && e->type() == QEvent::Paint) {
            QPainter p(m_dots);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0xFF616161));
            const qint64 t = m_clock.elapsed() % 1400;
            for (int i = 0; i < 3; ++i) {
                // Each dot runs 160 ms behind the one before. Adding 1.0 keeps the value positive
                // early in the cycle: at t = 0 the third dot has -320 / 1400 + 1 = 0.77, which is
                // at rest.
                const qreal phase = std::fmod((t - i * 160) / 1400.0 + 1.0, 1.0);
                // The hop takes the first 40% of the cycle (560 ms) as half a sine wave, 6 pixels
                // high. At t = 280 the first dot has phase 0.2, so sin(π/2) * 6 lifts it from y 10
                // to y 4.
                const qreal lift = phase < 0.4 ? std::sin(phase / 0.4 * M_PI) * 6 : 0;
                p.drawEllipse(QRectF(4 + i * 8, 10 - lift, 4, 4));
            }
            // The paint event counts as handled, so the widget's own painting does not run after
            // it.
            return true;
        }
        return QWidget::eventFilter(o, e);
    }

private:
    QWidget *m_dots = nullptr;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

// A release anywhere on the body closes the composer's popups.
class ReleaseFilter : public QObject {
public:
    ReleaseFilter(std::function<void()> f, QObject *parent)
        : QObject(parent)
        , m_f(std::move(f))
    {
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::MouseButtonRelease && m_f)
            m_f();
        // The release is observed and passed on, so the widget below still gets its click.
        return false;
    }

private:
    std::function<void()> m_f;
};

} // namespace

// One set for the whole process, made on first use. A page reads makeSelectState in its
// constructor, so that hook has to be set before the page is built; the other two are looked up
// when needed.
ChatPage::Hooks &ChatPage::hooks()
{
    static Hooks h;
    return h;
}

ChatPage::ChatPage(const QVariantMap &params, QWidget *parent)
    : QWidget(parent)
    , m_pageKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_params(params)
{
    setObjectName(QStringLiteral("ChatPage"));
    m_scroll = new ChatMessageScroll(this);
    m_composerController = new MessageSenderController(this);
    m_select
        = hooks().makeSelectState ? hooks().makeSelectState(this) : new ControllerSelectState(this);

    m_column = PageFrame::bareColumn(this);

    readBackBadge();
    connect(&AppRouter::tabList(), &NotifierBase::changed, this, [this] {
        readBackBadge();
        rebuildHeader();
    });
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] { tick(QTime::currentTime()); });
    m_tick.start();
    // Every change of the selection closes the popups, but the page is rebuilt just when select
    // mode opens or closes, not for each message ticked.
    if (m_select)
        connect(m_select, &ListSelectState::changed, this, [this] {
            closeComposerPopups();
            if (m_selectMode != m_select->isOpen()) {
                m_selectMode = m_select->isOpen();
                rebuild();
            }
        });
    connect(&Global::appStatus(), &NotifierBase::changed, this, [this] { rebuildHeader(); });

    if (!params.isEmpty()) {
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            const QVariant v = it.value();
            // A route value that is a list is cut to its first entry: ["7", "8"] becomes "7", and
            // an empty list becomes an empty string. Other types are kept as they are.
            m_info.insert(it.key(),
                v.metaType() == QMetaType::fromType<QStringList>()
                    ? QVariant(v.toStringList().value(0))
                    : v);
        }
        // init may hand back a different map from the one given, so its result becomes m_info and
        // the uuid is read from that. m_registered records that the destructor owes a dispose; a
        // page without parameters skips both and gets no message list.
        m_info = ChatLogic::init(m_pageKey, m_info, m_scroll);
        m_registered = true;
        const QString key = m_info.value(QStringLiteral("uuid")).toString();
        // The connection is tied to the uuid found at this moment and is stored so that the
        // destructor can cut it.
        m_infoConn = connect(&ChatLogic::getInfo(key), &NotifierBase::changed, this, [this, key] {
            m_info = ChatLogic::getInfo(key).value();
            rebuild();
        });
    }
    rebuild();
}

ChatPage::~ChatPage()
{
    m_tick.stop();
    // Cut before the list goes: a change arriving during teardown would call rebuild, which makes
    // a new list whenever m_list is null.
    disconnect(m_infoConn);
    // The list first: it leaves the chat's rows before the chat is disposed. The select state,
    // a child, leaves the process-wide one after.
    delete m_list;
    if (m_registered)
        ChatLogic::dispose(m_pageKey);
    if (hooks().stopVoice)
        hooks().stopVoice();
}

// Leaves the last badge in place when the tab or its "chat" entry is absent.
void ChatPage::readBackBadge()
{
    const auto tab = AppRouter::getTabPageByName(QStringLiteral("index"));
    if (tab && tab->badges.contains(QStringLiteral("chat")))
        m_backBadge = tab->badges.value(QStringLiteral("chat"));
}

// The group_id key must be present and empty, which marks a one-to-one chat whose info has
// arrived. With is_friend and is_black both false the banner shows; if either is missing, it stays
// hidden.
bool ChatPage::showsBanner() const
{
    if (m_selectMode || !m_info.contains(QStringLiteral("group_id")))
        return false;
    return m_info.value(QStringLiteral("group_id")).toString().isEmpty()
        && isFalse(m_info.value(QStringLiteral("is_friend")))
        && isFalse(m_info.value(QStringLiteral("is_black")));
}

// The first non-empty of title and name wins. rebuild tests the same two fields before it makes
// the list, so the "Chat" fallback here does not count as a known chat.
QString ChatPage::titleText() const
{
    for (const char *k : { "title", "name" }) {
        const QString v = m_info.value(QLatin1String(k)).toString();
        if (!v.isEmpty())
            return v;
    }
    return lg(QStringLiteral("Chat"));
}

QString ChatPage::subtitleText() const
{
    const QString group = m_info.value(QStringLiteral("group_id")).toString();
    if (!group.isEmpty()) {
        const QVariant n = m_info.value(QStringLiteral("member_count"));
        // A group without a known count is given 0 for the placeholder.
        return lg(QStringLiteral("%num% members"), { { "num", n.isNull() ? QVariant(0) : n } });
    }
    return m_info.value(QStringLiteral("bio")).toString();
}

QWidget *ChatPage::createTitle()
{
    auto *block = new TapArea([this] {
        const bool oneToOne = m_info.value(QStringLiteral("group_id")).toString().isEmpty();
        const QVariantMap info = m_info;
        // The path and map are passed as parameters, not captured: a coroutine keeps its
        // parameters in its frame, while the captures of this temporary lambda would be gone once
        // it suspends.
        detached(
            [](QString path, QVariantMap params) -> QCoro::Task<> {
                co_await AppRouter::navigateTo(path, NavigateOptions().withParams(params));
            }(oneToOne ? QStringLiteral("/pages/info") : QStringLiteral("/pages/group_chat_info"),
                                                     info),
            "chat_page", "title");
    });
    block->setObjectName(QStringLiteral("chatTitle"));
    auto *row = new QHBoxLayout(block);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ri(20));
    row->addStretch();
    row->addWidget(new QuilAvatar(m_info, r(60), block));
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    auto *title = new QLabel(block);
    title->setObjectName(QStringLiteral("chatTitleText"));
    // Names come from users, so markup in them is shown as typed.
    title->setTextFormat(Qt::PlainText);
    title->setText(titleText());
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    const bool group = !m_info.value(QStringLiteral("group_id")).toString().isEmpty();
    const QString sub = subtitleText();
    // A group gets this second line in any case, for its pill; a one-to-one chat gets it when
    // there is a bio.
    if (group || !sub.isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        if (group) {
            auto *pill = new QLabel(lg(QStringLiteral("Group chat")), block);
            pill->setStyleSheet(QStringLiteral(
                "QLabel{color:#1E88E5;background:#E3F2FD;border-radius:7px;padding:0 6px;"
                "font-size:10px;}"));
            line->addWidget(pill);
        }
        auto *text = new QLabel(block);
        text->setObjectName(QStringLiteral("chatSubtitleText"));
        text->setTextFormat(Qt::PlainText);
        text->setText(sub);
        text->setStyleSheet(QStringLiteral("QLabel{color:#888888;font-size:11px;}"));
        line->addWidget(text);
        line->addStretch();
        column->addLayout(line);
    }
    row->addLayout(column);
    row->addStretch();
    return block;
}

QWidget *ChatPage::createAddContactAlert()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("addContactBanner"));
    strip->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the tint on the strip itself, so the label and button inside do not
    // inherit it.
    strip->setStyleSheet(QStringLiteral("#addContactBanner{background:rgba(42,174,103,40);}"));
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch();
    auto *text = new QLabel(
        lg(QStringLiteral(
            "The user is not in your contacts. Would you like to add them as contacts?")),
        strip);
    text->setWordWrap(true);
    row->addWidget(text);
    row->addSpacing(10);
    auto *confirm = new QPushButton(lg(QStringLiteral("Confirm")), strip);
    confirm->setObjectName(QStringLiteral("addContactConfirm"));
    confirm->setCursor(Qt::PointingHandCursor);
    connect(confirm, &QPushButton::clicked, this, &ChatPage::addToContact);
    row->addWidget(confirm);
    row->addStretch();
    return strip;
}

void ChatPage::addToContact()
{
    if (!hooks().addFriend)
        return;
    // The request can outlast the page, so the callback checks a guarded pointer before touching
    // it.
    QPointer<ChatPage> self(this);
    detached(hooks().addFriend(
                 { { QStringLiteral("user_id"), m_info.value(QStringLiteral("user_id")) } },
                 [self] {
                     if (!self)
                         return;
                     // The changed copy goes to the page and to ChatLogic, then rebuild runs. With
                     // is_friend now true, showsBanner turns false and the strip is removed.
                     QVariantMap info = self->m_info;
                     info.insert(QStringLiteral("is_friend"), true);
                     self->m_info = info;
                     ChatLogic::setInfo(info);
                     self->rebuild();
                 }),
        "chat_page", "add contact");
}

void ChatPage::rebuildHeader()
{
    QuilNavigationBar::Options o;
    o.showBorder = true;
    o.badgeCount = m_backBadge;
    o.badgeColor = QColor(0xFFBDBDBD);
    if (m_selectMode) {
        auto *cancel = new QLabel(lg(QStringLiteral("Cancel")));
        cancel->setObjectName(QStringLiteral("selectCancel"));
        auto *tap = new TapArea([this] {
            if (m_select) {
                // m_selectMode is not set here: the handler of the select state's changed signal
                // compares it with isOpen and rebuilds the page.
                m_select->close();
                m_select->clearSelect();
            }
        });
        auto *l = new QHBoxLayout(tap);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(cancel);
        o.leading = tap;
    } else {
        // While connecting, the animated text stands in for the title block, so there is no title
        // to tap; the button on the right stays.
        if (Global::appStatus().value() == AppStatus::connecting)
            o.middle = new ConnectingTitle;
        else
            o.middle = createTitle();
        auto *more = new QLabel(QStringLiteral("\u22EF"));
        QFont f = more->font();
        f.setPixelSize(ri(42));
        more->setFont(f);
        // For a one-to-one chat this opens a different page from the title tap (chat_info, not
        // info). For a group both lead to the same page.
        o.trailing = new QuilButtonWidget(more, [this] {
            const bool oneToOne = m_info.value(QStringLiteral("group_id")).toString().isEmpty();
            const QVariantMap info = m_info;
            detached(
                [](QString path, QVariantMap params) -> QCoro::Task<> {
                    co_await AppRouter::navigateTo(path, NavigateOptions().withParams(params));
                }(oneToOne ? QStringLiteral("/pages/chat_info")
                           : QStringLiteral("/pages/group_chat_info"),
                                                         info),
                "chat_page", "chat settings");
        });
        o.trailing->setObjectName(QStringLiteral("chatMore"));
    }
    auto *header = new QuilNavigationBar(this, o);
    if (m_header) {
        m_column->replaceWidget(m_header, header);
        // Deleted later: the tap that asked for the new header may be running in the old one.
        m_header->hide();
        m_header->deleteLater();
    } else {
        // The header holds slot 0, which the banner relies on when it is inserted at 1.
        m_column->insertWidget(0, header);
    }
    // A child made after its parent became visible starts hidden.
    header->show();
    m_header = header;
}

// Can be called at any time and repeatedly: each part is guarded by its own pointer, so a second
// call with the same state replaces the header and leaves the rest standing.
void ChatPage::rebuild()
{
    rebuildHeader();

    const bool banner = showsBanner();
    if (banner && !m_banner) {
        m_banner = createAddContactAlert();
        m_column->insertWidget(1, m_banner);
    } else if (!banner && m_banner) {
        m_banner->deleteLater();
        // Cleared at once, since the deletion comes later and the next rebuild must see that no
        // banner exists.
        m_banner = nullptr;
    }

    const bool listShown = !m_info.value(QStringLiteral("title")).toString().isEmpty()
        || !m_info.value(QStringLiteral("name")).toString().isEmpty();
    if (!m_body) {
        m_body = new QWidget(this);
        m_body->setObjectName(QStringLiteral("chatBody"));
        auto *l = new QVBoxLayout(m_body);
        l->setContentsMargins(0, 0, 0, 0);
        // Stretch 1 gives the body the spare height. A banner that comes later goes in at slot 1
        // and pushes the body down.
        m_column->insertWidget(m_column->count(), m_body, 1);
        m_body->installEventFilter(new ReleaseFilter([this] { closeComposerPopups(); }, m_body));
    }
    // The list waits for a title or name and for ChatLogic to know the chat. Once made it stays,
    // even if both fields become empty again.
    if (listShown && !m_list && m_registered) {
        m_list = new MessageList(m_info, m_scroll, m_select, m_body);
        // Mouse events in the list go to its viewport and reach the body only if they are ignored
        // on the way, so the viewport needs a filter of its own.
        m_list->view()->viewport()->installEventFilter(
            new ReleaseFilter([this] { closeComposerPopups(); }, m_list));
        m_body->layout()->addWidget(m_list);
    }

    // The bottom: the composer, or the select bar in select mode.
    *m_sharedInfo = m_info;
    // The composer is built once, but the map behind m_sharedInfo is overwritten in place on each
    // rebuild, so its send callback sees the current info. Pointing m_sharedInfo at a new map
    // instead would leave the callback with the old one.
    if (!m_composer) {
        // The send outlives the page for a file send begun before it closed: it holds the
        // chat's info, not the page.
        const auto info = m_sharedInfo;
        m_composer = new MessageSender(
            m_composerController,
            [info](QVariantMap message, ImMessageAction::CustomerSend customerSend) {
                // The map is copied when the send starts, so a later rebuild does not alter the
                // chat of a send under way.
                return sendToChat(*info, std::move(message), std::move(customerSend));
            },
            this);
        m_column->addWidget(m_composer);
    }
    if (m_selectMode && !m_selectBar) {
        m_selectBar = new MessageSelectTool(this);
        m_column->addWidget(m_selectBar);
    }
    // Hidden, not deleted, so the same composer returns when select mode ends.
    if (m_composer)
        m_composer->setVisible(!m_selectMode);
    if (m_selectBar)
        m_selectBar->setVisible(m_selectMode);
}

// The time comes in as an argument and nothing else decides: 10:05:01 refreshes, 10:05:00 and
// 10:05:02 do nothing.
void ChatPage::tick(const QTime &now)
{
    if (now.second() != 1)
        return;
    if (m_list)
        m_list->view()->viewport()->update();
    rebuildHeader();
}

void ChatPage::closeComposerPopups()
{
    if (m_composerController)
        m_composerController->closeAll();
}

QCoro::Task<> ChatPage::send(QVariantMap message, ImMessageAction::CustomerSend customerSend)
{
    return sendToChat(m_info, std::move(message), std::move(customerSend));
}

QCoro::Task<> ChatPage::sendToChat(
    QVariantMap chat, QVariantMap message, ImMessageAction::CustomerSend customerSend)
{
    // The parameters are taken by value and so live until the coroutine ends. If the send throws,
    // the exception goes to the caller and the query below is not started.
    co_await ImMessageAction::send(std::move(message), chat, std::move(customerSend));
    // Runs on its own, so the caller's wait ends with the send and does not include this query.
    detached(ChatLogic::queryLastMessage(chat, true), "chat_page", "newest after send");
}
