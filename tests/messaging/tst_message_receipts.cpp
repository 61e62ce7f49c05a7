// Receipts, recall, local deletion and clearing, and the message queries, against a real
// database with the socket closed (every frame stays queued).
#include "messaging/client_folders.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/message_record.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Runs the ImMessageAction coroutines to their end, one at a time through await(), and checks what
// they leave in the chat_list, message_list and fail_message tables. chat() and message() insert
// rows directly, while chatRow(), statusOf() and queued() read them back. The socket is closed
// once for the whole run, and init() gives each test and data row a fresh folder, user and
// database. Hooks set by a test refer to its local variables and are cleared by the next init().
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::rows;

// value(0) on an empty result gives an empty row, so a deleted chat shows as isEmpty() and needs
// no special case.
DbRow chatRow(const QString &key)
{
    return rows("SELECT * FROM chat_list WHERE uuid = ?", { key }).value(0);
}

// A message that does not exist also gives 0, the same as a stored status of 0, so use this only
// for rows known to be there.
int statusOf(const QString &uuid)
{
    return rows("SELECT status FROM message_list WHERE uuid = ?", { uuid })
        .value(0)
        .value("status")
        .toInt();
}

// Sorted by id because the tests compare the whole list, order included.
QStringList queued()
{
    QStringList out;
    for (const DbRow &r : rows("SELECT uuid FROM fail_message ORDER BY id"))
        out << r.value("uuid").toString();
    return out;
}

// `sender`: the author of the row's last line ("" for the user's own), `status` its status.
void chat(const QString &key, const QString &user, const QString &group, int count,
    const QString &time = QStringLiteral("2024-05-01 10:00:00"), const QString &sender = {},
    int status = 2)
{
    // `unread` is a flag made from the count: 5 gives 1 and 0 gives 0.
    await(ImDb::insert(QStringLiteral("chat_list"),
        { { "uuid", key }, { "user_id", user }, { "group_id", group }, { "count", count },
            { "unread", count > 0 ? 1 : 0 }, { "time", time }, { "content", "x" },
            { "msg_type", "text" }, { "send_user_id", sender }, { "status", status } }));
}

// An empty `sender` makes the message the user's own and sets its action to "send"; any other
// value gives "receive". `time` fills created_at as well.
void message(const QString &uuid, const QString &user, const QString &group, const QString &sender,
    int status, const QString &time = "2024-05-01 10:00:00", const QString &type = "text",
    const QString &content = "hi")
{
    await(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", uuid }, { "user_id", user }, { "group_id", group }, { "send_user_id", sender },
            { "content", content }, { "msg_type", type }, { "status", status },
            { "action", sender.isEmpty() ? "send" : "receive" }, { "time", time },
            { "created_at", time } }));
}

// Creates the missing parent folders and returns the path, so a file can be made and named in one
// expression.
QString touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return path;
}

// Builds the JSON text that image, video and file messages keep in `content`. "thumb_file" is left
// out, not stored empty, when there is no thumbnail.
QString media(const QString &file, const QString &thumb = {})
{
    QVariantMap m { { "file", file }, { "name", "n" } };
    if (!thumb.isEmpty())
        m.insert("thumb_file", thumb);
    return QString::fromUtf8(QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact));
}

// The uuids of a page, in its order, joined by commas.
QString uuidsOf(const QVariantList &page)
{
    QStringList out;
    for (const QVariant &m : page)
        out << m.toMap().value("uuid").toString();
    return out.join(',');
}

} // namespace

class TestMessageReceipts : public QObject {
    Q_OBJECT

    int scratch = 0;
    QString root;

private slots:
    void initTestCase()
    {
        // With the socket closed a send cannot succeed; the single wait step of 1 ms keeps each
        // attempt short.
        SocketService::setClosedByUser(true);
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
    }

    void init()
    {
        ImMessageAction::dispose();
        // The last test's hooks capture its locals by reference, so they must be gone before any
        // action runs here.
        MessagingHooks::reset();
        // The counter rises for each test and each data row, so no run meets rows or files left by
        // another.
        root = TestDb::useScratch(QStringLiteral("receipts_%1").arg(++scratch));
        // Only the "cache" folder counts as the client's own. Files elsewhere under `root` stand
        // for the user's files and must survive deletion.
        ClientFolders::useFolders({ root + "/cache" });
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
    }

    // Empties the list again, so the scratch folder does not stay registered as the client's own
    // after the test.
    void cleanup() { ClientFolders::useFolders({}); }

    void readOneMessage_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("countAfter");
        QTest::addColumn<int>("unreadAfter");
        // The count drops by one per message read, and the unread flag falls only when it reaches
        // 0: 1 becomes 0 with flag 0, while 5 becomes 4 with flag 1.
        QTest::newRow("last unread") << 1 << 0 << 0;
        QTest::newRow("more unread") << 5 << 4 << 1;
    }

    void readOneMessage()
    {
        QFETCH(int, count);
        QFETCH(int, countAfter);
        QFETCH(int, unreadAfter);
        chat("_9", "9", "", count);
        message("m1", "9", "", "9", 2);
        QStringList patched;
        // Logs the patch sent to an open chat as "uuid=status". The status arrives as a
        // MessageStatus value, hence the cast to a number.
        MessagingHooks::updateOpenChatMessage = [&](const QString &uuid, const QVariantMap &f) {
            patched << uuid + "=" + QString::number(int(f.value("status").value<MessageStatus>()));
        };
        const QVariantMap m { { "uuid", "m1" }, { "user_id", "9" }, { "group_id", "" },
            { "status", QVariant::fromValue(MessageStatus::unread) },
            { "time", "2024-05-01 10:00:00" } };
        try {
            await(ImMessageAction::sendReadMsg(m));
        } catch (const std::exception &) {
            // The socket is closed; the receipt stays queued.
        }
        // The local changes must hold although the send may have thrown: the message is read here
        // whether or not the receipt got out.
        QCOMPARE(statusOf("m1"), 3);
        QCOMPARE(chatRow("_9").value("count").toInt(), countAfter);
        QCOMPARE(chatRow("_9").value("unread").toInt(), unreadAfter);
        QCOMPARE(chatRow("_9").value("status").toInt(), 3); // it is the message the chat shows
        QCOMPARE(patched, QStringList { "m1=3" });
        QCOMPARE(queued(), QStringList { "m1:read" });

        // Already read: nothing changes, nothing is sent.
        try {
            // `m` still says unread, so the second call must find out from somewhere else that the
            // message was read. Otherwise the count would drop twice.
            await(ImMessageAction::sendReadMsg(m));
        } catch (const std::exception &) {
        }
        QCOMPARE(queued(), QStringList { "m1:read" });
        QCOMPARE(chatRow("_9").value("count").toInt(), countAfter);
    }

    void chatReadSendsOneChatReadAndOneReadPerMessage_data()
    {
        QTest::addColumn<QString>("lastSender");
        QTest::addColumn<int>("lastStatus");
        QTest::addColumn<int>("rowStatus");
        // The other side's last line goes from 2 to 3 along with its messages. In the next two
        // rows the last line is the user's own and its 4 or 0 stays.
        QTest::newRow("received last line") << "9" << 2 << 3;
        // The row's mark is the user's own last line's: a failed or sending line stays so.
        QTest::newRow("own failed last line") << "" << 4 << 4;
        QTest::newRow("own line on its way") << "" << 0 << 0;
    }

    void chatReadSendsOneChatReadAndOneReadPerMessage()
    {
        QFETCH(QString, lastSender);
        QFETCH(int, lastStatus);
        QFETCH(int, rowStatus);
        chat("_9", "9", "", 3, "2024-05-01 10:00:00", lastSender, lastStatus);
        message("a", "9", "", "9", 2, "2024-05-01 10:00:01");
        message("b", "9", "", "9", 2, "2024-05-01 10:00:02");
        message("c", "9", "", "9", 2, "2024-05-01 10:00:03");
        message("own", "9", "", "", 2, "2024-05-01 10:00:04"); // delivered, not ours to read
        message("other", "8", "", "8", 2);
        await(ImMessageAction::chatRead("_9"));
        // The receipt for the whole chat comes first, then one for each unread received message,
        // oldest first. The user's own message and the one from the other chat get none.
        QCOMPARE(queued(), QStringList({ "_9:chat-read", "a:read", "b:read", "c:read" }));
        for (const char *u : { "a", "b", "c" })
            QCOMPARE(statusOf(u), 3);
        QCOMPARE(statusOf("own"), 2);
        QCOMPARE(statusOf("other"), 2);
        QCOMPARE(chatRow("_9").value("count").toInt(), 0);
        QCOMPARE(chatRow("_9").value("unread").toInt(), 0);
        QCOMPARE(chatRow("_9").value("status").toInt(), rowStatus);
        const QString frame = rows("SELECT message FROM fail_message WHERE uuid = '_9:chat-read'")
                                  .value(0)
                                  .value("message")
                                  .toString();
        // Compares the exact text, so the order of the keys and the absence of further fields are
        // checked too.
        QCOMPARE(frame,
            QStringLiteral(
                R"({"action":"chat-read","user_id":"9","group_id":"","uuid":"_9:chat-read"})"));
    }

    void recallIsQueuedUnderTheMessageUuid()
    {
        // There is no try block here, unlike for sendReadMsg(): an exception would fail the test.
        // The frame is queued under the plain uuid, without a suffix such as ":read".
        await(ImMessageAction::reCallMessage("m7", "", "9")); // never raises
        QCOMPARE(queued(), QStringList { "m7" });
    }

    void deleteRemovesOnlyTheClientsOwnFiles_data()
    {
        QTest::addColumn<QString>("where"); // cache, outside, http
        QTest::addColumn<bool>("removed");
        QTest::newRow("own cache") << "cache" << true;
        QTest::newRow("elsewhere") << "outside" << false;
        QTest::newRow("web address") << "http" << false;
    }

    void deleteRemovesOnlyTheClientsOwnFiles()
    {
        QFETCH(QString, where);
        QFETCH(bool, removed);
        // The web address is only a string and no file is made for it. "outside" lies next to
        // "cache" in the scratch folder, so the two cases differ only in whether the folder is
        // registered.
        const QString file = where == "http" ? QStringLiteral("http://example.invalid/a.png")
                                             : touch(root + "/" + where + "/a.png");
        chat("_9", "9", "", 0);
        message("m1", "9", "", "9", 3, "2024-05-01 10:00:00", "image", media(file));
        QStringList removedFromChats;
        MessagingHooks::removeOpenChatMessage = [&](const QString &u) { removedFromChats << u; };
        ImMessageAction::DeleteOptions options;
        options.filePath = file;
        await(ImMessageAction::deleteMessage("m1", options));
        QVERIFY(rows("SELECT * FROM message_list").isEmpty());
        QCOMPARE(removedFromChats, QStringList { "m1" });
        // A web address has no local file to look for, so only the row and the hook are checked in
        // that case.
        if (where != "http")
            QCOMPARE(QFile::exists(file), !removed);
        // The chat's only message is gone: its row stays, but the preview text is emptied.
        QCOMPARE(chatRow("_9").value("content").toString(), QString());
    }

    void cleanChatKeepsOrDropsTheRow_data()
    {
        QTest::addColumn<bool>("deleteChat");
        QTest::newRow("clean") << false;
        QTest::newRow("delete chat") << true;
    }

    void cleanChatKeepsOrDropsTheRow()
    {
        QFETCH(bool, deleteChat);
        // Lies in a subfolder of the cache, so files below a registered folder count as the
        // client's own too.
        const QString own = touch(root + "/cache/Downloads/x.png");
        const QString thumb = touch(root + "/cache/x_thumb.png");
        const QString foreign = touch(root + "/home/report.pdf");
        chat("g1_", "", "g1", 2);
        message("a", "", "g1", "9", 2, "2024-05-01 10:00:00", "image", media(own, thumb));
        message("b", "", "g1", "9", 2, "2024-05-01 10:00:01", "file", media(foreign));
        // Content that does not parse names no file, and it must not stop the clearing: the row
        // has to go like the others.
        message("c", "", "g1", "9", 2, "2024-05-01 10:00:02", "video", "{broken"); // no file
        message("d", "", "g2", "9", 2);
        if (deleteChat)
            await(ImMessageAction::deleteChat("g1_"));
        else
            await(ImMessageAction::cleanChat("g1_"));
        // Polled, as the files may disappear a little after the awaited call returns. The foreign
        // file is checked once both are gone, so the removal has had its chance to touch it.
        QTRY_VERIFY(!QFile::exists(own));
        QTRY_VERIFY(!QFile::exists(thumb));
        QVERIFY(QFile::exists(foreign));
        // What remains is "d", which belongs to another group.
        QCOMPARE(rows("SELECT uuid FROM message_list").size(), 1);
        const DbRow row = chatRow("g1_");
        QCOMPARE(row.isEmpty(), deleteChat);
        if (!deleteChat) {
            QCOMPARE(row.value("content").toString(), QString());
            QCOMPARE(row.value("count").toInt(), 0);
            // A cleaned chat keeps its row with no text, a count of 0, a status of 1 and a null
            // time.
            QCOMPARE(row.value("status").toInt(), 1);
            QVERIFY(row.value("time").isNull());
        }
    }

    void cleanChatBySelector()
    {
        chat("_9", "9", "", 1);
        message("a", "9", "", "9", 2);
        // No chat has this key, so the messages are found through the user id in the last
        // argument.
        await(ImMessageAction::cleanChat("unknown", false, {}, "9"));
        QVERIFY(rows("SELECT * FROM message_list").isEmpty());
    }

    void olderPagesByTimeThenId()
    {
        // "b", "c" and "d" share one second, and the first page of two ends inside it with "d".
        // The next page has to go on at "c": by time alone it would either skip "c" and "b" or
        // bring "d" again. "g" is older but belongs to a group, so it must not turn up.
        message("a", "9", "", "9", 3, "2024-05-01 10:00:00");
        message("b", "9", "", "9", 3, "2024-05-01 10:00:01");
        message("c", "9", "", "9", 3, "2024-05-01 10:00:01");
        message("d", "9", "", "9", 3, "2024-05-01 10:00:01");
        message("e", "9", "", "9", 3, "2024-05-01 10:00:02");
        message("g", "", "g9", "9", 3, "2024-05-01 09:00:00");
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        const QVariantList first = await(ImMessageAction::queryMessageList(chat, {}, 2));
        QCOMPARE(uuidsOf(first), "e,d");
        // The rows already shown are passed in, and the query goes on from there.
        const QVariantList next = await(ImMessageAction::queryMessageList(chat, first, 10));
        QCOMPARE(uuidsOf(next), "c,b,a");
        QCOMPARE(await(ImMessageAction::getMessageCount(chat)), 5);
        QCOMPARE(await(ImMessageAction::getMessageCount({ { "group_id", "g9" } })), 1);
    }

    void aRowOfTheOldestShownSecondStoredLaterStillPages()
    {
        message("a", "9", "", "9", 3, "2024-05-01 10:00:00");
        message("b", "9", "", "9", 3, "2024-05-01 10:00:01");
        message("c", "9", "", "9", 3, "2024-05-01 10:00:01");
        message("e", "9", "", "9", 3, "2024-05-01 10:00:02");
        const QVariantMap chat { { "user_id", "9" }, { "group_id", "" } };
        const QVariantList shown = await(ImMessageAction::queryMessageList(chat, {}, 2));
        QCOMPARE(uuidsOf(shown), "e,c");
        // A history page brings a row of the shown oldest second after the page was read: its id
        // is above the shown row's, its place below it.
        message("f", "9", "", "9", 3, "2024-05-01 10:00:01");
        // "f" has a higher id than the shown "c", so a plain "id below the last one shown" test
        // would lose it. It comes before "b" because within one second the higher id goes first.
        QCOMPARE(uuidsOf(await(ImMessageAction::queryMessageList(chat, shown, 10))), "f,b,a");
        // With a limit of 1 the shown "c" must not use up the only place.
        QCOMPARE(uuidsOf(await(ImMessageAction::queryMessageList(chat, shown, 1))), "f");
    }

    void fileListByTypes()
    {
        message("a", "9", "", "9", 3, "2024-05-01 10:00:00", "image", media("/x.png"));
        message("b", "9", "", "9", 3, "2024-05-01 10:00:00", "video", media("/x.mp4"));
        message("c", "9", "", "9", 3, "2024-05-01 10:00:00", "file", media("/x.pdf"));
        message("d", "9", "", "9", 3);
        const QVariantMap chat { { "user_id", "9" } };
        QCOMPARE(
            await(ImMessageAction::queryMessageFileList(chat, { "image", "video" })).size(), 2);
        QCOMPARE(await(ImMessageAction::queryMessageFileList(chat, { "image" })).size(), 1);
        // An empty list of types means no filter, so the text message is counted too.
        QCOMPARE(await(ImMessageAction::queryMessageFileList(chat, {})).size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestMessageReceipts)
#include "tst_message_receipts.moc"
