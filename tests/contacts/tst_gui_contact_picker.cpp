// The contact picker over the user's store: candidates from contacts and one-to-one chats, the
// ticks and the "Done" count, one row a person under the user's name for him, search mode
// emptying the ticks, and what the caller receives.
#include "contacts/contact_select_page.h"
#include "foundation/lg.h"
#include "messaging/db/im_db.h"
#include "messaging/model/contact_model.h"
#include "shell/components/input_field.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QLineEdit>
#include <QListView>
#include <QtTest>

namespace {
// Lets a case call a coroutine as if it were an ordinary function: the task is moved into
// TestUtil::wait and its result comes back as a plain value.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Keeps the order of the items. An item without a user_id gives an empty string, which is what the
// check for a stray group chat looks for.
QStringList ids(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &v : items)
        out << v.toMap().value("user_id").toString();
    return out;
}

// The row is that of the view, not of candidates(): the first candidate is row 1. visualRect()
// answers in viewport coordinates, so the click goes to the viewport and not to the list itself;
// the page has to be shown first.
void clickRow(ContactSelectPage &page, int row)
{
    const QRect box = page.list()->visualRect(page.list()->model()->index(row, 0));
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, box.center());
}
} // namespace

// The store is filled once and shared by the cases. They only read it through a page of their own,
// so a tick or a search in one case does not reach the next.
class TestGuiContactPicker : public QObject {
    Q_OBJECT

private slots:
    // Leaves five people to choose from: u1, u2, u3 and u5 have contact rows, u4 has only a chat.
    // The scratch store and the signed-in user come before ImDb::open().
    void initTestCase()
    {
        TestDb::useScratch(QStringLiteral("gui_contact_picker"));
        TestDb::signInAs(QStringLiteral("picker"));
        await(ImDb::open());
        for (const auto &[id, name] : QList<QPair<QString, QString>> {
                 { "u1", "alice" }, { "u2", "Bob" }, { "u3", "carol" } })
            await(ContactModel().save(
                { { "user_id", id }, { "name", name }, { "user_nick", "" }, { "avatar", "" } }));
        // Eve has the remark "Eve Z".
        await(ContactModel().save({ { "user_id", "u5" }, { "name", "Eve Z" },
            { "user_nick", "Eve" }, { "avatar", "" } }));
        // Dan is only a chat peer; the chats of alice and Eve have other titles than their
        // contact rows, and each of them is still one candidate.
        const QList<QStringList> chats = { { "u2", "Bob" }, { "u4", "Dan" },
            { "u1", "Alice (work)" }, { "u5", "Eve" }, { "", "Group" } };
        // The uuid is the group id, an underscore and the user id. Dan's chat gives "_u4" with an
        // empty group_id; the last entry gives "g1_" with group "g1" and an empty user_id, so it
        // is no person to pick.
        for (const QStringList &c : chats)
            await(ImDb::insert("chat_list",
                { { "uuid", (c[0].isEmpty() ? "g1_" : "_" + c[0]) }, { "user_id", c[0] },
                    { "group_id", c[0].isEmpty() ? "g1" : "" }, { "title", c[1] },
                    { "avatar", "" } }));
    }

    void ticksCountAndHandOverInOrder()
    {
        RecordingUi ui;
        QVariantList chosen;
        int calls = 0;
        ListCell::Options o;
        o.iconPath = "assets/images/group_chat.png";
        o.iconSize = 48;
        // The page shows this cell as the index widget of row 0. A Qt item view owns its index
        // widgets, so the case does not delete it.
        auto *cell = new ListCell(lg("Create a group chat directly"), o);
        ContactSelectPage page(
            [&](const QVariantList &c) {
                chosen = c;
                ++calls;
            },
            cell);
        page.resize(600, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The candidates arrive through the event loop, so the count is waited for. Four contacts
        // and Dan's chat make 5; the chats of u1, u2 and u5 add nobody.
        QTRY_COMPARE(page.candidates().size(), 5);
        QCOMPARE(ids(page.candidates()).count("u1"), 1);
        QCOMPARE(ids(page.candidates()).count("u2"), 1);
        QVERIFY(!ids(page.candidates()).contains(""));
        QCOMPARE(page.list()->indexWidget(page.list()->model()->index(0, 0)), cell);
        QCOMPARE(page.doneButton()->text(), lg("Done"));
        QVERIFY(page.doneButton()->options().disable);

        // Index i of candidates() is row i + 1 of the list. With the people in the order u1, u2,
        // u3, u5, u4, carol is at index 2 and row 3, Dan at index 4 and row 5.
        const int carol = int(ids(page.candidates()).indexOf("u3")) + 1;
        const int dan = int(ids(page.candidates()).indexOf("u4")) + 1;
        clickRow(page, carol);
        clickRow(page, dan);
        QCOMPARE(page.doneButton()->text(), lg("Done") + "(2)");
        QVERIFY(!page.doneButton()->options().disable);
        // The bar makes room for the longer text.
        QTRY_COMPARE(page.doneButton()->width(), page.doneButton()->sizeHint().width());
        TestUtil::grab(&page, "contact_picker");
        QTest::mouseClick(static_cast<QWidget *>(page.doneButton()), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(ids(chosen), QStringList({ "u3", "u4" }));
        // The picker only selects: it stays open.
        QVERIFY(ui.popups.isEmpty() || ui.popups.last().open);

        // A second click on a ticked row takes the tick away, and only Dan's remains.
        clickRow(page, carol); // unticked
        QCOMPARE(ids(page.selection()), QStringList { "u4" });
    }

    // A friend with a chat is one row, under the user's own name for him: the remark before the
    // nickname and before a chat title that says otherwise; a search keeps it so.
    void aPersonIsOneRowUnderTheUsersName_data()
    {
        // An empty keyword means that the case does not enter search mode and reads the full list.
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QStringList>("expected"); // user id and shown name, in turn
        QTest::newRow("all") << QString()
                             << QStringList { "u1", "alice", "u2", "Bob", "u3", "carol", "u5",
                                    "Eve Z", "u4", "Dan" };
        // "eve" is found in the nickname, the remark and the chat title alike, and still gives one
        // row, under the remark.
        QTest::newRow("by nickname") << "eve" << QStringList { "u5", "Eve Z" };
        QTest::newRow("by remark") << "z" << QStringList { "u5", "Eve Z" };
        // The contact row "alice" does not contain "work", so here the chat title is the name
        // shown, though the unfiltered list shows "alice" for the same person.
        QTest::newRow("by a chat title only") << "work" << QStringList { "u1", "Alice (work)" };
    }
    void aPersonIsOneRowUnderTheUsersName()
    {
        QFETCH(QString, keyword);
        QFETCH(QStringList, expected);
        ContactSelectPage page([](const QVariantList &) {}, nullptr);
        page.show();
        // All five must be there before typing, so that the later wait sees the filter narrow a
        // loaded list.
        QTRY_COMPARE(page.candidates().size(), 5);
        if (!keyword.isEmpty()) {
            page.enterSearchMode();
            QTest::keyClicks(page.searchBox()->field()->lineEdit(), keyword);
            // Expected holds two strings a person, so half its size is the number of rows: 2
            // strings make 1 row.
            QTRY_COMPARE(page.candidates().size(), expected.size() / 2);
        }
        QStringList shown;
        // Rows start at 1 even without an extra cell. The id comes from candidates() and the name
        // from the list's model, so the comparison also fails when the two are out of step.
        for (int row = 1; row <= page.candidates().size(); ++row)
            shown << page.candidates().at(row - 1).toMap().value("user_id").toString()
                  << page.list()->model()->index(row, 0).data().toString();
        QCOMPARE(shown, expected);
    }

    // The tick is set on the first candidate, alice, whom the keyword then filters out, so a tick
    // that outlived the switch to search mode would belong to a row no longer shown.
    void searchingEmptiesTheTicksAndIgnoresCase()
    {
        ContactSelectPage page([](const QVariantList &) {}, nullptr);
        page.show();
        QTRY_COMPARE(page.candidates().size(), 5);
        page.tapRow(1);
        QCOMPARE(page.selection().size(), 1);
        QVERIFY(!page.isSearchMode());
        QTest::mouseClick(page.searchPlaceholder(), Qt::LeftButton);
        QVERIFY(page.isSearchMode());
        QLineEdit *edit = page.searchBox()->field()->lineEdit();
        QTest::keyClicks(edit, "CAR");
        QTRY_COMPARE(ids(page.candidates()), QStringList { "u3" });
        QVERIFY(page.selection().isEmpty());
        QCOMPARE(page.doneButton()->text(), lg("Done"));
        TestUtil::grab(&page, "contact_picker_search");
    }

    // The recorder is made before the popup opens, as its list of popups tells that the page was
    // closed. After the click on cancel only the recorder and the counter are read, not the page,
    // which may be gone by then.
    void cancelClosesWithoutAResult()
    {
        RecordingUi ui;
        int calls = 0;
        auto *page = new ContactSelectPage([&](const QVariantList &) { ++calls; }, nullptr);
        UI::fullScreenPopup(page);
        QTRY_COMPARE(page->candidates().size(), 5);
        page->tapRow(1);
        QTest::mouseClick(page->cancelButton(), Qt::LeftButton);
        QCOMPARE(ui.popups.size(), 1);
        QVERIFY(!ui.popups.at(0).open);
        QCOMPARE(calls, 0);
    }
};

QTEST_MAIN(TestGuiContactPicker)
#include "tst_gui_contact_picker.moc"
