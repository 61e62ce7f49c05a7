// The bundled catalogs as data: their size, their keys and the placeholders of every entry.
#include "foundation/l10n_catalog.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
QStringList placeholders(const QString &text)
{
    // Matches a name of letters, digits or underscores between two percent signs; being static,
    // the pattern is built once for all rows.
    static const QRegularExpression re(QStringLiteral("%[A-Za-z0-9_]+%"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    // Translations may reorder placeholders, as the Chinese date puts the year first. Sorting
    // makes the order irrelevant while repeats still count.
    out.sort();
    return out;
}

bool hasHan(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("\\p{Han}"));
    return re.match(text).hasMatch();
}

// The name must be that of a bundled catalog: findExact() gives null for others, and its result is
// used here at once.
const QHash<QString, QString> &table(const char *name)
{
    return MessagesAll::findExact(QString::fromLatin1(name))->table();
}
} // namespace

class TestLgCatalogs : public QObject {
    Q_OBJECT
private slots:
    void counts()
    {
        // Exact sizes, so adding or removing an entry means changing these numbers too.
        QCOMPARE(table("zh_CN").size(), 561);
        QCOMPARE(table("en_US").size(), 107);
        QCOMPARE(
            MessagesAll::findExact(QStringLiteral("zh_CN"))->localeName(), QStringLiteral("zh_CN"));
        QVERIFY(!MessagesAll::findExact(QStringLiteral("zh_TW")));
    }

    void keysOfEachCatalog()
    {
        const auto &zh = table("zh_CN");
        const auto &en = table("en_US");
        int chineseKeys = 0, sameAsKey = 0;
        for (auto it = zh.cbegin(); it != zh.cend(); ++it) {
            QVERIFY2(!hasHan(it.key()), qPrintable(it.key()));
            QVERIFY2(hasHan(it.value()), qPrintable(it.key())); // every text is Chinese
        }
        for (auto it = en.cbegin(); it != en.cend(); ++it) {
            if (hasHan(it.key())) {
                ++chineseKeys;
                QVERIFY2(!hasHan(it.value()), qPrintable(it.key()));
            } else {
                // A key that is not Chinese must also exist in the Chinese catalog, or that
                // language would show the bare English key.
                QVERIFY2(zh.contains(it.key()), qPrintable(it.key()));
                sameAsKey += it.value() == it.key();
            }
        }
        // Of the 107 English entries 31 have Chinese keys. The other 76 split into 54 equal to
        // their key and 22 that change the wording.
        QCOMPARE(chineseKeys, 31);
        QCOMPARE(sameAsKey, 54);
        QVERIFY(!zh.contains(QStringLiteral("OK")) && !en.contains(QStringLiteral("OK")));
        QVERIFY(!zh.value(QStringLiteral("I have read and agree to the ")).isEmpty());
    }

    void placeholdersMatch_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        for (const char *name : { "zh_CN", "en_US" }) {
            const auto &t = table(name);
            // One row per entry, 561 + 107 = 668 in all, so a failure names its catalog and key.
            for (auto it = t.cbegin(); it != t.cend(); ++it)
                QTest::addRow("%s: %s", name, qPrintable(it.key())) << it.key() << it.value();
        }
    }

    void placeholdersMatch()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QVERIFY(!text.isEmpty());
        QCOMPARE(placeholders(text), placeholders(key));
    }
};

QTEST_GUILESS_MAIN(TestLgCatalogs)
#include "tst_lg_catalogs.moc"
