// Chat frames that are no message reach Alice's client from the service: her Message tab gets no
// row of nobody, and the next real message from Bob shows in his row as usual.
#include "support/journey.h"

#include "service/socket_server.h"

#include <QDateTime>
#include <QtTest>

namespace {

// `data` written with ' for ".
ServiceJson chatFrame(QByteArray data)
{
    ServiceJson inner = ServiceJson::object();
    inner["flag"] = "chat";
    inner["data"] = ServiceJson::parse(data.replace('\'', '"').toStdString());
    inner["time"] = "2026-01-01 10:00:00";
    return inner;
}

QStringList titles(const QList<QVariantMap> &rows)
{
    QStringList out;
    for (const QVariantMap &r : rows)
        out << r.value("title").toString();
    return out;
}

} // namespace

class TestBadFrames : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void framesThatAreNoMessageMakeNoRow()
    {
        JourneyClient &alice = JourneyClient::instance();
        const qint64 aliceId = svc->user("alice")->id;
        const QString bobId = QString::number(svc->user("bob")->id);
        QVERIFY(Journey::waitFor([&] { return !alice.chatRows().isEmpty(); }));
        const QStringList before = titles(alice.chatRows());
        QVERIFY(!before.contains(QString()));

        auto &socket = (*svc)->socket();
        // Chat frames before the subscription would be dropped whatever they hold.
        QVERIFY(Journey::waitFor([&] { return socket.isSubscribed(aliceId); }));
        QVERIFY(socket.push(aliceId, chatFrame("{'uuid':123}")));
        QVERIFY(socket.push(aliceId, chatFrame("{'uuid':'bad-1','type':'text','data':'x'}")));
        QVERIFY(socket.push(aliceId,
            chatFrame("{'uuid':'bad-2','type':'text','user_id':" + bobId.toUtf8()
                + ",'data':'numeric chat'}")));
        // Then Bob writes, as the service relays a message.
        const std::string text = "Are we still on for Saturday?";
        ServiceJson good = chatFrame("{'type':'text','group_id':'','remind':true}");
        good["data"]["uuid"] = "good-1";
        good["data"]["data"] = text;
        good["data"]["user_id"] = bobId.toStdString();
        good["data"]["send_user_id"] = bobId.toStdString();
        // Newer than the demo history, so that it becomes the row's preview.
        good["data"]["time"]
            = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        good["data"]["user"] = ServiceJson { { "name", "Bob" }, { "avatar", "" } };
        QVERIFY(socket.push(aliceId, good));

        const bool shown = Journey::waitFor([&] {
            return alice.chatRow("Bob").value("preview").toString() == QString::fromStdString(text);
        });
        QStringList seen;
        for (const QVariantMap &r : alice.chatRows())
            seen << r.value("title").toString() + "=" + r.value("preview").toString();
        QVERIFY2(shown, qPrintable(seen.join(" | ")));
        QVERIFY(!alice.grab("journey_bad_frames").isEmpty());
        const QStringList after = titles(alice.chatRows());
        QVERIFY2(!after.contains(QString()), qPrintable(after.join(", ")));
        QCOMPARE(after.size(), before.size());
    }
};

JOURNEY_MAIN(TestBadFrames)
#include "tst_messaging_bad_frames.moc"
