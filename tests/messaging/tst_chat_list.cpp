// The Message tab's list: debounced loads, publishing only real changes, the chat badge, and the
// summary a deletion leaves.
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

void chat(const QString &key, const QString &user, int count, int remind,
    const QString &time = QStringLiteral("2024-05-01 10:00:00"))
{
    await(ImDb::insert(QStringLiteral("chat_list"),
        { { "uuid", key }, { "user_id", user }, { "group_id", "" }, { "title", user },
            { "count", count }, { "unread", count > 0 ? 1 : 0 }, { "remind", remind },
            { "time", time }, { "updated_at", time }, { "content", "hi" }, { "status", 2 } }));
}

int badge()
{
    return AppRouter::getTabPageByName(QStringLiteral("index"))
        ->badges.value(QStringLiteral("chat"));
}

} // namespace

class TestChatList : public QObject {
    Q_OBJECT

    int scratch = 0;

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("chat_list") + "/prefs.ini");
        AppWiring::install();
        AppRouter::setUp();
        SocketService::setClosedByUser(true);
        ChatListRefreshScheduler::interactionRetry = 20ms;
        ChatListRefreshScheduler::interactionHold = 60ms;
        ImMessageAction::chatListRefreshDelayMs = 30;
    }

    void init()
    {
        ImMessageAction::dispose();
        MessagingHooks::reset();
        AppWiring::installMessagingHooks();
        TestDb::useScratch(QStringLiteral("chat_list_%1").arg(++scratch));
        TestDb::signInAs(QStringLiteral("7"));
        await(ImDb::open());
        Global::chatList().set({});
    }

    void publishesOnlyWhenAShownFieldChanges()
    {
        chat("_1", "1", 2, 1);
        chat("_2", "2", 5, 0); // muted: not in the badge
        chat("_3", "3", 1, 1, "2024-05-02 10:00:00");
        QSignalSpy published(&Global::chatList(), &NotifierBase::changed);
        await(ImMessageAction::queryChatList());
        QCOMPARE(published.count(), 1);
        QCOMPARE(Global::chatList().value().size(), 3);
        QCOMPARE(Global::chatList().value().first().toMap().value("uuid").toString(), "_3");
        QCOMPARE(badge(), 3);
        QCOMPARE(ImMessageAction::chatData().size(), 3);

        // A status change alone is not shown in the list.
        await(ImDb::update(QStringLiteral("chat_list"), { { "status", 3 } }, "uuid = ?", { "_1" }));
        await(ImMessageAction::queryChatList());
        QCOMPARE(published.count(), 1);

        await(ImDb::update(QStringLiteral("chat_list"), { { "count", 4 } }, "uuid = ?", { "_1" }));
        await(ImMessageAction::queryChatList());
        QCOMPARE(published.count(), 2);
        QCOMPARE(badge(), 5);
    }

    void requestsFoldIntoOneLoadAndALoadDuringALoadGivesOneMore()
    {
        chat("_1", "1", 1, 1);
        QSignalSpy published(&Global::chatList(), &NotifierBase::changed);
        for (int i = 0; i < 10; ++i)
            ImMessageAction::scheduleChatListRefresh(ImMessageAction::localEditRefreshDelayMs);
        QVERIFY(ImMessageAction::refreshScheduler().isArmed());
        QTRY_COMPARE(published.count(), 1);
        QTRY_VERIFY(!ImMessageAction::refreshScheduler().isRunning());

        // A load asked for while one runs: the scheduler makes one more.
        chat("_2", "2", 1, 1);
        // A load whose store reads were already done does not suspend and leaves nothing to
        // overlap; the first load is started again until it is really under way.
        auto first = ImMessageAction::queryChatList();
        for (int tries = 0; first.isReady() && tries < 50; ++tries) {
            await(std::move(first));
            // On a busy machine the store's notice of the new row may still be on its way.
            QTest::qWait(5);
            first = ImMessageAction::queryChatList();
        }
        QVERIFY(!first.isReady());
        auto second = ImMessageAction::queryChatList();
        QVERIFY(ImMessageAction::refreshScheduler().isRequested());
        await(std::move(first));
        await(std::move(second));
        QTRY_VERIFY(!ImMessageAction::refreshScheduler().isRequested()
            && !ImMessageAction::refreshScheduler().isRunning()
            && !ImMessageAction::refreshScheduler().isArmed());
        QCOMPARE(Global::chatList().value().size(), 2);
    }

    void scrollingHoldsLoads()
    {
        chat("_1", "1", 1, 1);
        QSignalSpy published(&Global::chatList(), &NotifierBase::changed);
        ImMessageAction::setChatListInteracting(true);
        ImMessageAction::scheduleChatListRefresh(1);
        QTest::qWait(40);
        QCOMPARE(published.count(), 0);
        ImMessageAction::setChatListInteracting(false);
        QTRY_COMPARE(published.count(), 1);
    }

    void nobodySignedInLoadsNothing()
    {
        chat("_1", "1", 1, 1);
        TestDb::signInAs(QVariant());
        QSignalSpy published(&Global::chatList(), &NotifierBase::changed);
        await(ImMessageAction::queryChatList());
        QCOMPARE(published.count(), 0);
    }

    void deletingTheLastMessageEmptiesTheSummary()
    {
        chat("_9", "9", 1, 1);
        await(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", "m1" }, { "user_id", "9" }, { "group_id", "" }, { "send_user_id", "9" },
                { "content", "hi" }, { "msg_type", "text" }, { "status", 2 },
                { "time", "2024-05-01 10:00:00" }, { "created_at", "2024-05-01 10:00:00" } }));
        await(ImMessageAction::deleteMessage(QStringLiteral("m1")));
        const DbRow row = await(ImDb::query("SELECT * FROM chat_list WHERE uuid = '_9'")).value(0);
        QCOMPARE(row.value("content").toString(), QString());
        QCOMPARE(row.value("count").toInt(), 0);
        QCOMPARE(row.value("status").toInt(), 1);
        QVERIFY(row.value("time").isNull());
    }

    void logoutDropsTheScheduler()
    {
        ImMessageAction::scheduleChatListRefresh(1000);
        ChatListRefreshScheduler *before = &ImMessageAction::refreshScheduler();
        QVERIFY(before->isArmed());
        ImMessageAction::dispose();
        QVERIFY(before->isDisposed());
        QVERIFY(!ImMessageAction::refreshScheduler().isArmed());
    }
};

QTEST_MAIN(TestChatList)
#include "tst_chat_list.moc"
