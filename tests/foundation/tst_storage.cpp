/*
 * Tests a key-value store that keeps session keys in memory and writes preferences to a JSON file.
 * Before each test init() points the store at the scratch file, and calling useSettingsFile()
 * again on the same path stands for a restart, so later reads come from disk. Further tests cover
 * files that are damaged, missing or impossible to create. checkStore() decides between disk and
 * memory: after it has returned false, saves and reads keep working without the file, whereas a
 * failed save without that check throws.
 */
#include "foundation/local_storage.h"
#include "foundation/startup_log.h"
#include "support/log_recorder.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

class TestStorage : public QObject {
    Q_OBJECT
    QString file;

private slots:
    void initTestCase() { LogRecorder::install(); }

    void init()
    {
        file = TestUtil::scratchDir(QStringLiteral("storage")) + QStringLiteral("/prefs.json");
        LocalStorage::useSettingsFile(file);
    }

    void sessionKeysStayInMemory()
    {
        // keys() supplies the session keys. Each value carries the "secret-" prefix, so one search
        // of the file can find a leak of any of them.
        for (const QString &k : LocalStorage::keys())
            LocalStorage::save(k, QStringLiteral("secret-") + k);
        // An ordinary preference makes the store write its file, so the search below has real
        // content to look through.
        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("en_US"));
        QCOMPARE(LocalStorage::getString(QStringLiteral("token")), QStringLiteral("secret-token"));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw bytes are searched, so the check does not depend on how the file is laid out.
        const QByteArray onDisk = f.readAll();
        QVERIFY(onDisk.contains("en_US"));
        QVERIFY2(!onDisk.contains("secret-"), onDisk.constData());

        LocalStorage::remove(QStringLiteral("token"));
        QVERIFY(!LocalStorage::get(QStringLiteral("token")).isValid());
    }

    void preferencesSurviveARestart()
    {
        LocalStorage::save(QStringLiteral("device_uuid"), QStringLiteral("u-1"));
        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("zh_CN"));
        LocalStorage::useSettingsFile(file); // a new store over the same file
        QCOMPARE(LocalStorage::getString(QStringLiteral("device_uuid")), QStringLiteral("u-1"));
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QStringLiteral("zh_CN"));
    }

    void typedRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("type");
        QTest::newRow("text") << QVariant(QStringLiteral("white")) << int(QMetaType::QString);
        // An empty string, not a missing value: it must come back valid and of type QString.
        QTest::newRow("empty text") << QVariant(QString("")) << int(QMetaType::QString);
        // Text that looks like a number or a boolean must not change type on the way through the
        // file.
        QTest::newRow("digits as text")
            << QVariant(QStringLiteral("42")) << int(QMetaType::QString);
        QTest::newRow("true as text")
            << QVariant(QStringLiteral("true")) << int(QMetaType::QString);
        QTest::newRow("integer") << QVariant(42) << int(QMetaType::Int);
        QTest::newRow("negative integer") << QVariant(-7) << int(QMetaType::Int);
        // 1 << 40 is 1099511627776, too large for a 32-bit int, so it must come back as LongLong
        // while 42 comes back as Int. The cast comes first because the shift itself needs 64 bits.
        QTest::newRow("large integer") << QVariant(qint64(1) << 40) << int(QMetaType::LongLong);
        QTest::newRow("true") << QVariant(true) << int(QMetaType::Bool);
        QTest::newRow("false") << QVariant(false) << int(QMetaType::Bool);
    }

    void typedRoundTrip()
    {
        QFETCH(QVariant, value);
        QFETCH(int, type);
        LocalStorage::save(QStringLiteral("k"), value);
        LocalStorage::useSettingsFile(file); // read back from disk, not from a cache
        const QVariant back = LocalStorage::get(QStringLiteral("k"));
        // The type is compared separately because QVariant treats numbers of different types as
        // equal when their values match, such as int 42 and qlonglong 42.
        QCOMPARE(back.typeId(), type);
        QCOMPARE(back, value);
    }

    void emptyLocaleIsKept()
    {
        LocalStorage::save(QStringLiteral("locale"), QString(""));
        LocalStorage::useSettingsFile(file);
        // This is the check that tells a kept empty value from a missing one; the comparison below
        // cannot, since a null QString equals an empty one.
        QVERIFY(LocalStorage::get(QStringLiteral("locale")).isValid());
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QString());
    }

    void removeForgetsAKey()
    {
        LocalStorage::save(QStringLiteral("theme"), QStringLiteral("white"));
        LocalStorage::remove(QStringLiteral("theme"));
        // Reopened so that the removal is checked in the file and not just in the running store.
        LocalStorage::useSettingsFile(file);
        QVERIFY(!LocalStorage::get(QStringLiteral("theme")).isValid());
    }

    void damagedFileReadsEmptyAndHeals()
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
        // Closing flushes the text, so the store finds the damaged content when it opens the file.
        f.close();
        LocalStorage::useSettingsFile(file);
        QVERIFY(!LocalStorage::get(QStringLiteral("locale")).isValid());
        // A save over the damaged file must replace it with one that can be read again after
        // reopening.
        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("en_US"));
        LocalStorage::useSettingsFile(file);
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QStringLiteral("en_US"));
    }

    void unwritableStoreRaises()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("storage_ro"));
        QFile blocker(dir + "/file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent of the path is a plain file, so the store's directory cannot be made whatever
        // the user's permissions are.
        LocalStorage::useSettingsFile(dir + "/file/prefs.json");
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error, LocalStorage::save(QStringLiteral("locale"), QStringLiteral("x")));
        // Memory keys do not touch the store.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("t"));
        QCOMPARE(LocalStorage::getString(QStringLiteral("token")), QStringLiteral("t"));
    }

    void unusableStoreFallsBackToMemory_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("the path is a folder") << true;
        QTest::newRow("a file where its folder should be") << false;
    }

    // Start-up finds the store unusable: it says why on the console and in the start-up log, and
    // the preferences live in memory, typed as on disk, for the rest of the process.
    void unusableStoreFallsBackToMemory()
    {
        QFETCH(bool, folder);
        const QString dir = TestUtil::scratchDir(QStringLiteral("storage_unusable"));
        QString path = dir + "/prefs.json";
        if (folder) {
            // Makes a directory under the very name the preferences file should have.
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile blocker(dir + "/file");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir + "/file/prefs.json";
        }
        // The log goes next to the blocked path, in a directory that can be written, so the report
        // has somewhere to go.
        StartupLog::setLogFile(dir + "/startup.log");
        LogRecorder::take();
        LocalStorage::useSettingsFile(path);

        // This call makes the switch to memory and reports it, so it has to come before the saves
        // below.
        QVERIFY(!LocalStorage::checkStore());
        QVERIFY(LocalStorage::isInMemory());
        const QStringList lines = LogRecorder::take();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains("[local_storage] preferences store " + path + " cannot be used ("
                     + (folder ? "the path is a folder" : "its folder cannot be made") + ")"),
            qPrintable(lines[0]));
        QFile log(dir + "/startup.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("cannot be used"));

        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("en_US"));
        // A number checks that the fallback keeps types: 3 must come back as Int, not as text.
        LocalStorage::save(QStringLiteral("count"), 3);
        LocalStorage::save(QStringLiteral("theme"), QStringLiteral("white"));
        LocalStorage::remove(QStringLiteral("theme"));
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QStringLiteral("en_US"));
        QCOMPARE(LocalStorage::get(QStringLiteral("count")).typeId(), int(QMetaType::Int));
        QVERIFY(!LocalStorage::get(QStringLiteral("theme")).isValid());
        // The fallback leaves the obstacle alone: the folder is still a folder, and in the other
        // case nothing has become a directory at that path.
        QCOMPARE(QFileInfo(path).isDir(), folder);
        QVERIFY(QFileInfo(dir + "/file").isFile() || folder);
        QVERIFY(LogRecorder::take().isEmpty()); // reported once, not per use
    }

    void usableStoreStaysOnDisk_data()
    {
        QTest::addColumn<QByteArray>("content");
        // A null array means that no file is written at all; the test tells the rows apart with
        // isNull().
        QTest::newRow("no file yet") << QByteArray();
        QTest::newRow("a damaged file") << QByteArray("{ not json");
    }

    void usableStoreStaysOnDisk()
    {
        QFETCH(QByteArray, content);
        // The data rows use the same file name, so a file left by an earlier row is removed first.
        QFile::remove(file);
        if (!content.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        LocalStorage::useSettingsFile(file);
        LogRecorder::take();
        // Damaged content still counts as usable, because the next save can overwrite it; there is
        // no fallback and no console line.
        QVERIFY(LocalStorage::checkStore());
        QVERIFY(!LocalStorage::isInMemory());
        QVERIFY(LogRecorder::take().isEmpty());
        LocalStorage::save(QStringLiteral("locale"), QStringLiteral("zh_CN"));
        LocalStorage::useSettingsFile(file);
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), QStringLiteral("zh_CN"));
    }
};

QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
