// Bob's client is killed while it stores a burst of 1,000 messages; the ones it had not stored
// wait for his next sign-in. Started again and signed in, it has each message once, and his row
// and the chat show the newest one.
#include "support/journey.h"
#include "support/socket_test_peer.h"

#include <QtTest>

namespace {

constexpr int kBurst = 1000;

QString burstText(int i)
{
    return QStringLiteral("waiting %1").arg(i, 4, 10, QLatin1Char('0'));
}

// {title}: how many messages of that chat are stored, and how many distinct ones.
const bool commandsAdded = [] {
    JourneyCommands::add(QStringLiteral("storedCount"), [](JourneyClient &c, const QJsonObject &a) {
        const QList<QVariantMap> rows = c.storedMessages(a.value("title").toString());
        QSet<QString> uuids;
        for (const QVariantMap &m : rows)
            uuids.insert(m.value("uuid").toString());
        return QJsonValue(
            QJsonObject { { "rows", int(rows.size()) }, { "uuids", int(uuids.size()) } });
    });
    return true;
}();

} // namespace

class TestKilledWhileStoring : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        QVERIFY(commandsAdded);
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
    }

    void cleanupTestCase() { bob.reset(); }

    void killedWhileStoringWhatWaited()
    {
        const QString bobId = QString::number(svc->user("bob")->id);
        bob = std::make_unique<JourneyPeer>(QStringLiteral("bob"));
        QVERIFY2(bob->start() && bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        const int before
            = bob->call("storedCount", { { "title", "Alice" } }).toObject().value("rows").toInt();
        // Alice writes from another device of hers, faster than Bob's client stores.
        SocketTestPeer alice(svc->service(), svc->user("alice")->id);
        QVERIFY(alice.connectAndSubscribe());
        for (int i = 0; i < kBurst; ++i)
            alice.sendText(bobId, burstText(i));
        const QString newest = burstText(kBurst - 1);

        int atTheKill = 0;
        QVERIFY2(bob->waitFor(
                     "storedCount", { { "title", "Alice" } },
                     [&](const QJsonValue &v) {
                         atTheKill = v.toObject().value("rows").toInt() - before;
                         return atTheKill > before;
                     },
                     60000),
            qPrintable(bob->lastError()));
        QVERIFY2(bob->killAndStartAgain(), qPrintable(bob->lastError()));
        qInfo("killed with %d of %d stored", atTheKill, kBurst);

        // The service may still be closing the killed client's connections: a first sign-in
        // can meet "Connection closed", and Bob, told so, signs in again.
        QVERIFY2(bob->signIn("bob", "bob123") || bob->signIn("bob", "bob123"),
            qPrintable(bob->lastError()));
        QVERIFY2(bob->waitFor(
                     "storedCount", { { "title", "Alice" } },
                     [before](const QJsonValue &v) {
                         return v.toObject().value("uuids").toInt() >= before + kBurst;
                     },
                     120000),
            qPrintable(bob->lastError()));
        const QJsonObject count = bob->call("storedCount", { { "title", "Alice" } }).toObject();
        QCOMPARE(count.value("rows").toInt(), before + kBurst);
        QCOMPARE(count.value("uuids").toInt(), before + kBurst);
        QVERIFY(bob->waitFor("chatRow", { { "title", "Alice" } }, [&](const QJsonValue &v) {
            return v.toObject().value("preview").toString() == newest;
        }));
        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));
        QString last;
        const bool atTheBottom = bob->waitFor(
            "shownMessages", {},
            [&](const QJsonValue &v) {
                const QList<QVariantMap> shown = journeyRows(v);
                last = shown.isEmpty() ? QString() : shown.last().value("data").toString();
                return last == newest;
            },
            60000);
        QVERIFY(!bob->grab("journey_killed_while_storing").isEmpty());
        QVERIFY2(atTheBottom, qPrintable("the chat ends with " + last));
    }
};

JOURNEY_MAIN(TestKilledWhileStoring)
#include "tst_messaging_killed_while_storing.moc"
