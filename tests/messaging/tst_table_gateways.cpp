/*
 * Runs the table models of the message database against a scratch database and checks what they
 * store as well as what they hand back. The database is opened once, and its tables are emptied
 * before every test and data row, so no test depends on rows left by another. Rows go in through a
 * model or straight through ImDb, and are read back formatted or, with autoFormat off, as stored,
 * which keeps writing and formatting apart. Database calls are coroutines that a small helper
 * waits for, so the steps run in the order written. The conversions in MessageRecord are mostly
 * tested alone, without the database.
 */
#include "messaging/db/im_db.h"
#include "messaging/model/chat_model.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/contact_model.h"
#include "messaging/model/fail_message_model.h"
#include "messaging/model/group_chat_user_model.h"
#include "messaging/model/message_model.h"
#include "messaging/model/message_record.h"
#include "support/coro_wait.h"
#include "support/test_db.h"

#include <QtTest>

// Both enums travel inside QVariant here: as columns of test data and, for the status, as a value
// in database rows.
Q_DECLARE_METATYPE(MessageStatus)
Q_DECLARE_METATYPE(MessageType)

namespace {

// Blocks until the task has finished and returns its result. An exception from the task comes out
// here as well, which failMessages relies on. The task is moved because a QCoro task cannot be
// copied.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Joins one field of all rows, in row order, so a single comparison checks both values and order.
// A null or missing value leaves an empty piece: avatars "p" and null give "p,".
QString column(const DbRows &rows, const QString &key)
{
    QStringList out;
    for (const DbRow &row : rows)
        out << row.value(key).toString();
    return out.join(QLatin1Char(','));
}

} // namespace

class TestTableGateways : public QObject {
    Q_OBJECT

private slots:
    // The scratch location and the account are set first, because ImDb::open() takes no argument
    // that could name them.
    void initTestCase()
    {
        TestDb::useScratch(QStringLiteral("table_gateways"));
        TestDb::signInAs(QStringLiteral("gateways"));
        TestUtil::wait(ImDb::open());
    }

    // Qt Test calls this before each test function and also before each data row. chatFormat needs
    // that: it inserts the same uuid for every row and expects to find exactly one chat. Without a
    // condition, deleteWhere empties the table.
    void init()
    {
        for (const char *table : { "chat_list", "message_list", "fail_message", "contact",
                 "chat_user", "group_chat_user" })
            await(ImDb::deleteWhere(QLatin1String(table)));
    }

    void statusFromStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<MessageStatus>("status");
        QTest::newRow("0") << QVariant(0) << MessageStatus::sending;
        QTest::newRow("1") << QVariant(1) << MessageStatus::finish;
        QTest::newRow("2") << QVariant(2) << MessageStatus::unread;
        QTest::newRow("3") << QVariant(3) << MessageStatus::read;
        QTest::newRow("4") << QVariant(4) << MessageStatus::error;
        // 5 is the stored number of the downloading status, yet a message read back with it counts
        // as finished. The chat list differs: chatFormat expects 5 to stay downloading.
        QTest::newRow("5 reads as finish") << QVariant(5) << MessageStatus::finish;
        // Unknown numbers and null also read as finish, so a message row yields a status whatever
        // is stored in it.
        QTest::newRow("unknown") << QVariant(9) << MessageStatus::finish;
        QTest::newRow("null") << QVariant() << MessageStatus::finish;
    }

    void statusFromStored()
    {
        QFETCH(QVariant, stored);
        QFETCH(MessageStatus, status);
        QCOMPARE(MessageRecord::statusFromStored(stored), status);
    }

    void statusStoredAndText()
    {
        // The stored numbers do not follow the order of statuses(): error stands at index 2 but is
        // stored as 4. A position in that list must therefore not be written to the database in
        // place of storedStatus.
        const QList<int> stored { 0, 1, 4, 2, 3, 5 };
        const QStringList names { "sending", "finish", "error", "unread", "read", "downloading" };
        const auto &members = MessageRecord::statuses();
        QCOMPARE(members.size(), 6);
        for (int i = 0; i < members.size(); ++i) {
            QCOMPARE(MessageRecord::storedStatus(members[i]), stored[i]);
            QCOMPARE(MessageRecord::statusText(members[i]), "MessageStatus." + names[i]);
        }
        // A status handed to the store as a value lands as its stored number.
        await(ImDb::insert("message_list",
            { { "uuid", "s" }, { "status", QVariant::fromValue(MessageStatus::error) } }));
        // A plain query skips the model's formatting, so this sees the stored number itself, as a
        // 64-bit integer.
        QCOMPARE(await(ImDb::query("SELECT status FROM message_list")).value(0).value("status"),
            QVariant(qlonglong(4)));
    }

    // The media column is false for text, calls, warnings and responses, and for names that fall
    // back to text.
    void messageType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<MessageType>("type");
        QTest::addColumn<bool>("media");
        QTest::newRow("text") << "text" << MessageType::text << false;
        QTest::newRow("image") << "image" << MessageType::image << true;
        QTest::newRow("sound") << "sound" << MessageType::sound << true;
        QTest::newRow("video") << "video" << MessageType::video << true;
        QTest::newRow("file") << "file" << MessageType::file << true;
        QTest::newRow("doc") << "doc" << MessageType::doc << true;
        QTest::newRow("video_call") << "video_call" << MessageType::video_call << false;
        QTest::newRow("waring") << "waring" << MessageType::waring << false;
        QTest::newRow("response") << "response" << MessageType::response << false;
        QTest::newRow("unknown is text") << "sticker" << MessageType::text << false;
        // Names are matched exactly. "Image" is not folded to "image", so it becomes text and is
        // no longer a media type.
        QTest::newRow("case matters") << "Image" << MessageType::text << false;
        QTest::newRow("empty is text") << "" << MessageType::text << false;
    }

    void messageType()
    {
        QFETCH(QString, name);
        QFETCH(MessageType, type);
        QFETCH(bool, media);
        QCOMPARE(MessageRecord::typeFromString(name), type);
        QCOMPARE(MessageRecord::isMediaType(type), media);
        // Takes every type to its name and back. Unknown names read as text, so a type that
        // typeFromString did not know would come back as text and fail. This covers the types that
        // have no row of their own.
        for (const MessageType t : MessageRecord::types())
            QCOMPARE(MessageRecord::typeFromString(MessageRecord::typeName(t)), t);
        // Adding a type means changing this number too.
        QCOMPARE(MessageRecord::types().size(), 16);
    }

    // The fallback applies to null only: false and "0" give 0 even when the fallback is 1. Of the
    // values present, true, 1, 1.0 and "1" count as set, while 2 and "true" do not.
    void dbFlag_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("fallback");
        QTest::addColumn<int>("flag");
        QTest::newRow("null") << QVariant() << 0 << 0;
        QTest::newRow("null with fallback") << QVariant() << 1 << 1;
        QTest::newRow("true") << QVariant(true) << 0 << 1;
        QTest::newRow("false") << QVariant(false) << 1 << 0;
        QTest::newRow("1") << QVariant(1) << 0 << 1;
        QTest::newRow("1.0") << QVariant(1.0) << 0 << 1;
        QTest::newRow("\"1\"") << QVariant("1") << 0 << 1;
        QTest::newRow("2") << QVariant(2) << 0 << 0;
        QTest::newRow("\"true\"") << QVariant("true") << 0 << 0;
        QTest::newRow("\"0\"") << QVariant("0") << 1 << 0;
    }

    void dbFlag()
    {
        QFETCH(QVariant, value);
        QFETCH(int, fallback);
        QFETCH(int, flag);
        QCOMPARE(MessageRecord::dbFlag(value, fallback), flag);
    }

    // Read in this order, as a burst's times come: each reads as the zone reads it, whatever
    // the minute before it read as, also in the hour that summer time skips and the one it
    // repeats.
    void localTimeTexts()
    {
        // qgetenv gives an empty value both for an unset variable and for an empty one, so hadZone
        // is needed to restore the right state.
        const QByteArray zone = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        // A failing QVERIFY2 returns from the middle of the loop. The guard still puts the zone
        // back then, so later tests do not run in the wrong one.
        const auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", zone);
            else
                qunsetenv("TZ");
        });
        // Berlin has both changes in 2024: on 31 March the clock jumps from 02:00 to 03:00, and on
        // 27 October the hour from 02:00 to 03:00 comes twice.
        qputenv("TZ", "Europe/Berlin");
        // The order matters. The malformed texts after 08:01:07 share its minute, so a result
        // remembered for that minute must not let them through, and 08:01:09 must still be read
        // correctly after them. The next text has the same time on another day, which catches a
        // minute remembered without its date.
        const QStringList texts { "2024-05-01 08:00:00", "2024-05-01 08:00:59",
            "2024-05-01 08:01:07", "2024-05-01 08:01:60", "2024-05-01 08:01:5x",
            "2024-05-01 08:01:7", "2024-05-01 08:01", "2024-05-01 08:01:07 ", "2024-05-01T08:01:07",
            "2024-05-01 08:01:09", "2024-05-02 08:01:09", "2024-02-30 08:00:00", "",
            "2024-03-31 01:59:59", "2024-03-31 02:30:00", "2024-03-31 02:30:40",
            "2024-03-31 03:00:01", "2024-10-27 01:59:59", "2024-10-27 02:30:00",
            "2024-10-27 02:30:31", "2024-10-27 03:00:00" };
        for (const QString &text : texts) {
            // QDateTime is the reference, so no expected numbers are written down. For the skipped
            // 02:30 and the repeated one, localTimeMSecs has to make the same choice as the Qt in
            // use.
            const QDateTime t = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            const std::optional<qint64> ms = MessageRecord::localTimeMSecs(text);
            // An empty result must go together with an invalid date, so 30 February or a second of
            // 60 gives no value instead of a neighbouring time.
            QVERIFY2(ms.has_value() == t.isValid(), qPrintable(text));
            if (ms)
                QVERIFY2(*ms == t.toMSecsSinceEpoch(), qPrintable(text));
        }
    }

    // The row is written with plain SQL so that it can hold what the formatting has to change: a
    // null server_id and status 5.
    void messageFormat()
    {
        await(ImDb::query("INSERT INTO message_list (server_id, uuid, quote_id, send_user_id, "
                          "group_id, user_id, content, time, msg_type, action, status, created_at) "
                          "VALUES (NULL, 'm1', 'q', 'u2', '', 'u2', 'hi', 't1', 'text', 'receive', "
                          "5, 'c1')"));
        const MessageModel model;
        const DbRows rows = await(model.getData());
        QCOMPARE(rows.size(), 1);
        const DbRow m = rows[0];
        // Pins the whole set of keys. content is handed out as data and msg_type as type, and
        // quote_id is left out although the row has one. The list is alphabetical because the
        // row's keys come sorted.
        QCOMPARE(m.keys(),
            (QStringList { "action", "created_at", "data", "group_id", "id", "send_user_id",
                "server_id", "status", "time", "type", "user_id", "uuid" }));
        // Null becomes the number 0 here, so a reader cannot tell a missing server_id from a
        // stored 0.
        QCOMPARE(m.value("server_id"), QVariant(qlonglong(0)));
        QCOMPARE(m.value("data").toString(), QStringLiteral("hi"));
        QCOMPARE(m.value("type").toString(), QStringLiteral("text"));
        QCOMPARE(m.value("status").value<MessageStatus>(), MessageStatus::finish);
        // With formatting off, the text is found under its column name, content. getFirst returns
        // an optional, and the last check shows that it is empty when no row matches.
        const auto raw = await(model.getFirst({ .autoFormat = false }));
        QVERIFY(raw);
        QCOMPARE(raw->value("content").toString(), QStringLiteral("hi"));
        QVERIFY(!await(model.getFirst({ .where = "uuid = ?", .whereArgs = { "none" } })));
    }

    // A chat's unread messages are found by their status, not by walking every message of the
    // chat in time order, and still come oldest first.
    void unreadReceivedSearchesByStatus_data()
    {
        // A chat is named by two fields, one of them empty: user_id for a one-to-one chat,
        // group_id for a group.
        QTest::addColumn<QVariantMap>("chat");
        QTest::newRow("one-to-one") << QVariantMap { { "user_id", "u2" }, { "group_id", "" } };
        QTest::newRow("group") << QVariantMap { { "user_id", "" }, { "group_id", "g1" } };
    }

    void unreadReceivedSearchesByStatus()
    {
        QFETCH(QVariantMap, chat);
        const QString group = chat.value("group_id").toString();
        // In a group the user_id column stays empty, and send_user_id alone tells who wrote the
        // message.
        const QString peer = group.isEmpty() ? "u2" : "";
        // uuid, sender, status, time: the unread received ones are u1 u2 u3 by time.
        const QList<QStringList> rows { { "u3", "u2", "2", "2024-01-03 00:00:00" },
            { "r1", "u2", "3", "2024-01-01 00:00:00" }, { "u1", "u2", "2", "2024-01-01 00:00:01" },
            { "own", "", "2", "2024-01-01 00:00:02" }, { "u2", "u2", "2", "2024-01-02 00:00:00" } };
        // The rows go in out of time order, with u3 first, so the expected order cannot come from
        // insertion. r1 is left out because it is already read. own has the unread status too and
        // is left out only because it was sent, not received.
        for (const QStringList &r : rows)
            await(ImDb::insert("message_list",
                { { "uuid", r[0] }, { "send_user_id", r[1] }, { "group_id", group },
                    { "user_id", peer }, { "content", "x" }, { "msg_type", "text" },
                    { "action", r[1].isEmpty() ? "send" : "receive" }, { "status", r[2].toInt() },
                    { "time", r[3] }, { "created_at", r[3] } }));
        const MessageModel model;
        const auto where = MessageModel::chatWhere(chat);
        QCOMPARE(column(await(model.unreadReceived(where)), "uuid"), "u1,u2,u3");
        // Walking all messages of the chat would give the same rows, so the result above cannot
        // show the difference; only the query plan can. "status=?" appears there when status is
        // part of the index search rather than a filter applied afterwards. On failure the plan is
        // printed.
        const QStringList plan
            = await(ImDb::queryPlan("message_list", MessageModel::unreadReceivedQuery(where)));
        QVERIFY2(plan.join('\n').contains("status=?"), qPrintable(plan.join('\n')));
    }

    void chatFormat_data()
    {
        QTest::addColumn<QVariant>("storedStatus");
        QTest::addColumn<QVariant>("storedTime");
        QTest::addColumn<QVariant>("updatedAt");
        QTest::addColumn<QVariant>("storedUnread");
        QTest::addColumn<QVariant>("storedCount");
        QTest::addColumn<MessageStatus>("status");
        QTest::addColumn<QString>("time");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<int>("count");
        const QVariant null;
        // The chat list has its own status rule: 5 stays downloading and an unknown number becomes
        // error, where statusFromStored gives finish for both.
        QTest::newRow("downloading kept")
            << QVariant(5) << QVariant("t") << QVariant("u") << QVariant(1) << QVariant(2)
            << MessageStatus::downloading << "t" << true << 2;
        QTest::newRow("unknown is error")
            << QVariant(7) << QVariant("t") << QVariant("u") << QVariant(0) << QVariant(0)
            << MessageStatus::error << "t" << false << 0;
        // A missing status reads as finish, a missing time is taken from updated_at, and a missing
        // count is 0. The unread value 2 gives false, since only 1 counts as set, as in dbFlag.
        QTest::newRow("missing: finish, updated_at, 0")
            << null << null << QVariant("u") << QVariant(2) << null << MessageStatus::finish << "u"
            << false << 0;
        // With neither time nor updated_at the time is empty text.
        QTest::newRow("no time at all") << QVariant(3) << null << null << QVariant(1) << QVariant(1)
                                        << MessageStatus::read << "" << true << 1;
    }

    void chatFormat()
    {
        QFETCH(QVariant, storedStatus);
        QFETCH(QVariant, storedTime);
        QFETCH(QVariant, updatedAt);
        QFETCH(QVariant, storedUnread);
        QFETCH(QVariant, storedCount);
        QFETCH(MessageStatus, status);
        QFETCH(QString, time);
        QFETCH(bool, unread);
        QFETCH(int, count);
        await(ImDb::insert("chat_list",
            { { "uuid", "_u" }, { "user_id", "u" }, { "title", "T" }, { "status", storedStatus },
                { "time", storedTime }, { "updated_at", updatedAt }, { "unread", storedUnread },
                { "count", storedCount }, { "send_user_id", QVariant() },
                { "msg_type", QVariant() } }));
        const DbRows rows = await(ChatModel().getData());
        QCOMPARE(rows.size(), 1);
        const DbRow c = rows[0];
        QCOMPARE(c.value("status").value<MessageStatus>(), status);
        QCOMPARE(c.value("time").toString(), time);
        QCOMPARE(c.value("unread"), QVariant(unread));
        QCOMPARE(c.value("count").toInt(), count);
        // The chat's title is handed out a second time as name.
        QCOMPARE(c.value("name"), c.value("title"));
        // Comparing whole QVariants checks the type as well: a null column must come back as a
        // string, not as an invalid value. username and is_top were not in the insert at all, and
        // still come back as empty text and false.
        QCOMPARE(c.value("send_user_id"), QVariant(QString()));
        QCOMPARE(c.value("msg_type"), QVariant(QString()));
        QCOMPARE(c.value("username"), QVariant(QString()));
        QCOMPARE(c.value("is_top"), QVariant(false));
    }

    void contactSave()
    {
        const ContactModel model;
        // Without a user_id there is nothing to find the row by, so save returns 0 and writes
        // nothing; the count of one further down confirms it.
        QCOMPARE(await(model.save({ { "name", "Nobody" } })), 0);
        // The first save of a user_id inserts a row. Fields that were not given stay null, and
        // created_at is filled in although the caller did not pass it.
        QVERIFY(await(model.save({ { "user_id", "u1" }, { "avatar", "a.png" } })) > 0);
        DbRows raw = await(model.getData({ .autoFormat = false }));
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw[0].value("avatar").toString(), QStringLiteral("a.png"));
        QVERIFY(raw[0].value("name").isNull());
        QVERIFY(!raw[0].value("created_at").toString().isEmpty());

        await(ImDb::update(
            "contact", { { "name", "Una" }, { "user_nick", "U" } }, "user_id = ?", { "u1" }));
        // The second save finds the row by its user_id and updates it; the 1 returned is the
        // number of rows changed. The name and nickname set in between must survive, since this
        // map does not mention them.
        QCOMPARE(await(model.save({ { "user_id", "u1" }, { "avatar", "b.png" } })), 1);
        raw = await(model.getData({ .autoFormat = false }));
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw[0].value("avatar").toString(), QStringLiteral("b.png"));
        QCOMPARE(
            raw[0].value("name").toString(), QStringLiteral("Una")); // only present keys change
        QCOMPARE(raw[0].value("user_nick").toString(), QStringLiteral("U"));

        // A key that is present with a null value differs from an absent key: it clears the
        // nickname, which then reads as empty text.
        await(model.save({ { "user_id", "u1" }, { "user_nick", QVariant() } }));
        const DbRows formatted = await(model.getData());
        // The comparison covers the whole row, so an extra key would fail as well. Formatted
        // contacts have just these six fields, without id and created_at, and nulls become empty
        // text.
        QCOMPARE(formatted[0],
            (DbRow { { "user_id", "u1" }, { "name", "Una" }, { "username", "" },
                { "user_nick", "" }, { "avatar", "b.png" }, { "phone", "" } }));
        QCOMPARE(await(model.count("user_id = ?", { "nobody" })), 0);
        QCOMPARE(await(model.count()), 1);
    }

    // Chat users follow the same rule as contacts: no user_id gives 0, a new one inserts, a known
    // one updates only the fields given. Hence bio is still "hi" after the name has changed.
    void chatUserAndMemberSave()
    {
        const ChatUserModel users;
        QCOMPARE(await(users.save({ { "name", "x" } })), 0);
        QVERIFY(await(users.save({ { "user_id", "u1" }, { "name", "A" }, { "bio", "hi" } })) > 0);
        QCOMPARE(await(users.save({ { "user_id", "u1" }, { "name", "B" } })), 1);
        DbRows rows = await(users.getData());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("name").toString(), QStringLiteral("B"));
        QCOMPARE(rows[0].value("bio").toString(), QStringLiteral("hi"));

        const GroupChatUserModel members;
        // A group member is identified by user_id and group_id together, and a null group_id
        // counts as missing. Both calls therefore return 0.
        QCOMPARE(await(members.save({ { "user_id", "u1" } })), 0);
        QCOMPARE(await(members.save({ { "user_id", "u1" }, { "group_id", QVariant() } })), 0);
        QVERIFY(
            await(members.save({ { "user_id", "u1" }, { "group_id", "g" }, { "name", "M" } })) > 0);
        QVERIFY(
            await(members.save({ { "user_id", "u1" }, { "group_id", "h" }, { "name", "N" } })) > 0);
        QCOMPARE(
            await(members.save({ { "user_id", "u1" }, { "group_id", "g" }, { "avatar", "p" } })),
            1);
        // The same user is in groups g and h, which makes two rows. The avatar was saved for g
        // only, so the joined column is "p," and h keeps its null.
        rows = await(members.getData({ .orderBy = "id" }));
        QCOMPARE(column(rows, "group_id"), QStringLiteral("g,h"));
        QCOMPARE(column(rows, "name"), QStringLiteral("M,N"));
        QCOMPARE(column(rows, "avatar"), QStringLiteral("p,"));
        // save leaves flag null when the caller gives none, instead of writing a default. The
        // query goes to the table directly, because a formatted row might hide the null.
        QCOMPARE(await(ImDb::query("SELECT COUNT(*) AS n FROM group_chat_user WHERE flag IS NULL"))
                     .value(0)
                     .value("n"),
            QVariant(qlonglong(2)));
    }

    void contactSearches()
    {
        const ContactModel model;
        QStringList names { "Ann", "Bob", "Annette", "Cyd", "Dan", "Eve", "Fay" };
        for (const QString &n : names)
            await(model.save({ { "user_id", n.toLower() }, { "name", n }, { "user_nick", "" } }));
        // Gives Eve a nickname that shares nothing with her name or user_id. The search for "oss"
        // can then find her only through the nickname, and only by a match inside the word.
        await(model.save({ { "user_id", "eve" }, { "user_nick", "Boss" } }));
        // Seven contacts are stored, but an empty search returns no more than five.
        QCOMPARE(await(model.getSearchList(QString())).size(), 5);
        QCOMPARE(column(await(model.getSearchList("ann")), "name"), QStringLiteral("Ann,Annette"));
        QCOMPARE(column(await(model.getSearchList("oss")), "name"), QStringLiteral("Eve"));

        // The null avatar of _ann mirrors her contact, which was saved without one. zed has no
        // contact, so he can come only from the chat list, where the title "Zed Ann" matches on
        // its second word.
        await(ImDb::insertRows("INSERT INTO chat_list (uuid, user_id, group_id, title, avatar) "
                               "VALUES (?, ?, ?, ?, ?)",
            { { "_ann", "ann", "", "Ann", QVariant() }, { "_zed", "zed", "", "Zed Ann", "z.png" },
                { "g_", "", "g", "Group Ann", "g.png" } }));
        // The chat of ann matches her contact row exactly and appears once; groups never do.
        QCOMPARE(column(await(model.getAllSearchList("ann")), "user_id"),
            QStringLiteral("ann,annette,zed"));
        // Seven contacts and three chats make ten; ann counts once and the group is dropped, which
        // leaves eight. The limit of five in getSearchList does not apply here.
        QCOMPARE(await(model.getAllSearchList(QString())).size(), 8);
    }

    void failMessages()
    {
        const FailMessageModel model;
        // The messages are passed as JSON text, and the call gives one result for each row
        // inserted.
        const DbBatchResults results = await(model.insertRows({ "uuid", "message", "created_at" },
            { { "f1", R"({"action":"send","uuid":"f1"})", "t" },
                { "f2", R"({"action":"read"})", "t" } }));
        QCOMPARE(results.size(), 2);
        DbRows rows = await(model.getData({ .orderBy = "id" }));
        // Reading turns the stored text back into a map, so callers get at the fields without
        // parsing.
        QCOMPARE(
            rows[0].value("message").toMap().value("action").toString(), QStringLiteral("send"));
        QCOMPARE(rows[1].value("uuid").toString(), QStringLiteral("f2"));

        // The text continues an UPDATE after SET and brings its own WHERE. Each inner list fills
        // the placeholders from left to right: "t2" for created_at, then "f2" for uuid. The value
        // 1 is the number of rows changed.
        QCOMPARE(
            await(model.updateRows("created_at = ? WHERE uuid = ?", { { "t2", "f2" } }))[0].value,
            1);
        // Deletes by uuid. A uuid that matches nothing is no error and still has its own result,
        // so two come back although one row goes. Only f2 remains, with its changed time.
        QCOMPARE(await(model.deleteRows({ { "f1" }, { "nothing" } })).size(), 2);
        rows = await(model.getData());
        QCOMPARE(column(rows, "created_at"), QStringLiteral("t2"));

        // The text is stored without being checked; it is parsed on reading. One unreadable
        // message makes the whole getData call throw DbError, so the good row f2 is not returned
        // either.
        await(ImDb::insert("fail_message", { { "uuid", "bad" }, { "message", "not json" } }));
        QVERIFY_THROWS_EXCEPTION(DbError, await(model.getData()));
    }

    // Needs no rows. Columns keep the order given and each gets one placeholder, so values must be
    // bound in that same order. createParams uses only the number of names, not the names
    // themselves.
    void insertStatementShape()
    {
        QCOMPARE(ImDb::insertStatement("contact", { "uuid", "name" }),
            QStringLiteral("INSERT INTO `contact` (`uuid`,`name`) VALUES (?,?)"));
        QCOMPARE(ModelBase::createParams({ "a", "b", "c" }), (QStringList { "?", "?", "?" }));
    }
};

// Runs the tests under a QCoreApplication; that gives the awaited database calls an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestTableGateways)
#include "tst_table_gateways.moc"
