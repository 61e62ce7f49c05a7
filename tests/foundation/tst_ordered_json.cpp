// The order-keeping reader: the keys of an object at a path in document order, the member at a
// path written back in that order, and one member replaced.
#include "foundation/ordered_json.h"

#include <QJsonDocument>
#include <QtTest>

// QJsonObject keeps its keys sorted, so Qt's own reader cannot show document order. These slots
// compare key lists from OrderedJson for the order, and use QJsonDocument only as the reference
// for values.
class TestOrderedJson : public QObject {
    Q_OBJECT
private slots:
    void keysInDocumentOrder_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QVariantList>("path");
        QTest::addColumn<QStringList>("keys");
        // In a path a string steps into an object by key and a number steps into an array by
        // index.
        const QVariantList options { "data", "settings", 0, "options" };
        QTest::newRow("order kept") << QByteArray(R"({"data":{"settings":[{"options":
            {"zeta":1,"alpha":2,"mid":3}}]}})")
                                    << options << QStringList { "zeta", "alpha", "mid" };
        // Keys and brackets inside the nested values and strings are not the object's own.
        QTest::newRow("nested values")
            << QByteArray("{\"data\":{\"settings\":[{\"options\":{"
                          "\"b\":{\"a\":{\"z\":[{\"y\":1}],\"x\":\"}\"},\"c\":\"{\\\"k\\\":1}\"},"
                          "\"a\":[{\"q\":1},\"],\\\"w\\\":{\"],"
                          "\"c\":null}}]}}")
            << options << QStringList { "b", "a", "c" };
        // Keys come back decoded: the escaped quote, backslash, accented letters and tab become
        // the characters themselves. The empty key counts as a key.
        QTest::newRow("escaped keys") << QByteArray(
            "{\"x\\\"y\":1,\"back\\\\slash\":2,\"\\u00e9t\\u00e9\":3,\"tab\\tkey\":4,\"\":5}")
                                      << QVariantList()
                                      << QStringList { "x\"y", "back\\slash", "été", "tab\tkey",
                                             "" };
        QTest::newRow("a key repeated stands where it first did") << QByteArray(
            R"({"b":1,"a":2,"b":3,"c":4})") << QVariantList() << QStringList { "b", "a", "c" };
        QTest::newRow("the second group") << QByteArray(R"([{"options":{"q":1}},
            {"options":{"s":1,"r":2}}])") << QVariantList { 1, "options" }
                                          << QStringList { "s", "r" };
        // A path that does not fit gives an empty list, not an error. Here index 1 is asked of an
        // array with one element; the next rows use a wrong kind of step and a missing key.
        QTest::newRow("an index past the end")
            << QByteArray(R"([{"a":1}])") << QVariantList { 1 } << QStringList();
        QTest::newRow("a key on an array")
            << QByteArray(R"([{"a":1}])") << QVariantList { "a" } << QStringList();
        QTest::newRow("no such key")
            << QByteArray(R"({"a":{"b":1}})") << QVariantList { "c" } << QStringList();
        // The value is a string whose content looks like an object. It must stay a string and not
        // be parsed a second time.
        QTest::newRow("not an object")
            << QByteArray("{\"a\":\"{\\\"b\\\":1}\"}") << QVariantList { "a" } << QStringList();
        // The text breaks off after a complete first member, yet "a" is not reported: broken input
        // gives no partial list.
        QTest::newRow("not JSON") << QByteArray(R"({"a":1,"b":)") << QVariantList()
                                  << QStringList();
        QTest::newRow("empty text") << QByteArray() << QVariantList() << QStringList();
    }

    void keysInDocumentOrder()
    {
        QFETCH(QByteArray, json);
        QFETCH(QVariantList, path);
        // QTEST compares the result with the "keys" column of the current row, so that column
        // needs no QFETCH.
        QTEST(OrderedJson::keys(json, path), "keys");
    }

    void memberKeepsOrderAndValues()
    {
        // "zeta" occurs twice on purpose, and "alpha" holds an escaped key and an unsorted nested
        // object.
        const QByteArray body = "{\"status\":\"success\",\"data\":{\"name\":\"Ann\",\"settings\":["
                                "{\"title\":\"T\",\"options\":{\"zeta\":{\"value\":\"1\",\"n\":1.5}"
                                ",\"alpha\":{\"x\\\"q\":[1,{\"b\":2,\"a\":3}]},"
                                "\"zeta\":{\"value\":\"0\"}}}]}}";
        const QByteArray settings = OrderedJson::member(body, { "data", "settings" });
        // The same value as the full reader sees (a repeated key keeps its last value) ...
        const QJsonDocument whole = QJsonDocument::fromJson(body);
        // Both sides are compared as parsed values, where order plays no part. The repeated "zeta"
        // must have the value "0" from its second occurrence, while the check below finds it still
        // in first place.
        QCOMPARE(QJsonDocument::fromJson(settings).array(),
            whole.object().value("data").toObject().value("settings").toArray());
        // ... in the document's order, down to the nested maps.
        QCOMPARE(OrderedJson::keys(settings, { 0, "options" }), (QStringList { "zeta", "alpha" }));
        // The path uses the decoded key, then index 1 to reach the object inside the array, whose
        // keys b and a are not in sorted order.
        QCOMPARE(OrderedJson::keys(settings, { 0, "options", "alpha", "x\"q", 1 }),
            (QStringList { "b", "a" }));
        // The result is JSON text, so a string keeps its quotation marks.
        QCOMPARE(OrderedJson::member(body, { "data", "name" }), QByteArray(R"("Ann")"));
        // A missing member gives empty bytes, as does the broken document below. A member that is
        // an empty string would still give two quotation marks.
        QCOMPARE(OrderedJson::member(body, { "data", "nothing" }), QByteArray());
        QCOMPARE(OrderedJson::member("[1,", {}), QByteArray());
    }

    void replacedPutsOneMemberInItsOrder()
    {
        const QByteArray record = R"({"token":"t","user":{"id":7,"settings":[]}})";
        const QByteArray settings = R"([{"options":{"b":1,"a":2}}])";
        // The new value is passed as JSON text and not as a QJsonValue, which would already have
        // sorted its keys.
        const QByteArray out = OrderedJson::replaced(record, { "user", "settings" }, settings);
        // Finding b before a shows that the inserted text kept its own order; the checks after it
        // show that the sibling members survived.
        QCOMPARE(OrderedJson::keys(out, { "user", "settings", 0, "options" }),
            (QStringList { "b", "a" }));
        QCOMPARE(
            QJsonDocument::fromJson(out).object().value("token").toString(), QStringLiteral("t"));
        QCOMPARE(QJsonDocument::fromJson(out)["user"]["id"].toInt(), 7);
        // Nothing at the path, or a value that is not JSON: the text stays as it was.
        QCOMPARE(OrderedJson::replaced(record, { "user", "other" }, settings), record);
        QCOMPARE(OrderedJson::replaced(record, { "user", "settings" }, "[{"), record);
        // A record that is itself not JSON also comes back byte for byte, instead of as the empty
        // result that member() gives.
        QCOMPARE(OrderedJson::replaced("{oops", { "user" }, settings), QByteArray("{oops"));
    }
};

QTEST_GUILESS_MAIN(TestOrderedJson)
#include "tst_ordered_json.moc"
