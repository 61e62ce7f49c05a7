// The chat page over the local store: its header (title, members, bio, "Connecting"), the
// non-friend banner, the first page and the older pages of the history, senders' names from the
// shared cache, select mode ticking and deleting, and pictures of the page in both languages.
#include "app/app_wiring.h"
#include "chat/bubbles/call_record_content.h"
#include "chat/chat_page.h"
#include "chat/message_list/bubble_content.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/list_select_state.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "chat/message_list/sender_info.h"
#include "chat/message_toolbar.h"
#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "foundation/text_selection_owner.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/socket_service.h"
#include "shell/components/quil_font.h"
#include "support/coro_wait.h"
#include "support/ink.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"
#include "support/vivid_pixels.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

namespace {

// The select state as the chat screens keep it: one process-wide mode and selected item.
class TestSelect : public ListSelectState {
public:
    // Static, so the state outlives the page that made it and each TestSelect object shares it. A
    // test can then reset or read it without holding the page's own instance.
    static inline bool openFlag = false;
    static inline QVariantMap data;
    static inline bool flag = false;
    // The coroutine handed in through setDeleteStep(). A case awaits it directly, which stands for
    // pressing delete in select mode.
    static inline std::function<QCoro::Task<>()> step;
    using ListSelectState::ListSelectState;
    bool isOpen() const override { return openFlag; }
    // The comma keeps the order: the flag is written first, so a slot on changed() that asks
    // isOpen() gets the new value.
    void open() override { openFlag = true, emit changed(); }
    void close() override { openFlag = false, emit changed(); }
    QVariantMap selectedData() const override { return data; }
    bool selectedFlag() const override { return flag; }
    // Both fields are written before the one signal, so listeners don't see the new message with
    // the old flag.
    void select(const QVariantMap &m) override { data = m, flag = true, emit changed(); }
    // The message stays in data with the flag false, so a listener can tell which row lost its
    // tick. clearSelect() empties data instead.
    void cancelSelect(const QVariantMap &m) override { data = m, flag = false, emit changed(); }
    // Leaves openFlag alone: leaving select mode with nothing ticked takes close() and
    // clearSelect() both.
    void clearSelect() override { data = {}, flag = false, emit changed(); }
    void setDeleteStep(std::function<QCoro::Task<>()> s) override { step = std::move(s); }
};

// Runs on across cases and isn't reset with the database, so a uuid such as m7 is given to one
// stored message per run.
int g_id = 0;

// Writes a message straight into the local table, past the messaging code. An empty sender means
// one's own message, stored as "send"; otherwise it is "receive". A one-to-one message has the
// peer in user even when it is one's own and leaves group empty; a group message does the reverse.
void store(const QString &user, const QString &group, const QString &sender, const QString &time,
    const QString &type = "text", const QString &content = "hi", int status = 3)
{
    // Waits for the insert to finish, so a page built on the next line already finds the row.
    TestUtil::wait(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", QStringLiteral("m%1").arg(++g_id) }, { "user_id", user }, { "group_id", group },
            { "send_user_id", sender }, { "content", content }, { "msg_type", type },
            { "status", status }, { "action", sender.isEmpty() ? "send" : "receive" },
            { "time", time }, { "created_at", time } }));
}

// Minutes after 08:00 on a fixed day: timeAt(61) gives "2024-05-02 09:01:00". The fixed-width form
// makes text order the same as time order.
QString timeAt(int minute)
{
    return QDateTime(QDate(2024, 5, 2), QTime(8, 0))
        .addSecs(60 * minute)
        .toString("yyyy-MM-dd HH:mm:ss");
}

// Asks isVisibleTo(w) and not isVisible(), because several cases read the labels of a page that
// was not shown. Such a label counts unless it, or a widget between it and w, was hidden
// explicitly.
QStringList labelTexts(QWidget *w)
{
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>())
        if (l->isVisibleTo(w))
            out << l->text();
    return out;
}

} // namespace

// Cases put rows in the local store, build a ChatPage from route-style parameters and wait for it
// to load them; no service runs beside it. The page answers later through the event loop, hence
// the QTRY_ checks after a load or a change of global state. Chat info, app status and the select
// state are process-wide, so what a case leaves there can reach the next one unless init() resets
// it.
class TestGuiChatPage : public QObject {
    Q_OBJECT

    int scratch = 0;

private slots:
    void initTestCase()
    {
        // Comes before the wiring, so preferences touched from here on live in the scratch
        // directory and not in the user's own settings.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_chat_page") + "/prefs.ini");
        AppWiring::install();
        // Cases compare English labels such as "Connecting" and "0 members", so the language must
        // not follow the machine.
        AppNotifier::instance().setLocaleValue("en_US");
        // A fixed family and pixel size keep line widths and row heights, and so the pictures,
        // from following the desktop's font settings.
        QFont f("DejaVu Sans");
        f.setPixelSize(13);
        QApplication::setFont(f);
        SocketService::setClosedByUser(true);
        // A loopback port where normally nothing listens: a request made by the page fails instead
        // of reaching a real service.
        Request::setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
        // Set before the first page is built, since the page gets its select state from this hook.
        // With it in place, page.selectState() and the statics of TestSelect show the same state.
        ChatPage::hooks().makeSelectState = [](QObject *owner) { return new TestSelect(owner); };
    }

    // Qt Test calls this before each case and again before each data row, so the two rows of
    // headerTexts work on two separate databases.
    void init()
    {
        ChatLogic::resetForTest();
        // The database and the signed-in user are settled before ImDb::open(), which opens the
        // store for them. User "1" is "me" in the cases below.
        TestDb::useScratch(QStringLiteral("gui_chat_page_%1").arg(++scratch));
        TestDb::signInAs(QStringLiteral("1"));
        TestUtil::wait(ImDb::open());
        // A failed check returns from its case at once, perhaps with select mode still open.
        // Resetting here keeps that from spreading to the next case.
        TestSelect::openFlag = false;
        TestSelect::data = {};
        // For the same reason: a case that stops while the status is "connecting" would hide the
        // title in later ones.
        Global::appStatus().set(AppStatus::normal);
    }

    void noParameters()
    {
        // With no parameters there is no chat to show: the title falls back to "Chat", no message
        // list is made and the page does not enter the list of open chat pages.
        ChatPage page({});
        QVERIFY(labelTexts(&page).contains("Chat"));
        QVERIFY(!page.messageList());
        QVERIFY(!page.showsBanner());
        QVERIFY(ChatLogic::chatPageList().isEmpty());
    }

    void headerTexts_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Each value is a list because route parameters may repeat. With no "title", the name
        // serves as the title, and the bio becomes the line below it.
        QTest::newRow("name without title")
            << QVariantMap { { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
                   { "name", QStringList { "Bob" } }, { "bio", QStringList { "Out hiking" } } }
            << "Bob"
            << "Out hiking";
        // A missing member count reads as zero and still gives a subtitle, not an empty line.
        QTest::newRow("group without member count")
            << QVariantMap { { "group_id", QStringList { "g1" } },
                   { "title", QStringList { "Hikers" } } }
            << "Hikers"
            << "0 members";
    }

    void headerTexts()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        ChatPage page(params);
        QCOMPARE(page.titleText(), title);
        QCOMPARE(page.subtitleText(), subtitle);
        QVERIFY(labelTexts(&page).contains(title));
        QVERIFY(page.messageList()); // a title or a name shows the list
        // init() emptied this list, so the one entry comes from the page built here.
        QCOMPARE(ChatLogic::chatPageList().size(), 1);
    }

    void connectingReplacesTheTitle()
    {
        ChatPage page({ { "user_id", QStringList { "2" } }, { "name", QStringList { "Bob" } } });
        Global::appStatus().set(AppStatus::connecting);
        QTRY_VERIFY(labelTexts(&page).contains("Connecting"));
        // Checked without a retry: once "Connecting" is seen, the name must already be gone, so
        // the two never stand side by side.
        QVERIFY(!labelTexts(&page).contains("Bob"));
        Global::appStatus().set(AppStatus::normal);
        QTRY_VERIFY(labelTexts(&page).contains("Bob"));
    }

    void bannerForAPeerWhoIsNoContact()
    {
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        QVERIFY(!page.showsBanner()); // flags as text count as missing
        // Chat info is matched by uuid, so the page's own key is used; under another key the
        // update would not reach this page.
        const QString key = page.chatInfo().value("uuid").toString();
        // Real booleans this time. is_friend false together with is_black false is what brings the
        // banner up.
        ChatLogic::setInfo({ { "uuid", key }, { "user_id", "2" }, { "group_id", "" },
            { "is_friend", false }, { "is_black", false } });
        QTRY_VERIFY(page.showsBanner());
        QVERIFY(page.findChild<QWidget *>("addContactBanner"));
        // Select mode hides the banner and leaving it brings the banner back. There is no retry,
        // so the page has to follow changed() within the call.
        page.selectState()->open();
        QVERIFY(!page.showsBanner());
        page.selectState()->close();
        QVERIFY(page.showsBanner());
        ChatLogic::setInfo({ { "uuid", key }, { "user_id", "2" }, { "is_black", true } });
        QTRY_VERIFY(!page.showsBanner());
    }

    void historyPagesWithoutJumping()
    {
        // A hundred messages a minute apart, 08:00 to 09:39. Those with i divisible by 3 are one's
        // own (34), the others the peer's (66), so both sides appear in each page.
        for (int i = 0; i < 100; ++i)
            store(
                "2", "", i % 3 ? "2" : "", timeAt(i), "text", QStringLiteral("message %1").arg(i));
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(480, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        MessageList *list = page.messageList();
        QTRY_VERIFY(!list->isFirstLoad());
        // The model counts the messages loaded so far, the first page of 40, while the list's own
        // count below is the total in the store, 100. The 60 left over are why hasMore() holds.
        QCOMPARE(list->model()->messageCount(), 40);
        QTRY_COMPARE(list->messageCount(), 100);
        QVERIFY(list->hasMore());
        ChatMessageView *view = list->view();
        // A chat opens at its newest message, with nothing scrolled away below.
        QTRY_COMPARE(view->offsetFromNewest(), 0);
        // The extra parentheses are needed: the preprocessor would take the commas inside the
        // braces as separators between macro arguments.
        QCOMPARE(list->model()->footer(), (ChatMessageModel::FooterState { true, true, false }));

        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->minimum() + 200);
        // Up to near the top: the next page loads, and the rows on screen stay where they are.
        bar->setValue(bar->minimum() + 20);
        // Names the row at a height by its message's uuid. A row number would not do, as it may
        // stand for another message once a page has been added.
        const auto uuidAt = [&](int y) {
            return view->indexAt(QPoint(view->viewport()->width() / 2, y))
                .data(ChatMessageModel::UuidRole)
                .toString();
        };
        // Both marks are taken before control returns to the event loop, so they describe the view
        // before the older page arrives.
        const QString top = uuidAt(30);
        const int fromNewest = view->offsetFromNewest();
        // The second page brings 40 more, 40 + 40 = 80. Positions are compared after loading has
        // ended, when the rows are in place.
        QTRY_COMPARE(list->model()->messageCount(), 80);
        QTRY_VERIFY(!list->isLoading());
        QCOMPARE(view->offsetFromNewest(), fromNewest);
        QCOMPARE(uuidAt(30), top);
        // The same rows are on screen, but the older page now lies above them, so the bar stands
        // further from its minimum than the 20 it was set to.
        QVERIFY(bar->value() > bar->minimum() + 20);
    }

    void sendersFromTheSharedCache()
    {
        // The flag column is the row's key, built as group id, underscore, user id: "g1_9". The
        // shared cache names the same person "user_9", without the group.
        TestUtil::wait(ImDb::insert(QStringLiteral("group_chat_user"),
            { { "flag", "g1_9" }, { "group_id", "g1" }, { "user_id", "9" }, { "name", "Carol" } }));
        store("", "g1", "9", timeAt(1), "text", "first");
        store("", "g1", "9", timeAt(2), "text", "second");
        ChatPage page(
            { { "group_id", QStringList { "g1" } }, { "title", QStringList { "Hikers" } } });
        page.resize(480, 400);
        page.show();
        QTRY_VERIFY(Global::hasChatUserInfo("user_9"));
        QTRY_COMPARE(Global::chatUserInfo("user_9").value().value("name").toString(), "Carol");
        MessageList *list = page.messageList();
        QTRY_COMPARE(list->model()->messageCount(), 2);
        // Message rows start at index 1 in this model; row 0 is not a message. The two messages
        // here are therefore rows 1 and 2.
        const auto layoutOf = [&](int row) {
            return list->view()->messageDelegate()->layoutOf(list->model()->index(row));
        };
        QVERIFY(layoutOf(1).name.isEmpty()); // show_nick not set
        const QString key = page.chatInfo().value("uuid").toString();
        // Turning on show_nick has to reach rows already laid out. Both rows get the name,
        // although one sender wrote both messages.
        ChatLogic::setInfo({ { "uuid", key }, { "group_id", "g1" }, { "show_nick", true } });
        QTRY_VERIFY(!layoutOf(1).name.isEmpty());
        QVERIFY(!layoutOf(2).name.isEmpty());
        // The stored messages carry just the sender's id, so the name can come from nowhere but
        // the cache.
        QCOMPARE(
            MessageDelegate::avatarInfoOf(list->model()->messageAt(2)).value("name").toString(),
            "Carol");
    }

    // Rows of one sender that arrive together ask the store for that sender twice at most, not
    // once a row: the queries would queue ahead of the next chat's reads. The last answer still
    // follows a change stored after the rows asked. A sender no other case loads, so no earlier
    // case's read of it is still on its way.
    void oneSenderOfManyRowsIsReadOnce()
    {
        TestUtil::wait(ImDb::insert(QStringLiteral("group_chat_user"),
            { { "flag", "g2_99" }, { "group_id", "g2" }, { "user_id", "99" },
                { "name", "Carol" } }));
        // Not stored anywhere: it carries the ids a sender lookup needs, and the same map stands
        // in for all 200 rows.
        const QVariantMap row { { "uuid", "m1" }, { "group_id", "g2" }, { "send_user_id", "99" },
            { "action", "receive" } };
        // Returns how many store reads one burst of 200 rows caused. The counter is a running
        // total, so the count is the difference between after and before.
        const auto rowsArrive = [&] {
            const int before = SenderInfo::reads("user_99");
            // The store is busy, as while a page is stored: the rows all ask before it answers
            // (an idle store on a loaded machine can answer between two rows, which is no queue).
            detached(
                []() -> QCoro::Task<> {
                    // Counting to two million in SQL keeps the store occupied long enough for the
                    // loads below to pile up behind it.
                    co_await ImDb::query("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                                         "FROM n WHERE x < 2000000) SELECT COUNT(*) FROM n");
                }(),
                "test", "busy store");
            // Started without waiting for one another, as rows that arrive together would be.
            for (int i = 0; i < 200; ++i)
                detached(SenderInfo::load(row), "test", "sender");
            // Asked after the loads, so its answer comes once the store has worked through what
            // was queued ahead of it, and the counter can be read.
            TestUtil::wait(ImDb::query("SELECT 1"));
            return SenderInfo::reads("user_99") - before;
        };
        int reads = rowsArrive();
        // Two and not one: rows that ask while a read is under way may need one more read after
        // it, so that a change stored in between is not missed.
        QVERIFY2(reads <= 2, qPrintable(QString::number(reads)));
        QTRY_COMPARE(Global::chatUserInfo("user_99").value().value("name").toString(), "Carol");

        // Changes the name in the store without telling the cache. The count check alone would
        // pass if the cached entry were reused with no read at all; the check for "Caro" below
        // rules that out.
        TestUtil::wait(ImDb::update(
            QStringLiteral("group_chat_user"), { { "name", "Caro" } }, "flag = ?", { "g2_99" }));
        reads = rowsArrive();
        QVERIFY2(reads <= 2, qPrintable(QString::number(reads)));
        QTRY_COMPARE(Global::chatUserInfo("user_99").value().value("name").toString(), "Caro");
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en_US";
        QTest::newRow("zh") << "zh_CN";
    }

    // Every bubble type on both sides, marks of every status, notices; a group with nicknames;
    // select mode.
    void pictures()
    {
        QFETCH(QString, locale);
        AppNotifier::instance().setLocaleValue(locale);
        // The id matches the user signed in by init(), so one's own bubbles belong to Alice.
        Global::userInfo().set(
            { { "user_id", "1" }, { "name", "Alice" }, { "username", "alice" } });
        TestUtil::wait(ImDb::insert(QStringLiteral("chat_user"),
            { { "user_id", "2" }, { "name", "Bob" }, { "avatar", "" } }));
        // One content serves images, videos, files and sounds. The path does not exist, so the
        // pictures need no media file and show how bubbles look without one.
        const QString media = R"({"file":"/nowhere/a.png","name":"report.pdf","size":2048})";
        // Minutes since 08:00, moved on inside each call below. Most steps are one minute and two
        // are ten, so the history also has longer gaps; the last message falls at 08:35.
        int m = 0;
        store("2", "", "2", timeAt(m), "text", "Did you get the pictures from Saturday?", 3);
        store("2", "", "", timeAt(m += 1), "text", "Yes, sending them now", 3);
        store("2", "", "", timeAt(m += 1), "image", media, 1);
        store("2", "", "2", timeAt(m += 1), "image", media, 3);
        store("2", "", "", timeAt(m += 10), "video", media, 0);
        store("2", "", "2", timeAt(m += 1), "video", media, 2);
        store("2", "", "", timeAt(m += 1), "file", media, 4);
        store("2", "", "2", timeAt(m += 1), "file", media, 3);
        store("2", "", "", timeAt(m += 1), "sound", media, 3);
        store("2", "", "2", timeAt(m += 1), "sound", media, 2);
        // 65 seconds is more than a minute, so the call's length has both a minute and a seconds
        // part to show.
        store("2", "", "", timeAt(m += 10), "voice_call", R"({"type":"hang_up","seconds":65})", 1);
        store("2", "", "2", timeAt(m += 1), "video_call", R"({"type":"refuse","seconds":0})", 3);
        store("2", "", "2", timeAt(m += 1), "doc", "{}", 3);
        store("2", "", "", timeAt(m += 1), "error", "Message creation failed", 1);
        store("2", "", "", timeAt(m += 1), "waring", "Message creation failed", 1);
        // The text of a notice holds a placeholder, %name%, and params supplies its value.
        store("2", "", "", timeAt(m += 1), "tip",
            R"({"text":"%name% created a group chat","params":{"name":{"text":"Bob"}}})", 1);
        store("2", "", "", timeAt(m += 1), "text", "Sent after a failure", 4);
        store("2", "", "", timeAt(m += 1), "text", "On its way", 0);
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(720, 1500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // m has reached 35 by now, so 18 is expected, one for each store() call above. That is
        // below the page size of 40, so a single page brings them all.
        QTRY_COMPARE(page.messageList()->model()->messageCount(), m > 0 ? 18 : 0);
        // Gives late layouts and repaints time to finish. The picture is saved for looking at; no
        // pixel is checked here.
        QTest::qWait(100);
        TestUtil::grab(&page, QStringLiteral("chat_page_bubbles_%1").arg(locale));

        page.selectState()->open();
        page.selectState()->select(page.messageList()->model()->messageAt(2));
        QTest::qWait(100);
        TestUtil::grab(&page, QStringLiteral("chat_page_select_%1").arg(locale));
        // The select state is shared by all pages, so without these two calls the group page built
        // below would start in select mode with a message ticked.
        page.selectState()->close();
        page.selectState()->clearSelect();

        TestUtil::wait(ImDb::insert(QStringLiteral("group_chat_user"),
            { { "flag", "g7_9" }, { "group_id", "g7" }, { "user_id", "9" }, { "name", "Carol" } }));
        TestUtil::wait(ImDb::insert(QStringLiteral("group_chat_user"),
            { { "flag", "g7_8" }, { "group_id", "g7" }, { "user_id", "8" }, { "name", "Dan" } }));
        store("", "g7", "9", timeAt(100), "text", "Meet at the trailhead at seven", 3);
        store("", "g7", "8", timeAt(101), "text", "I'll bring the map", 3);
        store("", "g7", "", timeAt(102), "text", "See you there", 3);
        store("", "g7", "9", timeAt(103), "tip",
            R"({"text":"%name% created a group chat","params":{"name":{"text":"Carol"}}})", 3);
        ChatPage group(
            { { "group_id", QStringList { "g7" } }, { "title", QStringList { "Hikers" } } });
        // Nicknames and the member count come from the chat's info, not from the route. Three
        // members are the two stored above and Alice.
        ChatLogic::setInfo({ { "uuid", group.chatInfo().value("uuid") }, { "group_id", "g7" },
            { "show_nick", true }, { "member_count", 3 } });
        group.resize(720, 600);
        group.show();
        QVERIFY(QTest::qWaitForWindowExposed(&group));
        QTRY_COMPARE(group.messageList()->model()->messageCount(), 4);
        // The messages can be there before their senders' names, so the picture waits for a name
        // as well.
        QTRY_COMPARE(Global::chatUserInfo("user_8").value().value("name").toString(), "Dan");
        QTest::qWait(100);
        TestUtil::grab(&group, QStringLiteral("chat_page_group_%1").arg(locale));
        // Back to English, as later cases compare English texts.
        AppNotifier::instance().setLocaleValue("en_US");
    }

    void selectModeDeletesTheTickedMessages()
    {
        for (int i = 0; i < 4; ++i)
            store("2", "", "2", timeAt(i * 10), "text", QStringLiteral("m %1").arg(i));
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(480, 640);
        page.show();
        MessageList *list = page.messageList();
        QTRY_COMPARE(list->model()->messageCount(), 4);
        // A copy taken before the tick, so it does not gain the "selected" mark that the model's
        // row gets below.
        const QVariantMap first = list->model()->messageAt(1);
        // "Multiple" of the message menu opens select mode with the message ticked.
        MessageToolbar::run(MessageMenuEntry::Action::multiple, first,
            MessageToolbar::flagsFor(first, false), page.selectState());
        QVERIFY(page.isSelectMode());
        QVERIFY(labelTexts(&page).contains("Cancel"));
        // The tick has to travel from the select state into the model's row, where the row's
        // drawing finds it.
        QTRY_VERIFY(list->model()->messageAt(1).value("selected").toBool());
        // A tap on another row ticks it.
        ChatMessageView *view = list->view();
        // Brings the row geometry up to date at once; with a pending layout, visualRect() could
        // give a place where row 3 no longer is.
        list->view()->doItemsLayout();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
            view->visualRect(list->model()->index(3)).center());
        QTRY_VERIFY(list->model()->messageAt(3).value("selected").toBool());
        // Row 2 lies between the two ticked rows and must stay unticked: a tap adds its own row,
        // not a range.
        QVERIFY(!list->model()->messageAt(2).value("selected").toBool());
        // Checked first because calling an empty std::function throws.
        QVERIFY(TestSelect::step);
        TestUtil::wait(TestSelect::step());
        // Two of four were ticked, so two remain, in the model and in the table alike. A delete
        // that merely hid the rows would fail the second check.
        QTRY_COMPARE(list->model()->messageCount(), 2);
        QCOMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM message_list"), 2);
        // "Cancel" leaves select mode with nothing ticked.
        page.selectState()->close();
        page.selectState()->clearSelect();
        QVERIFY(!page.isSelectMode());
    }

    // The size line of one's own file stands out from the bubble's green as well as the name.
    void ownFileSizeIsReadableOnItsBubble()
    {
        // The size is ready-made text here, unlike the number 2048 in pictures(), and an empty
        // sender puts the card on one's own side.
        store("2", "", "", timeAt(1), "file",
            "{\"file\":\"/nowhere/a.pdf\",\"name\":\"a.pdf\",\"size\":\"4.88KB\"}", 3);
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(480, 400);
        page.show();
        MessageList *list = page.messageList();
        QTRY_COMPARE(list->model()->messageCount(), 1);
        ChatMessageView *view = list->view();
        view->doItemsLayout();
        const QModelIndex row = list->model()->index(1);
        const RowLayout &l = view->messageDelegate()->layoutOf(row);
        // The layout's rectangles are relative to their row, so the row's top left is added to get
        // viewport coordinates, the ones the grabbed image uses.
        const QRect frame = l.frame.translated(view->visualRect(row).topLeft());
        const QImage shot = view->viewport()->grab().toImage();
        TestUtil::grab(&page, "chat_page_own_file");
        // Sampled just inside the right edge at mid height, to get the bubble's own colour and not
        // that of a letter.
        const QColor ground = shot.pixelColor(frame.right() - 3, frame.center().y());
        // Looks for ink within the size line alone, so the darker or larger name cannot make up
        // for a faint size.
        const qreal best = TestUtil::inkContrast(
            shot, TestUtil::fileCardSizeLine(l, view->visualRect(row).topLeft()), ground);
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
    }

    // A received text's emoji are drawn in colour in its bubble.
    void emojiInABubbleAreInColour()
    {
        // The emoji are written as UTF-8 bytes, hence fromUtf8() to turn them into a QString.
        store("2", "", "2", timeAt(1), "text",
            QString::fromUtf8("Hi \xF0\x9F\x98\x80\xF0\x9F\x98\x80"));
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(480, 400);
        page.show();
        MessageList *list = page.messageList();
        QTRY_COMPARE(list->model()->messageCount(), 1);
        ChatMessageView *view = list->view();
        view->doItemsLayout();
        const QModelIndex row = list->model()->index(1);
        // The count is limited to the message's content, so colour elsewhere, such as in an
        // avatar, cannot pass for coloured emoji.
        const QRect content = view->messageDelegate()->layoutOf(row).content.translated(
            view->visualRect(row).topLeft());
        const QImage shot = view->viewport()->grab().toImage();
        TestUtil::grab(&page, "chat_page_emoji");
        // Emoji drawn as plain one-colour glyphs would leave the area without enough vivid pixels.
        QVERIFY2(TestUtil::vividPixels(shot, content) > 20, "the emoji are not in colour");
    }

    // A drag over part of a message selects that part; Ctrl+C copies it, and a right click then
    // keeps it for the menu's Copy instead of selecting the whole text.
    void aDraggedPartIsWhatCtrlCAndTheMenuCopy()
    {
        const QString text = QStringLiteral("alpha beta gamma delta");
        store("2", "", "2", timeAt(1), "text", text);
        ChatPage page({ { "user_id", QStringList { "2" } }, { "group_id", QStringList { "" } },
            { "name", QStringList { "Bob" } } });
        page.resize(480, 640);
        page.show();
        // Key presses go to the focus widget, and QApplication::focusWidget() is null while no
        // window of the program is active.
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        MessageList *list = page.messageList();
        QTRY_COMPARE(list->model()->messageCount(), 1);
        ChatMessageView *view = list->view();
        view->doItemsLayout();
        const QModelIndex row = list->model()->index(1);
        const RowLayout &l = view->messageDelegate()->layoutOf(row);
        const QRect content = l.content.translated(view->visualRect(row).topLeft());
        // From just inside the left edge to the middle at the same height, so the drag covers
        // roughly the first half of the text.
        const QPoint from(content.left() + 1, content.center().y());
        const QPoint to(content.left() + content.width() / 2, content.center().y());
        QWidget *vp = view->viewport();

        const auto drag = [&] {
            QTest::mousePress(vp, Qt::LeftButton, {}, from);
            QTest::mouseMove(vp, to);
            QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
            QCoreApplication::processEvents();
        };
        drag();
        // The selection is held process-wide as start and end offsets into the message text, and
        // an empty key means nothing is selected. The exact letters depend on the font, so the
        // part is worked out from the offsets and not written down.
        const QString part = TextSelectionOwner::instance().key().isEmpty()
            ? QString()
            : text.mid(TextSelectionOwner::instance().start(),
                TextSelectionOwner::instance().end() - TextSelectionOwner::instance().start());
        QVERIFY2(!part.isEmpty() && part != text, qPrintable(part));

        // Emptied so that text from before cannot satisfy the check after Ctrl+C.
        QGuiApplication::clipboard()->clear();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), part);

        // The right click as the window system sends it: the press, then the menu event, inside
        // the part where the bubble is now (a late layout may have moved it).
        view->doItemsLayout();
        const QRect now = view->messageDelegate()->layoutOf(row).content.translated(
            view->visualRect(row).topLeft());
        // A quarter of the way in lies inside the selected first half. A click outside the
        // selection would test something else.
        const QPoint at(now.left() + now.width() / 4, now.center().y());
        QTest::mousePress(vp, Qt::RightButton, {}, at);
        // QTest's mouse press does not produce the menu event that a window system adds to a right
        // click, so it is sent by hand.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &menuEvent);
        QTest::mouseRelease(vp, Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        // The lambda runs again on each try, and the visible menu it finds stays in menu for the
        // checks below. Hidden menus are passed over.
        QTRY_VERIFY([&] {
            for (QMenu *m : view->findChildren<QMenu *>())
                if (m->isVisible())
                    menu = m;
            return menu != nullptr;
        }());
        QCoreApplication::processEvents();
        // The right click kept the length of the selection; selecting the whole text would have
        // made it longer than part.
        QCOMPARE(TextSelectionOwner::instance().end() - TextSelectionOwner::instance().start(),
            part.size());
        QAction *copy = nullptr;
        // Entries are found by their translated text, in the language the menu itself uses.
        for (QAction *a : menu->actions())
            if (a->text() == lg("Copy"))
                copy = a;
        QVERIFY(copy);
        QStringList titles;
        for (QAction *a : menu->actions())
            titles << a->text();
        // With just a part selected, the menu still offers the way to the whole text.
        QVERIFY2(titles.contains(lg("Select all")), qPrintable(titles.join(',')));
        // Needed because Ctrl+C has already put this same part on the clipboard: without clearing,
        // the last check would pass even if Copy did nothing.
        QGuiApplication::clipboard()->clear();
        copy->trigger();
        // trigger() runs the action without closing the popup, as a real click would, so the menu
        // is closed here.
        menu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), part);
    }
};

// Runs the private slots in the order they are declared, under a QApplication that this macro
// creates.
QTEST_MAIN(TestGuiChatPage)
#include "tst_gui_chat_page.moc"
