// Publishing and privacy end to end: Alice's publish page uploads her files in order and posts
// the moment, which Bob's feed then carries; failed uploads post nothing and keep her choices;
// her privacy settings decide whose feeds show her moments.
#include "app/app_wiring.h"
#include "chat/files/file_dialogs.h"
#include "foundation/api/moment_api.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "moments/privacy/moment_privacy_page.h"
#include "moments/publish/moment_publish_page.h"
#include "moments/unread/moment_unread_controller.h"
#include "shell/components/text_controller.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {
class ScriptedDialogs : public FileDialogs {
public:
    QList<QStringList> answers;
    QStringList openFiles(const QString &, bool) override
    {
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
};
} // namespace

class TestMomentsPublish : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    ScriptedDialogs dialogs;
    qint64 alice = 0, bob = 0, carol = 0;
    QStringList pictures;
    int scratch = 0;

    LocalService &service() { return svc->service(); }

    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = TestUtil::wait(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        TestUtil::wait(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
    }

    // What `user`'s feed shows, newest first: the texts.
    QStringList feedOf(qint64 user)
    {
        QStringList out;
        const auto saved = LocalStorage::get("token");
        LocalStorage::save("token", service().store().openSession(user, {}, {}).token);
        const ResponseMap res
            = TestUtil::wait(MomentApi::getMomentList({ { "page", 1 }, { "pagesize", 50 } }));
        LocalStorage::save("token", saved);
        for (const QVariant &v : res.data().toList())
            out << v.toMap().value("content").toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moments_publish") + "/prefs.ini");
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob", "carol" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        carol = service().store().userByLogin("carol")->id;
        service().store().makeFriends(alice, bob);
        service().store().makeFriends(alice, carol);
        const QString dir = TestUtil::scratchDir("moments_publish_files");
        for (int i = 0; i < 3; ++i) {
            QImage img(64, 64, QImage::Format_RGB32);
            img.fill(QColor::fromHsv(i * 100, 200, 220));
            pictures << dir + QStringLiteral("/p%1.png").arg(i);
            QVERIFY(img.save(pictures.last()));
        }
        ui = std::make_unique<RecordingUi>();
        FileDialogs::install(&dialogs);
    }

    void init()
    {
        ImDb::useDirectory(
            TestUtil::scratchDir(QStringLiteral("moments_pub_db_%1").arg(++scratch)));
        Request::resetForTest();
        AppWiring::install();
        UserAction::hooks().startSocket = [] {};
        AppRouter::setUp();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        root->pushNamed("/", RouteTransition::none);
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
        signIn("alice");
    }

    void cleanup()
    {
        if (Global::isLogin() || UserAction::token())
            TestUtil::wait(UserAction::clearLoginInfo());
        root.reset();
        service().clearScripts();
    }

    void cleanupTestCase()
    {
        FileDialogs::install(nullptr);
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void publishWithMentionsAndImagesInOrder()
    {
        auto *page = new MomentPublishPage;
        const RouteFuture closed = root->push(page, QStringLiteral("page"), RouteTransition::none);
        page->textController()->setText("Lake day @Bob @Carol");
        dialogs.answers = { { pictures.at(2), pictures.at(0), pictures.at(1) } };
        TestUtil::wait(page->chooseImages());
        const QPointer<MomentPublishPage> alive(page);
        TestUtil::wait(page->submit());
        QCOMPARE(closed.result(), QVariant(true));
        QTRY_VERIFY(!alive);
        QCOMPARE(ui->toasts.last(), lg("Published"));

        const auto uploads = service().requestsTo("chat/upload");
        QCOMPARE(uploads.size(), 3);
        const QStringList order { "p2.png", "p0.png", "p1.png" };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(uploads.at(i).field("name"), QStringLiteral("file"));
            QVERIFY(uploads.at(i).file("file")->fileName.endsWith(order.at(i)));
        }
        const ServiceMoment &m = *service().store().moments().back();
        QCOMPARE(m.content, QStringLiteral("Lake day @Bob @Carol"));
        QCOMPARE(m.images.size(), 3);
        QVERIFY(m.images.at(0).endsWith("/p2.png") && m.images.at(2).endsWith("/p1.png"));
        QCOMPARE(service().lastRequest("moment/publish")->fieldNames(),
            (QStringList { "content", "images", "video" }));
        QCOMPARE(feedOf(bob).value(0), QStringLiteral("Lake day @Bob @Carol"));
    }

    void publishAVideo()
    {
        const QString clip = TestUtil::scratchDir("moments_publish_clip") + "/clip.mp4";
        QFile f(clip);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, '\x01'));
        f.close();
        auto *page = new MomentPublishPage;
        const RouteFuture closed = root->push(page, QStringLiteral("page"), RouteTransition::none);
        dialogs.answers = { { clip } };
        TestUtil::wait(page->pickVideo());
        TestUtil::wait(page->submit());
        QCOMPARE(closed.result(), QVariant(true));
        const auto sent = service().lastRequest("moment/publish");
        QCOMPARE(sent->field("images"), QStringLiteral("[]"));
        QVERIFY(sent->field("video").endsWith("/clip.mp4"));
        const ServiceMoment &m = *service().store().moments().back();
        QVERIFY(m.content.isEmpty() && m.images.isEmpty() && m.video.endsWith("/clip.mp4"));
    }

    void failedUploadsPostNothingAndKeepTheChoices_data()
    {
        QTest::addColumn<int>("failure"); // 0: the second upload fails, 1: no data.file
        QTest::newRow("second upload fails") << 0;
        QTest::newRow("answer without data.file") << 1;
    }
    void failedUploadsPostNothingAndKeepTheChoices()
    {
        QFETCH(int, failure);
        auto *page = new MomentPublishPage;
        root->push(page, QStringLiteral("page"), RouteTransition::none);
        page->textController()->setText("Try");
        dialogs.answers = { pictures };
        TestUtil::wait(page->chooseImages());
        const auto moments = service().store().moments().size();
        // The second upload meets the failure; requests are announced before they are answered.
        int uploads = 0;
        QObject context;
        connect(&service(), &LocalService::requestReceived, &context, [&](const ServiceRequest &r) {
            if (r.route == "chat/upload" && ++uploads == 2)
                service().script("POST", "chat/upload",
                    failure == 0 ? ServiceReply::error(500, "disk full")
                                 : ServiceReply::ok(ServiceJson::object()),
                    1);
        });
        TestUtil::wait(page->submit());
        QCOMPARE(ui->toasts.last(), lg("Publish failed"));
        QCOMPARE(service().store().moments().size(), moments);
        QVERIFY(service().requestsTo("moment/publish").isEmpty());
        QCOMPARE(page->imagePaths(), pictures);
        QCOMPARE(page->textController()->text(), QStringLiteral("Try"));
        QCOMPARE(page->trailingText(), lg("Publish"));
        QCOMPARE(uploads, 2); // the third file was never sent

        // The next try uploads every file again.
        disconnect(&service(), nullptr, &context, nullptr);
        service().clearRequests();
        TestUtil::wait(page->submit());
        QCOMPARE(service().requestsTo("chat/upload").size(), 3);
        QCOMPARE(service().store().moments().size(), moments + 1);
    }

    void aTapWhilePublishingSendsNothingMore()
    {
        auto *page = new MomentPublishPage;
        root->push(page, QStringLiteral("page"), RouteTransition::none);
        page->textController()->setText("Once");
        service().script("POST", "moment/publish", ServiceReply::ok().after(300), 1);
        auto first = page->submit();
        QTRY_VERIFY(page->isPublishing());
        QCOMPARE(page->trailingText(), lg("Publishing..."));
        TestUtil::wait(page->submit());
        TestUtil::wait(std::move(first));
        QCOMPARE(service().requestsTo("moment/publish").size(), 1);
    }

    void privacyDecidesWhoSees()
    {
        const QString text = QStringLiteral("Private thoughts");
        auto *publish = new MomentPublishPage;
        root->push(publish, QStringLiteral("page"), RouteTransition::none);
        publish->textController()->setText(text);
        TestUtil::wait(publish->submit());
        QVERIFY(feedOf(bob).contains(text));

        auto *page = new MomentPrivacyPage;
        root->push(page, QStringLiteral("page"), RouteTransition::none);
        page->setWhoCanSee("only_me");
        TestUtil::wait(page->save());
        QCOMPARE(ui->toasts.last(), lg("Moment privacy saved"));
        QVERIFY(!feedOf(bob).contains(text));
        QVERIFY(feedOf(alice).contains(text));

        auto *again = new MomentPrivacyPage;
        root->push(again, QStringLiteral("page"), RouteTransition::none);
        QCOMPARE(again->values().whoCanSee, QStringLiteral("only_me")); // read back
        again->setWhoCanSee("allow_list");
        TestUtil::wait(again->save());
        QCOMPARE(ui->toasts.last(), lg("Pick friends for allow list"));
        const_cast<MomentPrivacyValues &>(again->values()).allowUserIds = { QString::number(bob) };
        again->strangerLimitController()->setText(" 7 ");
        TestUtil::wait(again->save());
        const auto saved = service().lastRequest("user/moment_privacy");
        QCOMPARE(saved->field("allow_user_ids"), QString::number(bob));
        QCOMPARE(saved->field("stranger_limit"), QStringLiteral("7"));
        QVERIFY(feedOf(bob).contains(text));
        QVERIFY(!feedOf(carol).contains(text));

        // A failed save keeps the page and says so.
        auto *failing = new MomentPrivacyPage;
        root->push(failing, QStringLiteral("page"), RouteTransition::none);
        const QPointer<MomentPrivacyPage> alive(failing);
        service().script("POST", "user/moment_privacy", ServiceReply::error(500, "down"), 1);
        TestUtil::wait(failing->save());
        QCOMPARE(ui->toasts.last(), lg("Network anomaly"));
        QVERIFY(alive);
    }
};

QTEST_MAIN(TestMomentsPublish)
#include "tst_moments_publish.moc"
