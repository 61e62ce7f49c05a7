// The search page and the result pages against the local service (groups) and the user's store
// (contacts, chats, records): what each shows, the links between them, paging, answers that come
// late or fail, and what a tap opens.
#include "app/app_wiring.h"
#include "contacts/contact_list.h"
#include "contacts/contact_list_model.h"
#include "contacts/paged_search_page.h"
#include "contacts/search_chat_details_page.h"
#include "contacts/search_chat_page.h"
#include "contacts/search_contact_page.h"
#include "contacts/search_group_chats_page.h"
#include "contacts/search_page.h"
#include "contacts/search_result_list.h"
#include "contacts/search_rows.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_encrypt.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/model/contact_model.h"
#include "service/socket_server.h"
#include "shell/components/input_field.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_search_box.h"
#include "shell/inner_page_widget.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/fake_window_listener.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <qcorotimer.h>

namespace {

// Blocks the slot until the store coroutine has finished, so the rows a helper writes are in place
// when its next line runs.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Runs on through all the tests and is not reset by init, so each record gets a new uuid (m1, m2,
// ...) even after its table has been emptied.
int g_message = 0;

// The uuid is built from group and user, so a second call with the same pair repeats it. `updated`
// fills both time columns.
void chat(const QString &user, const QString &group, const QString &title, const QString &updated)
{
    await(ImDb::insert(QStringLiteral("chat_list"),
        { { "uuid", group + "_" + user }, { "user_id", user }, { "group_id", group },
            { "title", title }, { "avatar", "" }, { "updated_at", updated },
            { "time", updated } }));
}

// Without a `time`, records share one timestamp; a test that checks the order of records has to
// pass its own.
void record(const QString &user, const QString &group, const QString &sender,
    const QString &content, const QString &time = QStringLiteral("2024-05-01 10:00:00"))
{
    await(ImDb::insert(QStringLiteral("message_list"),
        { { "uuid", QStringLiteral("m%1").arg(++g_message) }, { "user_id", user },
            { "group_id", group }, { "send_user_id", sender }, { "content", content },
            { "msg_type", "text" }, { "time", time }, { "created_at", time } }));
}

void saveContact(const QString &id, const QString &name, const QString &nick = {})
{
    await(ContactModel().save(
        { { "user_id", id }, { "name", name }, { "user_nick", nick }, { "avatar", "" } }));
}

// Keeps the model's order but only one kind of row. By default captions, "more" links and footers
// are left out, so a test can compare just the results.
QStringList titles(SearchResultList *list, SearchRow::Kind kind = SearchRow::Kind::item)
{
    QStringList out;
    for (const SearchRow &r : list->resultModel()->rows())
        if (r.kind == kind)
            out << r.title;
    return out;
}

// Looks at rows of every kind, so it also finds a link by its label. The first match wins. Callers
// pass the index straight on without checking for -1, so they must first wait until the row is
// there.
int rowOf(SearchResultList *list, const QString &title)
{
    const auto &rows = list->resultModel()->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).title == title)
            return i;
    return -1;
}

// Adds to what the box already holds: "a" and then "l" searches for "al". The keys are sent one by
// one, each its own edit, with no pause between them by default.
void typeInto(SearchPopupPage *page, const QString &text)
{
    QLineEdit *edit = page->searchBox()->field()->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

// Selects everything and deletes it with one key, so the box goes from the full text to empty in a
// single edit and no shortened text is searched on the way.
void clearBox(SearchPopupPage *page)
{
    QLineEdit *edit = page->searchBox()->field()->lineEdit();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
}

// A paged page whose store is scripted: each fetch waits for the test to answer it.
class ScriptedPagedPage : public PagedSearchPage {
public:
    struct Pending {
        QString text;
        qint64 offset;
        std::function<void(std::optional<int>)> answer; // rows, or none for a failure
    };
    // In the order of the fetches. Answered entries stay in the list, so pending[n] is the fetch
    // numbered n from zero and the size tells how many were ever asked for.
    QList<Pending> pending;

    explicit ScriptedPagedPage(const QString &text)
        : PagedSearchPage(text, QStringLiteral("Search chat records"), nullptr)
    {
        // Called in this constructor's body, where the object already is a ScriptedPagedPage, so a
        // fetch it sets off reaches the override below. A virtual call made from the base
        // constructor would not.
        start(nullptr);
    }

protected:
    // `text` is taken by value because it is used again after the co_await: the coroutine keeps
    // its own copy, while a reference could outlive the caller's string.
    QCoro::Task<DbRows> fetch(QString text, qint64 offset) override
    {
        struct State {
            bool answered = false;
            std::optional<int> rows;
        };
        // Shared by the coroutine and the stored callback. The callback stays in `pending` after
        // the fetch has ended, so the state must not live in the coroutine alone.
        auto state = std::make_shared<State>();
        // Recorded before the first wait, so a test can see the text and offset of a fetch that is
        // still unanswered.
        pending.append({ text, offset, [state](std::optional<int> rows) {
                            state->rows = rows;
                            state->answered = true;
                        } });
        // The timer fires every 5 ms and the loop looks at the flag at each tick. An answer is
        // therefore not seen inside the call to `answer`, but only once the event loop runs, which
        // is why the tests wait after it.
        QTimer tick;
        tick.start(5);
        while (!state->answered)
            co_await tick;
        // No value means the scripted failure: the throw leaves the coroutine and reaches the page
        // as a store error. Zero is a valid answer and gives an empty page.
        const std::optional<int> result = state->rows;
        if (!result)
            throw std::runtime_error("scripted store error");
        DbRows rows;
        // Names count on from the offset: text "ab", offset 50 and 10 rows give "ab #50" to "ab
        // #59". The content holds the text asked for, so a test can tell which search a row came
        // from.
        for (int i = 0; i < *result; ++i)
            rows.append({ { "name", QStringLiteral("%1 #%2").arg(text).arg(offset + i) },
                { "content", text } });
        co_return rows;
    }
    SearchRow rowOf(const DbRow &row) const override
    {
        SearchRow r;
        r.title = row.value("name").toString();
        return r;
    }
};

} // namespace

// The service, its user and its groups last for the whole run, while the tables, scripts, request
// log, recorded popups and the window start afresh for each test. A test may therefore count rows
// and requests from zero but must not change the groups.
class TestGuiSearchPages : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<FakeWindowListener> window;
    std::unique_ptr<QWidget> host;
    // A child of `host`, which deletes it; cleanup only has to forget the pointer.
    TabPage *shell = nullptr;
    // Refers to the user held by the service, so it is not deleted here and must not be used once
    // the service is gone.
    ServiceUser *me = nullptr;

    LocalService &service() { return svc->service(); }
    void group(const QString &id, const QString &title)
    {
        service().socket().setGroup(id, title, { me->id });
    }
    // The name carries its parameters too, so tests check both how it starts and whether it
    // contains, say, "user_id=u1".
    QString paneTop() const { return shell->innerPage()->navigator()->topName(); }

    template<typename Page> Page *lastPopup()
    {
        // Null both when no popup was opened and when the last one is of another type, so one
        // check covers both.
        return ui->popups.isEmpty() ? nullptr : qobject_cast<Page *>(ui->popups.last().view);
    }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_search_pages") + "/prefs.ini");
        // With no transition time, a pushed page does not have to finish an animation before the
        // checks.
        MyNavigator::cupertinoDurationMs = 0;
        MyNavigator::fromBottomDurationMs = 0;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // A failure here ends initTestCase, and Qt Test then runs none of the test slots.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        Request::resetForTest();
        me = &service().addUser("me", "pw", "Me");
        // "al" matches two of these titles, in different case, while "a" occurs in all three. The
        // search tests count on exactly two for "al" and "alpha", so a new group must not contain
        // either.
        group("g1", "Alpha hikers");
        group("g2", "alpha readers");
        group("g3", "Beta club");
        TestDb::useScratch(QStringLiteral("gui_search_pages"));
        svc->signInClient(*me, {}, { { "avatar", "" } });
        // The store has to be open when this ends, because init starts by deleting from its
        // tables.
        await(ImDb::open());
    }

    void init()
    {
        // Tests count exact results, so rows left by an earlier one would make them fail.
        for (const char *table : { "chat_list", "message_list", "contact", "chat_user" })
            await(ImDb::deleteWhere(QLatin1String(table)));
        service().clearScripts();
        service().clearRequests();
        ui = std::make_unique<RecordingUi>();
        window = std::make_unique<FakeWindowListener>();
        AppWiring::install();
        AppRouter::setUp();
        AppRouter::pathList().clear();
        host = std::make_unique<QWidget>();
        host->resize(950, 680);
        shell = new TabPage(host.get());
        shell->resize(950, 680);
        host->show();
        // Waits for the window to be on screen; if it never is, Qt Test skips the slot that would
        // have used it.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void cleanup()
    {
        // The widgets go first, while the window listener and the recording UI made before them
        // still exist.
        host.reset();
        shell = nullptr;
        window.reset();
        ui.reset();
    }

    void cleanupTestCase() { svc.reset(); }

    // One text looks in all three places; each section ends in its link; a tap on a contact
    // opens its chat beneath the popup; an empty box empties every section at once.
    void searchPageFindsContactsGroupsAndRecords()
    {
        // One contact matches by name, one only by nick and one not at all, which makes two. Both
        // records below belong to Carol's chat, so they make one chat row with a count of 2.
        saveContact("u1", "Alpha Wang", "alfie");
        saveContact("u2", "Zed", "alpha man");
        saveContact("u3", "Nobody");
        chat("u9", "", "Carol", "2024-05-02 10:00:00");
        record("u9", "", "u9", "an alpha record");
        record("u9", "", "", "alpha again");

        SearchPage page;
        page.resize(600, 800);
        page.show();
        QCOMPARE(page.noneView()->text(), lg("Search contacts and chat records"));
        QVERIFY(page.noneView()->isVisible());

        typeInto(&page, "alpha");
        QTRY_COMPARE(page.groupResults().size(), 2);
        QTRY_COMPARE(page.contactResults().size(), 2);
        QTRY_COMPARE(page.chatResults().size(), 1);
        QVERIFY(!page.noneView()->isVisible());
        SearchResultList *list = page.list();
        QCOMPARE(titles(list, SearchRow::Kind::caption),
            QStringList({ lg("Contacts"), lg("Group chats"), lg("Chat records") }));
        QCOMPARE(titles(list, SearchRow::Kind::more),
            QStringList({ lg("More contacts"), lg("More group chats"), lg("More chat records") }));
        const SearchRow &zed = list->resultModel()->rowAt(rowOf(list, "Zed"));
        QCOMPARE(zed.subtitle, lg("Nick") + ":alpha man");
        // The title is marked for highlighting although "Zed" does not contain the text: the flags
        // allow it, they do not say where the match is.
        QVERIFY(zed.highlightTitle && zed.highlightSubtitle);
        const SearchRow &carol = list->resultModel()->rowAt(rowOf(list, "Carol"));
        QCOMPARE(carol.subtitle, SearchRows::countLine(2));
        TestUtil::grab(&page, "search_page");

        list->tapRow(rowOf(list, lg("More group chats")));
        auto *groups = lastPopup<SearchGroupChatsPage>();
        QVERIFY(groups);
        QCOMPARE(groups->searchText(), QStringLiteral("alpha"));

        list->tapRow(rowOf(list, "Alpha Wang"));
        QTRY_VERIFY(paneTop().startsWith("/pages/chat"));
        QVERIFY(paneTop().contains("user_id=u1"));

        clearBox(&page);
        // Checked without waiting: the sections must be empty as soon as the key has been handled,
        // not after another lookup.
        QVERIFY(page.contactResults().isEmpty() && page.groupResults().isEmpty()
            && page.chatResults().isEmpty());
        QCOMPARE(page.noneView()->text(), lg("Search contacts and chat records"));
    }

    // The group answer to "a" arrives after the one to "al": the section keeps the newer one.
    void aLateGroupAnswerNeverOverwritesANewerOne()
    {
        ServiceJson stale = ServiceJson::object();
        stale["status"] = "success";
        stale["code"] = 200;
        stale["message"] = "success";
        // The title contains "al" as well as "a", so merely filtering the answer by the current
        // text would not hide it.
        stale["data"]
            = ServiceJson::array({ { { "group_id", "old" }, { "title", "a stale group" } } });
        // The group page test below shows that an answer without meta is not applied. With it,
        // this one is well formed and can only be dropped for being late.
        stale["meta"] = { { "last_page", 1 } };
        // Only the lookup of "a" meets the late answer (a page of an earlier test may still have
        // a search of its own on the way).
        const auto forA
            = [](const ServiceRequest &r) { return r.query.queryItemValue("keyword") == "a"; };
        service().scriptWhen(
            "GET", "chat/group_list", forA, ServiceReply::json(200, stale).after(600), 1);
        SearchPage page;
        page.show();
        typeInto(&page, "a");
        // Waits until the service has received the lookup of "a". Typing "l" sooner could change
        // the text before that request was sent, and no late answer would be tested.
        QTRY_VERIFY(std::any_of(service().requests().cbegin(), service().requests().cend(),
            [&](const ServiceRequest &r) { return r.route == "chat/group_list" && forA(r); }));
        typeInto(&page, "l");
        QTRY_COMPARE(page.groupResults().size(), 2);
        // Longer than the 600 ms delay, so the stale answer has had its time before the last two
        // checks.
        QTest::qWait(800);
        QCOMPARE(page.groupResults().size(), 2);
        QCOMPARE(titles(page.list()).filter("stale"), QStringList());
    }

    // Keys typed while a lookup runs are never looked up: the first key is, then the whole
    // text once that lookup ends; each section shows the answer to the whole text.
    void fastTypingLooksUpTheFirstKeyAndThenTheWholeText()
    {
        // "Al Capone", the nick "alfie" and "al only" match "al" but not "alpha". The final count
        // of one contact thus shows that no answer to a shorter text was left standing.
        saveContact("u1", "Alpha Wang", "alfie");
        saveContact("u2", "Al Capone");
        chat("u9", "", "Carol", "2024-05-02 10:00:00");
        record("u9", "", "u9", "an alpha record");
        record("u9", "", "u9", "al only");
        // A page of an earlier test may still have a search on its way.
        for (int seen = -1; seen != int(service().requests().size());) {
            // Ends only when a full 200 ms has passed without a new request. Starting from -1
            // makes sure it waits at least once.
            seen = int(service().requests().size());
            QTest::qWait(200);
        }
        service().clearRequests();
        SearchPage page;
        page.show();
        typeInto(&page, "alpha");
        QTRY_COMPARE(page.groupResults().size(), 2);
        QTRY_COMPARE(page.contactResults().size(), 1);
        QTRY_COMPARE(page.chatResults().size(), 1);
        // Five keys make two requests: "al", "alp" and "alph" are typed while "a" is being looked
        // up and are passed over.
        QTRY_COMPARE(service().requestsTo("chat/group_list").size(), 2);
        QStringList asked;
        for (const ServiceRequest &r : service().requestsTo("chat/group_list"))
            asked << r.query.queryItemValue("keyword");
        QCOMPARE(asked, QStringList({ "a", "alpha" }));
        QCOMPARE(page.contactResults().first().toMap().value("name").toString(), "Alpha Wang");

        // Emptied while a lookup runs: its answer is dropped, and nothing more is asked.
        typeInto(&page, "x");
        clearBox(&page);
        QVERIFY(page.groupResults().isEmpty() && page.contactResults().isEmpty());
        // The third request is the one for "alphax", sent before the box was emptied. Waiting for
        // it and then for the end of the search makes sure its answer had the chance to fill a
        // section.
        QTRY_COMPARE(service().requestsTo("chat/group_list").size(), 3);
        QTRY_VERIFY(!page.isSearching());
        QVERIFY(page.groupResults().isEmpty() && page.contactResults().isEmpty()
            && page.chatResults().isEmpty());
        QCOMPARE(service().requestsTo("chat/group_list").size(), 3);
    }

    void contactPageListsEveryMatchAndEscapesWildcards()
    {
        for (int i = 0; i < 300; ++i)
            saveContact(QStringLiteral("c%1").arg(i), QStringLiteral("Friend %1").arg(i));
        saveContact("pct", "100% sure");
        saveContact("under", "a_b");
        saveContact("slash", "back\\slash");
        SearchContactPage page("Friend");
        page.show();
        // All 300 come without any paging. The longer timeout leaves room for a list of this size.
        QTRY_COMPARE_WITH_TIMEOUT(page.contacts().size(), 300, 20000);
        QCOMPARE(titles(page.list(), SearchRow::Kind::caption), QStringList { lg("Contacts") });

        // As an SQL LIKE pattern "0%" would also find "Friend 0" and "Friend 10", and "_" would
        // find every name that is not empty. Taken literally, each finds one contact.
        const QList<QPair<QString, QStringList>> cases = {
            { "0%", { "100% sure" } },
            { "_", { "a_b" } },
            { "(", {} },
            { "%", { "100% sure" } },
            { "\\", { "back\\slash" } },
        };
        for (const auto &[text, expected] : cases) {
            clearBox(&page);
            typeInto(&page, text);
            QTRY_COMPARE(titles(page.list()), expected);
        }
        // The box still holds the backslash, so the hint has its wording for a search; it returns
        // to the prompt once the box is empty.
        QCOMPARE(page.noneView()->text(), lg("No data found"));
        clearBox(&page);
        QTRY_COMPARE(page.noneView()->text(), lg("Search contacts"));
        QVERIFY(page.contacts().isEmpty());
    }

    void groupPageShowsTheServiceAnswerOrKeepsItsListOnABadOne()
    {
        SearchGroupChatsPage page("alpha");
        page.show();
        QVERIFY(page.isBusy());
        QVERIFY(page.spinner()->isVisible());
        QTRY_VERIFY(!page.isBusy());
        QCOMPARE(titles(page.list()), QStringList({ "Alpha hikers", "alpha readers" }));
        QCOMPARE(
            service().lastRequest("chat/group_list")->param("pagesize"), QStringLiteral("100"));
        QTest::qWait(20);
        TestUtil::grab(&page, "search_group_chats_page");

        // Looks like a good answer except that meta is missing. Its title matches the text typed
        // next, "alphax", so the row would show if the answer were accepted.
        ServiceJson noMeta = ServiceJson::object();
        noMeta["status"] = "success";
        noMeta["code"] = 200;
        noMeta["message"] = "success";
        noMeta["data"] = ServiceJson::array({ { { "group_id", "x" }, { "title", "alphax" } } });
        service().script("GET", "chat/group_list", ServiceReply::json(200, noMeta), 1);
        typeInto(&page, "x");
        QVERIFY(page.isBusy());
        QTRY_VERIFY(!page.isBusy());
        QVERIFY(!page.spinner()->isVisible());
        // The old rows stay although neither title contains "alphax": a bad answer leaves the list
        // as it was.
        QCOMPARE(titles(page.list()), QStringList({ "Alpha hikers", "alpha readers" }));
    }

    // 50 matching chats fill one page: the footer offers more, the second page is empty and
    // ends it; 49 show no footer.
    void chatPagePagesByFifty()
    {
        for (int i = 0; i < 50; ++i) {
            const QString user = QStringLiteral("p%1").arg(i);
            // Minutes are padded to two digits, so 7 gives "10:07:00". These times sort as text,
            // and "10:7:00" would come after "10:49:00" and spoil the newest-first order.
            chat(user, "", QStringLiteral("Peer %1").arg(i),
                QStringLiteral("2024-05-01 10:%1:00").arg(i, 2, 10, QLatin1Char('0')));
            record(user, "", user, "lunch?");
        }
        SearchChatPage page("lunch");
        page.resize(600, 800);
        page.show();
        QTRY_COMPARE(page.loadedRows().size(), 50);
        QCOMPARE(page.list()->resultModel()->footerText(), lg("Pull up to load more"));
        // Newest first; titles are not highlighted here.
        QCOMPARE(titles(page.list()).first(), QStringLiteral("Peer 49"));
        QVERIFY(!page.list()->resultModel()->items().first().highlightTitle);
        QTest::qWait(20);
        TestUtil::grab(&page, "search_chat_page");
        page.loadMore();
        // The page number moves on at once, before the answer arrives; a failed load takes it
        // back, as the scripted test below shows.
        QCOMPARE(page.page(), 2);
        QTRY_COMPARE(page.list()->resultModel()->footerText(), lg("No more"));
        QCOMPARE(page.loadedRows().size(), 50);

        // Chat p0 stays but has no matching record left, so 49 chats match. The "?" typed next
        // makes "lunch?", which the remaining records still contain, and a new text starts again
        // at page 1.
        await(ImDb::deleteWhere("message_list", "user_id = ?", { "p0" }));
        typeInto(&page, "?");
        QCOMPARE(page.page(), 1);
        QTRY_COMPARE(page.loadedRows().size(), 49);
        QCOMPARE(page.list()->resultModel()->footerText(), QString());
    }

    // Opened from the chat settings there is no text: only the current chat and the hint. The
    // user's own records show the user's name; a tap opens the chat.
    void chatDetailsPageShowsOneChatsRecords()
    {
        chat("u7", "", "Dave", "2024-05-02 10:00:00");
        record("u7", "", "u7", "see you at noon", "2024-05-01 09:00:00");
        record("u7", "", "", "noon works", "2024-05-01 09:05:00");
        // Matches the text but belongs to another chat, so it must not appear.
        record("u8", "", "u8", "noon elsewhere");
        await(ImDb::insert(
            "chat_user", { { "user_id", "u7" }, { "name", "Dave" }, { "avatar", "" } }));
        const QVariantMap dave { { "user_id", "u7" }, { "title", "Dave" }, { "avatar", "" } };
        SearchChatDetailsPage page(dave, QString());
        page.resize(600, 700);
        page.show();
        QCOMPARE(page.noneView()->text(), lg("Search chat records"));
        QVERIFY(page.noneView()->isVisible());
        QCOMPARE(titles(page.currentChat()), QStringList { "Dave" });

        typeInto(&page, "noon");
        QTRY_COMPARE(page.loadedRows().size(), 2);
        // Newest record first: 09:05 before 09:00. "Me" is the name given to the signed-in user in
        // initTestCase.
        QCOMPARE(titles(page.list()), QStringList({ "Me", "Dave" }));
        QCOMPARE(
            page.list()->resultModel()->items().first().subtitle, QStringLiteral("noon works"));
        QTest::qWait(20); // the layout settles
        TestUtil::grab(&page, "search_chat_details_page");
        page.list()->tapRow(1);
        QTRY_VERIFY(paneTop().startsWith("/pages/chat"));
        QVERIFY(paneTop().contains("user_id=u7"));
    }

    // The Contacts tab's rows open their pages in the right pane: a friend's profile with the
    // contact item, the group list and the blacklist.
    void contactRowsOpenTheirPages()
    {
        Global::contactList().set({ QVariantMap { { "user_id", "u5" }, { "name", "Eve" },
            { "username", "eve" }, { "user_nick", "" }, { "avatar", "" }, { "phone", "" } } });
        ContactList list;
        // Rows 0 and 1 are the groups and the blacklist, row 2 is the header of Eve's section, and
        // row 3 is Eve. The check guards the fixed numbers used below.
        QCOMPARE(list.model()->kindAt(3), ContactListModel::Kind::contact);
        list.openRow(3);
        QTRY_VERIFY(paneTop().startsWith("/pages/info"));
        QVERIFY(paneTop().contains("user_id=u5") && paneTop().contains("username=eve"));
        list.openRow(0);
        QTRY_COMPARE(paneTop(), QStringLiteral("/pages/group_chat"));
        list.openRow(1);
        QTRY_COMPARE(paneTop(), QStringLiteral("/pages/blacklist"));
        // The list is global and init does not empty it, so Eve would otherwise still be there for
        // the next test.
        Global::contactList().set({});
    }

    // Only the answer to the current text and page is applied; a page that failed is asked for
    // again by the next load.
    void pagedAnswersFollowTheCurrentTextAndPage()
    {
        ScriptedPagedPage page("a");
        page.show();
        QTRY_COMPARE(page.pending.size(), 1);
        typeInto(&page, "b");
        // This page asks for the new text without waiting for the first fetch to end, so two are
        // open at once and can be answered in either order.
        QTRY_COMPARE(page.pending.size(), 2);
        page.pending[1].answer(50); // "ab" first
        QTRY_COMPARE(page.loadedRows().size(), 50);
        page.pending[0].answer(3); // the late "a"
        // Several of the 5 ms ticks, so the late fetch has surely returned. Had its rows been
        // applied, the count would be 3 or 53 instead of 50.
        QTest::qWait(30);
        QCOMPARE(page.loadedRows().size(), 50);
        QCOMPARE(page.loadedRows().first().value("content"), QVariant("ab"));

        page.loadMore();
        QTRY_COMPARE(page.pending.size(), 3);
        // The second page starts after the 50 rows of the first.
        QCOMPARE(page.pending[2].offset, 50);
        page.pending[2].answer(std::nullopt);
        QTRY_COMPARE(page.footer(), PagedSearchPage::Footer::failed);
        // Back to 1, so the next load asks for page 2 again, at the same offset 50, and no rows
        // are skipped.
        QCOMPARE(page.page(), 1);
        QCOMPARE(page.list()->resultModel()->footerText(), lg("Load failed"));
        page.loadMore();
        QTRY_COMPARE(page.pending.size(), 4);
        QCOMPARE(page.pending[3].offset, 50);
        page.pending[3].answer(10);
        QTRY_COMPARE(page.loadedRows().size(), 60);
        // 10 rows are fewer than a full page of 50, so this page is the last. Unlike a short first
        // page, which shows no footer, a short later page says so.
        QCOMPARE(page.footer(), PagedSearchPage::Footer::noMore);
    }
};

// Supplies a main with a QApplication, which the widgets in these slots need. The moc file is
// included below because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestGuiSearchPages)
#include "tst_gui_search_pages.moc"
