// The group rules that depend on values only: rights, the more button, the member count text,
// merging pages of members and stepping back after removals.
#include "contacts/group/group_values.h"
#include "foundation/lg.h"

#include <QtTest>

using namespace GroupValues;

namespace {
// Values keep their types, so true and "true" stay different, which many rows rely on. If a key is
// repeated, the last value wins.
QVariantMap m(std::initializer_list<std::pair<QString, QVariant>> items)
{
    QVariantMap out;
    for (const auto &[k, v] : items)
        out.insert(k, v);
    return out;
}

// Keeps order and repeats, both of which the merging test compares.
QStringList idsOf(const QVariantList &list)
{
    QStringList out;
    for (const QVariant &v : list)
        out << v.toMap().value("user_id").toString();
    return out;
}

QVariantList members(const QStringList &ids)
{
    QVariantList out;
    for (const QString &id : ids)
        out << m({ { "user_id", id } });
    return out;
}
} // namespace

// The rules are tested as plain functions of maps and numbers, so the slots share no state and can
// run in any order.
class TestGroupValues : public QObject {
    Q_OBJECT
private slots:
    void rights_data()
    {
        QTest::addColumn<QVariantMap>("group");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("opens");
        // Being creator or admin grants all three rights without any other flag.
        QTest::newRow("creator") << m({ { "is_creator", true } }) << true << true << true;
        QTest::newRow("admin") << m({ { "is_admin", true } }) << true << true << true;
        // The two member flags are independent: allow_invite gives only the right to invite, and
        // can_add_friend in the next row only opens profiles.
        QTest::newRow("plain, invitations allowed")
            << m({ { "allow_invite", true } }) << false << true << false;
        QTest::newRow("plain, friends allowed")
            << m({ { "can_add_friend", true } }) << false << false << true;
        // Route values are texts: nothing counts until the group is loaded.
        QTest::newRow("route texts") << m(
            { { "is_creator", "true" }, { "allow_invite", "true" }, { "can_add_friend", "1" } })
                                     << false << false << false;
    }

    void rights()
    {
        QFETCH(QVariantMap, group);
        QFETCH(bool, edit);
        QFETCH(bool, invite);
        QFETCH(bool, opens);
        QCOMPARE(canEdit(group), edit);
        QCOMPARE(canInvite(group), invite);
        QCOMPARE(detailsMemberOpens(group), opens);
    }

    void moreButton_data()
    {
        QTest::addColumn<QVariantMap>("group");
        QTest::addColumn<int>("listed");
        QTest::addColumn<bool>("shown");
        // The button shows when the group counts more members than are listed: 25 > 20 here, while
        // 20 > 20 in the next row hides it.
        QTest::newRow("members missing") << m({ { "member_count", 25 } }) << 20 << true;
        QTest::newRow("all listed") << m({ { "member_count", 20 } }) << 20 << false;
        // A count held as a double is accepted like an integer, but the text "25" in the next row
        // is not, so the button stays hidden there.
        QTest::newRow("count as double") << m({ { "member_count", 25.0 } }) << 20 << true;
        QTest::newRow("count as text") << m({ { "member_count", "25" } }) << 20 << false;
        QTest::newRow("no count") << QVariantMap() << 0 << false;
        // An editor gets the button even when 3 of 3 members are listed, so the count decides only
        // for the others.
        QTest::newRow("editor, all listed")
            << m({ { "member_count", 3 }, { "is_admin", true } }) << 3 << true;
    }

    void moreButton()
    {
        QFETCH(QVariantMap, group);
        QFETCH(int, listed);
        QFETCH(bool, shown);
        QCOMPARE(showsMoreButton(group, listed), shown);
    }

    void peopleAndLeaving()
    {
        // Taken through lg(), as a literal text would tie the test to one language. The copies
        // below are needed because QString::replace() changes the string it is called on.
        QString expected = lg("%num% people");
        QCOMPARE(peopleText(m({ { "member_count", 3 }, { "max_member_count", 500 } })),
            QString(expected).replace("%num%", "3/500"));
        // Missing counts become empty texts around the slash, not zeros.
        QCOMPARE(peopleText({}), QString(expected).replace("%num%", "/"));
        // The button is hidden only when both flags are set; either one alone, as in the next two
        // checks, leaves it visible.
        QVERIFY(!showsLeaveButton(m({ { "is_creator", true }, { "is_stop", true } })));
        QVERIFY(showsLeaveButton(m({ { "is_creator", true } })));
        QVERIFY(showsLeaveButton(m({ { "is_stop", true } })));
    }

    void lastPage_data()
    {
        QTest::addColumn<QVariant>("last");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("integer") << QVariant(3) << 3;
        QTest::newRow("whole double") << QVariant(2.0) << 2;
        // A fractional page is refused, not rounded, while 2.0 passes as 2.
        QTest::newRow("fraction") << QVariant(2.5) << -1;
        QTest::newRow("text") << QVariant("2") << -1;
        QTest::newRow("missing") << QVariant() << -1;
    }

    void lastPage()
    {
        QFETCH(QVariant, last);
        QFETCH(int, page);
        // In the "missing" row the meta map is still present but empty, so it is the absence of
        // last_page that gives no value.
        QVariantMap meta;
        if (last.isValid())
            meta.insert("last_page", last);
        const std::optional<int> got = lastPageOf({ { "meta", meta } });
        QCOMPARE(got.value_or(-1), page);
    }

    void mergingPages()
    {
        // addMembers() changes this list in place, so the second call builds on the result of the
        // first.
        QVariantList list;
        // Into an empty list a page goes whole, repeats and all.
        addMembers(list, members({ "1", "2", "2" }));
        QCOMPARE(idsOf(list), QStringList({ "1", "2", "2" }));
        // Later pages add only members not listed yet, checked as the list grows.
        addMembers(list, members({ "2", "3", "3", "1", "4" }));
        // From the second page, 2 and 1 are already listed, the first 3 is added, the second 3
        // then counts as listed, and 4 is added. The repeated 2 from the first page stays.
        QCOMPARE(idsOf(list), QStringList({ "1", "2", "2", "3", "4" }));
    }

    // One page back for each started forty removals: 1 and 40 both give one step, 41 gives two, so
    // 3 becomes 1. From page 1 two steps would give -1, which is held at 1, and no removals leave
    // the page alone.
    void stepBack_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("after");
        QTest::newRow("one") << 3 << 1 << 2;
        QTest::newRow("forty") << 3 << 40 << 2;
        QTest::newRow("forty-one") << 3 << 41 << 1;
        QTest::newRow("never below 1") << 1 << 41 << 1;
        QTest::newRow("none") << 2 << 0 << 2;
    }

    void stepBack()
    {
        QFETCH(int, page);
        QFETCH(int, removed);
        QFETCH(int, after);
        QCOMPARE(pageAfterRemoval(page, removed), after);
    }

    void selectableMembers_data()
    {
        QTest::addColumn<QVariantMap>("member");
        QTest::addColumn<bool>("selectable");
        QTest::newRow("plain") << QVariantMap() << true;
        // The creator can never be selected, even with can_set_admin, the flag that makes an admin
        // selectable two rows below.
        QTest::newRow("creator") << m({ { "is_creator", true }, { "can_set_admin", true } })
                                 << false;
        QTest::newRow("admin out of reach") << m({ { "is_admin", true } }) << false;
        QTest::newRow("admin in reach")
            << m({ { "is_admin", true }, { "can_set_admin", true } }) << true;
    }

    void selectableMembers()
    {
        QFETCH(QVariantMap, member);
        QFETCH(bool, selectable);
        // The GroupValues:: prefix is needed because the local variable made by QFETCH has the
        // same name and hides the function.
        QCOMPARE(GroupValues::selectable(member), selectable);
    }

    // The members page opens profiles by the member's own flags, not the group's.
    void memberOwnFlags()
    {
        // The admin flag is enough by itself: an explicit false in can_add_friend does not take
        // the right away.
        QVERIFY(memberMapOpens(m({ { "is_admin", true }, { "can_add_friend", false } })));
        QVERIFY(memberMapOpens(m({ { "can_add_friend", true } })));
        // As with the group's rights, only a real boolean counts and the text "true" does not.
        QVERIFY(!memberMapOpens(m({ { "can_add_friend", "true" } })));
        QVERIFY(!memberMapOpens({}));
    }
};

// The functions under test work on values alone, so no GUI application or display is needed to run
// them.
QTEST_GUILESS_MAIN(TestGroupValues)
#include "tst_group_values.moc"
