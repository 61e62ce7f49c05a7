// Alice and Bob, each in a client of their own, keep what they set and follow what the other
// changes: Alice's names for Bob and for a group hold as Bob writes; what the service refuses
// shows failed; Bob's "No speech allowed" reaches Alice's open chat; a group Alice dissolved stays
// gone and takes no more lines; a new group's row keeps Alice's reminders on.
#include "support/journey.h"

#include "chat/chat_page.h"
#include "chat/composer/message_sender.h"
#include "contacts/group/group_chat_info_page.h"
#include "foundation/api/chat_api.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/message_record.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/quil_switch.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"

#include <QPushButton>
#include <QtTest>

namespace {

int statusOf(const QList<QVariantMap> &messages, const QString &text)
{
    for (const QVariantMap &m : messages)
        if (m.value("data").toString() == text)
            return m.value("status").toInt();
    return -1;
}

bool holds(const QList<QVariantMap> &stored, const QString &text)
{
    return std::any_of(stored.begin(), stored.end(),
        [&](const QVariantMap &m) { return m.value("content").toString().contains(text); });
}

// The details page of the open group chat, opened by its header button as a user does.
GroupChatInfoPage *openGroupDetails(JourneyClient &client)
{
    if (auto *open = Journey::shownOne<GroupChatInfoPage>(); open && !open->isLoading())
        return open;
    ChatPage *page = client.chatPage();
    if (!page)
        return nullptr;
    auto *more = page->findChild<QWidget *>(QStringLiteral("chatMore"));
    if (!more)
        return nullptr;
    Journey::tap(more);
    GroupChatInfoPage *details = nullptr;
    Journey::waitFor([&] {
        details = Journey::shownOne<GroupChatInfoPage>();
        return details && !details->isLoading()
            && details->group().value("is_creator").metaType().id() == QMetaType::Bool;
    });
    return details;
}

// The shown dialog's confirm button.
QPushButton *shownConfirm()
{
    for (QPushButton *b : Journey::shown<QPushButton>())
        if (b->objectName() == QLatin1String("uiDialogConfirm"))
            return b;
    return nullptr;
}

// Bob's side: "No speech allowed" of the open group chat, switched on its details page.
const bool commands = [] {
    JourneyCommands::add(
        QStringLiteral("switchNoSpeech"), [](JourneyClient &c, const QJsonObject &a) {
            GroupChatInfoPage *details = openGroupDetails(c);
            if (!details || !details->stopChatSwitch())
                throw Journey::Failure("the group details did not show the switch");
            const bool on = a.value("on").toBool();
            if (details->stopChatSwitch()->value() != on)
                Journey::tap(details->stopChatSwitch()->toggle());
            if (!Journey::waitFor([&] { return details->group().value("stop_chat") == on; }))
                throw Journey::Failure("the switch did not move");
            return QJsonValue(true);
        });
    JourneyCommands::add(QStringLiteral("createGroup"), [](JourneyClient &, const QJsonObject &a) {
        const ResponseMap answer = TestUtil::wait(ChatApi::postCreateGroup(
            a.value("title").toString(), { a.value("member").toString() }));
        return QJsonValue(answer.isSuccess());
    });
    return true;
}();

} // namespace

class TestContactsFollow : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;
    qint64 aliceId = 0, bobId = 0;
    QString books, hikers;

    ServiceGroup *groupTitled(const QString &title)
    {
        for (const auto &g : svc->service().store().groups())
            if (g->title == title)
                return g.get();
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = svc->user("alice")->id;
        bobId = svc->user("bob")->id;
        ServiceStore &store = svc->service().store();
        // Alice's own names: a remark for Bob, a title of her own for Bob's group.
        store.friendLink(aliceId, bobId).remarkName = QStringLiteral("Bob Z");
        ServiceGroup *club = groupTitled("Book club");
        QVERIFY(club && club->creator == bobId);
        club->member(aliceId)->title = QStringLiteral("My books");
        books = club->id;
        ServiceGroup *trail = groupTitled("Weekend hikers");
        QVERIFY(trail && trail->creator == aliceId);
        hikers = trail->id;

        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void cleanupTestCase() { bob.reset(); }

    void ownNamesHoldAsLinesArrive()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(!alice.chatRow("Bob Z").isEmpty());
        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));
        QVERIFY2(bob->sendText("New trail photos tonight"), qPrintable(bob->lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(alice.chatRow("Bob Z").value("preview").toString(),
            QStringLiteral("New trail photos tonight"), 20000);
        QVERIFY(alice.chatRow("Bob").isEmpty());

        QVERIFY2(bob->openChat("Book club"), qPrintable(bob->lastError()));
        QVERIFY2(bob->sendText("Chapter two by Friday"), qPrintable(bob->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(
            alice.chatRow("My books").value("preview").toString().endsWith("Chapter two by Friday"),
            20000);
        QVERIFY(alice.chatRow("Book club").isEmpty());
        QVERIFY(!alice.grab("journey_follow_own_names").isEmpty());
    }

    // The service refuses; Alice's message shows failed, not sent, and never reaches Bob. Her
    // rows keep the failed mark when she opens the chats again.
    void refusedLinesShowFailed()
    {
        JourneyClient &alice = JourneyClient::instance();
        ServiceStore &store = svc->service().store();
        store.friendLink(bobId, aliceId).isBlack = true;
        QVERIFY(alice.openChat("Bob Z"));
        QVERIFY(alice.sendText("Are you there?"));
        QTRY_COMPARE_WITH_TIMEOUT(
            statusOf(alice.shownMessages(), "Are you there?"), int(MessageStatus::error), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            alice.chatRow("Bob Z").value("mark").toString(), QStringLiteral("error"), 20000);
        store.friendLink(bobId, aliceId).isBlack = false;

        store.group(books)->member(aliceId)->stopChat = true;
        QVERIFY(alice.openChat("My books"));
        QVERIFY(alice.sendText("May I say something?"));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(alice.shownMessages(), "May I say something?"),
            int(MessageStatus::error), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            alice.chatRow("My books").value("mark").toString(), QStringLiteral("error"), 20000);
        store.group(books)->member(aliceId)->stopChat = false;
        // Opening a chat reads it; its row still shows that her last line failed.
        QVERIFY(alice.openChat("Bob Z"));
        QVERIFY(alice.openChat("My books"));
        // The reads the two openings started, run again to their end.
        for (const QString &title : { QStringLiteral("Bob Z"), QStringLiteral("My books") }) {
            const QString uuid = alice.storedChatRow(title).value("uuid").toString();
            QVERIFY(!uuid.isEmpty());
            TestUtil::wait(ImMessageAction::chatRead(uuid));
            QCOMPARE(alice.storedChatRow(title).value("status").toInt(),
                MessageRecord::storedStatus(MessageStatus::error));
        }
        QTRY_COMPARE(alice.chatRow("Bob Z").value("mark").toString(), QStringLiteral("error"));
        QTRY_COMPARE(alice.chatRow("My books").value("mark").toString(), QStringLiteral("error"));
        QVERIFY(!alice.grab("journey_follow_refused").isEmpty());
        QVERIFY(!holds(bob->storedMessages("Alice"), "Are you there?"));
        QVERIFY(!holds(bob->storedMessages("Book club"), "May I say something?"));
    }

    // Bob switches "No speech allowed" on his details page; Alice's open chat follows at once.
    void noSpeechReachesTheOpenChat()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat("My books"));
        const auto composer = [&] {
            ChatPage *page = alice.chatPage();
            return page ? page->findChild<MessageSender *>() : nullptr;
        };
        QVERIFY(composer() && !composer()->isMuted());
        QVERIFY2(bob->openChat("Book club"), qPrintable(bob->lastError()));
        QVERIFY2(
            bob->call("switchNoSpeech", { { "on", true } }).toBool(), qPrintable(bob->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(composer() && composer()->isMuted(), 20000);
        QVERIFY(!alice.grab("journey_follow_no_speech").isEmpty());
        QVERIFY2(bob->call("switchNoSpeech", { { "on", false } }).toBool(),
            qPrintable(bob->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(composer() && !composer()->isMuted(), 20000);
    }

    // Alice dissolves her group on its details page: the row goes, and neither Bob's next line
    // nor a sync brings it back; Bob's line shows failed.
    void aDissolvedGroupStaysGone()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat("Weekend hikers"));
        GroupChatInfoPage *details = openGroupDetails(alice);
        QVERIFY(details && details->leaveButton());
        Journey::tap(details->leaveButton());
        QVERIFY(Journey::waitFor([] { return shownConfirm() != nullptr; }));
        Journey::tap(shownConfirm());
        QTRY_VERIFY_WITH_TIMEOUT(alice.chatRow("Weekend hikers").isEmpty(), 20000);
        QVERIFY(svc->service().store().group(hikers)->isStop);

        QVERIFY2(bob->openChat("Weekend hikers"), qPrintable(bob->lastError()));
        QVERIFY2(bob->sendText("Still on for Saturday?"), qPrintable(bob->lastError()));
        QVERIFY2(bob->waitFor("shownMessages", {},
                     [](const QJsonValue &v) {
                         return statusOf(journeyRows(v), "Still on for Saturday?")
                             == int(MessageStatus::error);
                     }),
            qPrintable(bob->lastError()));
        // The conversation sync of a reconnect, awaited: its rows are stored when it ends.
        TestUtil::wait(ImMessageAction::getOfflineMessage(true));
        QVERIFY(TestUtil::wait(ImDb::query("SELECT uuid FROM chat_list WHERE uuid = ?",
                                   { hikers + QStringLiteral("_") }))
                    .isEmpty());
        QVERIFY(alice.chatRow("Weekend hikers").isEmpty());
        QVERIFY(!alice.grab("journey_follow_dissolved").isEmpty());
    }

    // A group Bob makes with Alice reaches her as its first tip line: her row keeps reminders
    // on, as her details say.
    void aNewGroupsRowIsNotMuted()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY2(bob->call("createGroup",
                        { { "title", "Climbers" }, { "member", QString::number(aliceId) } })
                     .toBool(),
            qPrintable(bob->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(!alice.chatRow("Climbers").isEmpty(), 20000);
        QCOMPARE(alice.chatRow("Climbers").value("muted").toBool(), false);
    }
};

JOURNEY_MAIN(TestContactsFollow)
#include "tst_contacts_follow.moc"
