// The QR cards end to end: signed in on the local service, the user's own card opens in the right
// pane, follows the user info and saves a PNG that decodes to the card text, with and without the
// avatar over its middle; a decoded card text opens that user's profile; the "QR code" of a long
// message's text saves a picture of the whole text.
#include "account/qr/make_qr_page.h"
#include "account/qr/my_qr_page.h"
#include "account/qr/qr_result_action.h"
#include "app/app_wiring.h"
#include "chat/text/text_menu.h"
#include "contacts/profile/info_page.h"
#include "foundation/app_router.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "platform/image_gallery_saver.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/small_button.h"
#include "shell/not_found_page.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/qr_reader.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

#include <memory>

namespace {

// Blocks a plain test function until the task ends; the task is moved because QCoro tasks can't be
// copied.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// The path is taken by value so that the coroutine keeps its own copy: openRoute() returns while
// this is still suspended, and a reference could then outlive its string.
QCoro::Task<> navigate(QString path)
{
    co_await AppRouter::navigateTo(path);
}

// Opens a page; its task ends only when the page closes, so nobody waits for it.
void openRoute(const QString &path)
{
    detached(navigate(path), "test", "open");
}

QString longText()
{
    QString s;
    for (int i = 0; s.size() < 1200; ++i)
        s += QStringLiteral("line %1 of a long message, 澄屿; ").arg(i);
    return s;
}

} // namespace

// The service, its two users and the recording UI last for the whole run; init() gives each test
// and each data row a new navigator, database folder and picture folder. Sign-in posts straight to
// the service instead of going through the login page.
class TestAccountQr : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    qint64 alice = 0, bob = 0;
    int scratch = 0;
    QString gallery;

    LocalService &service() { return svc->service(); }

    // The password is the username plus "123", the same rule by which initTestCase() creates the
    // users. It goes out encrypted for the service, as do the device id and push token.
    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
    }

    // Null while there is no inner pane; qobject_cast passes null on, so tests can poll this
    // before the pane exists.
    QWidget *paneTop() const
    {
        MyNavigator *pane = AppRouter::innerNavigator();
        return pane ? pane->topPage() : nullptr;
    }

    QStringList savedPictures() const
    {
        QStringList out;
        // Name order matters to pressSave(), which takes the last entry as the new picture.
        for (const QString &f : QDir(gallery).entryList({ "*.png" }, QDir::Files, QDir::Name))
            out << QDir(gallery).filePath(f);
        return out;
    }

    // Presses "Save Picture" and waits for the new file.
    QString pressSave(SmallButton *button)
    {
        // Counted before the press: the result is a path only if exactly one file was added,
        // otherwise an empty string, which the callers check for.
        const qsizetype before = savedPictures().size();
        // A "Save succeeded" left by an earlier press would satisfy the wait below at once.
        ui->toasts.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        // QTRY_COMPARE leaves its function with a bare return, which doesn't compile in one that
        // returns a QString, so it runs in a lambda. On failure just the lambda ends, with the
        // failure already recorded.
        [&] { QTRY_COMPARE(ui->toasts, QStringList({ "Save succeeded" })); }();
        const QStringList files = savedPictures();
        return files.size() == before + 1 ? files.last() : QString();
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("account_qr") + "/prefs.ini");
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        MyNavigator::cupertinoDurationMs = 0;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            // "alice" becomes "A" plus "lice", the "Alice" that the card's label is compared with.
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        service().store().makeFriends(alice, bob);
        ui = std::make_unique<RecordingUi>();
    }

    void init()
    {
        gallery = TestUtil::scratchDir(QStringLiteral("qr_pictures_%1").arg(++scratch));
        ImageGallerySaver::setDirectory(gallery);
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("qr_db_%1").arg(scratch)));
        Request::resetForTest();
        AppWiring::install();
        auto &h = UserAction::hooks();
        // Set after install(), so that its wiring can't replace these empty hooks, and before
        // signIn(), so that they are in place when the login runs.
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        Request::hooks().sessionEndedBy401 = []() -> QCoro::Task<> { co_return; };
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<MyNavigator>();
        root->resize(1000, 1400);
        Global::navigatorKey() = root.get();
        service().clearScripts();
        // The store outlives each test, and a data row of the card test sets an avatar there;
        // without this the next test would start with it.
        service().store().userByLogin("alice")->avatar.clear();
        signIn("alice");
        root->pushNamed("/", RouteTransition::none);
        root->show();
        QTRY_VERIFY(AppRouter::innerNavigator());
        // Drops what sign-in and the first page asked, so a test can expect exactly one
        // "user/info" request after opening the card.
        service().clearRequests();
        ui->toasts.clear();
    }

    void cleanup()
    {
        ChatLogic::resetForTest();
        if (Global::isLogin() || UserAction::token()) {
            await(UserAction::clearLoginInfo());
            Request::resetForTest();
        }
        // Popups still open are the test's to delete; closed ones delete themselves.
        for (RecordingUi::Popup &p : ui->popups) {
            // This comes before the navigator is reset because a popup may have been made its
            // child: deleting the popup first takes it off its parent, so it isn't deleted twice.
            if (p.open)
                delete p.view;
        }
        ui->popups.clear();
        root.reset();
    }

    void cleanupTestCase()
    {
        ImageGallerySaver::setDirectory({});
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void ownCardSavesWhatItShows_data()
    {
        QTest::addColumn<QString>("avatar");
        QTest::newRow("without an avatar") << "";
        QTest::newRow("with the avatar over the code") << "assets/images/logo.png";
    }

    void ownCardSavesWhatItShows()
    {
        QFETCH(QString, avatar);
        // The page reloads the user info when it opens: the new avatar arrives with it.
        service().store().userByLogin("alice")->avatar = avatar;
        openRoute("/pages/my_qr");
        QTRY_VERIFY(qobject_cast<MyQRPage *>(paneTop()));
        auto *page = qobject_cast<MyQRPage *>(paneTop());
        QTRY_COMPARE(service().requestsTo("user/info").size(), 1);
        QTRY_COMPARE(page->card()->codeView()->centerAvatar() != nullptr, !avatar.isEmpty());
        const QString text = Config::qrWebPrefix() + "u/" + QString::number(alice);
        QCOMPARE(page->card()->codeView()->text(), text);
        QCOMPARE(page->card()->infoLabel()->text(), QStringLiteral("Alice"));
        TestUtil::grab(page, avatar.isEmpty() ? "my_qr_page" : "my_qr_page_avatar");

        // Two presses, two pictures, each the card at pixel ratio 6 and each read back.
        const QString first = pressSave(page->saveButton());
        const QString second = pressSave(page->saveButton());
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        for (const QString &file : { first, second }) {
            const QImage saved(file);
            // The image size is in pixels and the card's in logical units, so a card of 300 by 400
            // would have to give a picture of 1800 by 2400.
            QCOMPARE(saved.size(), page->card()->size() * 6);
            // An unreadable picture gives an empty optional, which never equals the text. In the
            // avatar row this also shows that the code can still be read with its middle covered.
            QCOMPARE(QrReader::decode(saved), std::optional<QString>(text));
        }
        QVERIFY(!ui->loadingVisible);
    }

    // A later change of the user info redraws the card: name, avatar and code.
    void ownCardFollowsTheUserInfo()
    {
        openRoute("/pages/my_qr");
        QTRY_VERIFY(qobject_cast<MyQRPage *>(paneTop()));
        auto *page = qobject_cast<MyQRPage *>(paneTop());
        QTRY_COMPARE(service().requestsTo("user/info").size(), 1);
        QVERIFY(!page->card()->codeView()->centerAvatar());
        QVariantMap info = Global::userInfo().value();
        info.insert("name", "Alicia");
        info.insert("avatar", "assets/images/logo.png");
        // An id that differs from Alice's shows that the link is built from the user info and not
        // from who signed in. With it the text ends in "u/777"; once the id is removed, in a bare
        // "u/".
        info.insert("id", 777);
        QVERIFY(await(UserAction::updateData(info)));
        QCOMPARE(page->card()->infoLabel()->text(), QStringLiteral("Alicia"));
        QVERIFY(page->card()->codeView()->centerAvatar());
        // The link names the service this client talks to (its port is picked per run).
        const QString cards = svc->baseUrl().toString() + "/qr/";
        QCOMPARE(page->card()->codeView()->text(), cards + "u/777");
        info.remove("id");
        QVERIFY(await(UserAction::updateData(info)));
        QCOMPARE(page->card()->codeView()->text(), cards + "u/");
    }

    // The text of a saved card, dispatched, opens that user's profile in the right pane.
    void decodedCardOpensTheProfile()
    {
        openRoute("/pages/my_qr");
        QTRY_VERIFY(qobject_cast<MyQRPage *>(paneTop()));
        const QString text = Config::qrWebPrefix() + "u/" + QString::number(bob);
        QVERIFY(QrResultAction::done(text));
        QTRY_VERIFY(qobject_cast<InfoPage *>(paneTop()));
        // The profile took the place of the page it was opened from.
        QVERIFY(!AppRouter::pathList().contains("/pages/my_qr"));
        auto *info = qobject_cast<InfoPage *>(paneTop());
        // Compared as strings, so it makes no difference whether the profile holds the id as a
        // number or as text.
        QTRY_COMPARE(info->profile().value("user_id").toString(), QString::number(bob));
    }

    void dispatchedIdsStayQueryValues()
    {
        // The capital U is accepted, and everything after the slash is the id. Its "&" becomes %26
        // and its "=" becomes %3D; unescaped, x=1 would be read as a second parameter of the
        // route.
        QVERIFY(QrResultAction::done(Config::qrWebPrefix() + "U/42&x=1"));
        QTRY_VERIFY(qobject_cast<InfoPage *>(paneTop()));
        QCOMPARE(AppRouter::pathList().last(), QStringLiteral("/pages/info?user_id=42%26x%3D1"));
        QVERIFY(QrResultAction::done("#mp://shop"));
        QTRY_VERIFY(qobject_cast<NotFoundPage *>(paneTop()));
    }

    void textMenuQrOfALongMessage_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::newRow("nothing selected: the whole text") << "";
        QTest::newRow("a selected part") << "line 3 of a long message";
    }

    void textMenuQrOfALongMessage()
    {
        QFETCH(QString, selected);
        TextMenuTarget target;
        target.uuid = "m-1";
        target.wholeText = longText();
        target.selectedText = selected;
        const QuilMenuEntries entries = TextMenu::entries(target);
        QuilMenuElementPtr qr;
        for (const QuilMenuElementPtr &e : entries) {
            if (e->title == QStringLiteral("QR code"))
                qr = e;
        }
        QVERIFY(qr && qr->onTap);
        qr->onTap();
        QCOMPARE(ui->popups.size(), 1);
        auto *popup = qobject_cast<MakeQrPage *>(ui->popups[0].view);
        QVERIFY(popup);
        const QString expected = selected.isEmpty() ? target.wholeText : selected;
        QCOMPARE(popup->text(), expected);
        // Reparenting hides a widget in Qt, so show() has to come after it. From here on the
        // navigator is the popup's parent as well.
        popup->setParent(root.get());
        popup->show();
        if (selected.isEmpty())
            TestUtil::grab(popup, "make_qr_page_long_text");
        const QString file = pressSave(popup->saveButton());
        QVERIFY(!file.isEmpty());
        QCOMPARE(QrReader::decodeFile(file), std::optional<QString>(expected));
        QTest::mouseClick(popup->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!ui->popups[0].open);
    }

    void textTooLongForAnyCode()
    {
        // Pieces of 16 characters reach exactly 3200 after 200 rounds. The largest QR code holds
        // 2953 bytes in byte mode, and the lower-case letters rule out the denser alphanumeric
        // mode for the whole text.
        QString text;
        while (text.size() < 3200)
            text += QStringLiteral("0123456789abcdef");
        auto *popup = new MakeQrPage(text, root.get());
        popup->show();
        QVERIFY(popup->tooLongLabel());
        QCOMPARE(
            popup->tooLongLabel()->text(), QStringLiteral("The text is too long for a QR code"));
        TestUtil::grab(popup, "make_qr_page_too_long");
        QTest::mouseClick(popup->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(ui->toasts, QStringList({ "Save failed" }));
        // The picture folder is new for this test, so an empty list proves that the failed save
        // left no file behind.
        QVERIFY(savedPictures().isEmpty());
        QVERIFY(!ui->loadingVisible);
        // Created here and not through the text menu, so the test deletes it itself, while its
        // parent still exists.
        delete popup;
    }
};

QTEST_MAIN(TestAccountQr)
#include "tst_account_qr.moc"
