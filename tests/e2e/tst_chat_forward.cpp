// Forwarding end to end through the local service with three parties: Alice (a protocol peer)
// sends this client, Bob, a text, an image and a file; Bob forwards each through the forward
// dialog to Carol (a second peer), with an extra text after the text. Carol receives them with
// their remote addresses, never a path from Alice's machine.
#include "app/app_wiring.h"
#include "chat/send_message_page.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/message_model.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Runs a coroutine to its end from plain test code and hands back its result. The task is moved on
// because a QCoro task cannot be copied.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Reports whether the condition came true within the limit. Callers wrap it in QVERIFY, so a
// timeout ends the test there.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 10000)
{
    return SocketTestPeer::waitFor(done, timeoutMs);
}

// Message content travels as a string inside the message map, so a media object has to be turned
// into JSON text first.
QString json(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// One service, one database and one signed-in client serve the whole class: they are set up in
// initTestCase and taken down in cleanupTestCase.
class TestChatForwardE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // The peers are built on service(), so they stand after svc: members are destroyed in reverse
    // order, which takes the peers down before the service, as cleanupTestCase also does by hand.
    std::unique_ptr<SocketTestPeer> alice;
    std::unique_ptr<SocketTestPeer> carol;
    // Borrowed addresses of what addUser returns by reference; null until initTestCase has run.
    ServiceUser *aliceUser = nullptr;
    ServiceUser *bobUser = nullptr;
    ServiceUser *carolUser = nullptr;

    // Dereferences svc, so it may be called only between the fixture's creation and its reset.
    LocalService &service() { return svc->service(); }

    // Stores the bytes in the service as a file of Alice's and returns its full address. The
    // trailing slash is stripped from the base so that joining it with the stored path does not
    // double it.
    QString served(const QByteArray &data, const QString &name, const QByteArray &type)
    {
        ServiceFile f;
        f.name = name;
        f.contentType = type;
        f.data = data;
        f.owner = aliceUser->id;
        const ServiceFile &stored = service().store().addFile(f);
        return svc->baseUrl().toString(QUrl::StripTrailingSlash) + ServiceStore::filePath(stored);
    }

    // Reads Bob's database row and maps its columns to the keys a message carries: msg_type
    // becomes type, content becomes data. An empty map means the row is not stored yet, which the
    // test polls for.
    QVariantMap received(const QString &uuid)
    {
        std::optional<DbRow> row = await(ImMessageAction::message().rawByUuid(uuid));
        if (!row)
            return {};
        return { { "uuid", uuid }, { "type", row->value("msg_type") },
            { "data", row->value("content") }, { "send_user_id", row->value("send_user_id") },
            { "user_id", row->value("user_id") } };
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("chat_forward_e2e") + "/prefs.ini");
        AppWiring::install();
        // Short intervals, set before the socket starts, keep the waits of this test brief.
        SocketService::liveCheckIntervalMs = 100;
        SocketService::pingTimeoutMs = 3000;
        SocketService::reconnectDelayMs = 100;
        SocketService::sendWaitStepMs = 20;
        ImMessageAction::chatListRefreshDelayMs = 30;
        SubscribeAction::init();
        ImMessageAction::init();
        TestUtil::silenceIncomingAlerts();

        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // A failure here returns at once, and Qt Test then skips the test function instead of
        // running it without a service.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        service().socket().setPingInterval(100);
        aliceUser = &service().addUser("alice", "pw", "Alice");
        bobUser = &service().addUser("bob", "pw", "Bob");
        carolUser = &service().addUser("carol", "pw", "Carol");
        // Alice and Carol are not made friends: what Carol gets has to come through Bob.
        service().store().makeFriends(aliceUser->id, bobUser->id);
        service().store().makeFriends(bobUser->id, carolUser->id);
        // The scratch database is picked before sign-in and before ImDb::open.
        TestDb::useScratch(QStringLiteral("chat_forward_e2e"));
        svc->signInClient(*bobUser);
        ImMessageAction::beginLoginSession();
        await(ImDb::open());
        SocketService::setClosedByUser(false);
        await(SocketService::startSocket());
        // Alice must not send until the service counts Bob as subscribed, since the test relies on
        // live delivery.
        QVERIFY(waitFor([&] { return service().socket().isSubscribed(bobUser->id); }));
        alice = std::make_unique<SocketTestPeer>(service(), aliceUser->id);
        QVERIFY(alice->connectAndSubscribe());
        carol = std::make_unique<SocketTestPeer>(service(), carolUser->id);
        QVERIFY(carol->connectAndSubscribe());
    }

    void cleanupTestCase()
    {
        // Set before the close, so that the socket stays down instead of reconnecting after its
        // 100 ms delay.
        SocketService::setClosedByUser(true);
        ChatLogic::resetForTest();
        ImMessageAction::dispose();
        await(SocketService::close());
        alice.reset();
        carol.reset();
        svc.reset();
    }

    void textImageAndFileReachCarol()
    {
        const QString bob = QString::number(bobUser->id);
        QImage picture(40, 30, QImage::Format_RGB32);
        // A real PNG is encoded in memory; its 40 by 30 size matches the width and height given in
        // the image content below.
        picture.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        const QString imageUrl = served(png, "sea.png", "image/png");
        const QString fileUrl = served("trail notes", "notes.txt", "text/plain");

        // Builds a direct message: user_id names Bob and group_id is empty. The returned uuid is
        // how the message is found in Bob's database.
        auto media = [&](const QString &type, const QJsonObject &content) {
            return alice->sendChat({ { "type", type }, { "data", json(content) },
                { "action", "send" }, { "user_id", bob }, { "group_id", "" } });
        };
        const QString text = alice->sendText(bob, "meet at the harbour");
        const QString image = media("image",
            { { "file", imageUrl }, { "width", 40 }, { "height", 30 }, { "name", "sea.png" } });
        // Alice's own path rides along in her content; only the remote copy may go further.
        const QString file = media("file",
            { { "file", "/home/alice/private/notes.txt" }, { "url_path", fileUrl },
                { "name", "notes.txt" }, { "size", "11B" } });
        // The forward dialog is fed from Bob's database, so each message has to be stored there
        // first.
        for (const QString &uuid : { text, image, file })
            QVERIFY(waitFor([&] { return !received(uuid).isEmpty(); }));

        // Must exist before the dialogs open, so that their toasts and error dialogs are recorded.
        RecordingUi ui;
        // A direct chat's key is an underscore and the user id, such as "_3" for user 3.
        const QVariantList chats { QVariantMap { { "uuid", "_" + QString::number(carolUser->id) },
            { "user_id", QString::number(carolUser->id) }, { "group_id", "" },
            { "title", "Carol" } } };
        // Each send is awaited before the next dialog opens, which fixes the order compared at the
        // end.
        for (const QString &uuid : { text, image, file }) {
            bool sent = false;
            SendMessagePage dialog(chats, received(uuid), QString(), false, [&] { sent = true; });
            if (uuid == text)
                dialog.setExtraText("see you there");
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            TestUtil::grab(&dialog, "forward_e2e_" + received(uuid).value("type").toString());
            QVERIFY2(!dialog.cannotSend(), qPrintable(uuid));
            await(dialog.send());
            // The callback must have run by the time send() ends. If not, the failure shows the
            // last dialog's message, or the uuid when no dialog came up.
            QVERIFY2(sent, qPrintable(ui.dialogs.isEmpty() ? uuid : ui.dialogs.last().message));
        }

        // Three forwards plus the extra text make four messages.
        QVERIFY(waitFor([&] { return carol->messages().size() >= 4; }));
        QStringList got;
        for (const QVariantMap &m : carol->messages()) {
            const QString type = m.value("type").toString();
            const QString data = m.value("data").toString();
            // Checks the raw string before parsing, so Alice's path fails the test under whichever
            // key it might stand.
            QVERIFY2(!data.contains("/home/alice"), qPrintable(data));
            if (type == "text") {
                got << "text:" + data;
                continue;
            }
            const QJsonObject content = QJsonDocument::fromJson(data.toUtf8()).object();
            // For the file this has to be fileUrl, which Alice sent as url_path while her "file"
            // key held the local path.
            got << type + ":" + content.value("file").toString();
        }
        QCOMPARE(got,
            QStringList({ "text:meet at the harbour", "text:see you there", "image:" + imageUrl,
                "file:" + fileUrl }));
        // Three toasts for four messages: one per dialog, with none added for the extra text.
        QCOMPARE(ui.toasts.count(QStringLiteral("Send successfully")), 3);
    }
};

QTEST_MAIN(TestChatForwardE2e)
#include "tst_chat_forward.moc"
