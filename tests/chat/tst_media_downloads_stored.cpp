// A file message's download as the store sees it: progress while it runs, the new path and the
// old address at the end, and the last write winning over late progress writes.
#include "chat/media/file_content.h"
#include "chat/media/media_content.h"
#include "chat/media/media_download.h"
#include "chat/media/media_message_writer.h"
#include "foundation/local_storage.h"
#include "media_test_support.h"
#include "messaging/client_folders.h"
#include "messaging/db/im_db.h"
#include "platform/system_launcher.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Compact JSON, the form in which these tests put content into the store and into a message's
// data.
QString jsonText(const QVariantMap &m)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact));
}

// Reads the content column straight from the database, past any copy in memory. A uuid without a
// row gives an empty map.
QVariantMap storedContent(const QString &uuid)
{
    const DbRow row
        = TestDb::rows("SELECT content FROM message_list WHERE uuid = ?", { uuid }).value(0);
    return QJsonDocument::fromJson(row.value("content").toString().toUtf8())
        .object()
        .toVariantMap();
}

// Keeps the tests from starting desktop programs: each call reports success, and openFile also
// notes the path.
struct NoLauncher : SystemLauncher {
    QStringList opened;
    bool openUrl(const QUrl &) override { return true; }
    bool openFile(const QString &path) override
    {
        opened << path;
        return true;
    }
    bool revealFile(const QString &) override { return true; }
};

} // namespace

class TestMediaDownloadsStored : public QObject {
    Q_OBJECT
    QString dir;
    // Installed by pointer for the whole run, so cleanupTestCase must uninstall it before this
    // object goes.
    NoLauncher launcher;
    RecordingUi ui;

    // Inserts a file message row and waits for it, so that the writes under test have a row to
    // update.
    void storedRow(const QString &uuid, const QVariantMap &content)
    {
        TestUtil::wait(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", uuid }, { "user_id", "9" }, { "group_id", "" }, { "send_user_id", "9" },
                { "content", jsonText(content) }, { "msg_type", "file" }, { "action", "send" },
                { "status", 2 }, { "time", "2024-05-01 10:00:00" },
                { "created_at", "2024-05-01 10:00:00" } }));
    }

private slots:
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("media_downloads_stored"));
        // Settings, scratch database and signed-in user are all set before the database is opened,
        // so the run stays in its own files.
        LocalStorage::useSettingsFile(dir + "/prefs.ini");
        TestDb::useScratch(QStringLiteral("media_downloads_stored_db"));
        TestDb::signInAs(QStringLiteral("7"));
        TestUtil::wait(ImDb::open());
        ClientFolders::useFolders({ dir + "/cache" });
        SystemLauncher::install(&launcher);
    }
    void cleanupTestCase()
    {
        SystemLauncher::install(nullptr);
        ClientFolders::useFolders({});
    }

    void lastWriteWinsOverQueuedProgress()
    {
        storedRow("w", { { "file", "https://h/a.zip" } });
        // These forty writes are queued without waiting, like the progress of a running download.
        for (int i = 1; i <= 40; ++i)
            MediaMessageWriter::write("w", { { "file", "https://h/a.zip" }, { "received", i } });
        TestUtil::wait(MediaMessageWriter::writeAndWait("w", { { "file", "/done/a.zip" } }));
        // The whole map is compared: a leftover received key would mean that the last write was
        // merged or overtaken by a progress write.
        QCOMPARE(storedContent("w"), (QVariantMap { { "file", "/done/a.zip" } }));
    }

    void downloadEndsInTheStore()
    {
        TinyHttpServer server;
        // 300000 bytes divided by 1024 is 292.97, which matches the size text in the content
        // below.
        server.answers["/files/big.bin"] = { 200, QByteArray(300'000, 'b') };
        const QString url = server.url("/files/big.bin");
        const QVariantMap content { { "file", url }, { "name", "big.bin" },
            { "size", "292.97KB" } };
        storedRow("d", content);
        const QVariantMap message { { "uuid", "d" }, { "type", "file" }, { "status", 2 },
            { "send_user_id", "9" }, { "data", jsonText(content) } };
        // Opening a file message whose file is still an address downloads it first and returns the
        // local path.
        const QString path = TestUtil::wait(FileContent::open(message));
        QVERIFY(QFileInfo(path).size() == 300'000);
        // The path can be known before the last write has reached the database, so the row is read
        // only when the writer is idle.
        QTRY_VERIFY(!MediaMessageWriter::isBusy("d"));
        const QVariantMap stored = storedContent("d");
        QCOMPARE(stored.value("file").toString(), path);
        QCOMPARE(stored.value("file_url").toString(), url);
        // At the end both counters equal the file's size and the downloading mark is gone, so the
        // stored row does not look like a transfer still running.
        QCOMPARE(stored.value("received").toLongLong(), 300'000);
        QCOMPARE(stored.value("total").toLongLong(), 300'000);
        QVERIFY(!stored.contains("downloading"));
        // Fields that the download does not touch must survive its writes.
        QCOMPARE(stored.value("name").toString(), QStringLiteral("big.bin"));
        QVERIFY(!MediaDownload::isRunning("d"));
    }
};

QTEST_MAIN(TestMediaDownloadsStored)
#include "tst_media_downloads_stored.moc"
