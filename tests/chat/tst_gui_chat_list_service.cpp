// The Message tab in the home shell against the local service: Bob's client, with Alice and Carol
// as protocol peers and Bob's second device beside it. Unread rows and the tab badge, the row
// menu's actions as the service records them (and as the other device hears them), opening a
// chat by its route with the selected row following it, and deleting the open chat.
#include "app/app_wiring.h"
#include "chat/chat_item.h"
#include "chat/chat_list.h"
#include "chat/chat_list_model.h"
#include "chat/index_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "shell/inner_page_widget.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QLoggingCategory>
#include <QMenu>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

bool waitFor(const std::function<bool()> &done, int timeoutMs = 8000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

} // namespace

class TestGuiChatListService : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<SocketTestPeer> alice, carol, bobElsewhere;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<QWidget> host;
    TabPage *shell = nullptr;
    ServiceUser *aliceUser = nullptr, *bobUser = nullptr, *carolUser = nullptr;
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    QString aliceKey() const { return "_" + alice->id(); }
    QString carolKey() const { return "_" + carol->id(); }

    ChatList *list() const { return qobject_cast<IndexPage *>(shell->pageOf("index"))->chatList(); }
    int row(const QString &key) const { return list()->chatModel()->rowOf(key); }
    QVariantMap chatOf(const QString &key) const { return list()->chatModel()->chatAt(row(key)); }
    int countOf(const QString &key) const { return ChatItem::countOf(chatOf(key)); }
    int tabBadge() const
    {
        const auto tab = AppRouter::getTabPageByName("index");
        return tab ? tab->badges.value("chat") : -1;
    }
    QString paneTop() const { return shell->innerPage()->navigator()->topName(); }

    // Picks an entry of a row's right-click menu, as the user does.
    void choose(const QString &key, const QString &text)
    {
        const int r = row(key);
        QVERIFY(r >= 0);
        list()->showRowMenu(r, list()->viewport()->mapToGlobal(QPoint(10, 10)));
        QMenu *menu = list()->openMenu();
        QVERIFY(menu);
        QAction *picked = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == text)
                picked = a;
        QVERIFY2(picked, qPrintable(text));
        picked->trigger();
        menu->close();
    }

    void tap(const QString &key)
    {
        const QRect box = list()->visualRect(list()->chatModel()->index(row(key)));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, box.center());
    }

    // Messages from a peer, stored by Bob's client and shown in his list.
    void receive(SocketTestPeer &from, int count, const QString &groupId = {})
    {
        const QString key = groupId.isEmpty() ? "_" + from.id() : groupId + "_";
        const int before = row(key) < 0 ? 0 : countOf(key);
        for (int i = 0; i < count; ++i) {
            if (groupId.isEmpty())
                from.sendText(QString::number(bobUser->id), QStringLiteral("hello %1").arg(i));
            else
                from.sendGroupText(groupId, QStringLiteral("hello %1").arg(i));
        }
        QVERIFY(waitFor([&] { return row(key) >= 0 && countOf(key) == before + count; }));
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_chat_list_svc") + "/prefs.ini");
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::resendIntervalMs = 300;
        ImMessageAction::chatListRefreshDelayMs = 30;
        ImMessageAction::localEditRefreshDelayMs = 20;
        SubscribeAction::init();
        ImMessageAction::init();
    }

    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        ui = std::make_unique<RecordingUi>();
        window = std::make_unique<FakeWindowListener>();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        TestUtil::silenceIncomingAlerts();
        service().socket().setPingInterval(100);
        // Each relayed message in a second of its own, so the list's order is the sending order.
        service().socket().setClock([n = 0]() mutable {
            return QDateTime(QDate(2024, 5, 2), QTime(10, 0))
                .addSecs(n++)
                .toString("yyyy-MM-dd HH:mm:ss");
        });
        aliceUser = &service().addUser("alice", "pw", "Alice");
        bobUser = &service().addUser("bob", "pw", "Bob");
        carolUser = &service().addUser("carol", "pw", "Carol");
        service().store().makeFriends(aliceUser->id, bobUser->id);
        service().store().makeFriends(carolUser->id, bobUser->id);
        service().socket().setGroup("g1", "Hikers", { aliceUser->id, bobUser->id });

        TestDb::useScratch(QStringLiteral("gui_chat_list_svc_%1").arg(++scratch));
        svc->signInClient(*bobUser);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        Global::chatList().set({});
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        QVERIFY(waitFor([&] { return service().socket().isSubscribed(bobUser->id); }));
        alice = std::make_unique<SocketTestPeer>(service(), aliceUser->id);
        carol = std::make_unique<SocketTestPeer>(service(), carolUser->id);
        bobElsewhere = std::make_unique<SocketTestPeer>(service(), bobUser->id);
        QVERIFY(alice->connectAndSubscribe());
        QVERIFY(carol->connectAndSubscribe());
        QVERIFY(bobElsewhere->connectAndSubscribe());

        host = std::make_unique<QWidget>();
        host->resize(950, 680);
        shell = new TabPage(host.get());
        shell->resize(950, 680);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QVERIFY(list());
    }

    void cleanup()
    {
        host.reset();
        shell = nullptr;
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        alice.reset();
        carol.reset();
        bobElsewhere.reset();
        window.reset();
        ui.reset();
        svc.reset();
        Global::chatList().set({});
    }

    // Unread rows show their counts and add up in the tab badge; "Mark as read" clears both and
    // the service hears the chat-read receipt, tells the sender and Bob's other device.
    void markAsReadFromTheMenu()
    {
        receive(*alice, 2);
        receive(*carol, 1);
        QTRY_COMPARE(tabBadge(), 3);
        QCOMPARE(ChatItem::of(chatOf(aliceKey())).badgeText, QStringLiteral("2"));
        // The newest chat first.
        QCOMPARE(list()->chatModel()->keyAt(0), carolKey());

        choose(aliceKey(), "Mark as read");
        QTRY_COMPARE(countOf(aliceKey()), 0);
        QCOMPARE(ChatItem::of(chatOf(aliceKey())).badge, ChatItem::Badge::none);
        QTRY_COMPARE(tabBadge(), 1);
        // One receipt for the chat (sent again until the service confirms it).
        QSet<QString> receipts;
        for (const auto &frame : service().socket().chatFrames(bobUser->id, "chat-read"))
            receipts.insert(QString::fromStdString(frame["uuid"].get<std::string>()));
        QCOMPARE(receipts, QSet<QString> { aliceKey() + ":chat-read" });
        QVERIFY(waitFor([&] { return alice->responses("read").size() == 2; }));
        QVERIFY(waitFor([&] { return !bobElsewhere->responses("chat-read").isEmpty(); }));
        QCOMPARE(countOf(carolKey()), 1);
    }

    // Pin and mute change the summary at once and the account's setting on the service, so a
    // later conversation sync keeps them.
    void pinAndMuteReachTheService_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("value");
        QTest::newRow("pin one to one") << false << "Top chat"
                                        << "PUT"
                                        << "friend/top/%1"
                                        << "is_top" << true;
        QTest::newRow("mute one to one") << false << "Message immunity"
                                         << "PUT"
                                         << "friend/cancel_remind/%1"
                                         << "remind" << false;
        QTest::newRow("pin group") << true << "Top chat"
                                   << "POST"
                                   << "chat/is_top"
                                   << "is_top" << true;
        QTest::newRow("mute group") << true << "Message immunity"
                                    << "POST"
                                    << "chat/remind"
                                    << "remind" << false;
    }

    void pinAndMuteReachTheService()
    {
        QFETCH(bool, group);
        QFETCH(QString, entry);
        QFETCH(QString, method);
        QFETCH(QString, route);
        QFETCH(QString, field);
        QFETCH(bool, value);
        receive(*carol, 1);
        receive(*alice, 1, group ? QStringLiteral("g1") : QString());
        const QString key = group ? QStringLiteral("g1_") : aliceKey();
        if (!group)
            route = route.arg(alice->id());
        // Carol's chat stays on top until the pin.
        receive(*carol, 1);
        QCOMPARE(list()->chatModel()->keyAt(0), carolKey());

        choose(key, entry);
        QTRY_COMPARE(chatOf(key).value(field).toBool(), value);
        QVERIFY(waitFor([&] { return !service().requestsTo(route).isEmpty(); }));
        const ServiceRequest sent = service().requestsTo(route).first();
        QCOMPARE(QString::fromLatin1(sent.method), method);
        if (group) {
            QCOMPARE(sent.field("id"), QStringLiteral("g1"));
            QCOMPARE(sent.field("value"), value ? QStringLiteral("true") : QStringLiteral("false"));
        }
        if (field == "is_top")
            QTRY_COMPARE(list()->chatModel()->keyAt(0), key);
        else
            QVERIFY(ChatItem::of(chatOf(key)).badgeMuted || countOf(key) == 0);

        // The next conversation sync brings the same setting back from the service.
        await(ImMessageAction::getOfflineMessage(true));
        await(ImMessageAction::queryChatList());
        QCOMPARE(chatOf(key).value(field).toBool(), value);
        QVERIFY(ui->toasts.isEmpty());
    }

    // A refused pin shows the service's message and the row goes back.
    void refusedPinGoesBack()
    {
        receive(*alice, 1);
        const QString route = "friend/top/" + alice->id();
        service().script("PUT", route, ServiceReply::error(500, "Try again later"));
        choose(aliceKey(), "Top chat");
        QVERIFY(waitFor([&] { return !service().requestsTo(route).isEmpty(); }));
        QTRY_COMPARE(ui->toasts, QStringList { "Try again later" });
        QTRY_VERIFY(!chatOf(aliceKey()).value("is_top").toBool());
        const DbRows stored
            = TestDb::rows("SELECT is_top FROM chat_list WHERE uuid = ?", { aliceKey() });
        QCOMPARE(stored.value(0).value("is_top").toInt(), 0);
    }

    // A tap opens the chat by its route; its row takes the selected look, and the chat is read.
    // Opening another chat moves the look.
    void openingAChatSelectsItsRowAndReadsIt()
    {
        receive(*alice, 2);
        receive(*carol, 1);
        QTRY_COMPARE(tabBadge(), 3);
        tap(aliceKey());
        QTRY_VERIFY(paneTop().startsWith("/pages/chat?"));
        QVERIFY(paneTop().contains("uuid=" + QUrl::toPercentEncoding(aliceKey())));
        QTRY_VERIFY(list()->isRowSelected(row(aliceKey())));
        QVERIFY(!list()->isRowSelected(row(carolKey())));
        QTRY_COMPARE(countOf(aliceKey()), 0);
        QTRY_COMPARE(tabBadge(), 1);
        TestUtil::grab(host.get(), "message_tab_open_chat");

        tap(carolKey());
        QTRY_VERIFY(list()->isRowSelected(row(carolKey())));
        QTRY_VERIFY(!list()->isRowSelected(row(aliceKey())));
        QCOMPARE(shell->innerPage()->navigator()->depth(), 2); // the chat page was replaced
        QTRY_COMPARE(tabBadge(), 0);

        // A group row: its summary's own row id is no part of its chat key.
        receive(*alice, 1, "g1");
        tap("g1_");
        QTRY_VERIFY(list()->isRowSelected(row("g1_")));
        QTRY_VERIFY(!list()->isRowSelected(row(carolKey())));
        QTRY_COMPARE(tabBadge(), 0);
    }

    // "Clear message" empties the row at once and keeps it; "Delete chat" on the chat open in the
    // pane closes its page and removes the row at once.
    void clearAndDeleteTheOpenChat()
    {
        receive(*alice, 2);
        receive(*carol, 1);
        choose(aliceKey(), "Clear message");
        QCOMPARE(chatOf(aliceKey()).value("content").toString(), QString());
        QCOMPARE(countOf(aliceKey()), 0);
        QTRY_COMPARE(TestDb::countOf("SELECT COUNT(*) AS n FROM message_list WHERE user_id = ?",
                         { alice->id() }),
            0);
        QTRY_VERIFY(row(aliceKey()) >= 0);

        // Deleted as soon as it opens: its first history page, asked on the way in, may come
        // after the delete and must not bring the chat back. A stored page says so on the trace.
        QLoggingCategory::setFilterRules(QStringLiteral("corvalin.trace.info=true"));
        const auto traceOff = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
        LogRecorder::take();
        tap(carolKey());
        QTRY_VERIFY(list()->isRowSelected(row(carolKey())));
        QVERIFY(waitFor([&] {
            for (const ServiceRequest &r : service().requestsTo("chat/message"))
                if (r.param("mode") == "chat_history" && r.param("user_id") == carol->id())
                    return true;
            return false;
        }));
        choose(carolKey(), "Delete chat");
        QCOMPARE(row(carolKey()), -1);
        QCOMPARE(paneTop(), QStringLiteral("/default"));
        QTRY_COMPARE(
            TestDb::countOf("SELECT COUNT(*) AS n FROM chat_list WHERE uuid = ?", { carolKey() }),
            0);
        QTRY_VERIFY(!ChatLogic::hasInChat(carolKey()));
        QVERIFY(row(aliceKey()) >= 0);
        // The page was stored before the delete, or dropped after it.
        QVERIFY(waitFor([] {
            return LogRecorder::mentions("history page of a chat cleared")
                || LogRecorder::mentions("条离线消息");
        }));
        QCOMPARE(
            TestDb::countOf("SELECT COUNT(*) AS n FROM chat_list WHERE uuid = ?", { carolKey() }),
            0);
        QCOMPARE(row(carolKey()), -1);
    }
};

QTEST_MAIN(TestGuiChatListService)
#include "tst_gui_chat_list_service.moc"
