// The chat list query and the chat searches over a real database.
#include "messaging/db/im_db.h"
#include "messaging/model/chat_model.h"
#include "support/coro_wait.h"
#include "support/test_db.h"

#include <QtTest>

#include <sqlite3.h>

#include <functional>

namespace {

// Blocks until the task has finished and hands back its result, so a test slot can stay an
// ordinary function and run database steps strictly one after another.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Joins one column in row order, so a single comparison checks both the values and their order. A
// null or absent value becomes an empty string between the commas, which keeps later values in
// their places.
QString column(const DbRows &rows, const QString &key)
{
    QStringList out;
    for (const DbRow &row : rows)
        out << row.value(key).toString();
    return out.join(QLatin1Char(','));
}

// Writes one row to chat_list. The tests build the uuid as group, underscore, user: "_a" is the
// chat with user a and "g1_" the chat of group g1. The time is a QVariant so that a test can store
// a null, and the content is "hi" in each row written here.
void chat(const QString &uuid, const QString &user, const QString &group, const QString &title,
    const QVariant &time, const QString &updated, int top = 0, const QString &sender = {})
{
    await(ImDb::insert(QStringLiteral("chat_list"),
        { { "uuid", uuid }, { "user_id", user }, { "group_id", group }, { "title", title },
            { "time", time }, { "updated_at", updated }, { "is_top", top },
            { "send_user_id", sender }, { "content", "hi" } }));
}

// Runs on across the tests and is not reset in init, so a message uuid never repeats within one
// run: m1, m2 and so on.
int g_next = 0;

// Exactly one of user and group is normally filled. An empty sender stands for the signed-in user,
// as the author search below expects. The one time given goes into both time and created_at, so
// ordering by either gives the same result.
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
    // Runs once for the whole class. The scratch folder and the sign-in must be in place before
    // the database is opened; later tests reuse this open database and only empty its tables.
    void initTestCase()
    {
        TestDb::useScratch(QStringLiteral("chat_model_queries"));
        TestDb::signInAs(QStringLiteral("queries"));
        TestUtil::wait(ImDb::open());
    }

    // Runs before each test and before each data row. The tables are emptied but the model member
    // lives on, so its first read in a test may still hold rows kept from the test before and has
    // to notice that they are gone.
    void init()
    {
        for (const char *table :
            { "chat_list", "message_list", "contact", "chat_user", "group_chat_user" })
            await(ImDb::deleteWhere(QLatin1String(table)));
    }

    // The pin outranks the time: _c is the oldest chat yet comes first. The others follow by time,
    // newest first, where _b counts as 2024-05-03 through its updated_at and so goes before _d at
    // 05-02 and _a at 05-01.
    void listIsPinnedFirstThenNewest()
    {
        chat("_a", "a", "", "A", "2024-05-01 10:00:00", "2024-05-01 10:00:00");
        chat("_b", "b", "", "B", QVariant(), "2024-05-03 09:00:00"); // no time: updated_at
        chat("_c", "c", "", "C", "2024-04-01 08:00:00", "2024-04-01 08:00:00", 1);
        chat("_d", "d", "", "D", "2024-05-02 10:00:00", "2024-05-02 10:00:00");
        const DbRows list = await(model.getList());
        QCOMPARE(column(list, "uuid"), QStringLiteral("_c,_b,_d,_a"));
        // The fallback is part of the result as well as of the sort: the row hands out updated_at
        // as its time when none is stored.
        QCOMPARE(list.at(1).value("time").toString(), QStringLiteral("2024-05-03 09:00:00"));
        QCOMPARE(list.at(0).value("is_top").toBool(), true);
        QCOMPARE(list.at(0).value("name").toString(), QStringLiteral("C"));
        QCOMPARE(list.at(0).value("count").toLongLong(), 0);
    }

    // The sender's name comes from the group's member rows. Two rows for u7 in g1 must not double
    // the chat, as a plain join would, and the row inserted first supplies the name. The chat _u7
    // has the same sender but no group, so its username stays empty.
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
        // Keeps a copy of the row for _a as first read. The copy shares its data with the model's
        // row until one of them is replaced or changed, which is what isSharedWith tells apart
        // below.
        const DbRow before = list.at(1);
        // The new time of 05-03 passes _b at 05-02, so this single write changes both a shown
        // field and the order.
        await(ImDb::update(QStringLiteral("chat_list"),
            { { "time", "2024-05-03 10:00:00" }, { "content", "new" } }, "uuid = ?", { "_a" }));
        list = await(model.getList());
        QCOMPARE(column(list, "uuid"), QStringLiteral("_a,_b"));
        QCOMPARE(list.at(0).value("content").toString(), QStringLiteral("new"));
        // A changed row must arrive as a new map, while the copy taken earlier keeps the old
        // values.
        QVERIFY(!list.at(0).isSharedWith(before));
        // An untouched row keeps its map.
        const DbRow b = list.at(1);
        QVERIFY(await(model.getList()).at(1).isSharedWith(b));
        // A deletion leaves no written row to read, so a reload that looked for changed rows alone
        // would go on listing _a.
        await(ImDb::deleteWhere(QStringLiteral("chat_list"), "uuid = ?", { "_a" }));
        QCOMPARE(column(await(model.getList()), "uuid"), QStringLiteral("_b"));
        // A fresh gateway reads everything in full.
        ChatModel other;
        QCOMPARE(column(await(other.getList()), "uuid"), QStringLiteral("_b"));
    }

    // A reload reads only the rows written since the last one and places them among the others
    // it kept in order; after every step the list is what a full read in SQL order gives.
    void reloadKeepsTheFullOrderAndEveryWrite()
    {
        // Days run from 1 to 5 and repeat, so several chats share a time and only the id separates
        // them; numbers 0, 4 and 8 are pinned. For i = 7 the day is 1 + 7 % 5 = 3, giving
        // 2024-05-03, unpinned.
        for (int i = 0; i < 12; ++i) {
            const QString t
                = QStringLiteral("2024-05-%1 10:00:00").arg(1 + i % 5, 2, 10, QChar('0'));
            chat(QStringLiteral("_c%1").arg(i), QStringLiteral("c%1").arg(i), "",
                QStringLiteral("C%1").arg(i), t, t, i % 4 == 0 ? 1 : 0);
        }
        // This first read fills the model. Without it the first step would test a full read
        // instead of a reload.
        QCOMPARE(await(model.getList()).size(), 12);
        // Wraps a statement in a function so that it runs when its step is reached, not while the
        // array is being built. The text is captured by value because run has returned by then.
        const auto run = [](SqlText sql) { return [sql] { await(ImDb::query(sql)); }; };
        struct Step {
            const char *what;
            std::function<void()> write;
        };
        // The steps build on each other and their order matters: each starts from the rows the
        // previous one left, and later steps may only name rows that still exist. _n, for
        // instance, is added by one step and used by the rollback step. The last step empties the
        // table, so a new step belongs before it.
        const Step steps[] = {
            { "a pinned row to the end of the pinned",
                run("UPDATE chat_list SET time = '2024-04-01 00:00:00' WHERE uuid = '_c4'") },
            { "oldest to the top of the unpinned",
                run("UPDATE chat_list SET time = '2024-06-01 00:00:00' WHERE uuid = '_c5'") },
            { "a pin", run("UPDATE chat_list SET is_top = 1 WHERE uuid = '_c7'") },
            { "an unpin", run("UPDATE chat_list SET is_top = 0 WHERE uuid = '_c0'") },
            { "times made equal: the id decides",
                run("UPDATE chat_list SET time = '2024-05-03 10:00:00' WHERE uuid IN "
                    "('_c1', '_c9', '_c10')") },
            { "time cleared: updated_at counts",
                run("UPDATE chat_list SET time = NULL, updated_at = '2024-07-01 00:00:00' "
                    "WHERE uuid = '_c2'") },
            { "a shown field only",
                run("UPDATE chat_list SET content = 'new' WHERE uuid = '_c6'") },
            { "rows gone", run("DELETE FROM chat_list WHERE uuid IN ('_c3', '_c8')") },
            { "a new row",
                run("INSERT INTO chat_list (uuid, user_id, group_id, title, content, time, "
                    "updated_at) VALUES ('_n', 'n', '', 'N', 'hi', '2024-05-02 10:00:00', "
                    "'2024-05-02 10:00:00')") },
            { "nothing written", [] {} },
            { "many at once",
                run("UPDATE chat_list SET time = '2024-05-0' || (id % 3 + 1) || ' 11:00:00', "
                    "is_top = id % 2") },
            { "another gateway read meanwhile",
                [] {
                    // Two writes with a read by a second model between them. That read must not
                    // use up the news of the first write: the model under test still has to pick
                    // up the title of _c1 as well as the content of _c9.
                    await(ImDb::query("UPDATE chat_list SET title = 'T' WHERE uuid = '_c1'"));
                    ChatModel other;
                    await(other.getList());
                    await(ImDb::query("UPDATE chat_list SET content = 'x' WHERE uuid = '_c9'"));
                } },
            { "a write rolled back",
                [this] {
                    await(ImDb::query("BEGIN"));
                    await(ImDb::query("UPDATE chat_list SET content = 'gone' WHERE uuid = '_n'"));
                    // The read inside the transaction is the point of this step: the model takes
                    // in the content "gone", which the rollback then withdraws. The next reload
                    // must return to the earlier content although no further statement writes the
                    // row.
                    await(model.getList());
                    await(ImDb::query("ROLLBACK"));
                } },
            { "another connection wrote",
                [] {
                    sqlite3 *db = nullptr;
                    // Opens the same database file through a separate SQLite handle. Hooks and
                    // change counters that belong to the application's connection do not see this
                    // write, so the reload has to find it another way. The new time also moves
                    // _c11, so its place is checked along with its content.
                    QCOMPARE(sqlite3_open(QFile::encodeName(ImDb::initDatabase()).constData(), &db),
                        SQLITE_OK);
                    QCOMPARE(sqlite3_exec(db,
                                 "UPDATE chat_list SET content = 'elsewhere', time = "
                                 "'2024-08-01 00:00:00' WHERE uuid = '_c11'",
                                 nullptr, nullptr, nullptr),
                        SQLITE_OK);
                    // The statement ran outside an explicit transaction, so it is already
                    // committed; closing the handle leaves no second connection open during the
                    // next read.
                    sqlite3_close(db);
                } },
            { "every row deleted, one written again",
                [] {
                    // No kept row may survive here, even though the table is not empty when the
                    // model next reads it.
                    await(ImDb::query("DELETE FROM chat_list"));
                    await(ImDb::query("INSERT INTO chat_list (uuid, user_id, group_id, title, "
                                      "content, time, updated_at) VALUES ('_z', 'z', '', 'Z', "
                                      "'hi', '2024-05-02 10:00:00', '2024-05-02 10:00:00')"));
                } },
        };
        for (const Step &step : steps) {
            step.write();
            const DbRows list = await(model.getList());
            // The expected list is sorted afresh by SQLite for each step. NULLIF turns an empty
            // time into null, so COALESCE uses updated_at for empty and null times alike; the
            // descending id settles equal times.
            const DbRows sorted
                = TestDb::rows("SELECT uuid, content, title FROM chat_list ORDER BY is_top DESC, "
                               "COALESCE(NULLIF(time, ''), updated_at) DESC, id DESC");
            // The uuid column shows a wrong order or a missing row; content and title show a row
            // that was kept although its fields had changed.
            for (const char *key : { "uuid", "content", "title" }) {
                const QString got = column(list, QLatin1String(key));
                const QString want = column(sorted, QLatin1String(key));
                // The step's text goes into the message because all steps share one test function.
                // A mismatch ends the function, so later steps do not run on a list already known
                // to differ.
                QVERIFY2(got == want,
                    qPrintable(QStringLiteral("%1: %2 %3, not %4")
                                   .arg(QLatin1String(step.what), QLatin1String(key), got, want)));
            }
        }
    }

    void chatListUnionsChatsAndContacts_data()
    {
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("titles");
        // Chats come first, newest first, followed by the contacts: Ann and Bob group, then Ann
        // and Zed. The chat Ann and the contact Ann have different user ids, so both stay.
        QTest::newRow("all") << QString() << "Ann,Bob group,Ann,Zed";
        QTest::newRow("keyword") << "Ann"
                                 << "Ann,Ann";
        // No title contains a percent sign, so nothing may match. Taken as a LIKE wildcard it
        // would return all four rows.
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
        // The wildcard case has no rows, and last() needs at least one. In the other cases the
        // last row is a contact, which has neither an update time nor a group.
        if (!rows.isEmpty()) {
            QVERIFY(rows.last().value("updated_at").isNull());
            QCOMPARE(rows.last().value("group_id").toString(), QString());
        }
    }

    // Messages belong to a group chat when group_id is set, whoever sent them. "lunch" therefore
    // finds two texts for _p and two for g9_, one of those sent by p. The image's file name does
    // not count, and Quiet is absent although it is the newest chat.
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
        // The only message in _tea is "closed today", so that chat is found by its title alone.
        // The title "Team" contains the keyword too.
        QCOMPARE(column(byTitle, "uuid"), QStringLiteral("g9_,_tea")); // "team lunch", "Tea shop"
        // A size of 1 starting at 1 passes over g9_ and returns the second hit.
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
        // These sixty texts read "train 0" to "train 59", so they match "train" but not "train
        // at". With the two messages above there are 62 matches: 50 on the first page and 12 from
        // position 50.
        for (int i = 0; i < 60; ++i)
            message("p", "", "p", QStringLiteral("train %1").arg(i), "text", "2024-04-01 00:00:00");
        const DbRows rows = await(model.search(QStringLiteral("train at"), "_p", 0));
        QCOMPARE(column(rows, "content"), QStringLiteral("train at 10,train at 9"));
        QCOMPARE(rows.at(1).value("name").toString(), QStringLiteral("Peter P"));
        QCOMPARE(rows.at(1).value("avatar").toString(), QStringLiteral("p.png"));
        // The newest match is the user's own message, recognised by its empty sender; the peer's
        // message in row 1 gets its name and avatar from chat_user.
        QCOMPARE(rows.at(0).value("send_user_id").toString(), QString());
        QCOMPARE(await(model.search(QStringLiteral("train"), "_p", 0)).size(), 50);
        QCOMPARE(await(model.search(QStringLiteral("train"), "_p", 50)).size(), 12);
        QVERIFY(await(model.search(QStringLiteral("train"), "_x", 0)).isEmpty());
    }

    // The doubled member row must not double the messages, and the first name inserted is used.
    // The message in g2 has the same sender, matches the keyword and is the newest, yet stays out
    // because the search is bound to one group.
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

// Starts a QCoreApplication without a GUI, which supplies the event loop that waiting on tasks
// depends on.
QTEST_GUILESS_MAIN(TestChatModelQueries)
#include "tst_chat_model_queries.moc"
