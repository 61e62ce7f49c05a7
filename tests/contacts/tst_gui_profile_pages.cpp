// The profile, remark editor, one-to-one chat settings, user search and blacklist against the
// local service, signed in as Bob: what the service records, what the pages show, and refusals
// (a 401 among them) that change nothing.
#include "app/app_wiring.h"
#include "contacts/profile/black_list_page.h"
#include "contacts/profile/black_list_rows.h"
#include "contacts/profile/chat_info_page.h"
#include "contacts/profile/info_page.h"
#include "contacts/profile/remark_page.h"
#include "contacts/profile/search_user_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "shell/components/full_list_view.h"
#include "shell/components/input_field.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/map_rows.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/quil_switch.h"
#include "shell/components/small_button.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Runs a coroutine to its end from ordinary test code and returns its result; init() uses it so
// that the database is open before a case starts.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// An entry without a title gives an empty string instead of being left out, so a position in this
// list is the same position in the menu, as the taps by index need.
QStringList titles(const QuilMenuEntries &entries)
{
    QStringList t;
    for (const auto &e : entries)
        t << e->title.value_or(QString());
    return t;
}

// Clicks the toggle inside the cell, not the cell. It does not wait for the service: the caller
// has to wait for the outcome.
void tapSwitch(ListSwitchCell *cell)
{
    QTest::mouseClick(cell->toggle(), Qt::LeftButton, {}, cell->toggle()->rect().center());
}

} // namespace

// Each case, and each data row, gets a new service, recorder, host window and database from
// init(); cleanup() takes the first three down again. The case acts as Bob through the pages and
// compares them with the service's own records.
class TestGuiProfilePages : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    // Parent of the pages under test, which are deleted with it.
    std::unique_ptr<QWidget> host;
    // Point into the service's store, so they are valid only while svc lives, and init() sets them
    // anew. They are kept while more users are added, so the store must not move its users in
    // memory.
    ServiceUser *alice = nullptr, *bob = nullptr, *carol = nullptr;
    // Counts the runs of init(), which gives each its own database name.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    // Bob's side of the link, by reference: an assignment to it changes the service's record
    // directly, without a request and without the client hearing of it.
    ServiceFriendLink &bobsLink(ServiceUser *u)
    {
        return service().store().friendLink(bob->id, u->id);
    }
    // A route parameter holds a list of strings, so each value is wrapped in one. The username is
    // left out, and the avatar is empty: the pages have to get the one from the service and cope
    // with the other.
    RouteParams paramsOf(ServiceUser *u)
    {
        return { { "user_id", { QString::number(u->id) } }, { "name", { u->name } },
            { "avatar", { "" } } };
    }
    // setParent() hides a widget, so show() has to come after it. The host owns the page from here
    // on.
    template<typename P> P *show(P *page)
    {
        page->setParent(host.get());
        page->resize(host->size());
        page->show();
        return page;
    }
    // A missing label reads as empty text, so a comparison fails instead of dereferencing null.
    QString labelText(QWidget *page, const char *name)
    {
        auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QString();
    }

private slots:
    // Runs before the first init(), so the sign-in of every case already finds the settings in the
    // scratch file.
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_profile_pages") + "/prefs.ini");
    }

    // The service is started and checked first, since the users, the sign-in and the pages all
    // depend on it. Alice becomes Bob's friend; Carol stays a stranger to him.
    void init()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        ui = std::make_unique<RecordingUi>();
        AppWiring::install();
        AppRouter::setUp();
        // The path list outlives a case, and a page left in it would change what the routing
        // checks see.
        AppRouter::pathList().clear();
        alice = &service().addUser("alice", "pw", "Alice");
        bob = &service().addUser("bob", "pw", "Bob");
        carol = &service().addUser("carol", "pw", "Carol");
        alice->phone = "+86 555";
        alice->homepage = "www.example.org";
        alice->bio = "Trails";
        service().store().makeFriends(alice->id, bob->id);

        // The counter goes up before use: the first run gets gui_profile_pages_1, the next
        // gui_profile_pages_2, so no rows of an earlier case are found.
        TestDb::useScratch(QStringLiteral("gui_profile_pages_%1").arg(++scratch));
        svc->signInClient(*bob);
        await(ImDb::open());
        host = std::make_unique<QWidget>();
        host->resize(700, 900);
        host->show();
    }

    // The host goes first, so the pages are destroyed while the recorder and the service they use
    // still exist. The service goes last.
    void cleanup()
    {
        host.reset();
        ChatLogic::resetForTest();
        ui.reset();
        svc.reset();
    }

    void profileShowsTheServiceRecordAndRecentPhotos()
    {
        // The same picture twice, the second time with spaces around it: the profile must list it
        // once, trimmed.
        service().store().addMoment({ 0, alice->id, "one",
            { "http://127.0.0.1:9/a.png", " http://127.0.0.1:9/a.png " }, "" });
        service().store().addMoment(
            { 0, carol->id, "not hers", { "http://127.0.0.1:9/c.png" }, "" });
        // The empty entry must be skipped. With the moment above, the pictures are b from the
        // newer one and then a.
        service().store().addMoment(
            { 0, alice->id, "two", { "", "http://127.0.0.1:9/b.png" }, "" });
        auto *page = show(new InfoPage(paramsOf(alice)));
        // Read before the event loop runs again: the name comes from the route parameters, while
        // the username needs the service's answer and shows as a dash until then.
        QCOMPARE(labelText(page, "infoName"), QString("Alice"));
        QCOMPARE(labelText(page, "infoId"), QString("ID:-"));
        QTRY_COMPARE(labelText(page, "infoId"), QString("ID:alice"));
        // Newest first, as the service lists them; only Alice's.
        QTRY_COMPARE(page->recentPhotos(),
            (QStringList { "http://127.0.0.1:9/b.png", "http://127.0.0.1:9/a.png" }));
        QVERIFY(!page->photosLoading());
        QVERIFY(page->body()->findChild<QWidget *>("rowPhone"));
        QVERIFY(page->body()->findChild<QWidget *>("rowHomepage"));
        QVERIFY(page->body()->findChild<QWidget *>("rowBio"));
        // Bob has stored no remark about Alice, so the rows for his own notes are absent, while
        // those for her phone, homepage and bio are there because init() filled them in.
        QVERIFY(!page->body()->findChild<QWidget *>("rowDescribe"));
        QVERIFY(!page->body()->findChild<QWidget *>("rowRemarkPhone"));
        TestUtil::grab(page, "profile_alice");

        // Read with value(0), which gives an empty default when nothing was recorded, so a missing
        // toast fails the comparison and does not run off the list.
        page->copyUsername();
        QCOMPARE(ui->toasts.value(0), lg("Copy succeeded"));
        page->tapAvatar();
        QCOMPARE(ui->dialogs.value(0).message, lg("The user has not uploaded an avatar"));
    }

    void blockingSetsOnlyTheBlacklistFlagAndAgreesWithTheService()
    {
        auto *page = show(new InfoPage(paramsOf(alice)));
        // Before the answer the key may be missing, and an invalid QVariant is not equal to true,
        // so this waits for the loaded profile, on which the menu depends.
        QTRY_VERIFY(page->profile().value("is_friend") == QVariant(true));
        QCOMPARE(titles(page->morePopList()),
            (QStringList { lg("Edit remarks"), lg("Delete contact"), lg("Add to the blacklist") }));

        // Entry 2 is the blacklist one, by the order just checked. The tap only opens the
        // question; the confirmation sends the request.
        page->morePopList().at(2)->onTap();
        QCOMPARE(ui->topDialog()->message, lg("Are you sure to add to the blacklist?"));
        ui->pressConfirm();
        QTRY_VERIFY(page->profile().value("is_black") == QVariant(true));
        QVERIFY(bobsLink(alice).isBlack);
        QVERIFY(bobsLink(alice).isFriend);
        // One request loaded the profile; a second shows that the page read Alice again after
        // blocking her, and the menu has to agree with that answer too.
        QTRY_VERIFY(service().requestsTo("friend/info/" + QString::number(alice->id)).size() >= 2);
        QTRY_COMPARE(titles(page->morePopList()),
            (QStringList {
                lg("Edit remarks"), lg("Delete contact"), lg("Remove from blacklist") }));
    }

    // Both rows go through the same steps; only the scripted answer differs, an error 400 or the
    // reply for a client that is not signed in.
    void refusedAndUnauthorisedFriendActionsFlipNothing_data()
    {
        QTest::addColumn<bool>("unauthorised");
        QTest::newRow("refused") << false;
        QTest::newRow("401") << true;
    }
    void refusedAndUnauthorisedFriendActionsFlipNothing()
    {
        QFETCH(bool, unauthorised);
        auto *page = show(new InfoPage(paramsOf(alice)));
        QTRY_VERIFY(page->profile().value("is_friend") == QVariant(true));
        const QString route = "friend/delete/" + QString::number(alice->id);
        service().script("DELETE", route,
            unauthorised ? ServiceReply::notLoggedIn() : ServiceReply::error(400, "Refused"));
        // Entry 1 is "Delete contact", which sends the DELETE scripted above once it is confirmed.
        page->morePopList().at(1)->onTap();
        ui->pressConfirm();
        QTRY_VERIFY(service().lastRequest(route).has_value());
        QTRY_VERIFY(!ui->loadingVisible);
        // Nothing announces that a flag stayed as it was, so some time is left in which a late
        // change would show.
        QTest::qWait(50);
        QVERIFY(page->profile().value("is_friend") == QVariant(true));
        QVERIFY(bobsLink(alice).isFriend);
        QCOMPARE(titles(page->morePopList()).value(1), lg("Delete contact"));
    }

    // "Done" is enabled only while the form differs from the profile it was opened with: one typed
    // letter enables it and deleting that letter disables it again.
    void remarkEditorSubmitsOnEnterAndStaysOpenWhenRefused()
    {
        const QVariantMap profile { { "user_id", QString::number(alice->id) }, { "name", "Alice" },
            { "tag", "" }, { "remark", "" } };
        auto *page = show(new RemarkPage(profile));
        QVERIFY(!page->doneButton()->isEnabled());
        page->nameField()->lineEdit()->setFocus();
        QTest::keyClick(page->nameField()->lineEdit(), Qt::Key_X);
        QVERIFY(page->doneButton()->isEnabled());
        QTest::keyClick(page->nameField()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(!page->doneButton()->isEnabled());
        // No remark phone before: typing and deleting leaves the empty text, a change.
        QTest::keyClick(page->phoneField()->lineEdit(), Qt::Key_5);
        QTest::keyClick(page->phoneField()->lineEdit(), Qt::Key_Backspace);
        QVERIFY(page->doneButton()->isEnabled());

        QPlainTextEdit *describe = page->describeField()->textEdit();
        QVERIFY(describe);
        // One character over the limit: the text is cut to kMaxDescribe, not refused.
        describe->setPlainText(QString(RemarkPage::kMaxDescribe + 1, 'd'));
        QCOMPARE(page->form().value("remark").toString().size(), RemarkPage::kMaxDescribe);
        describe->setPlainText("a");
        // setPlainText() leaves the cursor at the start. Without this move the break and the "b"
        // would go before the "a", giving "\nba" instead of "a\nb".
        describe->moveCursor(QTextCursor::End);
        // Shift with Return breaks the line; Return alone, further down, submits the form.
        QTest::keyClick(describe, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClick(describe, Qt::Key_B);
        QCOMPARE(page->form().value("remark").toString(), QString("a\nb"));

        // The page was shown directly and not through UI, so it is entered as an open popup by
        // hand; the recorder then has something to mark as closed.
        ui->popups.append({ page, true });
        // The last argument limits the refusal to one request, so the second submission below
        // reaches the real handler.
        service().script("POST", "friend/remark", ServiceReply::error(400, "Refused"), 1);
        QTest::keyClick(describe, Qt::Key_Return);
        QTRY_VERIFY(service().lastRequest("friend/remark").has_value());
        QTRY_VERIFY(!ui->loadingVisible);
        QVERIFY(ui->popups.last().open);
        QVERIFY(bobsLink(alice).remark.isEmpty());

        // The spy is connected after the refused attempt and before the click, so the one signal
        // it counts belongs to the accepted submission.
        QSignalSpy closed(ui.get(), &RecordingUi::popupClosed);
        QTest::mouseClick(
            page->doneButton(), Qt::LeftButton, {}, page->doneButton()->rect().center());
        QTRY_COMPARE(closed.size(), 1);
        // The second argument of the signal is the result the page closed with, which has to match
        // what the service stored.
        const QVariantMap result = closed.at(0).at(1).toMap();
        QCOMPARE(result.value("remark").toString(), QString("a\nb"));
        QCOMPARE(bobsLink(alice).remark, QString("a\nb"));
        QCOMPARE(bobsLink(alice).remarkPhone, QString());
    }

    void chatSettingsMoveOnlyAfterTheServiceAccepted()
    {
        // Set in the service's record before the page reads it, so that the top switch starts in a
        // known position.
        bobsLink(alice).isTop = false;
        const QVariantMap chat { { "group_id", "" }, { "user_id", QString::number(alice->id) },
            { "title", "Alice" } };
        // The chat has to be registered for the later check of getInfo(), which finds it under an
        // empty group id, an underscore and Alice's id.
        ChatLogic::init("page1", chat);
        RouteParams params;
        for (auto it = chat.cbegin(); it != chat.cend(); ++it)
            params.insert(it.key(), { it.value().toString() });
        auto *page = show(new ChatInfoPage(params));
        // The friend switch turns on only with the service's answer; once it is on, the other
        // three being off are loaded values and not just defaults.
        QTRY_VERIFY(page->friendSwitch()->value());
        QVERIFY(!page->blackSwitch()->value());
        QVERIFY(!page->topSwitch()->value());
        QVERIFY(!page->remindSwitch()->value());
        TestUtil::grab(page, "chat_info_alice");

        service().script("PUT", "friend/top/" + QString::number(alice->id),
            ServiceReply::error(400, "Refused"), 1);
        tapSwitch(page->topSwitch());
        // Checked right after the tap, with no wait: the switch must not move ahead of the answer.
        QVERIFY(!page->topSwitch()->value());
        // The toast and the hidden loading sign show that the refusal has been handled, so the
        // next check sees the final state.
        QTRY_VERIFY(!ui->loadingVisible && !ui->toasts.isEmpty());
        QVERIFY(!page->topSwitch()->value());

        // The scripted refusal is used up, so the same tap now succeeds, and the new value has to
        // reach the switch, the service and the open chat.
        tapSwitch(page->topSwitch());
        QTRY_VERIFY(page->topSwitch()->value());
        QVERIFY(bobsLink(alice).isTop);
        QVERIFY(ChatLogic::getInfo("_" + QString::number(alice->id)).value().value("is_top")
            == QVariant(true));

        tapSwitch(page->blackSwitch());
        QTRY_VERIFY(page->blackSwitch()->value());
        QVERIFY(page->friendSwitch()->value());
        QVERIFY(bobsLink(alice).isBlack && bobsLink(alice).isFriend);

        // Deleting the friend clears both flags.
        tapSwitch(page->friendSwitch());
        QTRY_VERIFY(!page->friendSwitch()->value());
        QVERIFY(!page->blackSwitch()->value());
    }

    // No notice tells the client that the peer deleted the user or added them again: the open
    // page reads the peer again when it shows again (a page above it closed) and when its window
    // becomes active again.
    void chatSettingsFollowThePeerWhenTheUserComesBack()
    {
        const QVariantMap chat { { "group_id", "" }, { "user_id", QString::number(alice->id) },
            { "title", "Alice" } };
        ChatLogic::init("page1", chat);
        RouteParams params;
        for (auto it = chat.cbegin(); it != chat.cend(); ++it)
            params.insert(it.key(), { it.value().toString() });
        auto *page = show(new ChatInfoPage(params));
        QTRY_VERIFY(page->friendSwitch()->value());

        // Changed in the store itself, so the client gets no answer from which it could learn of
        // it.
        service().store().unfriend(alice->id, bob->id);
        page->hide();
        page->show();
        QTRY_VERIFY(!page->friendSwitch()->value());

        service().store().makeFriends(alice->id, bob->id);
        // A second window takes the activation away. The switch must still be off then, although
        // the two are friends again, because only the return to the host makes the page read.
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        QTRY_VERIFY(!host->isActiveWindow());
        QVERIFY(!page->friendSwitch()->value());
        host->activateWindow();
        QTRY_VERIFY(page->friendSwitch()->value());
    }

    void chatSettingsWithoutParametersDoNothing()
    {
        auto *page = show(new ChatInfoPage({}));
        QCOMPARE(page->nameLabel()->toolTip(), QString("-"));
        // Counted after the page is shown, so only requests caused by the tap can raise the
        // number. The short wait gives one time to arrive.
        const auto before = service().requests().size();
        tapSwitch(page->friendSwitch());
        QTest::qWait(50);
        QCOMPARE(service().requests().size(), before);
    }

    void blacklistRemovesOneRowInPlace()
    {
        // Carol and Dave are not Bob's friends: the blacklist does not depend on friendship. Three
        // users are needed so that the removed row has a neighbour on either side.
        for (ServiceUser *u : { alice, carol, &service().addUser("dave", "pw", "Dave") })
            bobsLink(u).isBlack = true;
        auto *page = show(new BlackListPage());
        QTRY_COMPARE(page->users().size(), 3);
        TestUtil::grab(page, "blacklist");
        MapRowModel *model = page->model();
        // Checks the model's signals and row counts on every change from here on, so a removal
        // told wrongly fails the case.
        QAbstractItemModelTester tester(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->index(1).data().toString(), QString("Carol"));
        // The spies start after the list has loaded and count only what the removal does.
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        FullListView *view = page->view();
        const QRect carolRow = view->visualRect(model->index(1));
        // The name is no button: a tap on it asks nothing.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, carolRow.center());
        QVERIFY(ui->openDialogs().isEmpty());
        // The delete button is painted by the delegate and is no widget, so its place is worked
        // out from the row's rectangle and the click goes to the viewport. Cancelling moves no
        // row, so the same point serves for the second click.
        const QPoint deleteCarol = BlackListDelegate::deleteButtonRect(carolRow).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, deleteCarol);
        QCOMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->message, lg("Are you sure to remove from the blacklist?"));
        ui->pressCancel();
        // Leaves time for a request that a cancelled question must not send.
        QTest::qWait(30);
        QVERIFY(bobsLink(carol).isBlack);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, deleteCarol);
        ui->pressConfirm();
        QTRY_COMPARE(page->users().size(), 2);
        // Only Carol's row went; the others stayed as they were.
        QCOMPARE(removed.count(), 1);
        // Arguments 1 and 2 of rowsRemoved are the first and the last removed row; both being 1
        // means exactly one row, Carol's.
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(removed.at(0).at(2).toInt(), 1);
        QCOMPARE(changed.count() + resets.count(), 0);
        QCOMPARE(model->index(1).data().toString(), QString("Dave"));
        QVERIFY(!bobsLink(carol).isBlack);
        QCOMPARE(page->users().at(0).toMap().value("name").toString(), QString("Alice"));
        QCOMPARE(page->users().at(1).toMap().value("name").toString(), QString("Dave"));
        // The list was fetched once, at the start: the page drops the row itself and does not load
        // the list again.
        QCOMPARE(service().requestsTo("friend/black_list").size(), 1);
    }

    void userSearchOpensTheProfileAndKeepsThePopupOnFailure()
    {
        // The home shell, so that the profile opens in the right pane.
        FakeWindowListener window;
        auto *shell = new TabPage(host.get());
        shell->resize(host->size());
        shell->show();
        auto *search = new SearchUserPage();
        ui->popups.append({ search, true });
        search->setParent(host.get());
        search->show();
        QLineEdit *field = search->searchBox()->field()->lineEdit();
        // No user has this name, so the search finds nobody, and the popup has to stay open with
        // the keyword still in it.
        QTest::keyClicks(field, "nobody");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(service().lastRequest("friend/search").has_value());
        QTRY_VERIFY(!ui->loadingVisible);
        QVERIFY(ui->popups.last().open);
        QCOMPARE(search->keyword(), QString("nobody"));

        // Typing appends to the text, so without this the second search would ask for
        // "nobodycarol".
        field->clear();
        QTest::keyClicks(field, "carol");
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!ui->popups.last().open);
        QCOMPARE(Global::searchUser().value("username").toString(), QString("carol"));
        // The popup closes before the profile is necessarily open, so the route gets a wait of its
        // own.
        QTRY_VERIFY(AppRouter::isCurrentPage("/pages/info", false));
        const auto pages = AppRouter::pathList().size();

        // A second search takes the first profile's place.
        auto *again = new SearchUserPage();
        ui->popups.append({ again, true });
        again->setParent(host.get());
        again->show();
        QTest::keyClicks(again->searchBox()->field()->lineEdit(), "alice");
        QTest::keyClick(again->searchBox()->field()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(Global::searchUser().value("username").toString(), QString("alice"));
        QTRY_VERIFY(!ui->popups.last().open);
        // The popup may close before the router is done; the wait lets a profile wrongly added on
        // top show up in the count.
        QTest::qWait(50);
        QCOMPARE(AppRouter::pathList().size(), pages);
    }
};

// Runs the private slots in the order of their declaration, with init() and cleanup() around each.
// The class has Q_OBJECT and is defined in a source file, so the moc output is included below it.
QTEST_MAIN(TestGuiProfilePages)
#include "tst_gui_profile_pages.moc"
