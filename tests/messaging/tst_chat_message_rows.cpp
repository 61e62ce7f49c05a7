// Row notices of an open chat: a patch edits its row in place, pages go to either end, rows go
// away, and the uuid to row table stays right through all of them.
#include "app/app_wiring.h"
#include "foundation/request.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_message_rows.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/test_db.h"

#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

namespace {

QStringList ids(const char *spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A row per uuid; "" gives a row without one.
QVariantList rowsOf(const QStringList &uuids)
{
    QVariantList out;
    for (const QString &uuid : uuids) {
        QVariantMap row { { "status", 0 } };
        if (!uuid.isEmpty())
            row.insert("uuid", uuid);
        out.append(row);
    }
    return out;
}

QStringList uuids(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &m : list)
        out << m.toMap().value("uuid").toString();
    return out;
}

// The uuids that indexOf does not place on their first row.
QStringList misplaced(const ChatMessageRows &rows)
{
    const QStringList order = uuids(rows.messages());
    QStringList out;
    for (const QString &uuid : order) {
        if (rows.indexOf(uuid) != order.indexOf(uuid))
            out << uuid;
    }
    return out;
}

struct RowSpies {
    explicit RowSpies(ChatMessageRows *rows)
        : inserted(rows, &ChatMessageRows::rowsInserted)
        , patched(rows, &ChatMessageRows::rowPatched)
        , removed(rows, &ChatMessageRows::rowsRemoved)
        , reset(rows, &ChatMessageRows::reset)
    {
    }

    // "first:count" per notice.
    static QStringList ranges(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QVariantList &args : spy)
            out << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toInt());
        return out;
    }

    QSignalSpy inserted;
    QSignalSpy patched;
    QSignalSpy removed;
    QSignalSpy reset;
};

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

int g_id = 0;

void storeMessage(const QString &user, const QString &time)
{
    await(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", QStringLiteral("m%1").arg(++g_id) }, { "user_id", user }, { "group_id", "" },
            { "send_user_id", user }, { "content", "hi" }, { "msg_type", "text" }, { "status", 3 },
            { "time", time }, { "created_at", time } }));
}

} // namespace

class TestChatMessageRows : public QObject {
    Q_OBJECT

    int scratch = 0;

private slots:
    void initTestCase()
    {
        SocketService::setClosedByUser(true);
        // The info loaders' requests fail at once.
        Request::setBaseUrl(QUrl(QStringLiteral("http://127.0.0.1:1")));
    }

    void init()
    {
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        MessagingHooks::reset();
        AppWiring::installMessagingHooks();
        TestDb::useScratch(QStringLiteral("chat_message_rows_%1").arg(++scratch));
        TestDb::signInAs(QVariant());
        g_id = 0;
    }

    void patchEditsOneRowOfTenThousandInPlace()
    {
        ChatLogic::init("p", { { "uuid", "c" } });
        ChatLogic::init("q", { { "uuid", "other" } });
        QVariantList list;
        list.reserve(10000);
        for (int i = 9999; i >= 0; --i)
            list.append(QVariantMap { { "uuid", QStringLiteral("m%1").arg(i) }, { "status", 0 } });
        ChatLogic::setMessageList("c", std::move(list));
        ChatMessageRows *rows = ChatLogic::getMessageRows("c");
        QVERIFY(rows);
        const QVariantList &live = ChatLogic::getMessageList("c").value();
        QCOMPARE(&live, &rows->messages());
        const QVariant *storage = live.constData();
        RowSpies spies(rows);
        QSignalSpy otherPatched(ChatLogic::getMessageRows("other"), &ChatMessageRows::rowPatched);
        QSignalSpy changed(&ChatLogic::getMessageList("c"), &NotifierBase::changed);

        ChatLogic::updateMessageByUUID("m1234", { { "status", 2 }, { "progress", 40 } });
        QCOMPARE(spies.patched.count(), 1);
        QCOMPARE(spies.patched.first(),
            QVariantList({ 8765, QString("m1234"), QStringList { "progress", "status" } }));
        QCOMPARE(spies.inserted.count() + spies.removed.count() + spies.reset.count(), 0);
        QCOMPARE(otherPatched.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(live.constData(), storage);
        QVERIFY(live.isDetached());
        QCOMPARE(live.size(), 10000);
        const QVariantMap patched = live.at(8765).toMap();
        QCOMPARE(patched.value("status").toInt(), 2);
        QCOMPARE(patched.value("progress").toInt(), 40);
        QCOMPARE(patched.value("uuid").toString(), "m1234");
        QCOMPARE(live.at(8764).toMap().value("status").toInt(), 0);
        QCOMPARE(live.at(8766).toMap().value("status").toInt(), 0);

        ChatLogic::updateMessageByUUID("nobody", { { "status", 3 } });
        QCOMPARE(spies.patched.count(), 1);
        QCOMPARE(changed.count(), 1);

        // A caller's copy costs one copy on the next patch and keeps what it held.
        const QVariantList snapshot = live;
        ChatLogic::updateMessageByUUID("m1234", { { "status", 3 } });
        QCOMPARE(snapshot.at(8765).toMap().value("status").toInt(), 2);
        QCOMPARE(live.at(8765).toMap().value("status").toInt(), 3);
        QVERIFY(live.isDetached());
        const QVariant *copied = live.constData();
        ChatLogic::updateMessageByUUID("m0", { { "status", 1 } });
        QCOMPARE(live.constData(), copied);
        QCOMPARE(spies.patched.last().at(0).toInt(), 9999);
        QCOMPARE(snapshot.at(9999).toMap().value("status").toInt(), 0);
    }

    void pagesAtEitherEnd_data()
    {
        QTest::addColumn<QStringList>("initial");
        QTest::addColumn<QStringList>("newer"); // oldest first, as the store gives them
        QTest::addColumn<QStringList>("older"); // newest first
        QTest::addColumn<QStringList>("notices");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("older page at the end")
            << ids("m5 m4 m3") << ids("") << ids("m2 m1") << ids("3:2") << ids("m5 m4 m3 m2 m1");
        QTest::newRow("newer ones at the front")
            << ids("m3 m2 m1") << ids("m4 m5") << ids("") << ids("0:2") << ids("m5 m4 m3 m2 m1");
        QTest::newRow("front, then end")
            << ids("m3 m2") << ids("m4") << ids("m1 m0") << ids("0:1 3:2") << ids("m4 m3 m2 m1 m0");
        QTest::newRow("shown and repeated ones skipped")
            << ids("m3 m2 m1") << ids("m3 m4 m4") << ids("m1 m0 m2 m0") << ids("0:1 4:1")
            << ids("m4 m3 m2 m1 m0");
        QTest::newRow("nothing new")
            << ids("m2 m1") << ids("m2") << ids("m1") << ids("") << ids("m2 m1");
        QTest::newRow("into an empty list")
            << ids("") << ids("m1 m2") << ids("m0") << ids("0:2 2:1") << ids("m2 m1 m0");
        QTest::newRow("rows without uuid always go in")
            << ids("m1") << QStringList { "", "" } << QStringList { "" } << ids("0:2 3:1")
            << QStringList { "", "", "m1", "" };
    }

    void pagesAtEitherEnd()
    {
        QFETCH(QStringList, initial);
        QFETCH(QStringList, newer);
        QFETCH(QStringList, older);
        QFETCH(QStringList, notices);
        QFETCH(QStringList, order);
        ChatMessageRows rows;
        rows.replace(rowsOf(initial));
        RowSpies spies(&rows);
        QSignalSpy changed(&rows.listNotifier(), &NotifierBase::changed);
        QCOMPARE(rows.insertNewer(rowsOf(newer)) + rows.insertOlder(rowsOf(older)),
            order.size() - initial.size());
        QCOMPARE(RowSpies::ranges(spies.inserted), notices);
        QCOMPARE(spies.reset.count(), 0);
        QCOMPARE(changed.count(), 2);
        QCOMPARE(uuids(rows.messages()), order);
        QCOMPARE(rows.count(), order.size());
        QCOMPARE(misplaced(rows), QStringList());
        QCOMPARE(rows.indexOf("absent"), -1);
        for (int r = 0; r < order.size(); ++r) {
            const int first = int(order.indexOf(order.at(r)));
            QVERIFY(rows.patch(order.at(r), { { "seen", r } }));
            QCOMPARE(spies.patched.last().at(0).toInt(), first);
            QCOMPARE(rows.at(first).value("seen").toInt(), r);
        }
    }

    void removalsKeepLaterPatchesOnTheirRows_data()
    {
        QTest::addColumn<QStringList>("initial");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("notices");
        const QStringList ten = ids("m9 m8 m7 m6 m5 m4 m3 m2 m1 m0");
        QTest::newRow("the newest") << ten << ids("m9") << ids("0:1");
        QTest::newRow("near the newest") << ten << ids("m7") << ids("2:1");
        QTest::newRow("near the oldest") << ten << ids("m2") << ids("7:1");
        QTest::newRow("the oldest") << ten << ids("m0") << ids("9:1");
        QTest::newRow("one after another") << ten << ids("m5 m8 m9 m1") << ids("4:1 1:1 0:1 5:1");
        QTest::newRow("not shown") << ten << ids("x") << ids("");
        QTest::newRow("a repeated uuid") << ids("m3 d m2 d m1 d") << ids("d d") << ids("1:1 2:1");
    }

    void removalsKeepLaterPatchesOnTheirRows()
    {
        QFETCH(QStringList, initial);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, notices);
        ChatLogic::init("p", { { "uuid", "c" } });
        ChatLogic::setMessageList("c", rowsOf(initial));
        ChatMessageRows *rows = ChatLogic::getMessageRows("c");
        RowSpies spies(rows);
        QStringList order = initial;
        for (const QString &uuid : removed) {
            ChatLogic::deleteMessageByUUID(uuid);
            order.removeOne(uuid);
        }
        QCOMPARE(RowSpies::ranges(spies.removed), notices);
        QCOMPARE(uuids(ChatLogic::getMessageList("c").value()), order);
        QCOMPARE(misplaced(*rows), QStringList());
        for (int r = 0; r < order.size(); ++r) {
            const int first = int(order.indexOf(order.at(r)));
            ChatLogic::updateMessageByUUID(order.at(r), { { "seen", r } });
            QCOMPARE(spies.patched.last().at(0).toInt(), first);
            QCOMPARE(rows->at(first).value("seen").toInt(), r);
        }
        // Pages at both ends after the removals.
        rows->insertNewer(rowsOf(ids("n1")));
        rows->insertOlder(rowsOf(ids("o1")));
        QCOMPARE(RowSpies::ranges(spies.inserted),
            QStringList({ "0:1", QStringLiteral("%1:1").arg(order.size() + 1) }));
        QCOMPARE(misplaced(*rows), QStringList());
    }

    void reconcileGivesRowNotices_data()
    {
        QTest::addColumn<QStringList>("initial");
        QTest::addColumn<QStringList>("wanted"); // newest first; "b*" is b with a new field
        QTest::addColumn<QStringList>("inserted");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("patched"); // "row:uuid"
        QTest::addColumn<bool>("reset");
        QTest::newRow("the same") << ids("c b a") << ids("c b a") << ids("") << ids("") << ids("")
                                  << false;
        QTest::newRow("newer at the front, older at the end")
            << ids("c b") << ids("e d c b a") << ids("0:2 4:1") << ids("") << ids("") << false;
        QTest::newRow("a hole filled between rows")
            << ids("e b a") << ids("e d c b a") << ids("1:2") << ids("") << ids("") << false;
        QTest::newRow("rows gone and one changed")
            << ids("d c b a") << ids("c b* ") << ids("") << ids("3:1 0:1") << ids("1:b") << false;
        QTest::newRow("all new") << ids("b a") << ids("d c") << ids("0:2") << ids("1:1 0:1")
                                 << ids("") << false;
        QTest::newRow("into an empty list")
            << ids("") << ids("b a") << ids("0:2") << ids("") << ids("") << false;
        QTest::newRow("a kept row moved")
            << ids("c b a") << ids("b c a") << ids("") << ids("") << ids("") << true;
        QTest::newRow("a repeated uuid")
            << ids("c b a") << ids("c b b a") << ids("") << ids("") << ids("") << true;
        QTest::newRow("a row without uuid") << ids("b a") << QStringList { "c", "", "b", "a" }
                                            << ids("") << ids("") << ids("") << true;
    }

    void reconcileGivesRowNotices()
    {
        QFETCH(QStringList, initial);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, inserted);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, patched);
        QFETCH(bool, reset);
        ChatMessageRows rows;
        rows.replace(rowsOf(initial));
        // The first row keeps a local field: a notice that was not given leaves it.
        if (!initial.isEmpty())
            rows.patch(initial.first(), { { "local", 1 } });
        QVariantList list;
        for (QString uuid : wanted) {
            const bool changed = uuid.endsWith(QLatin1Char('*'));
            uuid.chop(changed ? 1 : 0);
            QVariantMap row = rowsOf({ uuid }).first().toMap();
            if (changed)
                row.insert("status", 7);
            if (!initial.isEmpty() && uuid == initial.first())
                row.insert("local", 1);
            list.append(row);
        }
        RowSpies spies(&rows);
        rows.reconcile(list);
        QCOMPARE(rows.messages(), list);
        QCOMPARE(spies.reset.count(), reset ? 1 : 0);
        QCOMPARE(RowSpies::ranges(spies.inserted), inserted);
        QCOMPARE(RowSpies::ranges(spies.removed), removed);
        QStringList rowsPatched;
        for (const QVariantList &args : std::as_const(spies.patched)) {
            rowsPatched
                << QStringLiteral("%1:%2").arg(args.at(0).toInt()).arg(args.at(1).toString());
            QCOMPARE(args.at(2).toStringList(), QStringList { "status" });
        }
        QCOMPARE(rowsPatched, patched);
        QCOMPARE(misplaced(rows), QStringList());
        rows.insertNewer(rowsOf(ids("n")));
        QCOMPARE(rows.indexOf("n"), 0);
        QCOMPARE(misplaced(rows), QStringList());
    }

    void storedPagesAndNewMessagesReportTheirRows()
    {
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
        for (int i = 0; i < 45; ++i)
            storeMessage(
                "9", QStringLiteral("2024-05-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(!ChatLogic::getMessageRows("_9"));
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        ChatLogic::init("p", chat);
        QPointer<ChatMessageRows> rows = ChatLogic::getMessageRows("_9");
        QVERIFY(rows);
        RowSpies spies(rows);

        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        QVERIFY(await(ChatLogic::queryMessage(chat, false)));
        QCOMPARE(RowSpies::ranges(spies.inserted), ids("0:40 40:5"));
        storeMessage("9", "2024-05-01 11:00:00");
        storeMessage("9", "2024-05-01 11:00:01");
        await(ChatLogic::queryLastMessage(chat));
        QCOMPARE(RowSpies::ranges(spies.inserted), ids("0:40 40:5 0:2"));
        QCOMPARE(rows->indexOf("m47"), 0);
        QCOMPARE(rows->indexOf("m46"), 1);
        QCOMPARE(rows->indexOf("m45"), 2);
        QCOMPARE(rows->indexOf("m1"), 46);
        QCOMPARE(misplaced(*rows), QStringList());
        QCOMPARE(spies.reset.count(), 0);

        ChatLogic::setMessageList("_9", rowsOf(ids("a b")));
        QCOMPARE(spies.reset.count(), 1);
        QCOMPARE(rows->indexOf("b"), 1);
        QCOMPARE(rows->indexOf("m47"), -1);
        ChatLogic::clearMessageList("_9");
        QCOMPARE(spies.reset.count(), 2);
        QCOMPARE(rows->count(), 0);
        QCOMPARE(spies.inserted.count(), 3);
        QCOMPARE(spies.removed.count() + spies.patched.count(), 0);

        ChatLogic::dispose("p");
        QVERIFY(!ChatLogic::getMessageRows("_9"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!rows);
    }
};

QTEST_GUILESS_MAIN(TestChatMessageRows)
#include "tst_chat_message_rows.moc"
