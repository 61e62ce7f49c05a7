// The values the friend list turns on: ids as decimal text, and when two contact lists count as
// the same (which decides whether the table is rewritten and the list page told).
#include "contacts/friend_action.h"
#include "foundation/api_value_parse.h"
#include "foundation/global.h"

#include <QtTest>

#include <cmath>

class TestFriendValues : public QObject {
    Q_OBJECT

private slots:
    void idsAndTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text"); // apiText
        QTest::addColumn<QString>("id"); // apiId; "<none>" for none
        // Stands for an empty optional, so that a row can tell "no id" from an id that is some
        // text.
        const QString none = QStringLiteral("<none>");
        QTest::newRow("text") << QVariant("u1") << "u1"
                              << "u1";
        // Empty text is still a text but never an id, so the two functions part here.
        QTest::newRow("empty text") << QVariant("") << "" << none;
        QTest::newRow("integer") << QVariant(qlonglong(10001)) << "10001"
                                 << "10001";
        // This is 2^53 + 1, which a double cannot hold: a conversion by way of double would end in
        // 992 instead of 993.
        QTest::newRow("beyond 2^53")
            << QVariant(qlonglong(9007199254740993LL)) << "9007199254740993"
            << "9007199254740993";
        // The largest quint64; read as a signed 64-bit number it would come out as -1.
        QTest::newRow("unsigned") << QVariant(quint64(18446744073709551615ULL))
                                  << "18446744073709551615"
                                  << "18446744073709551615";
        // char(65) is the letter "A", but a QVariant holding a char counts as a number here and
        // gives "65".
        QTest::newRow("char is a number") << QVariant::fromValue(char(65)) << "65"
                                          << "65";
        QTest::newRow("whole real") << QVariant(10001.0) << "10001"
                                    << "10001";
        // Whole reals are written out in full digits, without an exponent such as "1e+16", so they
        // match the same id sent as an integer.
        QTest::newRow("large whole real") << QVariant(1e16) << "10000000000000000"
                                          << "10000000000000000";
        // A real with a fraction keeps its text but is no id; it is neither rounded nor cut to
        // "2".
        QTest::newRow("fraction") << QVariant(2.5) << "2.5" << none;
        QTest::newRow("infinite") << QVariant(INFINITY) << "inf" << none;
        // This QVariant is valid and holds a null pointer, unlike the invalid one in the next row.
        // Both read as empty text and no id.
        QTest::newRow("null") << QVariant::fromValue(nullptr) << "" << none;
        QTest::newRow("missing") << QVariant() << "" << none;
        QTest::newRow("boolean") << QVariant(true) << "true" << none;
        // Maps and lists have no text form here, and the "id" inside the map is not picked up.
        QTest::newRow("map") << QVariant(QVariantMap { { "id", 1 } }) << "" << none;
        QTest::newRow("list") << QVariant(QVariantList { 1 }) << "" << none;
    }

    void idsAndTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QString, id);
        QCOMPARE(apiText(value), text);
        QCOMPARE(apiId(value).value_or(QStringLiteral("<none>")), id);
    }

    void contactListComparison_data()
    {
        QTest::addColumn<QVariantList>("a");
        QTest::addColumn<QVariantList>("b");
        QTest::addColumn<bool>("same");
        const QVariantMap ann { { "user_id", "1" }, { "name", "Ann" }, { "username", "ann" },
            { "user_nick", "" }, { "avatar", "a.png" }, { "phone", "" } };
        const QVariantMap bob { { "user_id", "2" }, { "name", "Bob" } };
        // Differs from ann in three ways at once: the id is a number, the phone is null and the
        // nick is absent. Read as texts they are still "1", "" and "", so the lists must count as
        // the same.
        QVariantMap annNumeric = ann;
        annNumeric.insert("user_id", 1);
        annNumeric.insert("phone", QVariant::fromValue(nullptr));
        annNumeric.remove("user_nick");
        QVariantMap annExtra = ann;
        annExtra.insert("is_top", true); // keys beyond the six do not count
        QVariantMap annRenamed = ann;
        annRenamed.insert("name", "Annie");

        QTest::newRow("both empty") << QVariantList() << QVariantList() << true;
        QTest::newRow("ids as numbers, null and missing as empty")
            << QVariantList { ann, bob } << QVariantList { annNumeric, bob } << true;
        QTest::newRow("other keys ignored")
            << QVariantList { ann } << QVariantList { annExtra } << true;
        QTest::newRow("a name changed")
            << QVariantList { ann } << QVariantList { annRenamed } << false;
        // Contacts are compared position by position, so a mere change of order makes the lists
        // differ.
        QTest::newRow("same contacts in another order")
            << QVariantList { ann, bob } << QVariantList { bob, ann } << false;
        QTest::newRow("one more") << QVariantList { ann } << QVariantList { ann, bob } << false;
        // The item's text equals ann's id, yet an item that is no map does not match a contact.
        QTest::newRow("an item that is no map")
            << QVariantList { ann } << QVariantList { QVariant("1") } << false;
    }

    void contactListComparison()
    {
        QFETCH(QVariantList, a);
        QFETCH(QVariantList, b);
        QFETCH(bool, same);
        QCOMPARE(FriendAction::sameContacts(a, b), same);
        // The answer must not depend on which list comes first. With the "one more" row this puts
        // the longer list on either side.
        QCOMPARE(FriendAction::sameContacts(b, a), same);
    }

    // The rows fix the precedence: userDataId, then user_id, then id. With no user the owner is
    // empty text.
    void ownerIdOfTheSignedInUser_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("owner");
        QTest::newRow("nobody") << QVariantMap() << "";
        QTest::newRow("numeric id") << QVariantMap { { "id", 10001 } } << "10001";
        // The blanks around the id are trimmed, and user_id wins although id holds a usable
        // number.
        QTest::newRow("user_id before id")
            << QVariantMap { { "id", 1 }, { "user_id", " 2 " } } << "2";
        QTest::newRow("userDataId first")
            << QVariantMap { { "userDataId", "3" }, { "user_id", "2" } } << "3";
    }

    void ownerIdOfTheSignedInUser()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, owner);
        // currentOwnerId() takes no argument and reads this process-wide value, so it must be set
        // before the call. The empty map set afterwards leaves nobody signed in for what runs
        // next.
        Global::userInfo().set(user);
        QCOMPARE(FriendAction::currentOwnerId(), owner);
        Global::userInfo().set({});
    }
};

QTEST_GUILESS_MAIN(TestFriendValues)
#include "tst_friend_values.moc"
