/*
 * Checks the prefix a console line takes from a stack trace, the source location a trace object
 * reports for its caller, and the addresses and ICE server list that the configuration builds. The
 * two table-driven tests get their rows from the _data function of the same name and run once per
 * row. Some tests write process-wide state, namely the request base URL, an environment variable
 * and a credential file, and they reset or remove it again in their last statements.
 */
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/request.h"

#include <QtTest>

class TestConsole : public QObject {
    Q_OBJECT
    const QDateTime at { QDate(2024, 5, 7), QTime(9, 8, 7, 6) };

private slots:
    // The prefix comes from the first frame alone and needs the form path:line:column. Without it
    // the line starts directly with the time stamp.
    void lines_data()
    {
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("expected");
        const QString t = QStringLiteral("[2024-05-07 09:08:07.006] hello");
        // The folders and the column are dropped, so /src/shell/tip_text.cpp:42:7 becomes
        // tip_text.cpp(42), and frame #1 plays no part.
        QTest::newRow("full frame")
            << "#0      TipText::build (file:///src/shell/tip_text.cpp:42:7)\n#1 other (x.cpp:1:1)"
            << "tip_text.cpp(42)" + t;
        QTest::newRow("header file") << "#0 f (/src/a/app_theme.h:3:1)"
                                     << "app_theme.h(3)" + t;
        // A bad line number does not cancel the prefix: the file name stays and null takes the
        // number's place.
        QTest::newRow("line not a number") << "#0 f (/src/x/tip_text.cpp:abc:7)"
                                           << "tip_text.cpp(null)" + t;
        QTest::newRow("no source file") << "#0 <asynchronous suspension>" << t;
        QTest::newRow("no column") << "#0 f (/src/tip_text.cpp:42)" << t;
        QTest::newRow("empty column") << "#0 f (/src/tip_text.cpp:42:)" << t;
        QTest::newRow("only later frame names a file") << "#0 ?\n#1 f (/a/b.cpp:1:2)" << t;
        QTest::newRow("empty trace") << "" << t;
    }

    void lines()
    {
        QFETCH(QString, trace);
        QFETCH(QString, expected);
        QCOMPARE(Console::line(trace, QStringLiteral("hello"), at), expected);
    }

    void hereNamesTheCaller()
    {
        // __LINE__ + 1 is the line of the next statement, so these two lines must stay next to
        // each other.
        const int line = __LINE__ + 1;
        const TzCustomTrace t(TzCustomTrace::here());
        QCOMPARE(t.fileName(), QStringLiteral("tst_console.cpp"));
        QCOMPARE(t.lineNumber(), line);
    }

    // Addresses of the service's own pages follow the service in use; a whole address stays.
    void serviceAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "https://svc.example:8443"
                               << ""
                               << "https://svc.example:8443/";
        QTest::newRow("path") << "https://svc.example:8443"
                              << "/qr/"
                              << "https://svc.example:8443/qr/";
        // The setting starts with a slash, so it replaces the base's path /im/, and the query and
        // fragment go too.
        QTest::newRow("service under a path") << "https://svc.example/im/?x=1#y"
                                              << "/qr/"
                                              << "https://svc.example/qr/";
        QTest::newRow("no user info") << "https://me:pw@svc.example"
                                      << ""
                                      << "https://svc.example/";
        QTest::newRow("whole address") << "https://svc.example"
                                       << "https://web.example/pages"
                                       << "https://web.example/pages";
    }

    void serviceAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        Request::setBaseUrl(QUrl(base));
        QCOMPARE(Config::serviceAddress(setting), expected);
        // The base URL is shared state, so it is reset after each row.
        Request::setBaseUrl(std::nullopt);
    }

    // Covers the order of the two sources: the environment variable first, then the first line of
    // the credential file, and an empty string when neither is there.
    void iceServersReadTheCredentialAtRunTime()
    {
        qputenv("CORVALIN_TURN_CREDENTIAL", "from-env");
        const QVariantList servers = Config::iceServers();
        QCOMPARE(servers.size(), 2);
        const QVariantMap stun = servers[0].toMap();
        const QVariantMap turn = servers[1].toMap();
        QCOMPARE(stun.keys(), QStringList { "url" });
        QVERIFY(stun.value("url").toString().startsWith("stun:"));
        QVERIFY(turn.value("url").toString().startsWith("turn:"));
        QCOMPARE(turn.value("credential").toString(), QStringLiteral("from-env"));
        QVERIFY(turn.contains("username"));
        // The peer connection settings must carry this very list under iceServers, credential
        // included.
        QCOMPARE(Config::rtcConfiguration().value("iceServers").toList(), servers);

        qunsetenv("CORVALIN_TURN_CREDENTIAL");
        // From here on QStandardPaths returns test locations. This has to come before the
        // credential file is removed and written below, so that a path taken from it is not the
        // user's own.
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(Config::turnCredentialFile());
        QCOMPARE(Config::turnCredential(), QString()); // empty by default
        // QFile::open does not create missing folders.
        QDir().mkpath(QFileInfo(Config::turnCredentialFile()).absolutePath());
        QFile f(Config::turnCredentialFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("from-file\nignored\n");
        f.close();
        QCOMPARE(Config::turnCredential(), QStringLiteral("from-file"));
        QFile::remove(Config::turnCredentialFile());
    }
};

// Starts only a QCoreApplication, so these tests run without a display; a test that makes widgets
// would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
