// The chat list query and the chat searches over a real database.
#include "messaging/db/im_db.h"
#include "messaging/model/chat_model.h"
#include "support/coro_wait.h"
#include "support/test_db.h"

#include <QtTest>

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

QString column(const DbRows &rows, const QString &key)
{
    QStringList out;
    for (const DbRow &row : rows)
        out << row.value(key).toString();
    return out.join(QLatin1Char(','));
}

void chat(const QString &uuid, const QString &user, const QString &group, const QString &title,
    const QVariant &time, const QString &updated, int top = 0, const QString &sender = {})
{
    await(ImDb::insert(QStringLiteral("chat_list"),
        { { "uuid", uuid }, { "user_id", user }, { "group_id", group }, { "title", title },
            { "time", time }, { "updated_at", updated }, { "is_top", top },
            { "send_user_id", sender }, { "content", "hi" } }));
}

int g_next = 0;

void message(const QString &user, const QString &group, const QString &sender,
    const QString &content, const QString &type = QStringLiteral("text"),
    const QString &time = QStringLiteral("2024-05-01 10:00:00"))
{
    await(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", QStringLiteral("m%1").arg(++g_next) }, { "user_id", user },
            { "group_id", group }, { "send_user_id", sender }, { "content", content },
            { "msg_type", type }, { "time", time }, { "created_at", time } }));
}

} // namespace

class TestChatModelQueries : public QObject {
    Q_OBJECT

    ChatModel model;

private slots:
    void initTestCase()
    {
        TestDb::useScratch(QStringLiteral("chat_model_queries"));
        TestDb::signInAs(QStringLiteral("queries"));
        TestUtil::wait(ImDb::open());
    }

    void init()
    {
        for (const char *table :
            { "chat_list", "message_list", "contact", "chat_user", "group_chat_user" })
            await(ImDb::deleteWhere(QLatin1String(table)));
    }

    void listIsPinnedFirstThenNewest()
    {
        chat("_a", "a", "", "A", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        chat("_b", "b", "", "B", QVariant(), "2024-05-03 09:00:00"); // no time: updated_at
        chat("_c", "c", "", "C", "2024-04-01 08:00:00", "2024-04-01 08:00:00", 1);
        chat("_d", "d", "", "D", "2024-05-02 10:00:00", "2024-05-02 10:00:00");
        const DbRows list = await(model.getList());
        QCOMPARE(column(list, "uuid"), QStringLiteral("_c,_b,_d,_a"));
        QCOMPARE(list.at(1).value("time").toString(), QStringLiteral("2024-05-03 09:00:00"));
        QCOMPARE(list.at(0).value("is_top").toBool(), true);
        QCOMPARE(list.at(0).value("name").toString(), QStringLiteral("C"));
        QCOMPARE(list.at(0).value("count").toLongLong(), 0);
    }

    void memberNameOnceEvenWithRepeatedMemberRows()
    {
        chat("g1_", "", "g1", "Group", "2024-05-01 10:00:00", "2024-05-01 10:00:00", 0, "u7");
        chat("_u7", "u7", "", "Seven", "2024-05-01 09:00:00", "2024-05-01 09:00:00", 0, "u7");
        // Rows saved without a flag may repeat one member.
        for (const char *name : { "Nick", "Nick again" })
            await(ImDb::insert(QStringLiteral("group_chat_user"),
                { { "group_id", "g1" }, { "user_id", "u7" }, { "name", name } }));
        const DbRows list = await(model.getList());
        QCOMPARE(column(list, "uuid"), QStringLiteral("g1_,_u7"));
        QCOMPARE(list.at(0).value("username").toString(), QStringLiteral("Nick"));
        QCOMPARE(list.at(1).value("username").toString(), QString()); // not a group member
    }

    void reloadFollowsChangesAndDeletions()
    {
        chat("_a", "a", "", "A", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        chat("_b", "b", "", "B", "2024-05-02 10:00:00", "2024-05-02 10:00:00");
        ChatModel::ListTotals totals;
        DbRows list = await(model.getList(&totals));
        QCOMPARE(totals.uuids, QStringList({ "_b", "_a" }));
        const DbRow before = list.at(1);
        await(ImDb::update(QStringLiteral("chat_list"),
            { { "time", "2024-05-03 10:00:00" }, { "content", "new" } }, "uuid = ?", { "_a" }));
        list = await(model.getList());
        QCOMPARE(column(list, "uuid"), QStringLiteral("_a,_b"));
        QCOMPARE(list.at(0).value("content").toString(), QStringLiteral("new"));
        QVERIFY(!list.at(0).isSharedWith(before));
        // An untouched row keeps its map.
        const DbRow b = list.at(1);
        QVERIFY(await(model.getList()).at(1).isSharedWith(b));
        await(ImDb::deleteWhere(QStringLiteral("chat_list"), "uuid = ?", { "_a" }));
        QCOMPARE(column(await(model.getList()), "uuid"), QStringLiteral("_b"));
        // A fresh gateway reads everything in full.
        ChatModel other;
        QCOMPARE(column(await(other.getList()), "uuid"), QStringLiteral("_b"));
    }

    // A reload places the changed rows among the others it kept in order; after every step the
    // order is the one a fresh gateway (which sorts everything) gives.
    void reloadKeepsTheFullOrder()
    {
        for (int i = 0; i < 12; ++i) {
            const QString t
                = QStringLiteral("2024-05-%1 10:00:00").arg(1 + i % 5, 2, 10, QChar('0'));
            chat(QStringLiteral("_c%1").arg(i), QStringLiteral("c%1").arg(i), "",
                QStringLiteral("C%1").arg(i), t, t, i % 4 == 0 ? 1 : 0);
        }
        QCOMPARE(await(model.getList()).size(), 12);
        struct Step {
            const char *what;
            SqlText sql;
        };
        const Step steps[] = {
            { "newest moves to the end",
                "UPDATE chat_list SET time = '2024-04-01 00:00:00' "
                "WHERE uuid = '_c4'" },
            { "oldest to the top of the unpinned",
                "UPDATE chat_list SET time = '2024-06-01 00:00:00' WHERE uuid = '_c5'" },
            { "a pin", "UPDATE chat_list SET is_top = 1 WHERE uuid = '_c7'" },
            { "an unpin", "UPDATE chat_list SET is_top = 0 WHERE uuid = '_c0'" },
            { "times made equal: the id decides",
                "UPDATE chat_list SET time = '2024-05-03 10:00:00' WHERE uuid IN "
                "('_c1', '_c9', '_c10')" },
            { "time cleared: updated_at counts",
                "UPDATE chat_list SET time = NULL, updated_at = '2024-07-01 00:00:00' "
                "WHERE uuid = '_c2'" },
            { "rows gone", "DELETE FROM chat_list WHERE uuid IN ('_c3', '_c8')" },
            { "a new row",
                "INSERT INTO chat_list (uuid, user_id, group_id, title, time, "
                "updated_at) VALUES ('_n', 'n', '', 'N', '2024-05-02 10:00:00', "
                "'2024-05-02 10:00:00')" },
            { "nothing changed", "SELECT 1" },
            { "many at once",
                "UPDATE chat_list SET time = '2024-05-0' || (id % 3 + 1) || "
                "' 11:00:00', is_top = id % 2" },
        };
        for (const Step &step : steps) {
            await(ImDb::query(step.sql));
            ChatModel fresh;
            const QString got = column(await(model.getList()), "uuid");
            const QString sorted = column(await(fresh.getList()), "uuid");
            QVERIFY2(got == sorted,
                qPrintable(
                    QStringLiteral("%1: %2, not %3").arg(QLatin1String(step.what), got, sorted)));
        }
    }

    void chatListUnionsChatsAndContacts_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("titles");
        QTest::newRow("all") << QString() << "Ann,Bob group,Ann,Zed";
        QTest::newRow("keyword") << "Ann"
                                 << "Ann,Ann";
        QTest::newRow("wildcards are literal") << "%"
                                               << "";
    }

    void chatListUnionsChatsAndContacts()
    {
        QFETCH(QString, keyword);
        QFETCH(QString, titles);
        chat("_1", "1", "", "Ann", "2024-05-02 10:00:00", "2024-05-02 10:00:00");
        chat("g_", "", "g", "Bob group", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        for (const char *name : { "Ann", "Zed" })
            await(ImDb::insert(QStringLiteral("contact"),
                { { "user_id", QString::fromLatin1(name).toLower() }, { "name", name } }));
        // A contact row identical to another appears once.
        const DbRows rows = await(model.getChatList(keyword));
        QStringList got;
        for (const DbRow &r : rows)
            got << r.value("title").toString();
        QCOMPARE(got.join(','), titles);
        if (!rows.isEmpty()) {
            QVERIFY(rows.last().value("updated_at").isNull());
            QCOMPARE(rows.last().value("group_id").toString(), QString());
        }
    }

    void searchCountGroupsMatchesPerChat()
    {
        chat("_p", "p", "", "Peter", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        chat("g9_", "", "g9", "Team", "2024-05-03 10:00:00", "2024-05-03 10:00:00");
        chat("_tea", "tea", "", "Tea shop", "2024-05-02 10:00:00", "2024-05-02 10:00:00");
        chat("_q", "q", "", "Quiet", "2024-05-04 10:00:00", "2024-05-04 10:00:00");
        message("p", "", "p", "lunch at noon?");
        message("p", "", "", "lunch is fine");
        message("p", "", "p", "{\"file\":\"lunch.png\"}", "image"); // not text
        message("", "g9", "x", "team lunch");
        message("p", "g9", "p", "other lunch"); // a group message, not Peter's chat
        message("tea", "", "tea", "closed today");
        message("q", "", "q", "nothing");
        const DbRows hits = await(model.searchCount(QStringLiteral("lunch"), 10));
        QCOMPARE(column(hits, "uuid"), QStringLiteral("g9_,_p"));
        QCOMPARE(column(hits, "count"), QStringLiteral("2,2"));
        // The title matches: every message of the chat counts.
        const DbRows byTitle = await(model.searchCount(QStringLiteral("Tea"), 10));
        QCOMPARE(column(byTitle, "uuid"), QStringLiteral("g9_,_tea")); // "team lunch", "Tea shop"
        QCOMPARE(column(await(model.searchCount(QStringLiteral("lunch"), 1, 1)), "uuid"),
            QStringLiteral("_p"));
    }

    void searchInOneChatNamesTheAuthor()
    {
        chat("_p", "p", "", "Peter", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        await(ImDb::insert(QStringLiteral("chat_user"),
            { { "user_id", "p" }, { "name", "Peter P" }, { "avatar", "p.png" } }));
        message("p", "", "p", "train at 9", "text", "2024-05-01 09:00:00");
        message("p", "", "", "train at 10", "text", "2024-05-01 10:00:00");
        message("p", "", "p", "bus", "text", "2024-05-01 11:00:00");
        for (int i = 0; i < 60; ++i)
            message("p", "", "p", QStringLiteral("train %1").arg(i), "text", "2024-04-01 00:00:00");
        const DbRows rows = await(model.search(QStringLiteral("train at"), "_p", 0));
        QCOMPARE(column(rows, "content"), QStringLiteral("train at 10,train at 9"));
        QCOMPARE(rows.at(1).value("name").toString(), QStringLiteral("Peter P"));
        QCOMPARE(rows.at(1).value("avatar").toString(), QStringLiteral("p.png"));
        QCOMPARE(rows.at(0).value("send_user_id").toString(), QString());
        QCOMPARE(await(model.search(QStringLiteral("train"), "_p", 0)).size(), 50);
        QCOMPARE(await(model.search(QStringLiteral("train"), "_p", 50)).size(), 12);
        QVERIFY(await(model.search(QStringLiteral("train"), "_x", 0)).isEmpty());
    }

    void searchInGroupTakesTheMemberOnce()
    {
        chat("g1_", "", "g1", "Group", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        for (const char *name : { "Mia", "Mia twice" })
            await(ImDb::insert(QStringLiteral("group_chat_user"),
                { { "group_id", "g1" }, { "user_id", "m" }, { "name", name },
                    { "avatar", "m.png" } }));
        message("", "g1", "m", "see you", "text", "2024-05-01 09:00:00");
        message("", "g1", "m", "see you later", "text", "2024-05-01 10:00:00");
        message("", "g2", "m", "see you elsewhere", "text", "2024-05-01 11:00:00");
        const DbRows rows = await(model.searchGroup(QStringLiteral("see"), "g1_", 0));
        QCOMPARE(column(rows, "content"), QStringLiteral("see you later,see you"));
        QCOMPARE(rows.at(0).value("name").toString(), QStringLiteral("Mia"));
        QCOMPARE(rows.at(0).value("avatar").toString(), QStringLiteral("m.png"));
    }
};

QTEST_GUILESS_MAIN(TestChatModelQueries)
#include "tst_chat_model_queries.moc"
