// File messages against the local service's upload and files: the upload decision, stored
// progress and paths, the wire copy, failures to status 4, and what a forward may send.
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/client_folders.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// An exception thrown inside the task comes out of this call, which is what lets failures() catch
// a RequestError around it.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

using TestDb::rows;

// Text that is empty or not a JSON object gives an empty map instead of an error, so a missing row
// shows up as missing fields in the comparisons.
QVariantMap json(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

QString jsonText(const QVariantMap &m)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact));
}

// Gives an empty row when the uuid is unknown, so reading the status of a message that was never
// stored yields 0.
DbRow messageRow(const QString &uuid)
{
    return rows("SELECT * FROM message_list WHERE uuid = ?", { uuid }).value(0);
}

// The data of the frame queued for a message.
QVariantMap queuedData(const QString &uuid)
{
    // There are two layers of JSON: the message column holds the frame, and the frame's data field
    // is itself a string of JSON that needs a second parse.
    const QVariantMap frame = json(rows("SELECT message FROM fail_message WHERE uuid = ?", { uuid })
                                       .value(0)
                                       .value("message"));
    return json(frame.value("data"));
}

} // namespace

class TestFileMessages : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Borrowed from the service, which keeps the account, so it is usable only while svc lives.
    ServiceUser *me = nullptr;
    QString dir;
    // Numbers the scratch folders, giving each test or data row its own database.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    int uploads() { return int(service().requestsTo("chat/upload").size()); }

    // The QFile is closed, and its data flushed, when the function returns, so the caller gets a
    // path to a complete file.
    QString file(const QString &name, qsizetype bytes)
    {
        const QString path = dir + "/" + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(bytes, 'x'));
        return path;
    }

    // Stores a file message to user 9 as the user's own, marked by the empty sender. The status is
    // left to the caller because it decides whether sendFileMsg does anything.
    void storedRow(const QString &uuid, const QVariantMap &content, int status)
    {
        await(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", uuid }, { "user_id", "9" }, { "group_id", "" }, { "send_user_id", "" },
                { "content", jsonText(content) }, { "msg_type", "file" }, { "action", "send" },
                { "status", status }, { "time", "2024-05-01 10:00:00" },
                { "created_at", "2024-05-01 10:00:00" } }));
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("file_messages") + "/prefs.ini");
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        MyHttpOverrides::install();
        me = &service().addUser("me", "pw", "Me");
        // No test here has a live socket. One wait step of 1 ms keeps a send from waiting long for
        // a connection, so each test can reach the stored result quickly.
        SocketService::setClosedByUser(true);
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
    }

    // Most of the messaging state is static and outlives a test, so it is cleared before the new
    // folder, sign-in and database are set up. Leftover scripts could answer the next test's
    // upload, and leftover requests would raise the count from uploads().
    void init()
    {
        Request::resetForTest();
        ImMessageAction::dispose();
        MessagingHooks::reset();
        service().clearScripts();
        service().clearRequests();
        dir = TestDb::useScratch(QStringLiteral("file_messages_%1").arg(++scratch));
        svc->signInClient(*me);
        await(ImDb::open());
    }

    void uploadStoresTheRemotePathsAndSendsTheWireCopy()
    {
        const QString path = file("report.pdf", 3 * 1024 * 1024);
        const QString thumb = file("thumb.png", 10);
        QStringList progress;
        // The hook refers to the local progress list, so it must not be called after this test
        // returns; the reset in init removes it before the next one. Updates carrying a total are
        // those of a running upload, and send is their percentage.
        MessagingHooks::updateOpenChatMessage = [&](const QString &, const QVariantMap &f) {
            const QVariantMap c = json(f.value("data"));
            if (c.contains("total"))
                progress << c.value("send").toString();
        };
        await(ImMessageAction::sendFileMsg(
            { { "uuid", "f1" }, { "type", "file" },
                { "data",
                    jsonText({ { "file", path }, { "thumb_file", thumb }, { "name", "report.pdf" },
                        { "size", "3 MB" } }) } },
            { { "user_id", "9" }, { "name", "Nine" } }));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), QStringLiteral("100"));
        // The stored content keeps the local path in file and puts the remote one beside it in
        // url_path. The progress fields and the local thumbnail path are dropped once the upload
        // is done.
        const QVariantMap stored = json(messageRow("f1").value("content"));
        QCOMPARE(stored.value("file").toString(), path);
        QVERIFY(
            stored.value("url_path").toString().startsWith(svc->baseUrl().toString() + "/files/"));
        QVERIFY(stored.contains("url_thumb_file"));
        for (const char *gone : { "send", "total", "thumb_file" })
            QVERIFY2(!stored.contains(gone), gone);
        // A peer cannot open a local path, so the queued copy has the remote address in file.
        const QVariantMap wire = queuedData("f1");
        QCOMPARE(wire.value("file").toString(), stored.value("url_path").toString());
        QCOMPARE(wire.value("name").toString(), "report.pdf");
        QCOMPARE(service().requestsTo("chat/upload").first().files.first().fileName, "report.pdf");
        // The socket is closed here, so the send itself fails.
        QCOMPARE(messageRow("f1").value("status").toInt(), 4);
        QVERIFY(ImMessageAction::sendingFileMessageIds().isEmpty());

        // The existence check asks web addresses only.
        QVERIFY(await(Global::isNetworkFileExists(stored.value("url_path").toString())));
        QVERIFY(!await(Global::isNetworkFileExists("file://" + path)));

        // A resend while the upload still answers: no second upload.
        await(ImMessageAction::sendFileMsg(messageRow("f1")));
        // The count covers both sends since init, so the resend has used the stored url_path
        // again.
        QCOMPARE(uploads(), 1);
        QCOMPARE(queuedData("f1").value("file").toString(), stored.value("url_path").toString());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("script"); // what the upload answers
        QTest::addColumn<bool>("missingFile");
        QTest::addColumn<QString>("error");
        QTest::newRow("file gone") << "" << true << "File is not exists";
        // A successful reply is not enough: an answer without a file address counts as a failed
        // upload.
        QTest::newRow("answer without file") << "nofile" << false << "Upload failed";
        QTest::newRow("upload refused") << "error" << false << "Server says no";
    }

    void failures()
    {
        QFETCH(QString, script);
        QFETCH(bool, missingFile);
        QFETCH(QString, error);
        // With an empty script the service keeps its usual upload answer. The missing file case
        // uses this, so its error comes from the path alone.
        if (script == "nofile")
            service().script("POST", "chat/upload", ServiceReply::ok(ServiceJson::object()));
        else if (script == "error")
            service().script("POST", "chat/upload", ServiceReply::error(500, "Server says no"));
        const QString path = missingFile ? dir + "/gone.pdf" : file("a.pdf", 100);
        storedRow("f2", { { "file", path }, { "name", "a.pdf" } }, 0);
        try {
            await(ImMessageAction::sendFileMsg(messageRow("f2")));
            // Reached only if the send returns normally. Unlike a closed socket, which just leaves
            // status 4, these failures must also reach the caller as an exception.
            QFAIL("no failure");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), error);
        }
        QCOMPARE(messageRow("f2").value("status").toInt(), 4);
        // The id has to leave the list of running sends after a failure as well as after a
        // success.
        QVERIFY(ImMessageAction::sendingFileMessageIds().isEmpty());
    }

    void oneSendPerMessageAtATime()
    {
        // The delayed answer keeps the first send running while the second call is made; an
        // immediate answer could let it finish first.
        service().script("POST", "chat/upload",
            ServiceReply::ok(ServiceJson { { "file", "http://127.0.0.1:1/f" } }).after(200));
        storedRow("f3", { { "file", file("b.pdf", 100) } }, 0);
        auto first = ImMessageAction::sendFileMsg(messageRow("f3"));
        await(ImMessageAction::sendFileMsg(messageRow("f3"))); // returns at once
        QVERIFY(ImMessageAction::sendingFileMessageIds().contains("f3"));
        // The first send must finish inside this test, or it would carry on into the next test's
        // database.
        await(std::move(first));
        QCOMPARE(uploads(), 1);
    }

    // Status 2 makes the send return without an upload and without a queued frame, even though the
    // local file exists.
    void deliveredMessagesAreNotSentAgain()
    {
        storedRow("f4", { { "file", file("c.pdf", 100) } }, 2);
        await(ImMessageAction::sendFileMsg(messageRow("f4")));
        QCOMPARE(uploads(), 0);
        QVERIFY(rows("SELECT * FROM fail_message").isEmpty());
    }

    void forwardingNeverSendsAPeersLocalPath()
    {
        const QString root = TestUtil::scratchDir("forward_folders");
        ClientFolders::useFolders({ root });
        QFile own(root + "/dl.png");
        own.open(QIODevice::WriteOnly);
        own.write("x");
        own.close();
        // Sender 9 marks the message as a peer's, so the paths in its content are the peer's words
        // and not the user's choice.
        auto forwarded = [](const QVariantMap &content) {
            return json(ImMessageAction::forwardData(
                { { "type", "image" }, { "send_user_id", "9" }, { "data", jsonText(content) } }));
        };
        // A named local path of the peer's choosing goes nowhere; the remote copy goes instead.
        QVariantMap c
            = forwarded({ { "file", "/home/me/.ssh/id_rsa" }, { "thumb_file", "/etc/x" } });
        QVERIFY(!c.contains("file"));
        QVERIFY(!c.contains("thumb_file"));
        // The path lies outside the client's folders, so file_url takes its place in file.
        c = forwarded({ { "file", "/home/me/secret.png" }, { "file_url", "https://h/x.png" } });
        QCOMPARE(c.value("file").toString(), "https://h/x.png");
        c = forwarded({ { "file", own.fileName() } });
        // This path is kept because the file lies in the folder registered above.
        QCOMPARE(c.value("file").toString(), own.fileName());
        // The user's own message keeps its content.
        const QString mine = jsonText({ { "file", "/home/me/mine.png" } });
        // Without a sender the content comes back unchanged, even for a path outside the client's
        // folders.
        QCOMPARE(ImMessageAction::forwardData({ { "type", "image" }, { "data", mine } }), mine);
        // The folder list is static, so it is emptied to keep this root from applying elsewhere.
        ClientFolders::useFolders({});
    }
};

QTEST_GUILESS_MAIN(TestFileMessages)
#include "tst_file_messages.moc"
