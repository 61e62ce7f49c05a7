// Catching up after being away, end to end: Alice's client sends texts and files while Bob is
// signed out; then Bob's client signs in, syncs its conversations, opens the chat and pages its
// history back from the service until the start. One client at a time: the engine is process-wide.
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
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Plays both sides of an absence with one client engine: Alice signs in, sends and signs out, then
// Bob signs in within the same process and must find everything. signIn() and signOut() frame each
// turn, because the database, the socket and the login session are static state that both users
// share. The uuids read from Alice's database before she leaves are the reference: Bob's paged
// history must equal them in order, and the service must end up with each of them marked as read
// by Bob.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::countOf;
using TestDb::rows;

// Tells whether the condition came true in time, so callers wrap it in QVERIFY. The condition may
// be evaluated many times and should change nothing.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 15000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

} // namespace

class TestMessagingCatchUp : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Both users belong to the service and are not owned here; the pointers must not be used once
    // svc has been reset.
    ServiceUser *alice = nullptr;
    ServiceUser *bob = nullptr;
    QString files;
    // The time the service stamps on messages. The lambda set in initTestCase() moves it on
    // through this object.
    QDateTime clock;

    LocalService &service() { return svc->service(); }
    QString idOf(const ServiceUser *u) const { return QString::number(u->id); }

    // The closed-by-user mark is cleared before the socket starts, because signOut() leaves it
    // set. The method then waits for both ends: an open socket on the client does not yet mean
    // that the service has subscribed the user.
    void signIn(ServiceUser *user)
    {
        svc->signInClient(*user);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        QVERIFY(waitFor(
            [&] { return SocketService::isOpen() && service().socket().isSubscribed(user->id); }));
    }

    // The mark comes first, so that the closing that follows counts as wanted and not as a lost
    // connection to be restored. The user is cleared last, with an invalid QVariant in place of an
    // id.
    void signOut()
    {
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        TestDb::signInAs(QVariant());
    }

    // Only the size matters to the upload; the bytes are all 'f', so a "photo" made here is no
    // real image.
    QString file(const QString &name, int bytes)
    {
        const QString path = files + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'f'));
        return path;
    }

    // Gives 0 when the tab has no entry for the chat, the same as for a chat with nothing unread.
    int badge() const
    {
        return AppRouter::getTabPageByName(QStringLiteral("index"))
            ->badges.value(QStringLiteral("chat"));
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("catch_up") + "/prefs.ini");
        AppWiring::install();
        AppRouter::setUp();
        LocalService::Options options;
        // A short key is quicker to generate, which keeps the start of the service fast.
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        MyHttpOverrides::install();
        Request::resetForTest();
        const auto users = svc->addFriends({ "alice", "bob" });
        alice = users[0];
        bob = users[1];
        service().socket().setPingInterval(100);
        // Each message gets its own second, as messages typed by a person would.
        clock = QDateTime(QDate(2024, 5, 1), QTime(9, 0));
        // The second is added before the text is made, so the first stamp is 09:00:01.
        service().socket().setClock([this] {
            clock = clock.addSecs(1);
            return clock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        });
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::resendIntervalMs = 300;
        ImMessageAction::chatListRefreshDelayMs = 30;
        SubscribeAction::init();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();
        TestDb::useScratch(QStringLiteral("catch_up_db"));
        files = TestUtil::scratchDir("catch_up_files");
    }

    // Signs out while the service is still there, so that the socket closes before its other end
    // is destroyed.
    void cleanupTestCase()
    {
        signOut();
        svc.reset();
    }

    // The count to expect throughout is 103: 100 texts and 3 images. The refused file stays behind
    // in Alice's database with status 4 and is left out of the uuids that Bob is compared with.
    void awayUserGetsEverythingOnceInOrder()
    {
        // --- Alice sends while Bob is away.
        signIn(alice);
        const QVariantMap toBob { { "user_id", idOf(bob) }, { "name", "Bob" } };
        QStringList sent;
        for (int i = 0; i < 100; ++i) {
            QVariantMap m { { "type", "text" }, { "data", QStringLiteral("message %1").arg(i) },
                { "action", "send" } };
            await(ImMessageAction::send(m, toBob));
        }
        QStringList progress;
        // The hook is wrapped, not replaced: the recorder calls the earlier handler after taking
        // its note, and the handler is put back once the uploads are done.
        auto patchOpenChat = MessagingHooks::updateOpenChatMessage;
        MessagingHooks::updateOpenChatMessage = [&](const QString &uuid, const QVariantMap &f) {
            const QVariantMap c = QJsonDocument::fromJson(f.value("data").toString().toUtf8())
                                      .object()
                                      .toVariantMap();
            // Patches without a total are not about progress and are skipped. As an example,
            // 1048576 sent of 2097152 gives 50; the lower bound of 1 avoids a division by zero for
            // an empty total.
            if (c.contains("total"))
                progress << QString::number(c.value("send").toLongLong() * 100
                    / qMax<qint64>(1, c.value("total").toLongLong()));
            if (patchOpenChat)
                patchOpenChat(uuid, f);
        };
        for (int i = 0; i < 3; ++i) {
            const QString path = file(QStringLiteral("photo%1.png").arg(i), 2 * 1024 * 1024);
            QVariantMap m { { "type", "image" },
                { "data",
                    QString::fromUtf8(QJsonDocument::fromVariant(
                        QVariantMap { { "file", path }, { "name", QFileInfo(path).fileName() } })
                                          .toJson(QJsonDocument::Compact)) } };
            await(ImMessageAction::sendFileMsg(m, toBob));
        }
        QVERIFY(progress.size() >= 3);
        QCOMPARE(progress.last(), QStringLiteral("100"));
        // One more whose upload the service refuses: it ends failed and never reaches Bob.
        service().script("POST", "chat/upload", ServiceReply::error(500, "Disk full"), 1);
        bool raised = false;
        try {
            QVariantMap m { { "type", "file" },
                { "data",
                    QString::fromUtf8(QJsonDocument::fromVariant(
                        QVariantMap { { "file", file("refused.bin", 1000) } })
                                          .toJson(QJsonDocument::Compact)) } };
            await(ImMessageAction::sendFileMsg(m, toBob));
        } catch (const RequestError &) {
            raised = true;
        }
        QVERIFY(raised);
        MessagingHooks::updateOpenChatMessage = patchOpenChat;
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE status = 4"), 1);
        // Delivery is confirmed after send() has returned, so the count is waited for. Signing out
        // earlier could leave rows that are not yet at status 2.
        QVERIFY(waitFor([&] {
            return countOf("SELECT COUNT(*) AS n FROM message_list WHERE status = 2") == 103;
        }));
        // Has to be read before the sign-out, since Bob's turn works on a database that holds none
        // of these rows.
        for (const DbRow &r :
            rows("SELECT uuid FROM message_list WHERE status = 2 ORDER BY time, id"))
            sent << r.value("uuid").toString();
        signOut();

        // --- Bob signs in: the conversation sync brings the chat with its unread count.
        signIn(bob);
        await(ImMessageAction::queryChatList());
        // A chat's key is the group id, an underscore and the user id. A chat between two people
        // has no group part, so the key for user 7 would be "_7".
        const QString chatKey = "_" + idOf(alice);
        QVERIFY(waitFor([&] {
            return countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey }) == 103;
        }));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), 103, 5000);
        const QVariantMap summary = Global::chatList().value().value(0).toMap();
        QCOMPARE(summary.value("uuid").toString(), chatKey);
        QCOMPARE(summary.value("title").toString(), "Alice");
        QCOMPARE(summary.value("msg_type").toString(), "image");
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 0); // nothing over the socket

        // --- Bob opens the chat and scrolls back to the start.
        const QVariantMap chat { { "user_id", idOf(alice) }, { "group_id", "" },
            { "title", "Alice" } };
        ChatLogic::init("page", chat);
        await(ChatLogic::queryInitialMessage(chat));
        QCOMPARE(ChatLogic::getMessageList(chatKey).value().size(), 40);
        // The first 40 messages leave 63, which take two more pages. The call after those returns
        // false and ends the loop without being counted.
        int pages = 0;
        while (await(ChatLogic::queryMessage(chat)))
            ++pages;
        QCOMPARE(pages, 2);
        QVERIFY(ImMessageAction::isChatHistoryFullySynced(chat));
        QVERIFY(!await(ImMessageAction::syncOlderChatMessages(chat)));
        QStringList shown;
        // The list runs from newest to oldest; prepending turns it round to match the order of the
        // uuids taken from Alice's database.
        for (const QVariant &m : ChatLogic::getMessageList(chatKey).value())
            shown.prepend(m.toMap().value("uuid").toString());
        QCOMPARE(shown, sent);
        // Equal counts of distinct uuids and of rows show that no message was stored twice where
        // pages meet.
        QCOMPARE(countOf("SELECT COUNT(DISTINCT uuid) AS n FROM message_list"), 103);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 103);
        const QVariantMap last = ChatLogic::getMessageList(chatKey).value().first().toMap();
        QCOMPARE(last.value("type").toString(), "image");
        // Alice sent a path on her own disk; what Bob gets must point to the uploaded copy on the
        // service.
        QVERIFY(QJsonDocument::fromJson(last.value("data").toString().toUtf8())
                    .object()
                    .value("file")
                    .toString()
                    .startsWith(svc->baseUrl().toString() + "/files/"));

        // Opening the chat read it: the count and the badge go to 0, and Alice's messages are
        // read on the service.
        QVERIFY(waitFor([&] {
            return countOf("SELECT count AS n FROM chat_list WHERE uuid = ?", { chatKey }) == 0
                && countOf("SELECT COUNT(*) AS n FROM message_list WHERE status = 2") == 0;
        }));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), 0, 5000);
        // The marks reach the service over the network, after the local rows have changed, so they
        // need a wait of their own.
        QVERIFY(waitFor([&] {
            for (const QString &u : sent) {
                if (!service().store().message(u)->readBy.contains(bob->id))
                    return false;
            }
            return true;
        }));
        ChatLogic::dispose("page");
    }
};

QTEST_MAIN(TestMessagingCatchUp)
#include "tst_messaging_catch_up.moc"
