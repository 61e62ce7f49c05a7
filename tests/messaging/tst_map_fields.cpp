// Fields read in one walk over a map: the same values as a lookup of each, whatever else the map
// holds around the names.
#include "messaging/map_fields.h"

#include <QtTest>

namespace {
using Fields = MapFields<5>;
constexpr Fields::Names names { "group", "group_id", "type", "user", "user_id" };
static_assert(Fields::inMapOrder(names));
static_assert(!MapFields<2>::inMapOrder({ "user_id", "user" }));
static_assert(!MapFields<2>::inMapOrder({ "user", "user" }));
} // namespace

class TestMapFields : public QObject {
    Q_OBJECT

private slots:
    void sameAsLookups_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::newRow("empty") << QVariantMap {};
        QTest::newRow("all of them") << QVariantMap { { "group", 1 }, { "group_id", "g" },
            { "type", "text" }, { "user", QVariantMap { { "name", "Bo" } } }, { "user_id", "7" } };
        QTest::newRow("none of them, before, between and after")
            << QVariantMap { { "", 0 }, { "a", 1 }, { "group_", 2 }, { "group_ids", 3 }, { "t", 4 },
                   { "typ", 5 }, { "types", 6 }, { "use", 7 }, { "user_", 8 }, { "zz", 9 } };
        QTest::newRow("some, among others") << QVariantMap { { "data", "x" }, { "group_id", "" },
            { "time", "t" }, { "user_id", QVariant() }, { "uuid", "u" } };
        QTest::newRow("keys beyond ASCII and in capitals")
            << QVariantMap { { "Group", 1 }, { "TYPE", 2 }, { "typé", 3 }, { "type", "text" },
                   { "user\u00e9", 4 }, { "\u6d88\u606f", 5 }, { "user_id", "9" } };
    }
    void sameAsLookups()
    {
        QFETCH(QVariantMap, map);
        const Fields f(map, names);
        for (size_t i = 0; i < names.size(); ++i) {
            const QString name = QString::fromLatin1(names[i].data(), qsizetype(names[i].size()));
            QCOMPARE(f.value(i), map.value(name));
        }
    }

    // Setting each field, present or not, gives the map that inserts give; a map shared with the
    // edited one keeps its values.
    void editSameAsInserts_data() { sameAsLookups_data(); }
    void editSameAsInserts()
    {
        QFETCH(QVariantMap, map);
        const QVariantMap original = map;
        QVariantMap edited = map; // shares its data with `original` until changed
        QVariantMap inserted = map;
        MapFieldsEdit<5> e(edited, names);
        for (size_t i = 0; i < names.size(); ++i) {
            const QString name = QString::fromLatin1(names[i].data(), qsizetype(names[i].size()));
            QCOMPARE(e.value(i), map.value(name));
            e.set(i, int(i) * 10);
            inserted.insert(name, int(i) * 10);
        }
        e.set(0, QStringLiteral("again"));
        inserted.insert(QStringLiteral("group"), QStringLiteral("again"));
        QCOMPARE(edited, inserted);
        QCOMPARE(map, original);
    }
};

QTEST_GUILESS_MAIN(TestMapFields)
#include "tst_map_fields.moc"
