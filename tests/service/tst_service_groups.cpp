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

// The result of one request. Without an HTTP response status stays 0, and a body that is not a
// JSON object leaves json empty, so a failed request shows up as a failed comparison and not as a
// crash.
struct Answer {
    int status = 0;
    QJsonObject json;
    // A missing "data" key gives an undefined value, whose toObject() and toArray() are empty, so
    // callers chain lookups without checking each step.
    QJsonValue data() const { return json.value(QStringLiteral("data")); }
};

} // namespace

// One service and five accounts serve the whole run, while init() gives each test function and
// each data row a new group. Tests act through call(), which sends a real request as a chosen
// user, then read the result in two places: the answer and the service's own store, through
// group() and tips().
class TestServiceGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Declared outside call() so that it outlives the replies, which are destroyed before call()
    // returns.
    QNetworkAccessManager nam;
    // Account ids, 0 until initTestCase() adds the users. Four of them are put in each new group;
    // outsider never is.
    qint64 owner = 0, admin = 0, plain = 0, other = 0, outsider = 0;
    // The group of the current test or data row, replaced by init(). group() and tips() both
    // depend on it.
    QString groupId;

    LocalService &service() { return svc->service(); }
    // Looks the group up again on each use, so it shows the state after the latest request. The
    // result is dereferenced unchecked: groupId must name a stored group.
    ServiceGroup &group() { return *service().store().group(groupId); }
    static QByteArray id(qint64 v) { return QByteArray::number(v); }

    // Sends one request as the given user and blocks until it finishes or 20 seconds pass. Each
    // call opens a new session for that user, so a test can switch users from one line to the next
    // without logging in.
    Answer call(qint64 as, const QByteArray &method, const QString &route,
        const QList<QPair<QByteArray, QByteArray>> &form = {}, const QUrlQuery &query = {})
    {
        QUrl url = service().apiUrl(route);
        // This replaces the whole query of the URL, so parameters belong in the query argument;
        // any written into route would be lost here.
        url.setQuery(query);
        QNetworkRequest req(url);
        req.setSslConfiguration(svc->sslConfiguration());
        req.setRawHeader(
            "Authorization", "Bearer " + service().store().openSession(as, {}, {}).token.toUtf8());
        // The body is multipart even when form is empty, GET included. It is created without a
        // parent and needs an owner once the reply exists.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        // The form is a list of pairs and not a map because names may repeat: two "members"
        // entries become two parts, in the order given.
        for (const auto &[name, value] : form) {
            QHttpPart part;
            // The name goes between the quotes unescaped, so field names must not contain quotes
            // themselves.
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            multi->append(part);
        }
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, multi));
        // The network manager does not take ownership of the body, and the body must live as long
        // as it is being sent. As a child of the reply it is deleted together with it.
        multi->setParent(reply.get());
        // A reply that has already finished will not emit the signal again, so waiting for it
        // would use up the full 20 seconds. A timeout is not reported here; the caller sees it as
        // status 0.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply.get(), &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = QJsonDocument::fromJson(reply->readAll()).object();
        return a;
    }

    // The tip sentences stored for the group, in order.
    QStringList tips()
    {
        QStringList out;
        for (const auto &m : service().store().messages()) {
            // The store keeps the messages of earlier tests too. Filtering by the current groupId
            // leaves the tips of this test's group, so expected lists can start from empty.
            if (m->groupId != groupId || m->data.value("type", std::string()) != "tip")
                continue;
            // The message's "data" field is itself JSON held as text, so it has to be parsed again
            // to reach the sentence.
            const QJsonObject t = QJsonDocument::fromJson(
                QByteArray::fromStdString(m->data.value("data", std::string())))
                                      .object();
            // The text keeps its %name% and %value% placeholders, and the tests compare against
            // that raw form.
            out << t.value("text").toString();
        }
        return out;
    }

private slots:
    // Runs once, before the first test. If a check fails here, Qt Test skips the test functions,
    // so they need not check svc themselves.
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

    // Qt Test calls this before each test function and each data row, so a row that removes, mutes
    // or promotes somebody cannot affect the next one.
    void init()
    {
        ServiceGroup g;
        g.title = QStringLiteral("Crew");
        g.creator = owner;
        // The order matters: the paging test expects the second page of two to begin with plain,
        // the third member added.
        for (qint64 m : { owner, admin, plain, other }) {
            ServiceGroup::Member member;
            member.userId = m;
            // The owner gets no administrator flag; being the creator is recorded in g.creator
            // alone.
            member.isAdmin = m == admin;
            g.members.append(member);
        }
        // g is moved into the store and must not be used afterwards, so the id is taken from what
        // addGroup returns.
        groupId = service().store().addGroup(std::move(g)).id;
    }

    // Reads the same group as an administrator, an outsider, the creator and a plain member, since
    // the answer depends on who asks as well as on the group.
    void detailsAndMembersAsEachSeesThem()
    {
        const Answer mine = call(admin, "GET", "chat/group/" + groupId);
        QCOMPARE(mine.status, 200);
        const QJsonObject d = mine.data().toObject();
        QCOMPARE(d.value("group_id").toString(), groupId);
        QCOMPARE(d.value("is_admin").toBool(), true);
        QCOMPARE(d.value("is_creator").toBool(), false);
        // The creator counts as a member: owner, admin, plain and other make four.
        QCOMPARE(d.value("member_count").toInt(), 4);
        QCOMPARE(d.value("members").toArray().size(), 4);
        QCOMPARE(call(outsider, "GET", "chat/group/" + groupId).status, 403);
        // The simple info is for anybody (the join page shows it before joining).
        const Answer simple = call(outsider, "GET", "chat/group_simple_info/" + groupId);
        QCOMPARE(simple.data().toObject().value("status").toInt(), 0);
        QCOMPARE(simple.data().toObject().value("id").toString(), groupId);

        // Two a page, filtered by name; can_set_admin only for the creator.
        QUrlQuery q { { "group_id", groupId }, { "page", "2" }, { "pagesize", "2" } };
        // Four members at two a page give two pages. The first holds owner and admin, the second
        // plain and other.
        Answer page = call(owner, "GET", "chat/group_members", {}, q);
        QCOMPARE(page.json.value("meta").toObject().value("last_page").toInt(), 2);
        const QJsonArray second = page.data().toArray();
        QCOMPARE(second.size(), 2);
        QCOMPARE(second.at(0).toObject().value("name").toString(), QStringLiteral("Plain"));
        QVERIFY(second.at(0).toObject().value("can_set_admin").toBool());
        // The upper-case keyword matches the name "Admin", so the filter ignores case. None of the
        // other three names contains "adm".
        q = QUrlQuery { { "group_id", groupId }, { "keyword", "ADM" } };
        page = call(plain, "GET", "chat/group_members", {}, q);
        QCOMPARE(page.data().toArray().size(), 1);
        QVERIFY(page.data().toArray().at(0).toObject().value("is_admin").toBool());
        // The row describes an administrator, yet the flag is false because it tells what the
        // asking user may do, and plain may not change roles.
        QVERIFY(!page.data().toArray().at(0).toObject().value("can_set_admin").toBool());
    }

    // Sixteen rows: six pairs of actor and target for each of remove and mute, then four for
    // granting and withdrawing administrator rights. Actor and target are role names, which the
    // test function turns into ids.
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
            // "admin2" is not an account of its own. The test function promotes other to play this
            // part.
            QTest::addRow("admin %s admin", op) << "admin"
                                                << "admin2" << o << 403;
            QTest::addRow("admin %s owner", op) << "admin"
                                                << "owner" << o << 403;
            QTest::addRow("plain %s other", op) << "plain"
                                                << "other" << o << 403;
            // Here the target is a member but the actor is not, so the refusal must come from the
            // actor's side.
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

    // Performs one row's operation, then checks the stored member as well as the status, so an
    // action that was refused but still carried out would fail.
    void whoMayActOnWhom()
    {
        QFETCH(QString, actor);
        QFETCH(QString, target);
        QFETCH(QString, operation);
        QFETCH(int, status);
        // "admin2": a second administrator, for the cases between administrators.
        if (target == "admin2")
            group().member(other)->isAdmin = true;
        // admin2 and other share one id. A role name missing from this table would give id 0.
        const QHash<QString, qint64> who { { "owner", owner }, { "admin", admin },
            { "plain", plain }, { "other", other }, { "admin2", other }, { "outsider", outsider } };
        const qint64 a = who.value(actor), t = who.value(target);
        // Remembered before the request but after the promotion of admin2, to prove later that a
        // refusal left the role alone. The target must be in the group, as the pointer is not
        // checked; the actor need not be.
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
        // Looked up again after the request, because a successful removal leaves no member to find
        // and the result is then null.
        const ServiceGroup::Member *m = group().member(t);
        // A refusal must change nothing: the target is still there, not muted and in the same
        // role, and the answer carries a message.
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
            // One check for both directions: setAdmin must end with the flag on, cancelAdmin with
            // it off.
            QCOMPARE(m->isAdmin, operation == "setAdmin");
        }
    }

    // One member out of reach refuses the whole removal.
    void removalIsAllOrNothing()
    {
        // The administrator could remove plain alone, but owner in the same request is out of
        // reach. Four members afterwards show that plain was not removed before the refusal.
        const Answer a = call(admin, "DELETE", "chat/group_member",
            { { "group_id", groupId.toUtf8() }, { "members", id(plain) },
                { "members", id(owner) } });
        QCOMPARE(a.status, 403);
        QCOMPARE(group().members.size(), 4);
    }

    // Covers a new group's member list, the invite permission and the limits on the title.
    void createAndInviteSkipRepeatsAndUnknownUsers()
    {
        // Four ids are sent, but 999999 is no user, plain comes twice and owner is already in as
        // creator. That leaves two members, owner and plain.
        Answer made = call(owner, "POST", "chat/create_group",
            { { "title", "New" }, { "members", id(plain) }, { "members", "999999" },
                { "members", id(plain) }, { "members", id(owner) } });
        QCOMPARE(made.status, 200);
        // Points at the group inside the store, so the later checks through g see what the
        // following requests changed. This is a second group, not the one init() made.
        ServiceGroup *g = service().store().group(made.data().toObject().value("id").toString());
        QVERIFY(g);
        QCOMPARE(g->members.size(), 2);
        QCOMPARE(g->creator, owner);
        // A plain member invites only while the group allows it.
        QList<QPair<QByteArray, QByteArray>> invite { { "group_id", g->id.toUtf8() },
            { "members", id(other) } };
        QCOMPARE(call(plain, "POST", "chat/invite_join_group", invite).status, 403);
        // Switched on directly in the store, so the identical invitation can be refused before
        // this line and accepted after it.
        g->allowInvite = true;
        QCOMPARE(call(plain, "POST", "chat/invite_join_group", invite).status, 200);
        QCOMPARE(g->members.size(), 3);
        QCOMPARE(call(owner, "POST", "chat/create_group", { { "title", " " } }).status, 422);
        // The other end of the title check: 51 characters are too many, just as a single space is
        // too few.
        QCOMPARE(
            call(owner, "POST", "chat/create_group", { { "title", QByteArray(51, 'x') } }).status,
            422);
    }
    // The group's own settings: editors only, each told to the members; a member's own title,
    // nickname and switches for anyone in the group, told to nobody.
    void settingsByRole_data()
    {
        QTest::addColumn<QString>("actor");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        // The sentence expected in the group's messages, with placeholders unfilled. An empty
        // string means that no tip may be stored.
        QTest::addColumn<QString>("tip");
        const QString rename = "chat/update_group_name";
        QTest::newRow("owner renames")
            << "owner" << rename << "Crew 2" << 200 << "%name% 修改群聊名称为 %value%";
        QTest::newRow("admin renames")
            << "admin" << rename << "Crew 2" << 200 << "%name% 修改群聊名称为 %value%";
        QTest::newRow("plain renames") << "plain" << rename << "Crew 2" << 403 << "";
        // The owner has the right to rename, so the answer is about the value: 422 and not 403.
        QTest::newRow("blank name") << "owner" << rename << "  " << 422 << "";
        QTest::newRow("outsider renames") << "outsider" << rename << "X" << 403 << "";
        QTest::newRow("plain own title") << "plain"
                                         << "chat/title"
                                         << "Mine" << 200 << "";
        QTest::newRow("plain nick") << "plain"
                                    << "chat/nick"
                                    << "Pl" << 200 << "";
        QTest::newRow("outsider nick") << "outsider"
                                       << "chat/nick"
                                       << "Pl" << 403 << "";
        // Switches that belong to the group, each with the tip it leaves. Each one produces three
        // rows: an administrator succeeds, a plain member is refused, and a value other than a
        // truth word is rejected.
        const QList<std::pair<const char *, const char *>> switches {
            { "chat/can_add_friend", "%name% %value% 允许互加好友" },
            { "chat/need_validate", "%name% %value% 进群验证" },
            { "chat/stop_chat", "%name% %value% 禁止发言" },
            { "chat/allow_invite", "%name% %value% 允许邀请" },
        };
        for (const auto &[route, sentence] : switches) {
            QTest::addRow("admin %s", route) << "admin" << route << "true" << 200 << sentence;
            QTest::addRow("plain %s", route) << "plain" << route << "true" << 403 << "";
            // "1" is not accepted for true. It gives 400, while a blank title gives 422.
            QTest::addRow("owner %s not a truth", route) << "owner" << route << "1" << 400 << "";
        }
        // Unlike the four above, this switch belongs to the member, so a plain member may set it
        // and no tip follows.
        QTest::newRow("plain show_nick") << "plain"
                                         << "chat/show_nick"
                                         << "true" << 200 << "";
    }

    // Sends one setting, then checks the status, the tips and the one stored field that the route
    // writes.
    void settingsByRole()
    {
        QFETCH(QString, actor);
        QFETCH(QString, route);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, tip);
        const QHash<QString, qint64> who { { "owner", owner }, { "admin", admin },
            { "plain", plain }, { "outsider", outsider } };
        const qint64 a = who.value(actor);
        // can_add_friend starts on; turned on again it would change nothing.
        group().canAddFriend = false;
        // The value decides the form field: "true" and "1" go out as "value", anything else as
        // "title", nicknames included. A new row with the title "1" would therefore be sent as a
        // switch.
        const bool isSwitch = value == "true" || value == "1";
        const QByteArray field = isSwitch ? "value" : "title";
        const Answer answer
            = call(a, "POST", route, { { "id", groupId.toUtf8() }, { field, value.toUtf8() } });
        QCOMPARE(answer.status, status);
        // Compares the complete list, so a second tip or one left by a refused request fails as
        // well.
        QCOMPARE(tips(), tip.isEmpty() ? QStringList() : QStringList { tip });
        const ServiceGroup &g = group();
        // Null when the actor is the outsider, which is why the nickname check below allows for
        // it.
        const ServiceGroup::Member *me = g.member(a);
        const bool ok = status == 200;
        // After a refusal the field must still hold its starting value: "Crew" for the title, off
        // for the group's switches. A personal title or nickname is read from the actor's own
        // member entry.
        if (route == "chat/update_group_name")
            QCOMPARE(g.title, ok ? value : QStringLiteral("Crew"));
        else if (route == "chat/title")
            QCOMPARE(me->title, value);
        else if (route == "chat/nick")
            QVERIFY(!me || me->nick == value);
        else if (route == "chat/can_add_friend")
            QCOMPARE(g.canAddFriend, ok);
        else if (route == "chat/need_validate")
            QCOMPARE(g.needValidate, ok);
        else if (route == "chat/stop_chat")
            QCOMPARE(g.stopChat, ok);
        else if (route == "chat/allow_invite")
            QCOMPARE(g.allowInvite, ok);
        else if (route == "chat/show_nick")
            QVERIFY(me->showNick);
        if (!ok)
            QVERIFY(!answer.json.value("message").toString().isEmpty());
    }

    // A member's own title is what the details show that member, and only that member.
    void ownTitleShownOnlyToItsMember()
    {
        QCOMPARE(
            call(plain, "POST", "chat/title", { { "id", groupId.toUtf8() }, { "title", "Ours" } })
                .status,
            200);
        QCOMPARE(call(plain, "GET", "chat/group/" + groupId).data().toObject().value("title"),
            QJsonValue("Ours"));
        // The administrator still gets the group's title, so plain's request did not rename the
        // group itself.
        QCOMPARE(call(admin, "GET", "chat/group/" + groupId).data().toObject().value("title"),
            QJsonValue("Crew"));
    }

    // Tries the upload as a plain member, then as an administrator with an empty file, then with
    // content, and expects a single tip at the end.
    void logoByEditorsOnly()
    {
        // A separate sender because call() cannot give a part a file name. Session, ownership of
        // the body and waiting work as they do there.
        auto upload = [&](qint64 as, const QByteArray &bytes) {
            QNetworkRequest req(service().apiUrl("chat/update_group_logo/" + groupId));
            req.setSslConfiguration(svc->sslConfiguration());
            req.setRawHeader("Authorization",
                "Bearer " + service().store().openSession(as, {}, {}).token.toUtf8());
            auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
            QHttpPart part;
            // The name sent contains directory parts. The check on the returned address below asks
            // for https and an ending of /logo.png.
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                "form-data; name=\"file\"; filename=\"../../logo.png\"");
            part.setBody(bytes);
            multi->append(part);
            std::unique_ptr<QNetworkReply> reply(nam.post(req, multi));
            multi->setParent(reply.get());
            QSignalSpy spy(reply.get(), &QNetworkReply::finished);
            if (!reply->isFinished())
                spy.wait(20000);
            Answer a;
            a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            a.json = QJsonDocument::fromJson(reply->readAll()).object();
            return a;
        };
        // Three plain bytes stand in for a picture. The test counts on the service accepting them
        // without decoding an image.
        const Answer refused = upload(plain, "png");
        QCOMPARE(refused.status, 403);
        QCOMPARE(
            refused.json.value("message").toString(), QStringLiteral("你没有修改群头像的权限"));
        QVERIFY(group().logo.isEmpty());
        // An administrator may change the logo, so this refusal concerns the empty file.
        QCOMPARE(upload(admin, QByteArray()).status, 422);
        const Answer ok = upload(admin, "png");
        QCOMPARE(ok.status, 200);
        const QString file = ok.data().toObject().value("file").toString();
        QVERIFY2(file.endsWith("/logo.png") && file.startsWith("https://"), qPrintable(file));
        QCOMPARE(group().logo, file);
        // One tip after three uploads: the two refused ones left none.
        QCOMPARE(tips(), QStringList { "%name% 修改了群聊头像" });
    }

    // The creator dissolves (and may not leave); the others leave (and may not dissolve).
    void dissolveAndLeave()
    {
        // Three refusals come first, and the two checks after them confirm that the group is still
        // running with its four members.
        QCOMPARE(call(admin, "PUT", "chat/stop_group/" + groupId).status, 403);
        QCOMPARE(call(owner, "PUT", "chat/out_group/" + groupId).status, 403);
        QCOMPARE(call(outsider, "PUT", "chat/out_group/" + groupId).status, 403);
        QVERIFY(!group().isStop);
        QCOMPARE(group().members.size(), 4);

        QCOMPARE(call(plain, "PUT", "chat/out_group/" + groupId).status, 200);
        QVERIFY(!group().member(plain));
        QCOMPARE(tips(), QStringList { "%name% 退出了群聊" });

        QCOMPARE(call(owner, "PUT", "chat/stop_group/" + groupId).status, 200);
        QVERIFY(group().isStop);
        // Once dissolved, the group refuses even its creator, who could rename it before.
        QCOMPARE(call(owner, "POST", "chat/update_group_name",
                     { { "id", groupId.toUtf8() }, { "title", "Late" } })
                     .status,
            403);
        // A dissolved group may still be left, silently.
        QCOMPARE(call(other, "PUT", "chat/out_group/" + groupId).status, 200);
        // Two tips, from plain leaving and from the dissolution. The departure of other after that
        // added none.
        QCOMPARE(tips(), QStringList({ "%name% 退出了群聊", "%name% 解散了群聊" }));
        // A dissolved group is not deleted: a remaining member can still read it and sees it
        // marked as stopped.
        QCOMPARE(call(admin, "GET", "chat/group/" + groupId).data().toObject().value("is_stop"),
            QJsonValue(true));
    }
};

// Supplies the application object whose event loop the waits in call() run on. The .moc include
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestServiceGroups)
#include "tst_service_groups.moc"
