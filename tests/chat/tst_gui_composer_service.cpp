// The composer against the local service, with the send callback written as the chat page
// writes it: Bob types and presses Enter and Alice receives the text; Bob drops a file, confirms
// it, it uploads with its progress in the message and Alice receives it; the file downloads
// again with its progress, and saves through the dialog seam.
#include "app/app_wiring.h"
#include "chat/composer/message_input.h"
#include "chat/composer/message_sender.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_action.h"
#include "chat/files/file_dialogs.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QDropEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Lets ordinary test functions use a coroutine's result in line. The task is moved because it
// cannot be copied, and returning a void expression is allowed, so the same template also serves
// tasks without a result.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Returns false when the condition has not come true within the timeout, so callers wrap it in
// QVERIFY to turn a timeout into a failure.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 8000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

// Text that is empty, malformed or not a JSON object gives an empty map. A missing key then looks
// the same as a missing row, so checks that a key is absent need a separate check that the map has
// content.
QVariantMap json(const QVariant &text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object().toVariantMap();
}

// Stands in for the file dialogs: it answers every save question with target and logs the name
// that was proposed. Without a target it returns no value. Opening yields no files, as the tests
// bring theirs in by drop or by path.
class FakeDialogs : public FileDialogs {
public:
    std::optional<QString> target;
    QStringList proposed;
    QStringList openFiles(const QString &, bool) override { return {}; }
    std::optional<QString> saveFile(const QString &name) override
    {
        proposed << name;
        return target;
    }
};

} // namespace

// Runs the composer as Bob's client against a service started in this process, with Alice as a
// second socket peer that records what arrives. Every test gets a new service, scratch database,
// UI recorder and composer from init, and cleanup takes them down again. Sending passes from the
// editor through pageSend to the socket or the upload. Results are then read in three places:
// Alice's messages, Bob's stored rows and the recorded toasts and dialogs. Much of this happens
// after the triggering call returns, hence the polling with waitFor.
class TestGuiComposerService : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<SocketTestPeer> alice;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<MessageSenderController> controller;
    std::unique_ptr<MessageSender> sender;
    // Not deleted here; init sets both again for each test from the users it adds to the new
    // service.
    ServiceUser *aliceUser = nullptr, *bobUser = nullptr;
    QString cache;
    QVariantMap chat;

    LocalService &service() { return svc->service(); }

    // What the chat page hands the composer.
    MessageSender::SendCallback pageSend()
    {
        // The chat is read before the first suspension, so the send and the query that follows
        // concern the same chat even if another one is opened meanwhile. The query is detached and
        // starts only after the send has finished; the callback does not wait for it, so tests
        // must poll for the refreshed list.
        return [](QVariantMap message, ImMessageAction::CustomerSend upload) -> QCoro::Task<> {
            const QVariantMap info = ChatLogic::getLastChatInfo();
            co_await ImMessageAction::send(std::move(message), info, upload);
            detached(ChatLogic::queryLastMessage(info, true), "chat", "newest messages");
        };
    }

    // Returns copies in the order Alice holds them, so first() is the earliest message of that
    // type.
    QList<QVariantMap> aliceGot(const QString &type) const
    {
        QList<QVariantMap> out;
        for (const QVariantMap &m : alice->messages())
            if (m.value("type").toString() == type)
                out << m;
        return out;
    }

    // Gives an empty map when no row has this uuid, because value(0) falls back to a default.
    QVariantMap storedRow(const QString &uuid)
    {
        return TestDb::rows("SELECT * FROM message_list WHERE uuid = ?", { uuid }).value(0);
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_composer_svc") + "/prefs.ini");
        cache = TestUtil::scratchDir("gui_composer_svc_cache");
        ClientFolders::useFolders({ cache });
        // These delays are static and hold for all tests in the class. They are kept to fractions
        // of a second, apart from the ping timeout, so that waiting stays short.
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::chatListRefreshDelayMs = 30;
        ImMessageAction::localEditRefreshDelayMs = 20;
        SubscribeAction::init();
        ImMessageAction::init();
    }

    void init()
    {
        // The order matters throughout: the service must run before users can be added, the user
        // must be signed in and the database open before the socket starts, and the chat must be
        // set before the composer is built on it.
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        MyHttpOverrides::install();
        // A new recorder per test means toasts starts empty, which lets the tests compare the
        // whole list and not just its last entry.
        ui = std::make_unique<RecordingUi>();
        window = std::make_unique<FakeWindowListener>();
        AppWiring::install();
        TestUtil::silenceIncomingAlerts();
        service().socket().setPingInterval(100);
        const auto users = svc->addFriends({ "alice", "bob" });
        aliceUser = users[0];
        bobUser = users[1];

        // Chosen before ImDb::open, so the client opens the scratch database.
        TestDb::useScratch(QStringLiteral("gui_composer_svc"));
        svc->signInClient(*bobUser);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        Global::chatList().set({});
        // Takes back the true that cleanup left behind after the previous test.
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        // A started socket is not yet a subscribed one. Without this wait, a test could begin
        // before the service counts Bob as subscribed.
        QVERIFY(waitFor([&] { return service().socket().isSubscribed(bobUser->id); }));
        alice = std::make_unique<SocketTestPeer>(service(), aliceUser->id);
        QVERIFY(alice->connectAndSubscribe());

        chat = ChatLogic::init(QStringLiteral("composer-page"),
            { { "user_id", QString::number(aliceUser->id) }, { "title", "Alice" },
                { "avatar", "" } });
        controller = std::make_unique<MessageSenderController>();
        // The sender keeps the controller as a plain pointer, so the controller is made first and
        // has to outlive it.
        sender = std::make_unique<MessageSender>(controller.get(), pageSend());
        sender->resize(700, sender->height());
        sender->show();
        QVERIFY(QTest::qWaitForWindowExposed(sender.get()));
    }

    void cleanup()
    {
        // The sender goes before the controller it points to.
        sender.reset();
        controller.reset();
        // The fake dialogs live on the stack of the test that has just ended, so the installed
        // pointer must not stay behind.
        FileDialogs::install(nullptr);
        // Set before the close, so that the closing counts as wanted and not as a lost connection
        // to be restored.
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        alice.reset();
        window.reset();
        ui.reset();
        // The service goes after the client socket and Alice, both of which are connected to it.
        svc.reset();
        Global::chatList().set({});
    }

    void typedTextReachesThePeer()
    {
        QPlainTextEdit *field = sender->input()->editor();
        QTest::keyClicks(field, "hello alice");
        QTest::keyClick(field, Qt::Key_Return);
        // Checked without waiting: Enter must empty the field at once, not when the message has
        // been delivered.
        QCOMPARE(field->toPlainText(), QString());
        QVERIFY(waitFor([&] { return !aliceGot("text").isEmpty(); }));
        const QVariantMap got = aliceGot("text").first();
        QCOMPARE(got.value("data").toString(), "hello alice");
        // In Alice's copy user_id names the sender, so it is Bob's id and not her own.
        QCOMPARE(got.value("user_id").toString(), QString::number(bobUser->id));
        // The page's query shows it in the open chat.
        QVERIFY(waitFor([&] {
            // The message reaches this list through the detached query in pageSend, so it may show
            // up later than Alice's copy.
            for (const QVariant &m : ChatLogic::getLastChatMessageList())
                if (m.toMap().value("data").toString() == "hello alice")
                    return true;
            return false;
        }));
    }

    // A dropped file: one confirmation, the upload's progress in the open chat's message, the
    // peer receives the remote path; downloading it again writes received/total and ends
    // without the downloading mark; saving streams it to the chosen place.
    void droppedFileIsSentDownloadedAndSaved()
    {
        QStringList progress;
        // The current hook is copied because the static is overwritten next; the wrapper calls the
        // copy, so the open chat is still updated while progress is recorded.
        const auto engineHook = MessagingHooks::updateOpenChatMessage;
        MessagingHooks::updateOpenChatMessage
            = [&, engineHook](const QString &uuid, const QVariantMap &f) {
                  const QVariantMap c = json(f.value("data"));
                  // Updates without a total carry no upload figures and are left out of the
                  // record.
                  if (c.contains("total"))
                      progress << c.value("send").toString() + "/" + c.value("total").toString();
                  if (engineHook)
                      engineHook(uuid, f);
              };
        const QString path = cache + "/notes.txt";
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 300 * 1024 is 307,200 bytes; divided by 1024 that gives the 300.00KB expected in the
        // message below.
        const QByteArray body(300 * 1024, 'n');
        f.write(body);
        f.close();

        // The events only point to this object, so it has to exist until both have been delivered.
        QMimeData mime;
        mime.setUrls({ QUrl::fromLocalFile(path) });
        // A scroll area receives drag and drop through its viewport, so the events are sent there
        // and not to the editor itself.
        QWidget *area = sender->input()->editor()->viewport();
        QDragEnterEvent enter(
            QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(area, &drop);
        // The drop returns before the confirmation exists, so its arrival is polled for. Exactly
        // one dialog is expected for the one drop.
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->options.confirmText, "Send(1)");
        // Both widgets are gone before the confirm is pressed, so the send cannot depend on the
        // dialog's contents still existing.
        delete ui->topDialog()->options.contentWidget.data();
        delete ui->topDialog()->options.titleWidget.data();
        ui->pressConfirm();

        QVERIFY(waitFor([&] { return !aliceGot("file").isEmpty(); }));
        const QVariantMap wire = json(aliceGot("file").first().value("data"));
        const QString url = wire.value("file").toString();
        // Alice must be given a remote address; Bob's local path would mean nothing on her side.
        QVERIFY2(Global::isUrl(url), qPrintable(url));
        QCOMPARE(wire.value("name").toString(), "notes.txt");
        QCOMPARE(wire.value("size").toString(), "300.00KB");
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), "100/100"); // the engine stores it in percent
        QCOMPARE(service().requestsTo("chat/upload").size(), 1);
        QVERIFY(!ui->loadingVisible);
        QVERIFY(ui->toasts.isEmpty());

        // Download it again for Bob's message.
        const QString uuid = aliceGot("file").first().value("uuid").toString();
        QVariantMap mine = storedRow(uuid);
        QVERIFY(!mine.isEmpty());
        // No progress write overtook the final content: the remote path stays, the figures go.
        const QVariantMap stored = json(mine.value("content"));
        QCOMPARE(stored.value("url_path").toString(), url);
        QVERIFY(!stored.contains("send") && !stored.contains("total"));
        // Rows keep the message body under content, while the file actions are handed it under
        // data, so it is copied across before the row is passed on.
        mine.insert("data", mine.value("content"));
        progress.clear();
        // Puts the plain hook back before the download, so progress no longer grows and the
        // wrapper does not outlive the local list it writes to.
        MessagingHooks::updateOpenChatMessage = engineHook;
        const auto got = await(FileAction::downloadFile(url, mine));
        QVERIFY(got);
        QCOMPARE(QFileInfo(*got).absolutePath(), cache + "/Downloads");
        QVERIFY(got->endsWith(".txt"));
        QFile downloaded(*got);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QCOMPARE(downloaded.readAll(), body);
        // The row may be updated after the download has returned. Both conditions belong together:
        // the file must point to the new copy and the downloading mark must be gone.
        QVERIFY(waitFor([&] {
            const QVariantMap c = json(storedRow(uuid).value("content"));
            return c.value("file").toString() == *got && !c.contains("downloading");
        }));
        const QVariantMap content = json(storedRow(uuid).value("content"));
        // Download figures are in bytes, so both are 307,200 here, unlike the upload's 100/100.
        QCOMPARE(content.value("received").toLongLong(), qint64(body.size()));
        QCOMPARE(content.value("total").toLongLong(), qint64(body.size()));
        // The path the file was first sent from is still kept beside the new download location.
        QCOMPARE(content.value("file_url").toString(), path);

        // Save: the proposed name is a plain name; the source itself is refused.
        FakeDialogs dialogs;
        FileDialogs::install(&dialogs);
        // Source and target are the same file here, which must end in a failure toast and leave
        // the source whole for the second save.
        dialogs.target = *got;
        await(FileAction::save(*got, "../../etc/notes.txt", mine));
        // The directories are stripped from the suggested name: "../../etc/notes.txt" is proposed
        // as "notes.txt".
        QCOMPARE(dialogs.proposed, QStringList { "notes.txt" });
        QCOMPARE(ui->toasts.last(), "Save failed");
        dialogs.target = cache + "/saved.txt";
        // With no name given, one is made up that starts with Save and keeps the .txt ending.
        await(FileAction::save(*got, {}, mine));
        QVERIFY(dialogs.proposed.last().startsWith("Save"));
        QVERIFY(dialogs.proposed.last().endsWith(".txt"));
        QCOMPARE(ui->toasts.last(), "Save succeeded");
        QFile saved(cache + "/saved.txt");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), body);
    }

    // A failed download says so and loses its downloading mark; the file stays what it was.
    void failedDownloadEndsItsMark()
    {
        // The address lies on the running service, but nothing was stored under that name, so the
        // request itself has to fail.
        const QString url = svc->baseUrl().toString() + "/files/no-such-file.pdf";
        const QString data = QString::fromUtf8(QJsonDocument::fromVariant(
            QVariantMap { { "file", url },
                { "name", "x.pdf" } }).toJson(QJsonDocument::Compact));
        // The row is written straight to the database, since no message was sent; the download
        // finds it through the uuid d1.
        await(ImDb::insert(QStringLiteral("message_list"),
            { { "uuid", "d1" }, { "user_id", QString::number(aliceUser->id) }, { "group_id", "" },
                { "send_user_id", QString::number(aliceUser->id) }, { "content", data },
                { "msg_type", "file" }, { "action", "send" }, { "status", 2 },
                { "time", "2024-05-01 10:00:00" }, { "created_at", "2024-05-01 10:00:00" } }));
        const auto got
            = await(FileAction::downloadFile(url, { { "uuid", "d1" }, { "data", data } }));
        QVERIFY(!got);
        QCOMPARE(ui->toasts, QStringList { "Download file failed" });
        QVERIFY(waitFor([&] {
            const QVariantMap c = json(storedRow("d1").value("content"));
            // The emptiness check comes first because a missing or unreadable row would also have
            // no downloading key and would pass wrongly.
            return !c.isEmpty() && !c.contains("downloading");
        }));
        // The message must still name the remote address, so the download can be tried again.
        QCOMPARE(json(storedRow("d1").value("content")).value("file").toString(), url);
        // A failed download must not leave a file with the final ending in the folder.
        QVERIFY(QDir(cache + "/Downloads").entryList({ "*.pdf" }, QDir::Files).isEmpty());
    }

    // A received message naming a local file outside our cache is not trusted: the save goes
    // to its remote address, and without one says "File not found".
    void receivedLocalPathsAreNotTrusted()
    {
        FakeDialogs dialogs;
        FileDialogs::install(&dialogs);
        // A target is set although no dialog is expected: if the save did go ahead, leak.txt would
        // appear and the check below would catch it.
        dialogs.target = cache + "/leak.txt";
        // This scratch folder is separate from cache, the folder given to ClientFolders, so the
        // path counts as outside.
        const QString outside = TestUtil::scratchDir("gui_composer_svc_outside") + "/secret.txt";
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("secret");
        f.close();
        // The body holds only the local path and no remote address, so the save has nothing to
        // fall back on.
        const QVariantMap received { { "uuid", "r1" }, { "send_user_id", "5" },
            { "data",
                QString::fromUtf8(QJsonDocument::fromVariant(QVariantMap { { "file", outside } })
                                      .toJson(QJsonDocument::Compact)) } };
        await(FileAction::save(outside, {}, received));
        QCOMPARE(ui->toasts, QStringList { "File not found" });
        // The refusal comes before the user is asked for a place, so no name was ever proposed.
        QVERIFY(dialogs.proposed.isEmpty());
        QVERIFY(!QFile::exists(cache + "/leak.txt"));
        // A local path is never downloaded from.
        QVERIFY(!await(FileAction::downloadFile("file://" + outside, { { "uuid", "r2" } })));
    }
};

QTEST_MAIN(TestGuiComposerService)
#include "tst_gui_composer_service.moc"
