/*
 * Exercises the start-up log at two levels: the text of a single entry, and the guard that runs a
 * start-up coroutine and records its failure. Each test that writes first points the process-wide
 * log path at a scratch directory, then reads the file back as text. runGuarded() turns an
 * exception into a false result, so the tests look at that result together with what reached the
 * file and, in one case, the console recorder. The path stays set between tests, which is why it
 * is set again before each use.
 */
#include "foundation/startup_log.h"
#include "platform/sqlite_binding.h"
#include "platform/startup_error.h"
#include "support/coro_wait.h"
#include "support/log_recorder.h"
#include "support/test_util.h"

#include <QFile>
#include <QtTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

namespace {
// Returns an empty string when the file cannot be opened, so a log that was never written fails a
// content check rather than stopping the test here.
QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestStartupLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LogRecorder::install(); }

    void entryFormat_data()
    {
        QTest::addColumn<int>("micros");
        QTest::addColumn<bool>("withError");
        QTest::addColumn<bool>("withStack");
        QTest::addColumn<QString>("expected");
        // Ends before the closing bracket so that microsecond digits can follow: 6 ms gives
        // ".006", and 42 µs appended gives ".006042".
        const QString t = QStringLiteral("[2024-05-07T09:08:07.006");
        QTest::newRow("plain") << 0 << false << false << t + "] main start\n";
        QTest::newRow("micros shown when not zero")
            << 42 << false << false << t + "042] main start\n";
        QTest::newRow("error") << 0 << true << false << t + "] main start | error: boom\n";
        QTest::newRow("error and stack")
            << 0 << true << true << t + "] main start | error: boom\n#0 main\n#1 start\n";
        // Without an error there is no " | error:" part, but the stack still starts on a line of
        // its own.
        QTest::newRow("stack alone")
            << 0 << false << true << t + "] main start\n#0 main\n#1 start\n";
    }

    void entryFormat()
    {
        QFETCH(int, micros);
        QFETCH(bool, withError);
        QFETCH(bool, withStack);
        QFETCH(QString, expected);
        const QDateTime at(QDate(2024, 5, 7), QTime(9, 8, 7, 6));
        // An absent error or stack is passed as nullopt, not as an empty string.
        const auto err = withError ? std::optional<QString>(QStringLiteral("boom")) : std::nullopt;
        const auto stack = withStack ? std::optional<QString>(QStringLiteral("#0 main\n#1 start"))
                                     : std::nullopt;
        QCOMPARE(StartupLog::entry(at, micros, QStringLiteral("main start"), err, stack), expected);
    }

    void defaultLocationIsBesideTheExecutable()
    {
        // An empty path selects the default location.
        StartupLog::setLogFile(QString());
        QCOMPARE(QFileInfo(StartupLog::logFile()).absoluteFilePath(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/startup.log"));
    }

    void writeAppendsEntries()
    {
        const QString path = TestUtil::scratchDir(QStringLiteral("startup_log")) + "/startup.log";
        StartupLog::setLogFile(path);
        StartupLog::write(QStringLiteral("main start executable=/x cwd=/y"));
        StartupLog::write(QStringLiteral("window ready to show"));
        // Each entry ends in a newline, so a plain split would yield an empty third piece;
        // skipping it leaves one item per entry.
        const QStringList lines = readAll(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The last three digits are optional because an entry leaves the microseconds out when
        // they are zero.
        static const QRegularExpression stamp(
            QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?\\] "));
        QVERIFY2(stamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
        QVERIFY(lines[0].endsWith(QStringLiteral("] main start executable=/x cwd=/y")));
        QVERIFY(lines[1].endsWith(QStringLiteral("] window ready to show")));
    }

    void unwritableLocationIsIgnored()
    {
        // A plain file where the directory should be: no user (root included) can create the log.
        const QString dir = TestUtil::scratchDir(QStringLiteral("startup_log_ro"));
        QFile blocker(dir + "/not_a_dir");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        StartupLog::setLogFile(dir + "/not_a_dir/startup.log");
        // Must return normally although nothing can be written; an exception here would fail the
        // test.
        StartupLog::write(QStringLiteral("main start"), QStringLiteral("e"), QStringLiteral("s"));
        QVERIFY(!QFileInfo::exists(dir + "/not_a_dir/startup.log"));
    }

    void failedStartUpIsLogged()
    {
        const QString path = TestUtil::scratchDir(QStringLiteral("startup_guard")) + "/startup.log";
        StartupLog::setLogFile(path);
        bool after = false;
        const bool ok = TestUtil::wait(StartupLog::runGuarded([&]() -> QCoro::Task<> {
            // A database that cannot be opened stands for a SQLite library that does not load.
            SqliteBinding::verifyLoads("/nonexistent-dir/for/sure/x.db");
            // Reached only if verifyLoads() does not throw, so the flag shows that the failure
            // stopped the body at that point.
            after = true;
            co_return;
        }));
        QVERIFY(!ok);
        QVERIFY(!after);
        const QString text = readAll(path);
        QVERIFY2(text.contains(QStringLiteral("] main failed | error: SQLite cannot open")),
            qPrintable(text));
        // The entry's first line accounts for one newline; a second one shows that stack text was
        // written below it.
        QVERIFY2(text.count('\n') >= 2, "the stack follows on its own lines");
    }

    void successfulStartUpLogsNothing()
    {
        const QString path = TestUtil::scratchDir(QStringLiteral("startup_ok")) + "/startup.log";
        StartupLog::setLogFile(path);
        const bool ok = TestUtil::wait(StartupLog::runGuarded([]() -> QCoro::Task<> {
            SqliteBinding::verifyLoads();
            // Makes the lambda a coroutine, as nothing else in its body does.
            co_return;
        }));
        QVERIFY(ok);
        // Checks for the file itself, not for empty content, so the scratch directory must not
        // hold a log from an earlier run.
        QVERIFY(!QFileInfo::exists(path));
    }

    void asyncFailureIsLogged()
    {
        const QString path = TestUtil::scratchDir(QStringLiteral("startup_async")) + "/startup.log";
        StartupLog::setLogFile(path);
        const bool ok = TestUtil::wait(StartupLog::runGuarded([]() -> QCoro::Task<> {
            // Suspends first, so the exception is thrown after the event loop resumes the
            // coroutine and not during the initial call.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("late failure");
        }));
        QVERIFY(!ok);
        QVERIFY(readAll(path).contains(QStringLiteral("main failed | error: late failure")));
    }

    void failureReasonIsPrinted_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("start-up error") << 0 << "no SQLite";
        QTest::newRow("other exception") << 1 << "late failure";
        QTest::newRow("anything else") << 2 << "unknown error";
    }

    // Whoever started the client from a terminal reads why no window comes.
    void failureReasonIsPrinted()
    {
        QFETCH(int, kind);
        QFETCH(QString, reason);
        const QString path = TestUtil::scratchDir(QStringLiteral("startup_print")) + "/startup.log";
        StartupLog::setLogFile(path);
        // Empties the recorder, so the count below covers this run alone.
        LogRecorder::take();
        const bool ok = TestUtil::wait(StartupLog::runGuarded([kind]() -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (kind == 0)
                throw StartupError(QStringLiteral("no SQLite"));
            if (kind == 1)
                throw std::runtime_error("late failure");
            // An int is not derived from std::exception, so it carries no message and the reason
            // falls back to "unknown error".
            throw 42;
        }));
        QVERIFY(!ok);
        const QStringList lines = LogRecorder::take();
        QCOMPARE(lines.size(), 1);
        // The console line names the log file, and the same reason must appear in both places.
        QCOMPARE(lines[0], "[startup] start-up failed: " + reason + " (details in " + path + ")");
        QVERIFY(readAll(path).contains("main failed | error: " + reason));
    }
};

QTEST_GUILESS_MAIN(TestStartupLog)
#include "tst_startup_log.moc"
