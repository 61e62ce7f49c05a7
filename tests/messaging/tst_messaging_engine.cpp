// The messaging engine against a real local database, with the socket closed: incoming batches,
// delivery responses, sending and the queue.
#include "app/app_wiring.h"
#include "calls/quil_call.h"
#include "calls/video_caller.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"

#include <QDir>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Lets a plain test slot run a coroutine to its end and use its result. The task is moved in
// because a QCoro task cannot be copied.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::countOf;
using TestDb::rows;

// With no such message the list is empty and value(0) gives an empty row, so a test can check
// absence with isEmpty().
DbRow messageRow(const QString &uuid)
{
    return rows("SELECT * FROM message_list WHERE uuid = ?", { uuid }).value(0);
}

// The key is the group id, an underscore and the user id, with one side empty: "_7" is the chat
// with user 7, "G9_" the group G9.
DbRow chatRow(const QString &key)
{
    return rows("SELECT * FROM chat_list WHERE uuid = ?", { key }).value(0);
}

// A text frame as another user sends it, with the sender in both user_id and send_user_id. An
// empty send_user_id marks a message of one's own, so tests clear it for those. Frames made
// without a time share the same second.
QVariantMap received(const QString &uuid, const QString &from, const QString &text,
    const QString &time = QStringLiteral("2024-05-01 10:00:00"))
{
    return { { "uuid", uuid }, { "user_id", from }, { "send_user_id", from }, { "type", "text" },
        { "data", text }, { "time", time },
        { "user", QStringLiteral("{\"name\":\"Bo\",\"avatar\":\"bo.png\"}") }, { "remind", true } };
}

} // namespace

// Settings for the whole process are made once in initTestCase, while init gives each test, and
// each data row, its own directory, database and cleared hooks. Most tests then feed frames or
// responses to ImMessageAction and read the tables back with SQL, so they check what was stored
// and not what the engine holds in memory.
class TestMessagingEngine : public QObject {
    Q_OBJECT

    QString dir;
    // Goes up with each init, so no two tests share a directory or find each other's rows.
    int scratch = 0;
    int blinks = 0;
    int sounds = 0;

private slots:
    void initTestCase()
    {
        // Nothing connects in this test: sends fail at once and nothing reconnects.
        SocketService::setClosedByUser(true);
        // One step of one millisecond: a send on the closed socket gives up almost at once instead
        // of holding up each sending test.
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
        AppWiring::install();
        // The real alerts are replaced by counters or by nothing, so a test run makes no sound and
        // needs no tray.
        auto &sinks = IncomingNotifications::sinks();
        sinks.flickerTray = [this] { ++blinks; };
        sinks.playMessage = [this] { ++sounds; };
        sinks.shortVibrate = [] {};
        sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
        // Hidden is the state in which the tray is expected to blink. The banner test makes the
        // app visible for its own batch and hides it again.
        Global::appVisible = false;
    }

    void init()
    {
        // Hooks set by the test before this one hold references to its local variables, which are
        // gone by now, so they must go before the engine can call them.
        MessagingHooks::reset();
        // Drops what the engine remembers for a login, such as the authors already written. Kept,
        // it would make the engine skip rows that the new, empty database lacks.
        ImMessageAction::dispose();
        // The order matters: the database file lies in the scratch directory and has the user's id
        // in its name, so both must be set before ImDb::open().
        dir = TestDb::useScratch(QStringLiteral("engine_%1").arg(++scratch));
        TestDb::signInAs(QStringLiteral("42"));
        await(ImDb::open());
        blinks = sounds = 0;
    }

    void receivedMessageStoresOnceWithSummary()
    {
        // Three frames, one row: the second repeats the first within the same batch, and the third
        // has no uuid to be stored under.
        QList<QVariantMap> batch { received("m1", "7", "hello"), received("m1", "7", "hello"),
            received("", "7", "no uuid") };
        // A list for each call of the hook, so the checks below can tell one call with one message
        // from several calls.
        QList<QList<QVariantMap>> notified;
        MessagingHooks::incomingBatchStored = [&](const QList<QVariantMap> &n) { notified << n; };
        int refreshes = 0;
        MessagingHooks::requestChatListRefresh = [&](int delay) {
            ++refreshes;
            // Incoming batches ask for the refresh after 120 ms; a message sent from here asks for
            // it after 80.
            QCOMPARE(delay, 120);
        };
        await(ImMessageAction::saveIncomingMessages(batch));

        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 1);
        const DbRow m = messageRow("m1");
        // The stored numbers, as the response tests below use them: 0 is sending, 2 delivered, 3
        // read and 4 failed. A received message starts as delivered.
        QCOMPARE(m.value("status").toInt(), 2);
        QCOMPARE(m.value("action").toString(), QStringLiteral("receive"));
        QCOMPARE(m.value("user_id").toString(), QStringLiteral("7"));
        QCOMPARE(m.value("group_id").toString(), QString());
        const DbRow c = chatRow("_7");
        QCOMPARE(c.value("count").toInt(), 1);
        // unread is a mark of 0 or 1 while count is the number of messages, so two received
        // messages give a count of 2 and an unread of 1.
        QCOMPARE(c.value("unread").toInt(), 1);
        QCOMPARE(c.value("remind").toInt(), 1);
        QCOMPARE(c.value("title").toString(), QStringLiteral("Bo"));
        QCOMPARE(c.value("content").toString(), QStringLiteral("hello"));
        QCOMPARE(c.value("chat_type").toString(), QStringLiteral("chat"));
        QCOMPARE(rows("SELECT name FROM chat_user WHERE user_id = '7'")
                     .value(0)
                     .value("name")
                     .toString(),
            QStringLiteral("Bo"));
        QCOMPARE(refreshes, 1);
        QCOMPARE(notified.size(), 1);
        QCOMPARE(notified.first().size(), 1);
        // The copy handed to the hook is the frame with fields added by the engine: _status, and
        // _chat with the summary the message went into.
        QCOMPARE(notified.first().first().value("_status").toInt(), 2);
        QCOMPARE(notified.first().first().value("_chat").toMap().value("uuid").toString(),
            QStringLiteral("_7"));

        // The same message again is neither stored nor notified.
        notified.clear();
        await(ImMessageAction::saveIncomingMessages({ received("m1", "7", "hello") }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 1);
        QCOMPARE(chatRow("_7").value("count").toInt(), 1);
        QVERIFY(notified.isEmpty());
    }

    // The stored uuids are looked up as a JSON list: whatever a uuid holds, it is found again.
    void storedUuidsAreFoundWhateverTheyHold_data()
    {
        QTest::addColumn<QString>("uuid");
        QTest::newRow("quote") << QStringLiteral("a\"b");
        // The last backslash would escape the closing quote of the JSON string if it were written
        // as it is.
        QTest::newRow("backslash") << QStringLiteral("a\\b\\");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01");
        // Six plain characters. Read back as an escape they would become "A", and the stored uuid
        // would not be found.
        QTest::newRow("escape-like text") << QStringLiteral("\\u0041");
        QTest::newRow("beyond ASCII") << QStringLiteral("消息-\U0001F600");
    }
    void storedUuidsAreFoundWhateverTheyHold()
    {
        QFETCH(QString, uuid);
        await(ImMessageAction::saveIncomingMessages({ received(uuid, "7", "hello") }));
        // The second batch mixes the repeat with a new message. With the repeat recognised, only
        // m2 adds to the chat, and the count goes from 1 to 2.
        await(ImMessageAction::saveIncomingMessages(
            { received(uuid, "7", "hello"), received("m2", "7", "next") }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 2);
        QCOMPARE(messageRow(uuid).value("uuid").toString(), uuid);
        QCOMPARE(chatRow("_7").value("count").toInt(), 2);
    }

    void summaryRules_data()
    {
        QTest::addColumn<QList<QVariantMap>>("batch");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("remind");
        // An empty sender clears user_id as well, so it is put back: the message then belongs to
        // the chat with user 7 but was written by the user, on another device.
        QVariantMap own = received("o1", "", "mine");
        own.insert("user_id", "7");
        QTest::newRow("own message from another device")
            << QList<QVariantMap> { own } << 0 << 0 << "mine" << 1;
        QVariantMap muted = received("x1", "7", "psst");
        // A muted chat still counts its messages and shows the latest one; only the alert is left
        // out.
        muted.insert("remind", false);
        QTest::newRow("muted chat") << QList<QVariantMap> { muted } << 1 << 1 << "psst" << 0;
        // The newer message comes first in the batch. The older one raises the count to 2 but,
        // being a second behind, must not replace the content.
        QTest::newRow("older message counts, keeps the content")
            << QList<QVariantMap> { received("n1", "7", "new", "2024-05-01 10:00:01"),
                   received("o1", "7", "old", "2024-05-01 10:00:00") }
            << 2 << 1 << "new" << 1;
    }
    void summaryRules()
    {
        QFETCH(QList<QVariantMap>, batch);
        QFETCH(int, count);
        QFETCH(int, unread);
        QFETCH(QString, content);
        QFETCH(int, remind);
        await(ImMessageAction::saveIncomingMessages(batch));
        const DbRow c = chatRow("_7");
        QCOMPARE(c.value("count").toInt(), count);
        QCOMPARE(c.value("unread").toInt(), unread);
        QCOMPARE(c.value("content").toString(), content);
        QCOMPARE(c.value("remind").toInt(), remind);
        // Only a received message of a chat that reminds alerts.
        QCOMPARE(blinks, remind == 1 && unread == 1 ? 1 : 0);
    }

    void errorsAreStoredWithoutSummary()
    {
        QVariantMap error = received("e1", "7", "boom");
        error.insert("type", "error");
        QVariantMap warning = received("w1", "7", "careful");
        warning.insert("type", "waring");
        QList<QVariantMap> notified;
        MessagingHooks::incomingBatchStored = [&](const QList<QVariantMap> &n) { notified = n; };
        // Both types are kept as messages but make no chat, so an error never shows as the last
        // line of a conversation.
        await(ImMessageAction::saveIncomingMessages({ error, warning }));
        QCOMPARE(messageRow("e1").value("status").toInt(), 2);
        QCOMPARE(messageRow("w1").value("status").toInt(), 2);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM chat_list"), 0);
        QCOMPARE(notified.size(), 2);
        // The row has status 2 like other received messages, while the copy for the listener says
        // -1 to mark the error. Its _chat is empty because no summary was made.
        QCOMPARE(notified.first().value("_status").toInt(), -1);
        QVERIFY(notified.first().value("_chat").toMap().isEmpty());
    }

    void groupMessageNamesTheGroupAndKeepsTheAuthor()
    {
        // In a group frame user_id is empty and group_id names the chat. The author stays in
        // send_user_id, with the name in user, while group gives the title of the chat.
        QVariantMap g = received("g1", "", "hi all");
        g.insert("group_id", "G9");
        g.insert("send_user_id", "7");
        g.insert("group", QStringLiteral("{\"name\":\"Hikers\",\"avatar\":\"h.png\"}"));
        await(ImMessageAction::saveIncomingMessages({ g }));
        const DbRow c = chatRow("G9_");
        QCOMPARE(c.value("title").toString(), QStringLiteral("Hikers"));
        QCOMPARE(c.value("chat_type").toString(), QStringLiteral("group"));
        const DbRow member = rows("SELECT * FROM group_chat_user").value(0);
        // Group members have a table of their own, keyed by group and user, here "G9_7". Nothing
        // goes to chat_user, since the author of a group message is not thereby a chat partner.
        QCOMPARE(member.value("flag").toString(), QStringLiteral("G9_7"));
        QCOMPARE(member.value("name").toString(), QStringLiteral("Bo"));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM chat_user"), 0);
    }

    void knownAuthorKeepsStoredName()
    {
        // Stored before any frame arrives. The frame calls the same user "Bo", and the stored name
        // must win.
        await(ImMessageAction::userModel().insert(
            { { "user_id", "7" }, { "name", "Bob Stored" }, { "avatar", "a" } }));
        await(ImMessageAction::saveIncomingMessages({ received("m1", "7", "hello") }));
        QCOMPARE(rows("SELECT name FROM chat_user WHERE user_id = '7'")
                     .value(0)
                     .value("name")
                     .toString(),
            QStringLiteral("Bob Stored"));
    }

    // The banner names the last alerting message of the chat met last, with the chat right after
    // that message, whether or not a listener asked for every saved copy.
    void bannerPicksTheLastAlertOfTheLastChat_data()
    {
        QTest::addColumn<bool>("listener");
        QTest::newRow("no listener") << false;
        QTest::newRow("listener of every copy") << true;
    }
    void bannerPicksTheLastAlertOfTheLastChat()
    {
        QFETCH(bool, listener);
        int copies = 0;
        if (listener)
            MessagingHooks::incomingBatchStored
                = [&](const QList<QVariantMap> &n) { copies += int(n.size()); };
        QList<std::pair<QVariantMap, QVariantMap>> banners;
        auto &sinks = IncomingNotifications::sinks();
        sinks.handToBanner = [&](const QVariantMap &chat, const QVariantMap &message) {
            banners.append({ chat, message });
        };
        // The banner is for a visible app, so the flag is raised just for this batch.
        Global::appVisible = true;
        // Pads the seconds to two digits, so at(1) gives 10:00:01 and the times keep one format.
        const auto at
            = [](int s) { return QStringLiteral("2024-05-01 10:00:%1").arg(s, 2, 10, QChar('0')); };
        QVariantMap a1 = received("a1", "7", "one", at(1));
        // The author comes as a map here and as JSON text in the frame from user 8; the engine has
        // to read both forms.
        a1.insert("user", QVariantMap { { "name", "Bo" }, { "avatar", "bo.png" } });
        QVariantMap a2 = a1;
        a2.insert("uuid", "a2");
        a2.insert("data", "two");
        a2.insert("time", at(3));
        // The newest line of chat 7, but one's own: it changes the content of the summary without
        // alerting or counting.
        const QVariantMap own { { "uuid", "a3" }, { "user_id", "7" }, { "send_user_id", "" },
            { "type", "text" }, { "data", "mine" }, { "time", at(4) }, { "remind", true } };
        // A tip counts in its chat but does not alert, so it must not bring the banner back to
        // chat 8.
        QVariantMap tip = received("t1", "8", "joined", at(5));
        tip.insert("type", "tip");
        // Chat 8 is met first, with b1, and chat 7 second, with a1. The tip comes last but belongs
        // to a chat already met, so chat 7 remains the last one, and a2 is its last alerting
        // message.
        await(ImMessageAction::saveIncomingMessages(
            { received("b1", "8", "hi", at(2)), a1, a2, own, tip }));
        // Put back before the checks, because a failing check leaves the slot at once. The sink
        // also refers to the local list of banners, which must not be used after this test.
        Global::appVisible = false;
        sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};

        // The listener gets all five frames, including the own message and the tip, which do not
        // alert.
        QCOMPARE(copies, listener ? 5 : 0);
        QCOMPARE(banners.size(), 1);
        const QVariantMap &toBo = banners.at(0).second;
        QCOMPARE(toBo.value("uuid").toString(), QStringLiteral("a2"));
        QCOMPARE(toBo.value("name").toString(), QStringLiteral("Bo"));
        QCOMPARE(toBo.value("action").toString(), QStringLiteral("receive"));
        QCOMPARE(toBo.value("_status").toInt(), 2);
        // The copy holds the chat as the message left it; the banner the chat as it is now.
        QCOMPARE(toBo.value("_chat").toMap().value("content").toString(), QStringLiteral("two"));
        QCOMPARE(toBo.value("_chat").toMap().value("count").toInt(), 2);
        QCOMPARE(banners.at(0).first.value("content").toString(), QStringLiteral("mine"));
        QCOMPARE(chatRow("_7").value("count").toInt(), 2);
        QCOMPARE(chatRow("_8").value("count").toInt(), 2);
    }

    void authorsAreWrittenOncePerLogin()
    {
        await(ImMessageAction::saveIncomingMessages({ received("m1", "7", "a") }));
        QVERIFY(ImMessageAction::storedAuthors().contains(IncomingBatch::chatUserKey("7")));
        // build gets empty results for everything looked up in the database, so only the
        // remembered authors can keep the author's row out of the new batch.
        const IncomingRows next = IncomingBatch::build({ received("m2", "7", "b") }, {}, {}, {},
            QStringLiteral("2024-05-01 10:00:05"), ImMessageAction::storedAuthors());
        QVERIFY(next.chatUsers.isEmpty());
        QCOMPARE(next.messages.size(), 1);
        // Another login has another database, where these authors still have to be written, so the
        // memory must not outlive the login.
        ImMessageAction::dispose();
        QVERIFY(ImMessageAction::storedAuthors().isEmpty());
    }

    // A burst through the batcher shares commits; when its transaction is lost part way, the
    // whole burst is stored again, each message once and each chat counted once.
    void burstLostPartWayIsStoredOnceOnRetry()
    {
        // A retry pause of 400 ms leaves time to see the table empty and to disarm the trigger
        // before the burst is stored again. The old value is kept to be put back at the end.
        const int backoff = std::exchange(MessageBatcher::retryBackoffMs, 400);
        rows("CREATE TEMP TABLE poison (x)");
        rows("INSERT INTO poison VALUES (1)");
        // RAISE(ROLLBACK) throws away the whole open transaction and not just the one insert, so
        // the writes of batches sharing it are lost as well. The trigger fires at message b75
        // while poison holds a row; deleting that row disarms it. Temporary tables and triggers
        // exist only on the connection that made them, so these statements must run on the one the
        // engine writes with.
        rows("CREATE TEMP TRIGGER poisoned BEFORE INSERT ON main.message_list "
             "WHEN NEW.uuid = 'b75' AND EXISTS (SELECT 1 FROM poison) "
             "BEGIN SELECT RAISE(ROLLBACK, 'poisoned'); END");
        int handled = 0;
        MessagingHooks::incomingBatchStored = [&](const QList<QVariantMap> &) { ++handled; };
        const QDateTime start(QDate(2024, 5, 1), QTime(10, 0));
        // The senders 7, 8 and 9 take turns, so each of the three chats gets 50 of the 150
        // messages, one second apart. The last, number 149, goes to user 9, as 149 % 3 is 2.
        for (int i = 0; i < 150; ++i)
            ImMessageAction::enqueueIncomingMessage(received(QStringLiteral("b%1").arg(i),
                QString::number(7 + i % 3), QStringLiteral("text %1").arg(i),
                start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss")));
        const MessageBatcher &batcher = ImMessageAction::messageBatcher();
        // The first two batches held their writes, the third found them lost and failed.
        QTRY_VERIFY_WITH_TIMEOUT(handled == 2 && batcher.pendingCount() == 150, 5000);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 0);
        rows("DELETE FROM poison");
        // A message leaves the pending count only when its write is certain, so the batcher still
        // holds the whole burst and can store it without new frames coming in.
        QTRY_COMPARE_WITH_TIMEOUT(countOf("SELECT COUNT(*) AS n FROM message_list"), 150, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(batcher.pendingCount() == 0 && !batcher.isFlushing(), 5000);
        // The same number with and without DISTINCT shows that no message was written twice.
        QCOMPARE(countOf("SELECT COUNT(DISTINCT uuid) AS n FROM message_list"), 150);
        for (const char *key : { "_7", "_8", "_9" }) {
            const DbRow c = chatRow(QString::fromLatin1(key));
            // The first batches had already been added to their summaries when the transaction was
            // lost. Had that survived into the retry, these counts would be above 50.
            QCOMPARE(c.value("count").toInt(), 50);
            QCOMPARE(c.value("unread").toInt(), 1);
        }
        QCOMPARE(chatRow("_9").value("content").toString(), QStringLiteral("text 149"));
        MessageBatcher::retryBackoffMs = backoff;
    }

    // The reads of a long burst are asked ahead of its writes: a message sent again many batches
    // later, or one stored before the burst, is still stored once and counted once.
    void longBurstWithRepeatsStoresEachOnce()
    {
        // This one is in the database before the burst starts, so its repeats have to be found by
        // a lookup and not among the burst's own messages.
        await(ImMessageAction::saveIncomingMessages({ received("s0", "7", "before") }));
        const QDateTime start(QDate(2024, 5, 1), QTime(10, 0));
        QSet<QString> distinct { QStringLiteral("s0") };
        for (int i = 0; i < 1500; ++i) {
            // Every tenth frame repeats the stored one, or one sent 451 or 901 frames earlier.
            QString uuid = QStringLiteral("s%1").arg(i + 1);
            if (i % 10 == 9) {
                // Both distances end in 1, so a repeat points to a frame whose index ends in 8,
                // which had a uuid of its own. Frame 459 repeats s9 and frame 919 repeats s19. Up
                // to frame 449 there is nothing that far back, and s0 is repeated instead.
                const int back = i >= 901 && i % 20 == 19 ? 901 : 451;
                uuid = i < back ? QStringLiteral("s0") : QStringLiteral("s%1").arg(i + 1 - back);
                QVERIFY(distinct.contains(uuid));
            }
            distinct.insert(uuid);
            ImMessageAction::enqueueIncomingMessage(
                received(uuid, "7", QStringLiteral("text %1").arg(i),
                    start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss")));
        }
        const MessageBatcher &batcher = ImMessageAction::messageBatcher();
        // Both conditions are needed: an empty queue may still have a flush at work, and between
        // two flushes messages may still be waiting.
        QTRY_VERIFY_WITH_TIMEOUT(batcher.pendingCount() == 0 && !batcher.isFlushing(), 20000);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), int(distinct.size()));
        QCOMPARE(
            countOf("SELECT COUNT(DISTINCT uuid) AS n FROM message_list"), int(distinct.size()));
        // 1500 frames less 150 repeats make 1350 new messages, and s0 makes 1351. The fixed number
        // guards the loop above against a change that would leave it without repeats.
        QCOMPARE(distinct.size(), 1351);
        QCOMPARE(chatRow("_7").value("count").toInt(), int(distinct.size()));
    }

    void recalledMessageIsDropped()
    {
        // Entered by hand, as if the recall had arrived before the message it takes back.
        ImMessageAction::recalledMessageIds().insert("r1");
        await(ImMessageAction::saveIncomingMessages({ received("r1", "7", "gone") }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 0);
    }

    // A message the user deleted here is not stored again by a frame of it that comes later: a
    // redelivery read after the delete, or a batch read before it and written after it.
    void aMessageDeletedHereStaysDeleted_data()
    {
        QTest::addColumn<bool>("readBeforeTheDelete");
        QTest::newRow("frame after the delete") << false;
        QTest::newRow("batch read before the delete") << true;
    }

    void aMessageDeletedHereStaysDeleted()
    {
        QFETCH(bool, readBeforeTheDelete);
        await(ImMessageAction::saveIncomingMessages(
            { received("d0", "7", "first"), received("d1", "7", "to delete") }));
        QCOMPARE(chatRow("_7").value("count").toInt(), 2);
        // Filled only for the second row: a batch already built when the delete happens, which
        // will be written after it.
        std::optional<IncomingRows> early;
        if (readBeforeTheDelete) {
            // As if d1 had not been stored yet when its batch was read.
            early = IncomingBatch::build({ received("d1", "7", "to delete") }, {}, {}, {},
                QStringLiteral("2024-05-01 10:00:05"));
        }
        await(ImMessageAction::deleteMessage("d1", {}));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = 'd1'"), 0);
        if (early) {
            // These rows were built before the delete and know nothing of it, so the check has to
            // be made again at the moment of writing.
            await(IncomingBatch::store(*early));
        } else {
            // The lookup reports d1 as stored although its row is gone; that is how a later batch
            // comes to leave it out.
            QVERIFY(await(IncomingBatch::lookup({ "d1" }, {})).stored.contains("d1"));
            await(ImMessageAction::saveIncomingMessages({ received("d1", "7", "to delete") }));
            // The delete made the summary again from the remaining message, and the redelivered
            // frame must not bring the old text back.
            QCOMPARE(chatRow("_7").value("content").toString(), QStringLiteral("first"));
        }
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list WHERE uuid = 'd1'"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 1);
    }

    void newChatMeetingARowWrittenMeanwhileMerges()
    {
        // The batch was read before the sync wrote this chat: its summary counts as new.
        await(ImMessageAction::model().insert({ { "uuid", "_7" }, { "user_id", "7" },
            { "group_id", "" }, { "title", "Bo" }, { "count", 3 }, { "unread", 1 },
            { "content", "older" }, { "time", "2024-05-01 09:00:00" } }));
        // The empty lookup results make build take the chat for a new one, so it plans an insert
        // for a key that already exists.
        const IncomingRows built = IncomingBatch::build(
            { received("m1", "7", "newest") }, {}, {}, {}, QStringLiteral("2024-05-01 10:00:05"));
        QCOMPARE(built.chatInserts.size(), 1);
        await(IncomingBatch::store(built));
        const DbRow c = chatRow("_7");
        // The insert is merged into the row: 3 messages there and 1 in the batch make 4. unread
        // stays a mark of 1, and the later time lets the new content win.
        QCOMPARE(c.value("count").toInt(), 4);
        QCOMPARE(c.value("unread").toInt(), 1);
        QCOMPARE(c.value("content").toString(), QStringLiteral("newest"));
        QCOMPARE(c.value("title").toString(), QStringLiteral("Bo"));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM chat_list"), 1);
    }

    void nothingIsWrittenWhenNobodyIsSignedIn()
    {
        // A fresh directory, since init has already opened a database for user 42 in the one
        // before.
        const QString scratchDir = TestDb::useScratch(QStringLiteral("engine_nobody"));
        TestDb::signInAs(QVariant());
        await(ImMessageAction::saveIncomingMessages({ received("m1", "7", "hello") }));
        await(ImMessageAction::send(
            { { "type", "text" }, { "data", "x" }, { "action", "send" } }, { { "user_id", "7" } }));
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "send" }, { "uuid", "m1" } }));
        // Receiving, sending and answering all have to stop before the database is opened: even an
        // empty file would show here.
        QVERIFY(QDir(scratchDir).entryList(QDir::Files).isEmpty());
    }

    void callFrameGoesToTheCallEngine()
    {
        // A free device asks the caller about the call it was offered.
        await(ImMessageAction::update({ { "uuid", "c1" }, { "type", "call" },
            { "send_user_id", "7" }, { "data", "{\"action\":\"calling\"}" } }));
        QVERIFY(VideoCaller::get().isAsking);
        QCOMPARE(VideoCaller::get().callToken, QStringLiteral("c1"));
        // Twice the batcher's delay, so that a call frame wrongly queued as a message would have
        // been written by the time the table is checked.
        QTest::qWait(MessageBatcher::defaultDelayMs * 2);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 0);
        // The call engine is shared by the whole process; left asking, it would not be free for
        // the tests that follow.
        VideoCaller::get().close();
    }

    void responsesMoveOwnMessages_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<int>("to");
        QTest::newRow("send delivers") << 0 << QStringList { "send" } << 2;
        QTest::newRow("read") << 2 << QStringList { "read" } << 3;
        QTest::newRow("send then read") << 0 << QStringList { "send", "read" } << 3;
        // Responses can arrive out of order. read takes the message from 0 to 3, and the send that
        // comes after it must not take it back to 2.
        QTest::newRow("late send keeps read") << 0 << QStringList { "read", "send" } << 3;
        QTest::newRow("send after a failed send") << 4 << QStringList { "send" } << 2;
        QTest::newRow("fail") << 0 << QStringList { "fail" } << 4;
        // A kind the engine does not know takes a message from 4 back to 0, but leaves one that is
        // delivered or read as it is, as the next two rows show.
        QTest::newRow("unknown kind resets a sending one") << 4 << QStringList { "later" } << 0;
        QTest::newRow("unknown kind keeps delivered") << 2 << QStringList { "later" } << 2;
        QTest::newRow("unknown kind keeps read") << 3 << QStringList { "later" } << 3;
    }
    void responsesMoveOwnMessages()
    {
        QFETCH(int, from);
        QFETCH(QStringList, kinds);
        QFETCH(int, to);
        await(ImMessageAction::message().insert({ { "uuid", "own1" }, { "user_id", "7" },
            { "group_id", "" }, { "send_user_id", "" }, { "msg_type", "text" }, { "content", "hi" },
            { "action", "send" }, { "status", from }, { "time", "2024-05-01 10:00:00" } }));
        // Same time, content and empty sender as the message above, so this row counts as showing
        // it and has to follow its status.
        await(ImMessageAction::model().insert(
            { { "uuid", "_7" }, { "user_id", "7" }, { "group_id", "" }, { "status", from },
                { "content", "hi" }, { "send_user_id", "" }, { "time", "2024-05-01 10:00:00" } }));
        QList<int> patched;
        MessagingHooks::updateOpenChatMessage = [&](const QString &uuid, const QVariantMap &f) {
            QCOMPARE(uuid, QStringLiteral("own1"));
            // The open chat gets the status as an enum value; storedStatus turns it into the
            // number used in the table, so the two can be compared.
            patched << MessageRecord::storedStatus(f.value("status").value<MessageStatus>());
        };
        for (const QString &kind : kinds)
            await(ImMessageAction::doResponse(
                { { "type", "response" }, { "data", kind }, { "uuid", "own1" } }));
        QCOMPARE(messageRow("own1").value("status").toInt(), to);
        // The summary shows the message, so it follows.
        QCOMPARE(chatRow("_7").value("status").toInt(), to);
        // Where the status does not move, the open chat need not be told. Where it moves, the last
        // value it was given must be the final one.
        if (from != to)
            QCOMPARE(patched.last(), to);
    }

    // The peer's line of the same second is on the row: a failed own line leaves its mark alone.
    void aResponseLeavesARowShowingAnotherLineOfItsSecond()
    {
        await(ImMessageAction::message().insert({ { "uuid", "own2" }, { "user_id", "7" },
            { "group_id", "" }, { "send_user_id", "" }, { "msg_type", "text" }, { "content", "hi" },
            { "action", "send" }, { "status", 0 }, { "time", "2024-05-01 10:00:00" } }));
        // The time is the same as that of own2, so time alone cannot tell which line the row
        // shows. The sender and the content differ, and they decide.
        await(ImMessageAction::model().insert({ { "uuid", "_7" }, { "user_id", "7" },
            { "group_id", "" }, { "status", 2 }, { "content", "hello back" },
            { "send_user_id", "7" }, { "time", "2024-05-01 10:00:00" } }));
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "fail" }, { "uuid", "own2" } }));
        QCOMPARE(messageRow("own2").value("status").toInt(), 4);
        QCOMPARE(chatRow("_7").value("status").toInt(), 2);
    }

    void responseForUnknownMessageChangesNothing()
    {
        int refreshes = 0;
        MessagingHooks::requestChatListRefresh = [&](int) { ++refreshes; };
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "read" }, { "uuid", "nope" } }));
        // With no message to change, the chat list is not asked to refresh either.
        QCOMPARE(refreshes, 0);
    }

    void failNamingTheCallEndsIt()
    {
        // The uuid of the message is also the token of the running call, so a fail for it is about
        // the call.
        await(ImMessageAction::message().insert(
            { { "uuid", "tok" }, { "status", 0 }, { "action", "send" } }));
        VideoCaller::get().callToken = QStringLiteral("tok");
        QSignalSpy cancelled(&VideoCaller::get(), &VideoCaller::closed);
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "fail" }, { "uuid", "tok" } }));
        QCOMPARE(cancelled.count(), 1);
        // The fail ends the call and goes no further: the message keeps status 0 and does not move
        // to 4.
        QCOMPARE(messageRow("tok").value("status").toInt(), 0);
        QVERIFY(VideoCaller::get().callToken.isEmpty());
        // With the call over, the token is empty. An empty token must still not match, or a frame
        // without one would pass for part of a call.
        QVERIFY(!VideoCaller::get().isMyToken(QString()));
    }

    void chatArrivedEmptiesTheQueueRow()
    {
        await(ImMessageAction::saveFailMessage(
            { { "uuid", "q1" }, { "type", "text" }, { "action", "send" } }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message"), 1);
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "chat-arrived" }, { "uuid", "q1" } }));
        // Polled, as the row may be deleted only after doResponse has returned.
        QTRY_COMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message"), 0);
        // The result is the number of rows deleted, so 0 confirms that the response had already
        // removed it.
        QCOMPARE(await(ImMessageAction::deleteFailMessage("q1")), qint64(0));
    }

    void chatReadMarksReceivedMessagesRead()
    {
        await(ImMessageAction::saveIncomingMessages(
            { received("m1", "7", "a"), received("m2", "7", "b") }));
        // A message of one's own in the same chat: its status tells whether the peer has read it,
        // so reading the chat here must leave it at 2.
        await(ImMessageAction::message().insert({ { "uuid", "own" }, { "user_id", "7" },
            { "group_id", "" }, { "send_user_id", "" }, { "status", 2 }, { "action", "send" } }));
        await(ImMessageAction::doResponse({ { "type", "response" }, { "data", "chat-read" },
            { "uuid", "x" }, { "user_id", "7" }, { "group_id", "" } }));
        QCOMPARE(messageRow("m1").value("status").toInt(), 3);
        QCOMPARE(messageRow("m2").value("status").toInt(), 3);
        QCOMPARE(messageRow("own").value("status").toInt(), 2);
        const DbRow c = chatRow("_7");
        QCOMPARE(c.value("count").toInt(), 0);
        QCOMPARE(c.value("unread").toInt(), 0);
        // The next message counts from there, not from the summary the engine held before.
        await(ImMessageAction::saveIncomingMessages(
            { received("m3", "7", "c", "2024-05-01 10:00:05") }));
        // 1 and not 3: the two messages read above must not be counted again.
        QCOMPARE(chatRow("_7").value("count").toInt(), 1);
    }

    void recallRemovesAndRemembers()
    {
        await(ImMessageAction::saveIncomingMessages({ received("m1", "7", "first"),
            received("m2", "7", "second", "2024-05-01 10:00:09") }));
        QStringList removed;
        MessagingHooks::removeOpenChatMessage = [&](const QString &uuid) { removed << uuid; };
        await(ImMessageAction::doResponse(
            { { "type", "response" }, { "data", "recall" }, { "uuid", "m2" } }));
        QVERIFY(messageRow("m2").isEmpty());
        QCOMPARE(removed, QStringList { "m2" });
        // The summary is made again from what is left.
        QCOMPARE(chatRow("_7").value("content").toString(), QStringLiteral("first"));
        QCOMPARE(chatRow("_7").value("count").toInt(), 1);
        // The frame of the recalled message comes once more. Its row is gone, so only the
        // remembered recall can keep it out.
        await(ImMessageAction::saveIncomingMessages({ received("m2", "7", "second") }));
        QVERIFY(messageRow("m2").isEmpty());
    }

    void sendingWhileDisconnectedMarksTheMessageFailedAndQueuesIt()
    {
        // Starts at -1, which no real delay would be, so the check for 80 also proves that the
        // hook was called.
        int refreshDelay = -1;
        MessagingHooks::requestChatListRefresh = [&](int d) { refreshDelay = d; };
        await(ImMessageAction::send({ { "type", "text" }, { "data", "hi" }, { "action", "send" } },
            { { "user_id", "7" }, { "name", "Bo" } }));
        const DbRow m = rows("SELECT * FROM message_list").value(0);
        const QString uuid = m.value("uuid").toString();
        // The message was given no uuid, so send has to make one. The row and the queue entry must
        // share it, or a later response could not be matched to both.
        QVERIFY(!QUuid::fromString(uuid).isNull());
        QCOMPARE(m.value("status").toInt(), 4);
        QCOMPARE(m.value("user_id").toString(), QStringLiteral("7"));
        QCOMPARE(m.value("group_id").toString(), QString());
        const DbRow c = chatRow("_7");
        QCOMPARE(c.value("chat_type").toString(), QStringLiteral("chat"));
        QCOMPARE(c.value("content").toString(), QStringLiteral("hi"));
        // One's own message makes the chat and gives it its content, but is nothing to be read, so
        // the count stays 0.
        QCOMPARE(c.value("count").toInt(), 0);
        QCOMPARE(refreshDelay, 80);
        const DbRow q = rows("SELECT * FROM fail_message").value(0);
        QCOMPARE(q.value("uuid").toString(), uuid);
        // The queued JSON holds the uuid and both ids of the chat beside the message's own fields,
        // so the entry can be sent later without the chat at hand. The text is compared exactly,
        // order of keys included.
        QCOMPARE(q.value("message").toString(),
            QStringLiteral("{\"type\":\"text\",\"data\":\"hi\",\"action\":\"send\",\"uuid\":\"%1\","
                           "\"user_id\":\"7\",\"group_id\":\"\"}")
                .arg(uuid));

        // Sending it again only re-marks it.
        await(ImMessageAction::send(
            { { "type", "text" }, { "data", "hi" }, { "action", "send" }, { "uuid", uuid } }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 1);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message"), 1);
    }

    void groupMessageMakesAGroupChat()
    {
        await(ImMessageAction::send({ { "type", "text" }, { "data", "hi" }, { "action", "send" } },
            { { "group_id", "G1" }, { "title", "Hikers" } }));
        // A group id and no user id give the key "G1_" and the type "group"; the type is worked
        // out from the ids, as the call does not name it.
        QCOMPARE(chatRow("G1_").value("chat_type").toString(), QStringLiteral("group"));
        QCOMPARE(rows("SELECT group_id FROM message_list").value(0).value("group_id").toString(),
            QStringLiteral("G1"));
    }

    void callSignalIsQueuedButNotStored()
    {
        int refreshes = 0;
        MessagingHooks::requestChatListRefresh = [&](int) { ++refreshes; };
        // The ids are in the message itself here and no chat is passed. A call signal has to reach
        // the peer, hence the queue, but it is no line of a conversation, so it makes neither a
        // row nor a refresh.
        await(ImMessageAction::send({ { "type", "call" }, { "data", "{}" }, { "action", "call" },
            { "uuid", "c9" }, { "user_id", "7" }, { "group_id", "" } }));
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM message_list"), 0);
        QCOMPARE(countOf("SELECT COUNT(*) AS n FROM fail_message WHERE uuid = 'c9'"), 1);
        QCOMPARE(refreshes, 0);
    }

    void creationFailureIsShown()
    {
        // Made before the send, so that it is in place to record the dialog.
        RecordingUi ui;
        // A database that cannot be opened: the message cannot be stored.
        const QString blocked = TestDb::useScratch(QStringLiteral("engine_blocked"))
            + QStringLiteral("/im_user_42.db");
        // A directory is made under the very name the database file of user 42 would have. SQLite
        // cannot open a directory as a database, so storing fails whatever rights the test runs
        // with.
        QDir().mkpath(blocked);
        await(ImMessageAction::send({ { "type", "text" }, { "data", "hi" }, { "action", "send" } },
            { { "user_id", "7" } }));
        QCOMPARE(ui.dialogs.size(), 1);
        // Compared through lg, so the check holds in whichever language the text is shown.
        QCOMPARE(ui.dialogs.first().message, lg(QStringLiteral("Message creation failed")));
    }
};

QTEST_GUILESS_MAIN(TestMessagingEngine)
#include "tst_messaging_engine.moc"
