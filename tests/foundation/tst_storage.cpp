#include "foundation/local_storage.h"
#include "support/test_util.h"

#include <QtTest>

class TestStorage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir(QStringLiteral("storage")) + QStringLiteral("/prefs.ini"));
    }

    void sessionKeysStayInMemory()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("secret"));
        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("en_US"));
        QCOMPARE(LocalStorage::getString(QStringLiteral("token")), QStringLiteral("secret"));
        QVERIFY(!LocalStorage::settings().contains(QStringLiteral("token")));
        QCOMPARE(LocalStorage::settings().value(QStringLiteral("locale")).toString(), QStringLiteral("en_US"));
        LocalStorage::remove(QStringLiteral("token"));
        QVERIFY(!LocalStorage::get(QStringLiteral("token")).isValid());
    }

    void emptyLocaleIsKept()
    {
        LocalStorage::save(QStringLiteral("locale"), QString());
        QVERIFY(LocalStorage::get(QStringLiteral("locale")).isValid());
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QString());
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
