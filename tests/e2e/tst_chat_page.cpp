// The chat page end to end through the local service. The engine under test is one per process,
// so each test signs this client in as one side and lets a protocol peer be the other: Alice's
// page sends a text, an image and a file, and her marks move as Bob's device receives and reads
// them; a send that fails shows the error mark and its resend delivers it; Bob's open page shows
// Alice's messages arrive live and sends their read receipts; older pages load near the top
// without the view jumping.
#include "app/app_wiring.h"
#include "chat/bubbles/status_mark.h"
#include "chat/chat_page.h"
#include "chat/composer/message_sender.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_send_action.h"
#include "chat/message_list/bubble_content.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "chat/message_toolbar.h"
#include "chat/select/chat_message_controller.h"
#include "chat/select/message_select_tool.h"
#include "chat/text/text_menu.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/message_record.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Lets the tests call coroutines step by step: returns when the task has finished, with its
// result.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Gives false when the condition has not come true within the limit, 10 seconds unless the caller
// allows more.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

// Until the text content is registered by its own code, a plain one stands in.
class PlainText : public BubbleContent {
public:
    // Measures the text wrapped to the bubble's greatest width. The height of 100000 is there just
    // to be out of the way, so that long text is measured in full.
    QSize sizeFor(const QVariantMap &m, const BubbleContext &ctx) const override
    {
        return QFontMetrics(QFont())
            .boundingRect(
                QRect(0, 0, ctx.maxWidth, 100000), Qt::TextWordWrap, m.value("data").toString())
            .size();
    }
    void paint(
        QPainter &p, const QRect &rect, const QVariantMap &m, const BubbleContext &) const override
    {
        // Same field and same wrap flag as sizeFor; change one and the other has to follow, or the
        // text no longer fits its measured size.
        p.drawText(rect, Qt::TextWordWrap, m.value("data").toString());
    }
};

} // namespace

// The wiring is set up once, while the service, the database, the sign-in and the peer are made
// anew for each test by init and dropped by cleanup, so no test sees another's messages.
class TestChatPageE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Plays the user in other. It is built on service() and declared after svc, so it is destroyed
    // before the service.
    std::unique_ptr<SocketTestPeer> peer;
    ServiceUser *aliceUser = nullptr;
    ServiceUser *bobUser = nullptr;
    // me is the user this client signs in as and other the one the peer plays. Both point to
    // aliceUser or bobUser, as init decides from the test's name.
    ServiceUser *me = nullptr;
    ServiceUser *other = nullptr;
    // Counts the runs of init, to give each its own database name: the first run uses
    // chat_page_e2e_1.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    // Parameters of the direct chat with the other side: each value is a one-element string list,
    // and the empty group id makes it a direct chat.
    QVariantMap chatParams() const
    {
        return { { "user_id", QStringList { QString::number(other->id) } },
            { "group_id", QStringList { QString() } },
            { "name", QStringList { other == bobUser ? "Bob" : "Alice" } } };
    }
    // Brings the client online and returns once the service counts it as subscribed. Besides init,
    // the resend test uses it to come back after a deliberate close. A failed QVERIFY leaves this
    // helper, not its caller.
    void connectSocket()
    {
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        QVERIFY(waitFor([&] { return service().socket().isSubscribed(me->id); }));
    }
    // A message that is not in the list reads as finish. No test waits for that status, so an
    // absent message cannot satisfy a wait for unread, read or error.
    static MessageStatus statusIn(MessageList *list, const QString &uuid)
    {
        const int row = list->model()->rowOf(uuid);
        return row < 0 ? MessageStatus::finish
                       : StatusMark::statusOf(list->model()->messageAt(row));
    }
    // Message rows run from 1, the oldest, to messageCount(), the newest, so the count is itself
    // the newest row. Callers first wait until the list holds a message.
    static QString newestUuid(MessageList *list)
    {
        return list->model()->messageAt(list->model()->messageCount()).value("uuid").toString();
    }
    // The stored summary row of a chat, by key; empty when there is none.
    static QVariantMap chatRow(const QString &key)
    {
        // The key is the group id, an underscore and the user id, with the unused part empty:
        // "G1_" is a group's row, "_7" the direct chat with user 7.
        const DbRows found = TestDb::rows("SELECT * FROM chat_list WHERE uuid = ?", { key });
        return found.isEmpty() ? QVariantMap() : found.first();
    }
    // A group of Alice (its creator) and Bob.
    ServiceGroup &makeGroup(const QString &title, const QString &id = QStringLiteral("G1"))
    {
        // setGroup creates the group in the service, then the stored record is looked up and
        // returned by reference. Tests change that record directly, and the service works from the
        // changed state.
        service().socket().setGroup(id, title, { aliceUser->id, bobUser->id });
        ServiceGroup &g = *service().store().group(id);
        g.creator = aliceUser->id;
        return g;
    }
    // Fixed to "G1", the default id of makeGroup; a group made under another id cannot be opened
    // with these.
    static QVariantMap groupParams(const QString &title)
    {
        return { { "user_id", QStringList { QString() } }, { "group_id", QStringList { "G1" } },
            { "title", QStringList { title } } };
    }
    // Empty parameters mean the direct chat with the other side. The page is returned shown and
    // with its first load done, so a test may read stored messages from the list without waiting
    // again. The caller owns it and controls when it closes.
    std::unique_ptr<ChatPage> openPage(const QVariantMap &params = {})
    {
        auto page = std::make_unique<ChatPage>(params.isEmpty() ? chatParams() : params);
        page->resize(600, 700);
        page->show();
        // QVERIFY expands to a bare return, which does not compile in a function that returns a
        // value, so each check sits in a lambda of its own. After a failure the page is still
        // returned, while the test is already marked as failed.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(page.get())); }();
        [&] { QVERIFY(waitFor([&] { return !page->messageList()->isFirstLoad(); })); }();
        return page;
    }

private slots:
    // Holds what is set once per process: settings file, wiring and the shortened delays. These
    // come before init starts the first socket.
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("chat_page_e2e") + "/prefs.ini");
        AppWiring::install();
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::chatListRefreshDelayMs = 30;
        ChatLogic::followDelayMs = 10;
        SubscribeAction::init();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();
        // Comes after AppWiring::install and registers the plain text only where no text content
        // exists, so real content takes precedence.
        if (!BubbleContents::forType("text"))
            BubbleContents::add("text", std::make_shared<PlainText>());
    }

    // Runs before each test function, and before each data row of a data-driven one. The order
    // matters: service, users, database, sign-in, socket, then the peer.
    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        service().socket().setPingInterval(100);
        // The users come back in the order of the names, so index 0 is Alice and index 1 is Bob.
        const auto users = svc->addFriends({ "alice", "bob" });
        aliceUser = users[0];
        bobUser = users[1];
        // Bob's side is this client only where the test says so.
        const bool asBob = QString(QTest::currentTestFunction()).startsWith("bob");
        // A function name that starts with "bob" signs in as Bob, which includes
        // bobsOpenGroupChatFollowsTheGroup; other names sign in as Alice. Renaming a test can
        // therefore swap its sides.
        me = asBob ? bobUser : aliceUser;
        other = asBob ? aliceUser : bobUser;
        // Chosen before ImDb::open, so that the open lands on this run's own database.
        TestDb::useScratch(QStringLiteral("chat_page_e2e_%1").arg(++scratch));
        svc->signInClient(*me);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        // The database is open by now, because messages that arrive over the socket are stored in
        // it.
        connectSocket();
        peer = std::make_unique<SocketTestPeer>(service(), other->id);
        QVERIFY(peer->connectAndSubscribe());
    }

    void cleanup()
    {
        // Marks the close as wanted before closing, so that no reconnect starts while the engine
        // is being taken down. The peer goes next and the service last, as both sockets lead to
        // it.
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        peer.reset();
        svc.reset();
    }

    void aliceSendsTextImageAndFileAndHerMarksMove()
    {
        auto page = openPage();
        MessageList *list = page->messageList();
        const QString bob = QString::number(bobUser->id);

        // The end of the send does not promise a visible row, so the list is polled for it.
        await(page->send({ { "type", "text" }, { "data", "hello Bob" }, { "action", "send" } }));
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 1; }));
        const QString text = newestUuid(list);
        // Delivered to Bob's device, then read there.
        QVERIFY(waitFor([&] { return peer->timesReceived(text) == 1; }));
        QVERIFY(waitFor([&] { return statusIn(list, text) == MessageStatus::unread; }));
        // Sent only once the unread mark was seen. An earlier receipt could move the mark past
        // unread between two looks, and the wait above would time out.
        peer->sendRead(text, QString::number(aliceUser->id));
        QVERIFY(waitFor([&] { return statusIn(list, text) == MessageStatus::read; }));

        const QString dir = TestUtil::scratchDir("chat_page_e2e_files");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(dir + "/picture.png"));
        QFile doc(dir + "/notes.txt");
        QVERIFY(doc.open(QIODevice::WriteOnly));
        doc.write("trail notes");
        // Closed so that the text is on disk before the upload reads the file.
        doc.close();
        const QVariantMap chat = page->chatInfo();
        // Starts the upload detached, so page->send does not wait for it. The chat info is
        // captured by value, so the callback does not depend on a local variable of the test.
        const auto upload = [chat](const QVariantMap &m) {
            detached(ImMessageAction::sendFileMsg(m, chat), "test", "file send");
        };
        // The content of a message about to be uploaded: "file" holds the local path. The size of
        // 11 is the byte count of "trail notes".
        const auto media = [](const QString &path, const QString &name) {
            return QString::fromUtf8(QJsonDocument(
                QJsonObject { { "file", path }, { "name", name },
                    { "size", 11 } }).toJson(QJsonDocument::Compact));
        };
        await(page->send(
            { { "type", "image" }, { "data", media(dir + "/picture.png", "picture.png") },
                { "action", "send" } },
            upload));
        await(page->send({ { "type", "file" }, { "data", media(dir + "/notes.txt", "notes.txt") },
                             { "action", "send" } },
            upload));
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 3; }));
        // The uploads run detached, so the check asks whether both types have arrived, not in
        // which order.
        QVERIFY(waitFor([&] {
            QStringList types;
            for (const QVariantMap &m : peer->messages())
                types << m.value("type").toString();
            return types.contains("image") && types.contains("file");
        }));
        // Rows 2 and 3 are the image and the file. They stay at unread because the peer sends a
        // read receipt for the text in row 1 alone.
        for (int row = 2; row <= 3; ++row) {
            const QString uuid = list->model()->messageAt(row).value("uuid").toString();
            QVERIFY(waitFor([&] { return statusIn(list, uuid) == MessageStatus::unread; }));
        }
        Q_UNUSED(bob);
    }

    // A large file picked before two small ones: all three reach Bob, and stand in Alice's
    // list, in the pick's order.
    void aliceSendsTheFilesOfOnePickInItsOrder()
    {
        RecordingUi ui;
        auto page = openPage();
        MessageList *list = page->messageList();
        const QString dir = TestUtil::scratchDir("chat_page_e2e_pick");
        QStringList files;
        // 8 << 20 is 8,388,608 bytes against 10 and 3. With the large file first, uploads that
        // each sent on finishing would let the small ones overtake it, which is what this test
        // would catch.
        for (const auto &[name, size] : { std::pair { "large.bin", 8 << 20 },
                 std::pair { "small.txt", 10 }, std::pair { "tiny.txt", 3 } }) {
            QFile f(dir + "/" + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is flushed and closed when f leaves scope at the end of each round, so the
            // three are complete on disk before the pick is sent.
            f.write(QByteArray(size, 'x'));
            files << f.fileName();
        }
        // The awaited call comes back with the confirmation still to be answered. The sends follow
        // from pressConfirm and are waited for by polling.
        await(FileSendAction::sendFiles(files, { { "title", "Bob" } }, page->composerController()));
        ui.pressConfirm();
        // The name stands inside the JSON text of data. Content that does not parse gives an empty
        // name, which would fail the comparison.
        const auto nameOf = [](const QVariantMap &m) {
            return QJsonDocument::fromJson(m.value("data").toString().toUtf8())
                .object()
                .value("name")
                .toString();
        };
        const QStringList picked { "large.bin", "small.txt", "tiny.txt" };
        // Allows 30 seconds in place of the usual 10, since the 8 MiB file has to be uploaded and
        // delivered too.
        QVERIFY(waitFor(
            [&] {
                QStringList got;
                for (const QVariantMap &m : peer->messages())
                    if (m.value("type").toString() == QLatin1String("file"))
                        got << nameOf(m);
                return got.size() == 3;
            },
            30000));
        QStringList received;
        for (const QVariantMap &m : peer->messages())
            if (m.value("type").toString() == QLatin1String("file"))
                received << nameOf(m);
        // Compares whole lists, so a wrong order, a duplicate or a lost file would each fail here.
        QCOMPARE(received, picked);
        QStringList shown;
        // Row 1 is the oldest message, so counting up gives the order in which they stand in the
        // list.
        for (int row = 1; row <= list->model()->messageCount(); ++row)
            shown << nameOf(list->model()->messageAt(row));
        QCOMPARE(shown, picked);
    }

    void aliceResendsAFailedMessage()
    {
        RecordingUi ui;
        auto page = openPage();
        MessageList *list = page->messageList();
        // The socket is down and stays down while the send tries.
        SocketService::setClosedByUser(true);
        await(SocketService::close());
        await(
            page->send({ { "type", "text" }, { "data", "lost at first" }, { "action", "send" } }));
        // A message that cannot be sent still gets its row; the failure shows in its mark.
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 1; }));
        const QString uuid = newestUuid(list);
        QVERIFY(waitFor([&] { return statusIn(list, uuid) == MessageStatus::error; }));
        ChatMessageView *view = list->view();
        // Lays the rows out now rather than at the next event, because the mark's place is read
        // right after.
        view->doItemsLayout();
        const QModelIndex index = list->model()->index(list->model()->rowOf(uuid));
        const RowLayout &l = view->messageDelegate()->layoutOf(index);
        QCOMPARE(l.status_.width(), 18); // the red mark

        connectSocket();
        // The mark's rectangle is relative to its row, so the row's corner is added: a row at (0,
        // 600) with the mark's centre at (500, 20) is clicked at (500, 620).
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
            view->visualRect(index).topLeft() + l.status_.center());
        // The click asks first: one sheet with the resend as its first item, and nothing is resent
        // until it is chosen.
        QCOMPARE(ui.sheets.size(), 1);
        QCOMPARE(ui.sheets.first().items.value(0).title, "Resend message");
        ui.chooseSheetItem(0);
        // Looks for the same uuid, so the resend has to deliver the existing message and not a new
        // copy. At least once is enough, as a resend may be repeated.
        QVERIFY(waitFor([&] { return peer->timesReceived(uuid) >= 1; }));
        QVERIFY(waitFor([&] { return statusIn(list, uuid) == MessageStatus::unread; }));
    }

    void bobSeesArrivalsLiveAndReadsThem()
    {
        auto page = openPage();
        MessageList *list = page->messageList();
        // Bob's id as text, the address the peer sends to. Inside this test it hides the member of
        // the same name.
        const QString me = QString::number(bobUser->id);
        const QString one = peer->sendText(me, "are you there?");
        const QString two = peer->sendText(me, "the train leaves at six");
        // Compares with 0 because message rows begin at 1 and an unknown uuid gives a negative
        // row.
        QVERIFY(waitFor(
            [&] { return list->model()->rowOf(two) > 0 && list->model()->rowOf(one) > 0; }));
        // Shown on an open, visible page: read, and Alice hears of it.
        QVERIFY(waitFor([&] {
            return peer->responses("read").contains(one) && peer->responses("read").contains(two);
        }));
        QVERIFY(waitFor([&] { return statusIn(list, two) == MessageStatus::read; }));

        // While the window does not show, an arrival stays unread until it does.
        ChatMessageView *view = list->view();
        // The view asks this hook whether its window shows, so a test can play a hidden window
        // without hiding the real one.
        view->windowShown = [] { return false; };
        const QString three = peer->sendText(me, "still there?");
        QVERIFY(waitFor([&] { return list->model()->rowOf(three) > 0; }));
        // That something does not happen cannot be polled for. The fixed 300 ms gives an unwanted
        // receipt time to reach the peer before the check.
        QTest::qWait(300);
        QVERIFY(!peer->responses("read").contains(three));
        QCOMPARE(statusIn(list, three), MessageStatus::unread);
        view->windowShown = [] { return true; };
        // Swapping the hook raises no window event, so the receipts that were held back are asked
        // for by hand.
        view->sendVisibleReceipts();
        QVERIFY(waitFor([&] { return peer->responses("read").contains(three); }));
    }

    void bobOpensTheChatAndAlicesMessagesTurnRead()
    {
        const QString me = QString::number(bobUser->id);
        const QString early = peer->sendText(me, "sent before you looked");
        // Waits for the stored row before the page opens, so the message is one the page finds in
        // the database and not a live arrival.
        QVERIFY(waitFor([&] {
            return !TestDb::rows("SELECT uuid FROM message_list WHERE uuid = ?", { early })
                        .isEmpty();
        }));
        // Storing a message is not reading it: while no page is open, no receipt may have gone
        // out.
        QVERIFY(!peer->responses("read").contains(early));
        auto page = openPage();
        QVERIFY(waitFor([&] { return peer->responses("read").contains(early); }));
    }

    void aliceDeletesTwoTickedMessagesInSelectMode_data()
    {
        // The test runs once per row, each time with its own init and cleanup, so both runs start
        // from an empty chat.
        QTest::addColumn<bool>("afterAnotherChat");
        QTest::newRow("first chat page") << false;
        // The right pane builds the new page before the old one goes.
        QTest::newRow("after another chat's page closed") << true;
    }

    void aliceDeletesTwoTickedMessagesInSelectMode()
    {
        QFETCH(bool, afterAnotherChat);
        RecordingUi ui;
        std::unique_ptr<ChatPage> earlier;
        if (afterAnotherChat) {
            const ServiceUser &carol = service().addUser("carol", "pw", "Carol");
            // Built but never shown: it is here for what its construction and its later
            // destruction do to state shared between pages.
            earlier
                = std::make_unique<ChatPage>(QVariantMap { { "user_id", QString::number(carol.id) },
                    { "group_id", QString() }, { "name", "Carol" } });
        }
        auto page = openPage();
        // Destroyed only after the new page is open. Whatever the old page lets go of must not
        // take the new page's select mode with it, and the checks below would show that.
        earlier.reset();
        MessageList *list = page->messageList();
        const QString alice = QString::number(aliceUser->id);
        QStringList sent;
        for (const char *text : { "one", "two", "three" })
            sent << peer->sendText(alice, QString::fromLatin1(text));
        // The three texts arrive live on the open page; their rows have to exist before one can be
        // looked up and ticked.
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 3; }));
        ChatMessageView *view = list->view();
        view->doItemsLayout();
        // "Multiple" of a message's menu opens select mode with it ticked; a tap ticks another.
        const QVariantMap first = list->model()->messageAt(list->model()->rowOf(sent[0]));
        // Runs the menu's action directly, with the flags worked out for this message, so the test
        // does not have to open the menu and aim at it.
        MessageToolbar::run(MessageMenuEntry::Action::multiple, first,
            MessageToolbar::flagsFor(first, false), page->selectState());
        QVERIFY(page->isSelectMode());
        auto *bar = page->findChild<MessageSelectTool *>();
        QVERIFY(bar && bar->isVisibleTo(page.get()));
        // The composer has to make room for the select bar; a page without a composer passes as
        // well.
        QVERIFY(!page->composer() || !page->composer()->isVisibleTo(page.get()));
        // Laid out again after the change to select mode, so that visualRect gives the row's
        // present place for the tap.
        view->doItemsLayout();
        const QModelIndex third = list->model()->index(list->model()->rowOf(sent[2]));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(third).center());
        // A controller created on the spot sees both ticks, so the selection is shared state and
        // not kept in one object. The two are the first message, ticked by the menu, and the
        // third, ticked by the tap.
        QCOMPARE(ChatMessageController().selectedCount(), 2);
        // The select bar asks first; nothing goes before "Confirm delete".
        bar->deleteButton()->click();
        QCOMPARE(ui.sheets.size(), 1);
        // The sheet is open, but the three messages are still there.
        QCOMPARE(list->model()->messageCount(), 3);
        ui.chooseSheetItem(0);
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 1; }));
        // Of the three, the one in the middle was never ticked, so it alone remains and moves to
        // row 1.
        QCOMPARE(list->model()->messageAt(1).value("uuid").toString(), sent[1]);
        QVERIFY(waitFor([&] { return !page->isSelectMode(); }));
        // The two must leave the database as well as the list, or they would be back at the next
        // opening.
        QVERIFY(waitFor(
            [&] { return TestDb::countOf("SELECT COUNT(*) AS n FROM message_list") == 1; }));
    }

    // Bob's name for Alice, and his own title of their group, stay on his rows however often
    // Alice writes; so does the group's reminder switch when a tip line makes the row.
    void bobKeepsHisNamesForHisChats()
    {
        // The link runs from Bob to Alice: it holds his name for her, not hers for him. It is
        // changed in the service's store before her first message.
        ServiceFriendLink &link = service().store().friendLink(bobUser->id, aliceUser->id);
        link.remarkName = QStringLiteral("Alice Z");
        ServiceGroup &g = makeGroup("Mute test");
        // The title sits on Bob's membership, while the group itself is still called "Mute test";
        // the checks below tell the two apart.
        g.member(bobUser->id)->title = QStringLiteral("My mute test");
        const QString me = QString::number(bobUser->id);
        const QString direct = "_" + QString::number(aliceUser->id);
        for (const char *text : { "one", "two" }) {
            peer->sendText(me, QString::fromLatin1(text));
            // Waits for this very text, so the title is checked after the message has written the
            // row. The first round covers creating the row, the second updating it.
            QVERIFY(waitFor([&] { return chatRow(direct).value("content") == text; }));
            QCOMPARE(chatRow(direct).value("title").toString(), QStringLiteral("Alice Z"));
        }

        // A tip line carries a text with placeholders and a params object, which is empty here.
        ServiceJson tip = ServiceJson::object();
        tip["text"] = "%name% joined";
        tip["params"] = ServiceJson::object();
        service().socket().tellGroup("G1", aliceUser->id, tip);
        // No group message was sent yet, so it is the tip that creates this row. Its reminder
        // switch and title therefore cannot come from an earlier row.
        QVERIFY(waitFor([&] { return !chatRow("G1_").isEmpty(); }));
        QCOMPARE(chatRow("G1_").value("remind").toInt(), 1);
        QCOMPARE(chatRow("G1_").value("title").toString(), QStringLiteral("My mute test"));
        // An ordinary message then updates the row the tip made, and must leave Bob's title in
        // place.
        peer->sendGroupText("G1", "a line");
        QVERIFY(waitFor([&] { return chatRow("G1_").value("content") == "a line"; }));
        QCOMPARE(chatRow("G1_").value("title").toString(), QStringLiteral("My mute test"));
        // The chat list in memory is refreshed apart from the table, after a delay, so it is
        // polled on its own.
        QVERIFY(waitFor([&] {
            for (const QVariant &row : Global::chatList().value()) {
                if (row.toMap().value("uuid") == direct)
                    return row.toMap().value("title") == "Alice Z";
            }
            return false;
        }));
    }

    // Refused by the service: the message shows the failed mark, never delivered.
    void aliceWritesToBobWhoBlacklistedHer()
    {
        // The flag is on Bob's link to Alice, so it is he who blocks her. It is set before she
        // writes, which leaves her socket connected and the refusal to the service.
        service().store().friendLink(bobUser->id, aliceUser->id).isBlack = true;
        auto page = openPage();
        MessageList *list = page->messageList();
        await(page->send({ { "type", "text" }, { "data", "hello?" }, { "action", "send" } }));
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 1; }));
        const QString uuid = newestUuid(list);
        QVERIFY(waitFor([&] { return statusIn(list, uuid) == MessageStatus::error; }));
        // Checked without a wait, as the error mark above shows that the send has already come to
        // its end.
        QCOMPARE(peer->timesReceived(uuid), 0);
        // The refused message must not remain in fail_message. This is polled because the row may
        // go later than the mark changes.
        QVERIFY(waitFor([&] {
            return TestDb::rows("SELECT uuid FROM fail_message WHERE uuid = ?", { uuid }).isEmpty();
        }));
    }

    // The group's changes reach Bob's open chat as their lines arrive: the composer gives way to
    // the muted bar and back, the member count follows.
    void bobsOpenGroupChatFollowsTheGroup()
    {
        ServiceGroup &g = makeGroup("Climbers");
        auto page = openPage(groupParams("Climbers"));
        auto *composer = page->findChild<MessageSender *>();
        QVERIFY(composer);
        const QString key = "G1_";
        // Waits for the group's details to load. Without this, "not muted" could pass just because
        // nothing was known about the group yet.
        QVERIFY(waitFor([&] { return ChatLogic::getInfo(key).value().contains("member_count"); }));
        QVERIFY(!composer->isMuted());

        ServiceJson tip = ServiceJson::object();
        tip["text"] = "%name% %value% 禁止发言";
        tip["params"] = ServiceJson::object();
        // The group's state changes before the line goes out, so a client that reacts to the line
        // finds the new state in the service.
        g.stopChat = true;
        service().socket().tellGroup("G1", aliceUser->id, tip);
        QVERIFY(waitFor([&] { return composer->isMuted(); }));

        ServiceGroup::Member carol;
        // Carol is known to the service but not to the group until she is appended, which takes
        // the group from two members to three.
        carol.userId = service().addUser("carol", "pw", "Carol").id;
        g.members.append(carol);
        g.stopChat = false;
        // The same text is sent again although the group is no longer muted, so the wording cannot
        // tell the client which way to switch: the state has to come from the group.
        service().socket().tellGroup("G1", aliceUser->id, tip);
        QVERIFY(waitFor([&] { return !composer->isMuted(); }));
        // Read without a wait, so the count has to be up to date by the time the composer is back.
        QCOMPARE(ChatLogic::getInfo(key).value().value("member_count").toInt(), 3);
    }

    // Alice dissolved the group and deleted its chat: no sync and no line brings it back, and
    // Bob's chat of it cannot send.
    void aliceDissolvedGroupStaysGone()
    {
        ServiceGroup &g = makeGroup("Climbers", "G2");
        peer->sendGroupText("G2", "before");
        // Makes sure the chat existed, since otherwise its absence at the end would prove nothing.
        QVERIFY(waitFor([&] { return !chatRow("G2_").isEmpty(); }));
        g.isStop = true;
        ServiceJson tip = ServiceJson::object();
        tip["text"] = "%name% 解散了群聊";
        tip["params"] = ServiceJson::object();
        service().socket().tellGroup("G2", aliceUser->id, tip, {}, false);
        // Deleted after the group was stopped and told so. From here on the row must stay away,
        // whatever arrives.
        await(ImMessageAction::deleteChat("G2_"));
        QVERIFY(chatRow("G2_").isEmpty());

        const QString late = peer->sendGroupText("G2", "anyone still here?");
        // The fail response tells that the service has dealt with Bob's late message, so the
        // checks below come after it and not before.
        QVERIFY(waitFor([&] { return peer->responses("fail").contains(late); }));
        // Fetches what the service still holds, the second way by which the chat could return
        // after a live line.
        await(ImMessageAction::getOfflineMessage(true));
        QVERIFY(chatRow("G2_").isEmpty());
        // Besides the chat's row, its messages must be gone too, the one sent before the group
        // ended included.
        QVERIFY(TestDb::rows("SELECT uuid FROM message_list WHERE group_id = 'G2'").isEmpty());
    }

    void aliceDeletesAMessageAndItStaysDeletedAfterReopening()
    {
        RecordingUi ui;
        const QString alice = QString::number(aliceUser->id);
        QStringList sent;
        for (const char *text : { "B", "C", "D", "E" })
            sent << peer->sendText(alice, QString::fromLatin1(text));
        auto page = openPage();
        MessageList *list = page->messageList();
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 4; }));
        // The text menu's Delete, confirmed.
        TextMenuTarget target;
        // The uuid is the one field set, and it is enough for Delete. sent[1] is "C".
        target.uuid = sent[1];
        // The entry is picked by its title, so a change in the order of the menu does not affect
        // this test.
        for (const QuilMenuElementPtr &e : TextMenu::entries(target)) {
            if (e->title == QStringLiteral("Delete"))
                e->onTap();
        }
        // Delete asks before it acts; this answers the question, and the row goes afterwards.
        ui.pressConfirm();
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 3; }));
        const auto shownTexts = [](MessageList *l) {
            QStringList texts;
            // Oldest first, as they stand from top to bottom.
            for (int row = 1; row <= l->model()->messageCount(); ++row)
                texts << l->model()->messageAt(row).value("data").toString();
            return texts;
        };
        QCOMPARE(shownTexts(list), (QStringList { "B", "D", "E" }));
        page.reset();
        // Waits until the deletion has reached the database. Opened sooner, the page might still
        // load C from there and the test would not be about the sync.
        QVERIFY(waitFor(
            [&] { return TestDb::countOf("SELECT COUNT(*) AS n FROM message_list") == 3; }));

        // The chat opened again syncs its newest page from the service, which still has C.
        page = openPage();
        list = page->messageList();
        // openPage has already waited for the first load, so a C brought back by it would be in
        // the list now.
        QCOMPARE(shownTexts(list), (QStringList { "B", "D", "E" }));
        // Looks at the table as well, because a message kept out of the list could still have been
        // stored again.
        QCOMPARE(
            TestDb::countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = ?", { sent[1] }),
            0);
    }

    void aliceLoadsOlderPagesWithoutJumping()
    {
        // A long history stored on this device.
        QList<DbValues> rows;
        // 120 messages one minute apart, from h0 at 09:00 to h119 at 10:59, so their times give a
        // clear order. Odd ones are received from Bob, even ones sent by Alice.
        const QDateTime start(QDate(2024, 3, 1), QTime(9, 0));
        const QString bob = QString::number(bobUser->id);
        for (int i = 0; i < 120; ++i) {
            const QString t = start.addSecs(i * 60).toString("yyyy-MM-dd HH:mm:ss");
            // Values go by position, so these ten have to keep the order of the column names given
            // to insertRowsInto.
            rows.append({ QStringLiteral("h%1").arg(i), bob, QString(), i % 2 ? bob : QString(),
                QStringLiteral("history %1").arg(i), "text", i % 2 ? "receive" : "send", 3, t, t });
        }
        await(ImDb::insertRowsInto("message_list",
            { "uuid", "user_id", "group_id", "send_user_id", "content", "msg_type", "action",
                "status", "time", "created_at" },
            rows));
        auto page = openPage();
        MessageList *list = page->messageList();
        // The first page holds 40 of the 120 messages, which leaves enough older ones for the page
        // to fetch.
        QCOMPARE(list->model()->messageCount(), 40);
        ChatMessageView *view = list->view();
        QScrollBar *bar = view->verticalScrollBar();
        // The view has to rest at the newest message and be taller than its viewport before
        // scrolling means anything.
        QVERIFY(waitFor([&] { return view->offsetFromNewest() == 0 && bar->maximum() > 0; }));
        // Goes to 300 pixels from the top and then to 10, so the second step is a short upward
        // scroll that ends near the top, where older messages are loaded.
        bar->setValue(bar->minimum() + 300);
        bar->setValue(bar->minimum() + 10);
        // The uuid of the message under the middle of the viewport at a given height.
        const auto uuidAt = [&](int y) {
            return view->indexAt(QPoint(view->viewport()->width() / 2, y))
                .data(ChatMessageModel::UuidRole)
                .toString();
        };
        // Noted before waiting for the older page, as the reference for the check at the end.
        const QString top = uuidAt(40);
        // Waits for the second 40 messages and for the end of loading, so that the comparison sees
        // a settled view.
        QVERIFY(waitFor([&] { return list->model()->messageCount() == 80 && !list->isLoading(); }));
        // Forty rows now stand above the old ones. The same message at the same height means that
        // the scroll position moved by just the height they added.
        QCOMPARE(uuidAt(40), top);
    }
};

QTEST_MAIN(TestChatPageE2e)
#include "tst_chat_page.moc"
