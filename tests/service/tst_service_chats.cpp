// The local service's chat side over real sockets: uploads and the files it serves, friend info,
// a member's group info, and the user's pin and reminder switches of a chat.
#include "support/local_service_fixture.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The same idea as a reply's snapshot, without the error code: these tests judge by status and
// body alone. A body that is not JSON makes both json() and data() empty objects.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QJsonObject data() const { return json().value(QStringLiteral("data")).toObject(); }
};

} // namespace

// Users, friendships and groups are put straight into the service's store, and the requests then
// act on them as alice. There is no init(), so what one test stores is still there for the next,
// and tests that need a clean state create or reset it themselves.
class TestServiceChats : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    QNetworkAccessManager nam;
    // Alice's session token, filled in by initTestCase(). Each request made with a session acts as
    // her; the ids below stay 0 until then too.
    QString token;
    qint64 aliceId = 0;
    qint64 bobId = 0;
    qint64 carolId = 0;

    LocalService &service() { return svc->service(); }

    // Builds a group member with the usual settings, so a test names only what differs. isTop is
    // not a parameter and keeps the default of the struct.
    static ServiceGroup::Member member(qint64 id, bool remind = true, bool showNick = false)
    {
        ServiceGroup::Member m;
        m.userId = id;
        m.remind = remind;
        m.showNick = showNick;
        return m;
    }

    // Takes ownership of the reply and deletes it on return. The isFinished() test avoids waiting
    // 20 seconds for a signal that has already been emitted.
    Answer finish(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owner(reply);
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        return a;
    }

    // The CA is set on each request, with or without a session. Only the Authorization header is
    // optional, for files fetched the way a plain download would.
    QNetworkRequest request(const QUrl &url, bool withSession = true)
    {
        QNetworkRequest req(url);
        req.setSslConfiguration(svc->sslConfiguration());
        if (withSession)
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        return req;
    }

    Answer get(const QString &route) { return finish(nam.get(request(service().apiUrl(route)))); }

    Answer send(const QByteArray &method, const QString &route,
        const QList<QPair<QByteArray, QByteArray>> &form)
    {
        // With an empty form this is still a multipart body without parts, which is what the PUT
        // routes get.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : form) {
            QHttpPart part;
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            multi->append(part);
        }
        QNetworkReply *reply
            = nam.sendCustomRequest(request(service().apiUrl(route)), method, multi);
        // The body must live as long as the request is being sent, and the manager does not own
        // it, so the reply becomes its parent.
        multi->setParent(reply);
        return finish(reply);
    }

    // With withFile false the same bytes go out as an ordinary field named "kind" and fileName is
    // ignored, which gives a valid form that just has no file in it.
    Answer upload(const QByteArray &fileName, const QByteArray &bytes, bool withFile = true)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        if (withFile) {
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                "form-data; name=\"file\"; filename=\"" + fileName + "\"");
            part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        } else {
            part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"kind\"");
        }
        part.setBody(bytes);
        multi->append(part);
        QNetworkReply *reply
            = nam.post(request(service().apiUrl(QStringLiteral("chat/upload"))), multi);
        multi->setParent(reply);
        return finish(reply);
    }

private slots:
    void initTestCase()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId
            = service()
                  .addUser(QStringLiteral("alice"), QStringLiteral("pw"), QStringLiteral("Alice"))
                  .id;
        // Taken by reference so that the bio set below lands in the stored user and not in a copy.
        ServiceUser &bob
            = service().addUser(QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("Bob"));
        bob.bio = QStringLiteral("Likes trains");
        bobId = bob.id;
        // Carol has no display name and is not made a friend. She serves as the stranger in the
        // friend info test and as the other side of the switches.
        carolId = service().addUser(QStringLiteral("carol"), QStringLiteral("pw")).id;
        service().store().makeFriends(aliceId, bobId);
        // Changes alice's side of the friendship only; the link from bob to alice is a separate
        // one.
        service().store().friendLink(aliceId, bobId).isTop = true;
        // Opens the session directly in the store, so these tests do not depend on the login route
        // or its encryption.
        token = service().store().openSession(aliceId, {}, {}).token;
    }

    void uploadedFileIsServedWithGetAndHead()
    {
        // The name carries a path with "..", and the upload must not let it decide where the file
        // goes.
        const Answer up = upload("../../home/alice/report 1.pdf", "PDF-BYTES");
        QCOMPARE(up.status, 200);
        const QString file = up.data().value(QStringLiteral("file")).toString();
        // The service returns a complete URL under its own address, which the requests below use
        // as it stands.
        QVERIFY2(file.startsWith(svc->baseUrl().toString() + "/files/"), qPrintable(file));
        // Only the last segment of the sent name is kept.
        QVERIFY2(file.endsWith(QStringLiteral("/report%201.pdf")), qPrintable(file));

        // Plain requests without the session's headers, as the client's downloads and checks go.
        const Answer body = finish(nam.get(request(QUrl(file), false)));
        QCOMPARE(body.status, 200);
        QCOMPARE(body.body, QByteArray("PDF-BYTES"));
        // HEAD on the same URL gives the status without the content, so a client can check that a
        // file exists without loading it.
        const Answer head = finish(nam.head(request(QUrl(file), false)));
        QCOMPARE(head.status, 200);
        QVERIFY(head.body.isEmpty());

        QUrl unknown(file);
        // Only the path is replaced, so the request still reaches the same service and the 404 is
        // about the file.
        unknown.setPath(QStringLiteral("/files/1-0000000000000000/report.pdf"));
        QCOMPARE(finish(nam.head(request(unknown, false))).status, 404);
    }

    void uploadWithoutFileFails()
    {
        // The form is well formed, so the 400 comes from the missing file and not from a body that
        // cannot be parsed.
        const Answer up = upload({}, "x", false);
        QCOMPARE(up.status, 400);
        QCOMPARE(
            up.json().value(QStringLiteral("message")).toString(), QStringLiteral("Upload failed"));
    }

    void friendInfoAsTheUserSeesThePeer()
    {
        const Answer bob = get(QStringLiteral("friend/info/%1").arg(bobId));
        QCOMPARE(bob.status, 200);
        QCOMPARE(bob.data().value(QStringLiteral("name")).toString(), QStringLiteral("Bob"));
        QCOMPARE(
            bob.data().value(QStringLiteral("bio")).toString(), QStringLiteral("Likes trains"));
        QCOMPARE(bob.data().value(QStringLiteral("is_friend")).toBool(), true);
        // Comes from the pin that initTestCase() set on alice's link to bob.
        QCOMPARE(bob.data().value(QStringLiteral("is_top")).toBool(), true);
        QCOMPARE(bob.data().value(QStringLiteral("is_black")).toBool(), false);

        const Answer carol = get(QStringLiteral("friend/info/%1").arg(carolId));
        // There is no friendship with carol, yet her info is available: is_friend is false and
        // reminders count as on.
        QCOMPARE(carol.data().value(QStringLiteral("is_friend")).toBool(), false);
        QCOMPARE(carol.data().value(QStringLiteral("remind")).toBool(), true);

        QCOMPARE(get(QStringLiteral("friend/info/999999")).status, 404);
    }

    void groupInfoOnlyForMembers()
    {
        ServiceGroup g;
        g.title = QStringLiteral("Hikers");
        g.logo = QStringLiteral("https://example.invalid/h.png");
        g.creator = bobId;
        // Alice gets the opposite of both defaults and bob keeps them, so answering with another
        // member's settings or with fixed values would fail below.
        g.members = { member(aliceId, false, true), member(bobId) };
        const QString id = service().store().addGroup(g).id;
        const Answer a = get(QStringLiteral("chat/user_group/") + id);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.data().value(QStringLiteral("title")).toString(), QStringLiteral("Hikers"));
        QCOMPARE(a.data().value(QStringLiteral("logo")).toString(), g.logo);
        QCOMPARE(a.data().value(QStringLiteral("remind")).toBool(), false);
        QCOMPARE(a.data().value(QStringLiteral("show_nick")).toBool(), true);
        QCOMPARE(a.data().value(QStringLiteral("member_count")).toInt(), 2);

        ServiceGroup other;
        other.members = { member(carolId) };
        // Alice is not in this group. She gets 404, the status for something that is not there.
        const QString foreign = service().store().addGroup(other).id;
        QCOMPARE(get(QStringLiteral("chat/user_group/") + foreign).status, 404);
    }

    // The switches change only the caller's own setting; the sync answers follow them.
    void chatSwitches_data()
    {
        // In route, %1 stands for carol's id. An empty value means the form has no fields, and an
        // empty changed column means that only the status and bob's and carol's settings are
        // checked, so now has no effect there.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("changed"); // "link.isTop", "member.remind", ... or ""
        QTest::addColumn<bool>("now");
        QTest::newRow("pin one to one") << QByteArray("PUT") << "friend/top/%1"
                                        << "" << 200 << "link.isTop" << true;
        QTest::newRow("unpin one to one") << QByteArray("PUT") << "friend/cancel_top/%1"
                                          << "" << 200 << "link.isTop" << false;
        QTest::newRow("mute one to one") << QByteArray("PUT") << "friend/cancel_remind/%1"
                                         << "" << 200 << "link.remind" << false;
        QTest::newRow("remind one to one") << QByteArray("PUT") << "friend/remind/%1"
                                           << "" << 200 << "link.remind" << true;
        QTest::newRow("unknown user") << QByteArray("PUT") << "friend/top/999999"
                                      << "" << 404 << "" << false;
        QTest::newRow("pin group") << QByteArray("POST") << "chat/is_top"
                                   << "true" << 200 << "member.isTop" << true;
        QTest::newRow("mute group") << QByteArray("POST") << "chat/remind"
                                    << "false" << 200 << "member.remind" << false;
        // The group is alice's own, so the 400 is about the value: "yes" is not accepted where
        // other rows send "true" or "false".
        QTest::newRow("value that is no flag") << QByteArray("POST") << "chat/is_top"
                                               << "yes" << 400 << "" << false;
        QTest::newRow("group of others") << QByteArray("POST") << "chat/is_top"
                                         << "true" << 404 << "" << false;
    }

    void chatSwitches()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, route);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, changed);
        QFETCH(bool, now);
        // Each row gets new groups, and alice's link to carol is reset just below, so no row
        // depends on what an earlier one switched.
        ServiceGroup g;
        g.members = { member(aliceId), member(bobId) };
        const QString mine = service().store().addGroup(g).id;
        ServiceGroup other;
        other.members = { member(carolId) };
        const QString foreign = service().store().addGroup(other).id;
        service().store().friendLink(aliceId, carolId) = {};
        // The row is recognised by its tag, so the text has to match the one in
        // chatSwitches_data() exactly. Under another name the request would go to alice's own
        // group and succeed.
        const bool toForeign = QString::fromLatin1(QTest::currentDataTag()) == "group of others";
        QList<QPair<QByteArray, QByteArray>> form;
        if (!value.isEmpty())
            form = { { "id", (toForeign ? foreign : mine).toUtf8() }, { "value", value.toUtf8() } };
        // The route with a fixed unknown user has no placeholder, and arg() prints a warning when
        // there is nothing to replace.
        if (route.contains("%1"))
            route = route.arg(carolId);
        QCOMPARE(send(method, route, form).status, status);
        // Read from the store rather than from the answer, so the switch must really have been
        // saved. The link can be used without a null check because the reset above assigned it.
        if (changed == "link.isTop")
            QCOMPARE(service().store().findFriendLink(aliceId, carolId)->isTop, now);
        if (changed == "link.remind")
            QCOMPARE(service().store().findFriendLink(aliceId, carolId)->remind, now);
        if (changed == "member.isTop")
            QCOMPARE(service().store().group(mine)->member(aliceId)->isTop, now);
        if (changed == "member.remind")
            QCOMPARE(service().store().group(mine)->member(aliceId)->remind, now);
        // Nobody else's setting moves.
        QCOMPARE(service().store().group(mine)->member(bobId)->isTop, false);
        // Bob was created with reminders on and no pin, so the rows for alice's group must leave
        // him exactly so.
        QCOMPARE(service().store().group(mine)->member(bobId)->remind, true);
        // There may be no link from carol to alice at all, which is fine. If there is one, alice's
        // pin must not show up on it.
        QVERIFY(!service().store().findFriendLink(carolId, aliceId)
            || !service().store().findFriendLink(carolId, aliceId)->isTop);
    }
};

// Runs without a GUI. The include that follows brings in the moc code for the Q_OBJECT class
// defined above.
QTEST_GUILESS_MAIN(TestServiceChats)
#include "tst_service_chats.moc"
