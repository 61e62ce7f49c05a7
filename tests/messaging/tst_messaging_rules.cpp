// Small rules of the messaging engine: list comparison, receipt frames, upload progress steps and
// the folders a message's files may be deleted from.
#include "messaging/chat_list_compare.h"
#include "messaging/chat_read_request.h"
#include "messaging/client_folders.h"
#include "messaging/upload_progress.h"
#include "support/test_util.h"

#include <QFile>
#include <QtTest>

namespace {

// Gives a chat list entry with a value for every key the comparison tests touch, so a test can
// change one key and leave the rest equal.
QVariantMap row(const QString &uuid)
{
    return { { "uuid", uuid }, { "title", "T" }, { "avatar", "a" }, { "content", "c" },
        { "msg_type", "text" }, { "time", "2024-05-01 10:00:00" }, { "count", 1 },
        { "unread", true }, { "remind", true }, { "is_top", false }, { "send_user_id", "u" },
        { "status", 2 }, { "action", "receive" }, { "username", "" }, { "show_nick", false },
        { "chat_type", "chat" }, { "name", "T" } };
}

// Puts one byte into a new or emptied file; the QFile destructor closes it, so the file is
// complete on return. QVERIFY returns from this helper alone, and the calling slot goes on after a
// failed open.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

// Table-driven and plain checks of four static helpers. The folder test is the one that changes
// shared state, and it sets that back to an empty list at its end.
class TestMessagingRules : public QObject {
    Q_OBJECT

private slots:
    // Splits the keys of row() in two: a change to one of the first eleven must make the lists
    // differ, while a change to one of the last six must go unnoticed. The replacement is the text
    // "changed" whatever the key's own type, so count goes from 1 to a string.
    void listComparison_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("same");
        for (const char *k : { "uuid", "title", "avatar", "content", "msg_type", "time", "count",
                 "unread", "remind", "is_top", "send_user_id" })
            QTest::addRow("%s differs", k)
                << QString::fromLatin1(k) << QVariant("changed") << false;
        for (const char *k : { "status", "action", "username", "show_nick", "chat_type", "name" })
            QTest::addRow("%s only", k) << QString::fromLatin1(k) << QVariant("changed") << true;
    }

    void listComparison()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, same);
        // The change goes into the second entry, so a comparison that stopped after the first
        // would wrongly find the lists equal.
        const QVariantList shown { row("_a"), row("_b") };
        QVariantMap changed = row("_b");
        changed.insert(key, value);
        QCOMPARE(ChatListCompare::same(shown, { row("_a"), changed }), same);
    }

    void listComparisonShapes()
    {
        const QVariantList one { row("_a") };
        QVERIFY(ChatListCompare::same(one, one));
        QVERIFY(ChatListCompare::same({}, {}));
        QVERIFY(!ChatListCompare::same(one, { row("_a"), row("_b") }));
        // Order counts: the same two rows swapped are a different list.
        QVERIFY(!ChatListCompare::same({ row("_b"), row("_a") }, { row("_a"), row("_b") }));
        // Entries that are not maps make the result false even when both sides hold the same
        // value.
        QVERIFY(!ChatListCompare::same({ QVariant("x") }, { QVariant("x") })); // not maps
    }

    void chatReadFrame_data()
    {
        QTest::addColumn<QVariantMap>("chat");
        QTest::addColumn<QString>("uuid");
        QTest::newRow("one to one")
            << QVariantMap { { "uuid", "_7" }, { "user_id", "7" } } << "_7:chat-read";
        // Without a uuid the frame builds one as group id, underscore, user id: "g" and "" give
        // "g_", and the frame uuid becomes "g_:chat-read".
        QTest::newRow("group, no uuid")
            << QVariantMap { { "group_id", "g" }, { "user_id", "" } } << "g_:chat-read";
        // A bare "_" counts as no uuid, so the ids are used; the numeric user id 5 gives "_5".
        QTest::newRow("uuid _") << QVariantMap { { "uuid", "_" }, { "user_id", 5 } }
                                << "_5:chat-read";
        // A uuid alone is not enough: with neither a user nor a group id no frame is built. The
        // empty expected text stands for that case.
        QTest::newRow("no ids") << QVariantMap { { "uuid", "_x" } } << "";
    }

    void chatReadFrame()
    {
        QFETCH(QVariantMap, chat);
        QFETCH(QString, uuid);
        const auto frame = ChatReadRequest::build(chat);
        QCOMPARE(frame.has_value(), !uuid.isEmpty());
        if (!frame)
            return;
        QCOMPARE(frame->value("action").toString(), QStringLiteral("chat-read"));
        QCOMPARE(frame->value("uuid").toString(), uuid);
        QCOMPARE(frame->value("group_id").toString(), chat.value("group_id").toString());
        QCOMPARE(frame->value("user_id").toString(), chat.value("user_id").toString());
    }

    void uploadProgressSteps()
    {
        // 1000 bytes with callbacks at 10, 20, 40 and 1000 bytes, 100 ms apart.
        std::optional<int> last;
        std::optional<qint64> at;
        QStringList stored;
        qint64 now = 0;
        // At 0 ms 1% is stored because nothing was before. At 100 ms 2% is one point more and too
        // soon. At 200 ms 4% is three points above the stored 1%, and at 300 ms 100% follows.
        for (qint64 sent : { 10, 20, 40, 1000 }) {
            const int p = UploadProgress::percent(sent, 1000);
            if (UploadProgress::shouldStore(p, last, at, now, false)) {
                stored << QString::number(p);
                last = p;
                at = now;
            }
            now += 100;
        }
        QCOMPARE(stored.join(','), QStringLiteral("1,4,100"));
        // A one-point step once the interval has passed.
        QVERIFY(UploadProgress::shouldStore(5, 4, 0, 350, false));
        // The interval is 350 ms and inclusive: one point is held back at 349 ms and stored at
        // 350. With the last argument true it is stored after 1 ms.
        QVERIFY(!UploadProgress::shouldStore(5, 4, 0, 349, false));
        QVERIFY(UploadProgress::shouldStore(5, 4, 0, 1, true));
        // Results are clamped to 0..100, so 2000 of 1000 bytes is 100 and a negative count is 0.
        QCOMPARE(UploadProgress::percent(2000, 1000), 100);
        QCOMPARE(UploadProgress::percent(-5, 1000), 0);
    }

    void onlyOwnFoldersHoldDeletableFiles()
    {
        const QString root = TestUtil::scratchDir(QStringLiteral("client_folders"));
        QDir(root).mkpath(QStringLiteral("cache/Downloads"));
        QDir(root).mkpath(QStringLiteral("elsewhere"));
        // The folder list is static state of ClientFolders and has to be set before contains() is
        // asked.
        ClientFolders::useFolders({ root + QStringLiteral("/cache") });
        touch(root + QStringLiteral("/cache/Downloads/a.png"));
        touch(root + QStringLiteral("/elsewhere/b.png"));
        QVERIFY(ClientFolders::contains(root + QStringLiteral("/cache/Downloads/a.png")));
        QVERIFY(!ClientFolders::contains(root + QStringLiteral("/elsewhere/b.png")));
        // Climbing out through "..", a link, a missing file or a neighbour with the same prefix.
        QVERIFY(!ClientFolders::contains(root + QStringLiteral("/cache/../elsewhere/b.png")));
        // The link lies inside the listed folder but its target does not, so the answer must
        // follow the target.
        QVERIFY(QFile::link(
            root + QStringLiteral("/elsewhere/b.png"), root + QStringLiteral("/cache/link.png")));
        QVERIFY(!ClientFolders::contains(root + QStringLiteral("/cache/link.png")));
        QVERIFY(!ClientFolders::contains(root + QStringLiteral("/cache/missing.png")));
        // "cache2" starts with the text "cache", so comparing paths as plain prefixes would accept
        // its files.
        QDir(root).mkpath(QStringLiteral("cache2"));
        touch(root + QStringLiteral("/cache2/c.png"));
        QVERIFY(!ClientFolders::contains(root + QStringLiteral("/cache2/c.png")));
        QVERIFY(!ClientFolders::contains(QString()));
        // Empties the list so that the scratch folder does not stay registered for later slots.
        ClientFolders::useFolders({});
    }

    void lastSegmentOfGivenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("segment");
        QTest::newRow("plain") << "a.pdf"
                               << "a.pdf";
        QTest::newRow("unix path") << "../../etc/passwd"
                                   << "passwd";
        // Backslashes separate segments on every platform, since a name may come from a sender on
        // another system.
        QTest::newRow("windows path") << "C:\\Users\\x\\b.doc"
                                      << "b.doc";
        // "..", like the empty segment after a trailing slash, is no usable file name and is
        // replaced by "file".
        QTest::newRow("dots") << ".."
                              << "file";
        QTest::newRow("trailing slash") << "dir/"
                                        << "file";
    }

    void lastSegmentOfGivenNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, segment);
        QCOMPARE(ClientFolders::lastSegment(name), segment);
    }
};

QTEST_GUILESS_MAIN(TestMessagingRules)
#include "tst_messaging_rules.moc"
