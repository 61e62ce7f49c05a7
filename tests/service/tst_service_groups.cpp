// The local service's group side over real sockets: who sees a group and its members, and who
// may act on whom (the creator on anyone else, an administrator on plain members only).
#include "support/local_service_fixture.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

struct Answer {
    int status = 0;
    QJsonObject json;
    QJsonValue data() const { return json.value(QStringLiteral("data")); }
};

} // namespace

class TestServiceGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    QNetworkAccessManager nam;
    qint64 owner = 0, admin = 0, plain = 0, other = 0, outsider = 0;
    QString groupId;

    LocalService &service() { return svc->service(); }
    ServiceGroup &group() { return *service().store().group(groupId); }
    static QByteArray id(qint64 v) { return QByteArray::number(v); }

    Answer call(qint64 as, const QByteArray &method, const QString &route,
        const QList<QPair<QByteArray, QByteArray>> &form = {}, const QUrlQuery &query = {})
    {
        QUrl url = service().apiUrl(route);
        url.setQuery(query);
        QNetworkRequest req(url);
        req.setSslConfiguration(svc->sslConfiguration());
        req.setRawHeader(
            "Authorization", "Bearer " + service().store().openSession(as, {}, {}).token.toUtf8());
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : form) {
            QHttpPart part;
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            multi->append(part);
        }
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, multi));
        multi->setParent(reply.get());
        if (!reply->isFinished()) {
            QSignalSpy spy(reply.get(), &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = QJsonDocument::fromJson(reply->readAll()).object();
        return a;
    }

private slots:
    void initTestCase()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        owner = service().addUser("owner", "pw", "Owner").id;
        admin = service().addUser("admin", "pw", "Admin").id;
        plain = service().addUser("plain", "pw", "Plain").id;
        other = service().addUser("other", "pw", "Other").id;
        outsider = service().addUser("outsider", "pw", "Outsider").id;
    }

    void init()
    {
        ServiceGroup g;
        g.title = QStringLiteral("Crew");
        g.creator = owner;
        for (qint64 m : { owner, admin, plain, other }) {
            ServiceGroup::Member member;
            member.userId = m;
            member.isAdmin = m == admin;
            g.members.append(member);
        }
        groupId = service().store().addGroup(std::move(g)).id;
    }

    void detailsAndMembersAsEachSeesThem()
    {
        const Answer mine = call(admin, "GET", "chat/group/" + groupId);
        QCOMPARE(mine.status, 200);
        const QJsonObject d = mine.data().toObject();
        QCOMPARE(d.value("group_id").toString(), groupId);
        QCOMPARE(d.value("is_admin").toBool(), true);
        QCOMPARE(d.value("is_creator").toBool(), false);
        QCOMPARE(d.value("member_count").toInt(), 4);
        QCOMPARE(d.value("members").toArray().size(), 4);
        QCOMPARE(call(outsider, "GET", "chat/group/" + groupId).status, 403);
        // The simple info is for anybody (the join page shows it before joining).
        const Answer simple = call(outsider, "GET", "chat/group_simple_info/" + groupId);
        QCOMPARE(simple.data().toObject().value("status").toInt(), 0);
        QCOMPARE(simple.data().toObject().value("id").toString(), groupId);

        // Two a page, filtered by name; can_set_admin only for the creator.
        QUrlQuery q { { "group_id", groupId }, { "page", "2" }, { "pagesize", "2" } };
        Answer page = call(owner, "GET", "chat/group_members", {}, q);
        QCOMPARE(page.json.value("meta").toObject().value("last_page").toInt(), 2);
        const QJsonArray second = page.data().toArray();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second.at(0).toObject().value("name").toString(), QStringLiteral("Plain"));
        QVERIFY(second.at(0).toObject().value("can_set_admin").toBool());
        q = QUrlQuery { { "group_id", groupId }, { "keyword", "ADM" } };
        page = call(plain, "GET", "chat/group_members", {}, q);
        QCOMPARE(page.data().toArray().size(), 1);
        QVERIFY(page.data().toArray().at(0).toObject().value("is_admin").toBool());
        QVERIFY(!page.data().toArray().at(0).toObject().value("can_set_admin").toBool());
    }

    void whoMayActOnWhom_data()
    {
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        for (const char *op : { "remove", "mute" }) {
            const QString o = QLatin1String(op);
            QTest::addRow("owner %s admin", op) << "owner"
                                                << "admin" << o << 200;
            QTest::addRow("admin %s plain", op) << "admin"
                                                << "plain" << o << 200;
            QTest::addRow("admin %s admin", op) << "admin"
                                                << "admin2" << o << 403;
            QTest::addRow("admin %s owner", op) << "admin"
                                                << "owner" << o << 403;
            QTest::addRow("plain %s other", op) << "plain"
                                                << "other" << o << 403;
            QTest::addRow("outsider %s plain", op) << "outsider"
                                                   << "plain" << o << 403;
        }
        QTest::newRow("owner sets admin") << "owner"
                                          << "plain"
                                          << "setAdmin" << 200;
        QTest::newRow("admin sets admin") << "admin"
                                          << "plain"
                                          << "setAdmin" << 403;
        QTest::newRow("owner cancels admin") << "owner"
                                             << "admin"
                                             << "cancelAdmin" << 200;
        QTest::newRow("admin cancels admin") << "admin"
                                             << "admin2"
                                             << "cancelAdmin" << 403;
    }

    void whoMayActOnWhom()
    {
        QFETCH(QString, actor);
        QFETCH(QString, target);
        QFETCH(QString, operation);
        QFETCH(int, status);
        // "admin2": a second administrator, for the cases between administrators.
        if (target == "admin2")
            group().member(other)->isAdmin = true;
        const QHash<QString, qint64> who { { "owner", owner }, { "admin", admin },
            { "plain", plain }, { "other", other }, { "admin2", other }, { "outsider", outsider } };
        const qint64 a = who.value(actor), t = who.value(target);
        const bool wasAdmin = group().member(t)->isAdmin;
        Answer answer;
        if (operation == "remove")
            answer = call(a, "DELETE", "chat/group_member",
                { { "group_id", groupId.toUtf8() }, { "members", id(t) } });
        else if (operation == "mute")
            answer = call(a, "POST", "chat/member_stop_chat",
                { { "id", groupId.toUtf8() }, { "user_id", id(t) }, { "value", "true" } });
        else
            answer = call(a, "PUT",
                operation == "setAdmin" ? "chat/set_group_admin" : "chat/cancel_group_admin", {},
                QUrlQuery { { "group_id", groupId }, { "user_id", QString::number(t) } });
        QCOMPARE(answer.status, status);
        const ServiceGroup::Member *m = group().member(t);
        if (status != 200) {
            QVERIFY(m);
            QVERIFY(!m->stopChat);
            QCOMPARE(m->isAdmin, wasAdmin);
            QVERIFY(!answer.json.value("message").toString().isEmpty());
        } else if (operation == "remove") {
            QVERIFY(!m);
        } else if (operation == "mute") {
            QVERIFY(m->stopChat);
        } else {
            QCOMPARE(m->isAdmin, operation == "setAdmin");
        }
    }

    // One member out of reach refuses the whole removal.
    void removalIsAllOrNothing()
    {
        const Answer a = call(admin, "DELETE", "chat/group_member",
            { { "group_id", groupId.toUtf8() }, { "members", id(plain) },
                { "members", id(owner) } });
        QCOMPARE(a.status, 403);
        QCOMPARE(group().members.size(), 4);
    }

    void createAndInviteSkipRepeatsAndUnknownUsers()
    {
        Answer made = call(owner, "POST", "chat/create_group",
            { { "title", "New" }, { "members", id(plain) }, { "members", "999999" },
                { "members", id(plain) }, { "members", id(owner) } });
        QCOMPARE(made.status, 200);
        ServiceGroup *g = service().store().group(made.data().toObject().value("id").toString());
        QVERIFY(g);
        QCOMPARE(g->members.size(), 2);
        QCOMPARE(g->creator, owner);
        // A plain member invites only while the group allows it.
        QList<QPair<QByteArray, QByteArray>> invite { { "group_id", g->id.toUtf8() },
            { "members", id(other) } };
        QCOMPARE(call(plain, "POST", "chat/invite_join_group", invite).status, 403);
        g->allowInvite = true;
        QCOMPARE(call(plain, "POST", "chat/invite_join_group", invite).status, 200);
        QCOMPARE(g->members.size(), 3);
        QCOMPARE(call(owner, "POST", "chat/create_group", { { "title", " " } }).status, 422);
        QCOMPARE(
            call(owner, "POST", "chat/create_group", { { "title", QByteArray(51, 'x') } }).status,
            422);
    }
};

QTEST_MAIN(TestServiceGroups)
#include "tst_service_groups.moc"
