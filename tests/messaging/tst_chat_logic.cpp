// The open-chat state: chat keys, shared state per chat, the page stack and its notices, pages of
// stored messages, following new ones, patches and removals.
#include "app/app_wiring.h"
#include "foundation/request.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/test_db.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

class FakeScroll : public ChatScrollController {
public:
    bool single = true;
    qreal at = 0;
    int animations = 0;
    bool hasSinglePosition() const override { return single; }
    qreal offset() const override { return at; }
    void animateTo(qreal offset, std::chrono::milliseconds) override
    {
        at = offset;
        ++animations;
    }
};

int g_id = 0;

void message(const QString &user, const QString &time, const QString &type = "text",
    const QString &content = "hi")
{
    await(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", QStringLiteral("m%1").arg(++g_id) }, { "user_id", user }, { "group_id", "" },
            { "send_user_id", user }, { "content", content }, { "msg_type", type }, { "status", 3 },
            { "time", time }, { "created_at", time } }));
}

QStringList uuids(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &m : list)
        out << m.toMap().value("uuid").toString();
    return out;
}

} // namespace

class TestChatLogic : public QObject {
    Q_OBJECT

    int scratch = 0;

private slots:
    void initTestCase()
    {
        SocketService::setClosedByUser(true);
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
        ChatLogic::followDelayMs = 10;
        // The info loaders' requests fail at once.
        Request::setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    }

    void init()
    {
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        MessagingHooks::reset();
        AppWiring::installMessagingHooks();
        TestDb::useScratch(QStringLiteral("chat_logic_%1").arg(++scratch));
        // Nobody signed in: the background info loaders leave the database alone.
        TestDb::signInAs(QVariant());
        g_id = 0;
    }

    void chatKeys_data()
    {
        QTest::addColumn<QVariantMap>("chat");
        QTest::addColumn<QString>("key");
        QTest::newRow("group") << QVariantMap { { "group_id", "g1" } } << "g1_";
        QTest::newRow("user") << QVariantMap { { "user_id", "7" } } << "_7";
        QTest::newRow("id") << QVariantMap { { "id", 7 } } << "_7";
        QTest::newRow("group message row")
            << QVariantMap { { "group_id", "g1" }, { "user_id", "" }, { "id", 42 } } << "g1_";
        QTest::newRow("group info")
            << QVariantMap { { "group_id", "g1" }, { "id", "g1" } } << "g1_";
        QTest::newRow("one-to-one message row")
            << QVariantMap { { "group_id", "" }, { "user_id", "7" }, { "id", 42 } } << "_7";
        QTest::newRow("own uuid") << QVariantMap { { "uuid", "x" } } << "x";
        QTest::newRow("empty") << QVariantMap {} << "_";
    }

    void chatKeys()
    {
        QFETCH(QVariantMap, chat);
        QFETCH(QString, key);
        QCOMPARE(ChatLogic::getUUID(chat), key);
    }

    void twoPagesShareOneChat()
    {
        int stops = 0;
        ChatLogic::stopVoicePlayback = [&] { ++stops; };
        const QVariantMap info
            = ChatLogic::init("p1", { { "id", "" }, { "group_id", "" }, { "uuid", "c" } });
        QCOMPARE(info.value("uuid").toString(), "c");
        ChatLogic::init("p2", { { "uuid", "c" }, { "title", "again" } });
        ChatLogic::setMessageList("c", { QVariantMap { { "uuid", "m" } } });
        QCOMPARE(ChatLogic::getInfo("c").value().value("title").toString(), QString()); // reused
        ChatLogic::dispose("p1");
        QCOMPARE(ChatLogic::getMessageList("c").value().size(), 1);
        QVERIFY(ChatLogic::hasInChat("c"));
        QCOMPARE(stops, 0);
        ChatLogic::dispose("p2");
        QVERIFY(!ChatLogic::hasInChat("c"));
        QVERIFY(ChatLogic::getMessageList("c").value().isEmpty()); // detached now
        QCOMPARE(stops, 1);
        ChatLogic::stopVoicePlayback = {};
    }

    void pageStackChangesWithinOneFrameGiveOneNotice()
    {
        QObject context;
        int notices = 0;
        const auto c = ChatLogic::addChatPageListListener(&context, [&] { ++notices; });
        for (const char *page : { "a", "b", "c" })
            ChatLogic::init(QString::fromLatin1(page), { { "uuid", QStringLiteral("k") + page } });
        ChatLogic::dispose("b");
        QCOMPARE(ChatLogic::topChatKey(), "kc");
        QCOMPARE(notices, 0);
        QTRY_COMPARE(notices, 1);
        QTest::qWait(20);
        QCOMPARE(notices, 1);
        QCOMPARE(ChatLogic::chatPageList().size(), 2);
        ChatLogic::removeChatPageListListener(c);
        ChatLogic::dispose("a");
        QTest::qWait(20);
        QCOMPARE(notices, 1);
    }

    void patchAndRemoveTouchOnlyChatsHoldingTheMessage()
    {
        ChatLogic::init("p1", { { "uuid", "c1" } });
        ChatLogic::init("p2", { { "uuid", "c2" } });
        ChatLogic::setMessageList("c1", { QVariantMap { { "uuid", "m1" }, { "status", 0 } } });
        QSignalSpy other(&ChatLogic::getMessageList("c2"), &NotifierBase::changed);
        ChatLogic::updateMessageByUUID("m1", { { "status", 2 } });
        QCOMPARE(
            ChatLogic::getMessageList("c1").value().first().toMap().value("status").toInt(), 2);
        ChatLogic::updateMessageByUUID("nobody", { { "status", 3 } });
        ChatLogic::deleteMessageByUUID("m1");
        QVERIFY(ChatLogic::getMessageList("c1").value().isEmpty());
        QCOMPARE(other.count(), 0);
    }

    void filePathsAndTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("path");
        QTest::newRow("image") << "image"
                               << "{\"file\":\"/c/a.png\"}"
                               << "/c/a.png";
        QTest::newRow("doc") << "doc"
                             << "{\"file\":\"/c/a.doc\"}"
                             << "/c/a.doc";
        QTest::newRow("unreadable image") << "image"
                                          << "not json"
                                          << "";
        QTest::newRow("text") << "text"
                              << "{\"file\":\"/c/a.png\"}"
                              << "";
        QTest::newRow("voice call") << "voice_call"
                                    << "{\"file\":\"x\"}"
                                    << "";
    }

    void filePathsAndTypes()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, path);
        const auto got = ChatLogic::getFilePath({ { "type", type }, { "data", data } });
        QCOMPARE(got.value_or(QString()), path);
        QCOMPARE(ChatLogic::enumFromString("no such type"), MessageType::text);
        QCOMPARE(ChatLogic::enumFromString("voice_call"), MessageType::voice_call);
    }

    void pagesOfStoredMessagesAndFollowingNewOnes()
    {
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
        for (int i = 0; i < 45; ++i)
            message("9", QStringLiteral("2024-05-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
        FakeScroll scroll;
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        ChatLogic::init("p", chat, &scroll);
        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        QCOMPARE(ChatLogic::getMessageList("_9").value().size(), 40);
        QCOMPARE(uuids(ChatLogic::getMessageList("_9").value()).first(), "m45");
        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        QCOMPARE(ChatLogic::getMessageList("_9").value().size(), 45);
        QCOMPARE(uuids(ChatLogic::getMessageList("_9").value()).last(), "m1");
        QVERIFY(!await(ChatLogic::queryMessage(chat, false)));

        // New messages arrive: added at the front; the list follows only when near the newest.
        message("9", "2024-05-01 11:00:00");
        message("9", "2024-05-01 11:00:00");
        scroll.at = 50;
        await(ChatLogic::queryLastMessage(chat));
        QCOMPARE(uuids(ChatLogic::getMessageList("_9").value()).mid(0, 3),
            QStringList({ "m47", "m46", "m45" }));
        QTRY_COMPARE(scroll.animations, 1);
        QCOMPARE(scroll.at, 0.0);
        message("9", "2024-05-01 11:01:00");
        scroll.at = 500;
        await(ChatLogic::queryLastMessage(chat));
        QTest::qWait(40);
        QCOMPARE(scroll.animations, 1);
        QCOMPARE(ChatLogic::getMessageList("_9").value().size(), 48);
        await(ChatLogic::queryLastMessage(chat, true));
        QTRY_COMPARE(scroll.animations, 2);
        scroll.single = false;
        message("9", "2024-05-01 11:02:00");
        scroll.at = 0;
        await(ChatLogic::queryLastMessage(chat));
        QTest::qWait(40);
        QCOMPARE(scroll.animations, 2);
        ChatLogic::dispose("p");
    }

    void deletingSelectedMessages()
    {
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
        for (int i = 0; i < 3; ++i)
            message("9", QStringLiteral("2024-05-01 10:0%1:00").arg(i));
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        ChatLogic::init("p", chat);
        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        QVariantList list = ChatLogic::getMessageList("_9").value();
        for (int i : { 0, 2 }) {
            QVariantMap m = list[i].toMap();
            m.insert("selected", true);
            list[i] = m;
        }
        ChatLogic::setMessageList("_9", list);
        await(ChatLogic::deleteSelectedMessage("_9"));
        QCOMPARE(uuids(ChatLogic::getMessageList("_9").value()), QStringList { "m2" });
        const DbRows left = await(ImDb::query("SELECT uuid FROM message_list"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().value("uuid").toString(), "m2");
        ChatLogic::dispose("p");
    }
};

QTEST_GUILESS_MAIN(TestChatLogic)
#include "tst_chat_logic.moc"
