// Recovering from earlier faults, end to end through the real sign-in: a damaged store is moved
// aside and filled again from the service, a store that cannot be made ends at the sign-in page
// with its reason, a hole in a chat's history is filled, a message arriving during the
// conversation sync is counted once, and a refused socket handshake checks the session.
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::countOf;

bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

QString timeOf(int i)
{
    return QDateTime(QDate(2024, 5, 1), QTime(9, 0)).addSecs(i).toString("yyyy-MM-dd HH:mm:ss");
}

} // namespace

class TestMessagingRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    ServiceUser *alice = nullptr;
    ServiceUser *bob = nullptr;
    int scratch = 0;
    int clock = 1000;

    LocalService &service() { return svc->service(); }
    QString idOf(const ServiceUser *u) const { return QString::number(u->id); }
    QString chatKey() const { return "_" + idOf(alice); }
    QVariantMap chatWithAlice() const
    {
        return { { "user_id", idOf(alice) }, { "group_id", "" }, { "title", "Alice" } };
    }

    // A folder of its own for each case, so that each signs in on its own file.
    QString freshStore()
    {
        return TestDb::useScratch(QStringLiteral("recovery_%1").arg(++scratch));
    }

    // Closes the signed-in user's file (opening another one), so that it can be damaged.
    void closeStore()
    {
        TestDb::signInAs(QStringLiteral("nobody"));
        await(ImDb::open());
        TestDb::signInAs(QVariant());
    }

    // Signs in as the sign-in page does: the session's start-up runs through the wiring.
    void login(ServiceUser *user)
    {
        const auto &keys = service().store().keysOf(*user);
        QuilEncrypt::clearUserPem();
        AppRouter::loginShown = false;
        await(
            UserAction::login({ { "token", service().store().openSession(user->id, {}, {}).token },
                { "public_key", QString::fromLatin1(keys.publicPem) },
                { "private_key", QString::fromLatin1(keys.privatePem) },
                { "user",
                    QVariantMap { { "id", user->id }, { "username", user->username },
                        { "name", user->name } } } }));
    }

    bool online(ServiceUser *user)
    {
        return waitFor([&] {
            return SocketService::isOpen() && service().socket().isSubscribed(user->id)
                && SocketService::appStatus() == AppStatus::normal;
        });
    }

    void logout()
    {
        ChatLogic::resetForTest();
        await(UserAction::clearLoginInfo());
        service().clearScripts();
    }

    // Alice's messages to Bob kept by the service, the i-th one second after the one before.
    QStringList serviceHistory(int from, int to)
    {
        QStringList uuids;
        for (int i = from; i <= to; ++i) {
            ServiceMessage m;
            m.uuid = QStringLiteral("hist-%1").arg(i);
            m.from = alice->id;
            m.to = bob->id;
            m.data = ServiceJson::object();
            m.data["type"] = "text";
            m.data["data"] = QStringLiteral("message %1").arg(i).toStdString();
            m.time = timeOf(i);
            uuids << service().store().addMessage(m).uuid;
        }
        return uuids;
    }

    QStringList shownOldestFirst()
    {
        QStringList shown;
        for (const QVariant &m : ChatLogic::getMessageList(chatKey()).value())
            shown.prepend(m.toMap().value("uuid").toString());
        return shown;
    }

    QStringList dialogs() const
    {
        QStringList out;
        for (const auto &d : ui->dialogs)
            out << d.message;
        return out;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("recovery") + "/prefs.ini");
        // Socket messages wait in the batcher long enough for a conversation sync to overtake
        // them.
        MessageBatcher::defaultDelayMs = 300;
        // Before the wiring, which fills the REST client's 401 seam.
        Request::resetForTest();
        AppWiring::install();
        AppRouter::setUp();
        ui = std::make_unique<RecordingUi>();
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        MyHttpOverrides::install();
        alice = &service().addUser("alice", "pw", "Alice");
        bob = &service().addUser("bob", "pw", "Bob");
        service().store().makeFriends(alice->id, bob->id);
        service().socket().setPingInterval(100);
        // Each message gets its own second, as messages typed by a person would.
        service().socket().setClock([this] { return timeOf(++clock); });
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::refusedBackoffMs = { 100, 200, 400, 800, 1600 };
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::resendIntervalMs = 300;
        ImMessageAction::chatListRefreshDelayMs = 30;
        SubscribeAction::init();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();
    }

    void cleanupTestCase()
    {
        logout();
        svc.reset();
        ui.reset();
    }

    void damagedStoreIsMovedAsideAndFilledAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("header overwritten") << "header";
        QTest::newRow("not a database") << "text";
    }

    void damagedStoreIsMovedAsideAndFilledAgain()
    {
        QFETCH(QString, damage);
        const QString folder = freshStore();
        service().store().clearMessages();
        // Bob's client keeps 60 messages that came over the socket, with their long texts.
        login(bob);
        QVERIFY(online(bob));
        SocketTestPeer peer(service(), alice->id);
        QVERIFY(peer.connectAndSubscribe());
        for (int i = 0; i < 60; ++i)
            peer.sendText(idOf(bob), QStringLiteral("%1 ").arg(i) + QString(300, QLatin1Char('x')));
        QVERIFY(waitFor([] { return countOf("SELECT COUNT(*) AS n FROM message_list") == 60; }));
        // Acknowledged before the logout, so the next row's sign-in gets no redelivery of these.
        QVERIFY(waitFor([&] { return service().socket().unacknowledgedCount(bob->id) == 0; }));
        peer.close();
        logout();
        closeStore();

        const QString path = QDir(folder).filePath(ImDb::fileNameFor(idOf(bob)));
        QFile file(path);
        QVERIFY(file.size() > 8 * 4096);
        if (damage == "truncated") {
            QVERIFY(file.resize(file.size() / 2));
        } else {
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == "header")
                file.write(QByteArray(100, '\x5a'));
            else
                QVERIFY(file.resize(0) && file.write(QByteArray("not a database\n").repeated(200)));
            file.close();
        }
        const QByteArray damaged = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        ui->dialogs.clear();

        login(bob);
        QVERIFY(online(bob));
        const QStringList aside
            = QDir(folder).entryList({ ImDb::fileNameFor(idOf(bob)) + ".damaged-*" }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(folder).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        QCOMPARE(dialogs().size(), 1);
        QVERIFY2(dialogs().first().contains(aside.first()), qPrintable(dialogs().first()));

        // The conversation sync brings the chat back, opening it and paging bring the messages.
        QVERIFY(waitFor([&] {
            return countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey() }) == 60;
        }));
        const QVariantMap chat = chatWithAlice();
        ChatLogic::init("page", chat);
        await(ChatLogic::queryInitialMessage(chat));
        while (await(ChatLogic::queryMessage(chat))) { }
        QCOMPARE(ChatLogic::getMessageList(chatKey()).value().size(), 60);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 60);
        ChatLogic::dispose("page");
        logout();
    }

    void unwritableLocationEndsAtSignInWithItsReason()
    {
        const QString folder = freshStore();
        QFile blocker(folder + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // No one, not even root, can make a folder below a file.
        ImDb::useDirectory(folder + "/blocker/store");
        ui->dialogs.clear();
        const int attempts = SocketService::attemptCount();

        login(bob);
        QVERIFY(waitFor([] { return !Global::isLogin() && AppRouter::loginShown; }));
        QCOMPARE(dialogs().size(), 1);
        QVERIFY2(dialogs().first().contains(QDir::toNativeSeparators(folder + "/blocker/store")),
            qPrintable(dialogs().first()));
        QVERIFY(SocketService::closedByUser());
        QCOMPARE(SocketService::attemptCount(), attempts);
        ImDb::useDirectory(QString());
    }

    void holeBelowSocketRowsIsFilledOnOpenAndOnPaging()
    {
        freshStore();
        service().store().clearMessages();
        const QStringList all = serviceHistory(1, 100);
        login(bob);
        QVERIFY(online(bob));
        // Bob's store: 1-30 from an earlier history page, 31-90 lost, 91-100 from the socket
        // (no server id) with 95-97 lost as well.
        QList<DbValues> stored;
        for (int i = 1; i <= 100; ++i) {
            if ((i > 30 && i <= 90) || (i >= 95 && i <= 97))
                continue;
            const qint64 serverId = i <= 30 ? service().store().message(all.at(i - 1))->id : 0;
            stored << dbArgs(serverId, all.at(i - 1), idOf(alice), QString(), idOf(alice),
                QStringLiteral("message %1").arg(i), QString("text"), QString("receive"), 3,
                timeOf(i), timeOf(i));
        }
        await(ImDb::insertRows("INSERT INTO message_list (server_id,uuid,user_id,group_id,"
                               "send_user_id,content,msg_type,action,status,time,created_at) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?)",
            stored));

        const QVariantMap chat = chatWithAlice();
        ChatLogic::init("page", chat);
        await(ChatLogic::queryInitialMessage(chat));
        QCOMPARE(shownOldestFirst(), all.mid(60));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE server_id = 0"), 0);

        QVERIFY(await(ChatLogic::queryMessage(chat)));
        QCOMPARE(shownOldestFirst(), all.mid(20));
        QVERIFY(await(ChatLogic::queryMessage(chat)));
        QVERIFY(!await(ChatLogic::queryMessage(chat)));
        QCOMPARE(shownOldestFirst(), all);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 100);
        ChatLogic::dispose("page");
        logout();
    }

    void messageDuringConversationSyncIsCountedOnce()
    {
        freshStore();
        service().store().clearMessages();
        serviceHistory(1, 3);
        login(bob);
        QVERIFY(online(bob));
        QVERIFY(waitFor([&] {
            return countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey() }) == 3;
        }));
        SocketTestPeer peer(service(), alice->id);
        QVERIFY(peer.connectAndSubscribe());

        // The service counts the message in the sync's answer while it still waits in Bob's
        // batcher.
        const QString uuid = peer.sendText(idOf(bob), "during the sync");
        QVERIFY(waitFor([&] { return service().store().message(uuid) != nullptr; }));
        await(ImMessageAction::getOfflineMessage(true));
        QVERIFY(waitFor([&] {
            return countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = ?", { uuid }) == 1;
        }));
        QVERIFY(waitFor([&] {
            return countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey() }) == 4;
        }));
        // And it stays counted once after the batcher's next round.
        QTest::qWait(2 * MessageBatcher::defaultDelayMs);
        QCOMPARE(countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey() }), 4);
        peer.close();
        logout();
    }

    void refusedHandshakeChecksTheSessionAndBacksOff()
    {
        freshStore();
        login(bob);
        QVERIFY(online(bob));
        // The sync of the subscription is over before the service forgets the session.
        await(ImMessageAction::getOfflineMessage(true));

        // The service still answers the session check, yet refuses every handshake: the
        // session is checked once, and the attempts slow down.
        service().script("GET", "user/info", ServiceReply::ok(service().store().userInfo(*bob)));
        service().clearRequests();
        const qsizetype before = service().socket().handshakes().size();
        service().store().forgetSessions();
        service().socket().dropConnections(bob->id);
        const auto refused = [&] { return service().socket().handshakes().mid(before); };
        // Three steps of the back-off (14 s) come before the fourth attempt: the wait allows them
        // and the usual margin.
        const QList<int> &steps = SocketService::refusedBackoffMs;
        QVERIFY(waitFor([&] { return refused().size() >= 4; },
            steps.at(0) + steps.at(1) + steps.at(2) + 15000));
        // Each refusal waits its step of the back-off before the next attempt (a coarse timer
        // may fire a little early).
        const auto handshakes = refused();
        for (qsizetype i = 0; i + 1 < 4; ++i) {
            QCOMPARE(handshakes.at(i).status, 401);
            const qint64 gap = handshakes.at(i + 1).atMs - handshakes.at(i).atMs;
            const int step = SocketService::refusedBackoffMs.at(i);
            QVERIFY2(gap >= step * 9 / 10,
                qPrintable(QStringLiteral("%1 ms after refusal %2").arg(gap).arg(i + 1)));
        }
        QCOMPARE(service().requestsTo("user/info").size(), 1);
        QVERIFY(Global::isLogin());
        QCOMPARE(SocketService::appStatus(), AppStatus::connecting);

        // Restarted, the service forgot the session: the check's 401 ends it at the sign-in page.
        service().clearScripts();
        login(bob);
        QVERIFY(online(bob));
        service().store().forgetSessions();
        service().socket().dropConnections(bob->id);
        QVERIFY(waitFor([] { return !Global::isLogin() && AppRouter::loginShown; }));
        QVERIFY(SocketService::closedByUser());
        const int attempts = SocketService::attemptCount();
        QTest::qWait(500);
        QCOMPARE(SocketService::attemptCount(), attempts);
    }
};

QTEST_MAIN(TestMessagingRecovery)
#include "tst_messaging_recovery.moc"
