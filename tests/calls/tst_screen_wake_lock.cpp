// The screen wake lock against a screen saver of our own on a private bus: one inhibit per
// holding, the cookie given back on every ending, also when the answer comes after the release,
// and silence (one line) where no screen saver or no bus exists.
#include "platform/screen_wake_lock.h"
#include "support/log_recorder.h"
#include "support/test_util.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#if defined(CORVALIN_HAS_DBUS)
#include <QDBusConnection>
#include <QDBusConnectionInterface>

// Starts a private dbus-daemon, exports a recording screen saver on it and drives a ScreenWakeLock
// through acquire and release. Two named connections stand for the two sides: "wake-client" is
// handed to the lock, while "wake-desktop" owns the object and the service name. Inhibit and
// UnInhibit calls end up in the fake's lists, which the tests compare with what the lock reports
// about itself. Replies need the event loop, so the tests wait for the lock's answered signal or
// poll the lists. init() empties the lists before each test and puts the service name back if a
// test took it away.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QList<QStringList> inhibits;
    QList<uint> lifts;
    // init() leaves this alone, so cookies keep growing over the whole run (41, 42, ...) and one
    // from an earlier test can't match by chance.
    uint lastCookie = 40;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        inhibits << QStringList { application, reason };
        return ++lastCookie;
    }
    void UnInhibit(uint cookie) { lifts << cookie; }
};
#endif

class TestScreenWakeLock : public QObject {
    Q_OBJECT
#if defined(CORVALIN_HAS_DBUS)
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    FakeScreenSaver saver;

    // Looks up the connection that initTestCase() opened under this name; it opens nothing itself.
    QDBusConnection client()
    {
        return QDBusConnection(QStringLiteral("wake-client"));
    }
    QDBusConnection desktop()
    {
        return QDBusConnection(QStringLiteral("wake-desktop"));
    }

    // Call it right after acquire(), before the event loop runs: the spy sees only signals emitted
    // after it is created. A timeout records the failure but returns from this helper alone, not
    // from the test.
    static void waitForAnswer(ScreenWakeLock &lock)
    {
        QSignalSpy answered(&lock, &ScreenWakeLock::answered);
        QVERIFY(answered.wait(5000));
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty())
            TESTUTIL_SKIP_OUTSIDE_CI("dbus-daemon is not installed");
        // A bus of its own: no activatable services, so a missing screen saver stays missing.
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // %1 puts the socket into the temporary directory, and the own="*" policy lets
        // "wake-desktop" claim the screen saver's name.
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                    "Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/"
                                    "busconfig.dtd\"><busconfig><type>session</type>"
                                    "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\"><allow send_destination=\"*\" "
                                    "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>")
                         .arg(dir.path())
                         .toUtf8());
        // Closing flushes the text to disk before the daemon reads it.
        config.close();
        // --nofork keeps the daemon our direct child, so that kill() reaches it, and
        // --print-address sends the address to the output read below.
        daemon.start(exe,
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address") });
        QVERIFY(daemon.waitForStarted());
        // Waits for a whole line, so the address can't be read half written.
        QTRY_VERIFY(daemon.canReadLine());
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QVERIFY(
            QDBusConnection::connectToBus(address, QStringLiteral("wake-client")).isConnected());
        QVERIFY(
            QDBusConnection::connectToBus(address, QStringLiteral("wake-desktop")).isConnected());
        // The object stays exported for the whole run; only the service name comes and goes.
        QVERIFY(desktop().registerObject(
            QLatin1String(ScreenWakeLock::busPath), &saver, QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("wake-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("wake-desktop"));
        daemon.kill();
        daemon.waitForFinished();
    }

    void init()
    {
        saver.inhibits.clear();
        saver.lifts.clear();
        LogRecorder::take();
        QDBusConnectionInterface *names = desktop().interface();
        // nothingToTalkTo() gives the name up, and its next row starts here too.
        if (!names->isServiceRegistered(QLatin1String(ScreenWakeLock::busService)))
            QVERIFY(desktop().registerService(QLatin1String(ScreenWakeLock::busService)));
    }

    void heldFromAcquireToRelease()
    {
        ScreenWakeLock lock(QStringLiteral("Corvalin"), client());
        lock.acquire(QStringLiteral("Call"));
        lock.acquire(QStringLiteral("Call"));
        waitForAnswer(lock);
        QVERIFY(lock.isGranted());
        // Three acquires, two before the answer and one after it, must still add up to one
        // inhibit.
        lock.acquire(QStringLiteral("Call"));
        QCOMPARE(saver.inhibits, (QList<QStringList> { { "Corvalin", "Call" } }));
        lock.release();
        lock.release();
        QVERIFY(!lock.isGranted());
        QTRY_COMPARE(saver.lifts, QList<uint> { saver.lastCookie });
        // Held again: a new inhibit, given back once more.
        lock.acquire(QStringLiteral("Call"));
        waitForAnswer(lock);
        lock.release();
        QTRY_COMPARE(saver.lifts.size(), 2);
        QCOMPARE(saver.inhibits.size(), 2);
        // With a first cookie of 41 the lifts end as 41, 42: the doubled release above gave back
        // nothing extra.
        QCOMPARE(saver.lifts[1], saver.lastCookie);
        QVERIFY(LogRecorder::take().filter("[wake]").isEmpty());
    }

    void changedWhileTheDesktopAnswers_data()
    {
        QTest::addColumn<bool>("takenAgain");
        QTest::newRow("released before the answer") << false;
        QTest::newRow("released and taken again before the answer") << true;
    }
    void changedWhileTheDesktopAnswers()
    {
        QFETCH(bool, takenAgain);
        ScreenWakeLock lock(QStringLiteral("Corvalin"), client());
        lock.acquire(QStringLiteral("Call"));
        // No event loop runs between acquire() and here, so the lock can't have handled the answer
        // yet.
        lock.release();
        if (takenAgain)
            lock.acquire(QStringLiteral("Call"));
        waitForAnswer(lock);
        // Taking it again joins the request already under way instead of sending a second one.
        QCOMPARE(saver.inhibits.size(), 1);
        QCOMPARE(lock.isGranted(), takenAgain);
        QCOMPARE(lock.isHeld(), takenAgain);
        if (takenAgain) {
            // An empty list would pass at once, so a wrong lift gets 50 ms to arrive first.
            QTest::qWait(50);
            QVERIFY(saver.lifts.isEmpty());
            lock.release();
            QTRY_COMPARE(saver.lifts, QList<uint> { saver.lastCookie });
        } else {
            // The late cookie goes straight back: the screen can blank again.
            QTRY_COMPARE(saver.lifts, QList<uint> { saver.lastCookie });
        }
    }

    void destroyedWhileHeldGivesTheCookieBack()
    {
        {
            // The inner block ends the lock's life before the check, so the lift can only come
            // from its destruction.
            ScreenWakeLock lock(QStringLiteral("Corvalin"), client());
            lock.acquire(QStringLiteral("Call"));
            waitForAnswer(lock);
        }
        QTRY_COMPARE(saver.lifts, QList<uint> { saver.lastCookie });
    }

    void nothingToTalkTo_data()
    {
        QTest::addColumn<bool>("onTheBus");
        QTest::newRow("no screen saver on the bus") << true;
        QTest::newRow("no bus") << false;
    }
    void nothingToTalkTo()
    {
        QFETCH(bool, onTheBus);
        QVERIFY(desktop().unregisterService(QLatin1String(ScreenWakeLock::busService)));
        // Nothing listens at this path, so the connection comes back unconnected.
        QDBusConnection noBus = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("absent")),
            QStringLiteral("wake-nowhere"));
        ScreenWakeLock lock(QStringLiteral("Corvalin"), onTheBus ? client() : noBus);
        // Two rounds on one lock show that a repeated failure is logged once, not twice.
        for (int i = 0; i < 2; ++i) {
            lock.acquire(QStringLiteral("Call"));
            // On the bus even a missing service yields an answer, an error; without a bus the
            // state is checked straight after acquire().
            if (onTheBus)
                waitForAnswer(lock);
            // Held is what the caller asked for, granted is what the screen saver agreed to, so
            // the two differ here.
            QVERIFY(lock.isHeld());
            QVERIFY(!lock.isGranted());
            lock.release();
        }
        QCOMPARE(LogRecorder::take().filter("[wake]").size(), 1);
        QVERIFY(saver.inhibits.isEmpty());
        // Frees the name: connectToBus() would otherwise hand the next row this old connection.
        QDBusConnection::disconnectFromBus(QStringLiteral("wake-nowhere"));
    }
#else
private slots:
    void initTestCase()
    {
        TESTUTIL_SKIP_OUTSIDE_CI("built without D-Bus");
    }
#endif
};

QTEST_GUILESS_MAIN(TestScreenWakeLock)
#include "tst_screen_wake_lock.moc"
