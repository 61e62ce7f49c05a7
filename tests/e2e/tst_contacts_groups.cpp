// The group operations end to end: the client signed in on the local service creates a group
// through the name dialog and opens its chat, invites, removes, mutes and sets administrators;
// a second member's socket sees the tips; refused and failed calls change nothing.
#include "app/app_wiring.h"
#include "contacts/group/group_action.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/my_navigator.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "service/socket_server.h"
#include "shell/components/input_field.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/log_recorder.h"
#include "support/recording_ui.h"
#include "support/socket_test_peer.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QtTest>

#include <memory>

using TestDb::rows;

namespace {

// Drives a coroutine to its end from an ordinary test slot, so the lines after a call can check
// its effects at once.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// Keeps the order in which the members are stored, for example "1,2,3", so a comparison also
// catches a member added in the wrong place or twice.
QString memberIds(const ServiceGroup &g)
{
    QStringList out;
    for (const ServiceGroup::Member &m : g.members)
        out << QString::number(m.userId);
    return out.join(',');
}

} // namespace

// Alice is the client under test and bob a bare socket peer that records what the service sends
// him. Service, users and peer last for the whole run; navigator, database and session are renewed
// for each test. Groups and bob's messages pile up, so checks use a group's id or a count taken
// beforehand.
class TestContactsGroups : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    std::unique_ptr<MyNavigator> root;
    // Connected once in initTestCase and kept, so its message list spans all tests; tipsOf picks
    // out one group's share.
    std::unique_ptr<SocketTestPeer> bobPeer;
    qint64 alice = 0, bob = 0, carol = 0, dave = 0;
    // Raised by each init to give every test its own database directory: groups_db_1, groups_db_2
    // and so on.
    int scratch = 0;

    LocalService &service() { return svc->service(); }
    static QString id(qint64 v) { return QString::number(v); }

    // Goes through the real login route with the password set in initTestCase ("alice123" for
    // alice), then waits for initDone so that tests start with a finished session.
    void signIn(const QString &username)
    {
        Form form { { "username", username },
            { "password", service().encryptForService(username + "123") },
            { "device_id", service().encryptForService("device-1") },
            { "push_token", service().encryptForService("push-1") } };
        const QVariantMap data = await(Request::post("login", form)).data().toMap();
        QVERIFY(!data.isEmpty());
        await(UserAction::login(data));
        QTRY_VERIFY(UserAction::initDone);
    }

    // A group made on the service side; the socket relays its messages too.
    ServiceGroup &makeGroup(const QString &title, qint64 creator, const QList<qint64> &members,
        const QString &groupId = {})
    {
        // With no id given the field goes in empty, and tests read the group's id back from the
        // returned reference. That reference is to the stored group, so later changes by the
        // service show through it.
        ServiceGroup g;
        g.id = groupId;
        g.title = title;
        g.creator = creator;
        for (qint64 m : members) {
            ServiceGroup::Member member;
            member.userId = m;
            g.members.append(member);
        }
        return service().store().addGroup(std::move(g));
    }

    // The tips bob's socket received for a group, their sentence texts in order.
    QStringList tipsOf(const QString &groupId)
    {
        QStringList out;
        for (const QVariantMap &m : bobPeer->messages()) {
            // A message's data field is itself JSON text, so it is parsed once more to reach the
            // sentence. Placeholders such as %name% are still unfilled at this point, and the
            // expected texts contain them too.
            if (m.value("type").toString() != "tip" || m.value("group_id").toString() != groupId)
                continue;
            const QJsonObject doc
                = QJsonDocument::fromJson(m.value("data").toString().toUtf8()).object();
            out << doc.value("text").toString();
        }
        return out;
    }

    // Types a name into the open name dialog and presses "Confirm".
    void confirmName(const QString &name)
    {
        // A failed QVERIFY in this helper leaves just the helper; the calling test goes on and
        // fails at its own checks.
        RecordingUi::Dialog *d = ui->topDialog();
        QVERIFY(d);
        auto *field = qobject_cast<InputField *>(d->options.contentWidget.data());
        QVERIFY(field);
        QLineEdit *edit = field->lineEdit();
        QVERIFY(edit);
        edit->setFocus();
        // Selecting everything first makes the typed name replace what is in the field instead of
        // being added to it.
        edit->selectAll();
        QTest::keyClicks(edit, name);
        ui->pressConfirm();
    }

    int requests(const QString &route) { return int(service().requestsTo(route).size()); }

    // The content widgets are deleted before the records are cleared, because afterwards no
    // pointer to them would be left here. Deleting a null pointer does nothing, so dialogs without
    // content need no check.
    void forgetDialogs()
    {
        for (RecordingUi::Dialog &d : ui->dialogs)
            delete d.options.contentWidget.data();
        ui->dialogs.clear();
    }

private slots:
    void initTestCase()
    {
        LogRecorder::install();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("contacts_groups") + "/prefs.ini");
        // One hour in milliseconds, so polling does not interfere during the run.
        MomentUnreadController::pollIntervalMs = 60 * 60 * 1000;
        // Shortened to 10 ms so that the tests do not sit through the normal delay before the chat
        // list refreshes.
        ImMessageAction::chatListRefreshDelayMs = 10;
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        for (const char *name : { "alice", "bob", "carol", "dave" }) {
            ServiceUser u;
            u.username = QString::fromLatin1(name);
            u.password = u.username + "123";
            u.name = u.username.at(0).toUpper() + u.username.mid(1);
            service().addUser(std::move(u));
        }
        alice = service().store().userByLogin("alice")->id;
        bob = service().store().userByLogin("bob")->id;
        carol = service().store().userByLogin("carol")->id;
        dave = service().store().userByLogin("dave")->id;
        // Alice is a friend of bob and carol but not of dave, whom the tests invite nonetheless.
        service().store().makeFriends(alice, bob);
        service().store().makeFriends(alice, carol);
        ui = std::make_unique<RecordingUi>();
        // Bob subscribes before any group exists, so he is already listening when the first tip is
        // sent.
        bobPeer = std::make_unique<SocketTestPeer>(service(), bob);
        QVERIFY(bobPeer->connectAndSubscribe());
    }

    void init()
    {
        ImDb::useDirectory(TestUtil::scratchDir(QStringLiteral("groups_db_%1").arg(++scratch)));
        Request::resetForTest();
        AppWiring::install();
        // These come after AppWiring::install() so that they are the hooks in force. With them the
        // client opens no socket of its own, and a 401 leads to no further action.
        auto &h = UserAction::hooks();
        h.startSocket = [] {};
        h.startMomentPolling = [] {};
        Request::hooks().sessionEndedBy401 = []() -> QCoro::Task<> { co_return; };
        AppRouter::setUp();
        AppRouter::pathList().clear();
        root = std::make_unique<MyNavigator>();
        Global::navigatorKey() = root.get();
        // Leftover scripts would otherwise answer the login that follows.
        service().clearScripts();
        signIn("alice");
        root->pushNamed("/", RouteTransition::none);
        // Clears what the sign-in left behind, so that request counts, toasts and overlays in a
        // test come from the test itself.
        service().clearRequests();
        ui->toasts.clear();
        ui->loadingShown.clear();
    }

    // The session ends before the navigator is destroyed, and the dialogs' widgets are deleted
    // after that. Resetting ChatLogic first keeps its state from reaching the next test.
    void cleanup()
    {
        ChatLogic::resetForTest();
        if (Global::isLogin() || UserAction::token()) {
            await(UserAction::clearLoginInfo());
            Request::resetForTest();
        }
        root.reset();
        forgetDialogs();
        service().clearScripts();
    }

    void cleanupTestCase()
    {
        // The peer was built on the service, so it has to go before the service does.
        bobPeer.reset();
        UserAction::resetHooks();
        ui.reset();
        svc.reset();
    }

    void createGroup_data()
    {
        QTest::addColumn<QVariantList>("picked");
        QTest::addColumn<QStringList>("sent");
        const QVariantMap b { { "user_id", id(bob) }, { "name", "Bob" } };
        const QVariantMap c { { "user_id", id(carol) }, { "name", "Carol" } };
        // The list carol, bob, carol must be sent as carol, bob: the repeat is dropped and the
        // order of first appearance kept.
        QTest::newRow("picked, a repeat once")
            << QVariantList { c, b, c } << QStringList { id(carol), id(bob) };
        QTest::newRow("directly, nobody picked") << QVariantList {} << QStringList {};
    }

    void createGroup()
    {
        QFETCH(QVariantList, picked);
        QFETCH(QStringList, sent);
        GroupAction::createGroup(picked);
        QCOMPARE(ui->topDialog()->options.title, lg("Create group chat"));
        auto *field = qobject_cast<InputField *>(ui->topDialog()->options.contentWidget.data());
        QVERIFY(field);
        QCOMPARE(field->hintText(), lg("Enter a group name"));
        QCOMPARE(field->lineEdit()->maxLength(), 50);
        // The store still holds the groups of earlier tests, so the check is for one more than
        // before and the new group is taken from the end of the list.
        const qsizetype groupsBefore = service().store().groups().size();
        confirmName("Trail crew");
        QTRY_COMPARE(service().store().groups().size(), groupsBefore + 1);
        const ServiceGroup &g = *service().store().groups().back();
        const auto req = service().lastRequest("chat/create_group");
        QVERIFY(req);
        QCOMPARE(req->field("title"), QStringLiteral("Trail crew"));
        QCOMPARE(req->fieldValues("members"), sent);
        // With nobody picked the members field must be missing from the form, not sent empty.
        // Comparing the values alone could not tell the two apart.
        QCOMPARE(req->hasField("members"), !sent.isEmpty());
        QCOMPARE(g.creator, alice);
        // The chat opens with its summary row made, the dialog closed and no overlay left.
        QTRY_VERIFY(AppRouter::isCurrentPage("/pages/chat", false));
        QVERIFY2(AppRouter::pathList().last().contains("group_id=" + g.id),
            qPrintable(AppRouter::pathList().last()));
        QCOMPARE(ui->openDialogs().size(), 0);
        QVERIFY(!ui->loadingVisible);
        // A summary row is keyed by group id, underscore and user id, and the last part is empty
        // for a group. The database is new for this test, so one row means that it was made
        // exactly once.
        const DbRows chatRows = rows("SELECT * FROM chat_list WHERE uuid = ?", { g.id + "_" });
        QCOMPARE(chatRows.size(), 1);
        QCOMPARE(chatRows.at(0).value("title").toString(), QStringLiteral("Trail crew"));
        QCOMPARE(chatRows.at(0).value("chat_type").toString(), QStringLiteral("group"));
        // A picked member hears of it.
        if (sent.contains(id(bob))) {
            QTRY_COMPARE(tipsOf(g.id), QStringList { "%name% 创建了群聊" });
        } else {
            // That nothing arrives cannot be polled for, so the test gives a stray tip 200 ms to
            // show up before it looks.
            QTest::qWait(200);
            QVERIFY(tipsOf(g.id).isEmpty());
        }
    }

    void createGroupFailureKeepsTheDialog_data()
    {
        // Status and body are used by the scripted rows alone. In the first row the service itself
        // refuses the three blanks, hence 0 and an empty body. In the last the call succeeds with
        // 200, but its data is the string "g9" instead of a map, which must count as a failure
        // too.
        QTest::addColumn<bool>("scripted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("blank name refused by the service")
            << false << "   " << 0 << QByteArray() << lg("请输入群聊名称");
        QTest::newRow("server error with a message")
            << true << "Crew" << 500
            << QByteArray(R"({"status":"error","code":500,"message":"服务繁忙"})")
            << lg("服务繁忙");
        QTest::newRow("answer data not a map")
            << true << "Crew" << 200
            << QByteArray(R"({"status":"success","code":200,"message":"success","data":"g9"})")
            << lg("Failed to create group chat");
    }

    void createGroupFailureKeepsTheDialog()
    {
        QFETCH(bool, scripted);
        QFETCH(QString, name);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        if (scripted)
            service().script(
                "POST", "chat/create_group", ServiceReply::raw(status, body, "application/json"));
        const qsizetype groupsBefore = service().store().groups().size();
        GroupAction::createGroup({ QVariantMap { { "user_id", id(bob) } } });
        confirmName(name);
        // Two open dialogs are the name dialog and the failure message on top of it, so
        // topDialog() is the message.
        QTRY_COMPARE(ui->openDialogs().size(), 2);
        QCOMPARE(ui->topDialog()->message, shown);
        QVERIFY(!ui->loadingVisible);
        QCOMPARE(service().store().groups().size(), groupsBefore);
        QVERIFY(!AppRouter::isCurrentPage("/pages/chat", false));
        // Beneath the failure: the name dialog with the typed name.
        ui->pressConfirm();
        auto *field = qobject_cast<InputField *>(ui->topDialog()->options.contentWidget.data());
        QVERIFY(field);
        // The typed name has to survive unchanged, including the three blanks of the first row, so
        // the user can correct it and try again.
        QCOMPARE(field->lineEdit()->text(), name);
    }

    void createGroupRefusedBy401OpensNothing()
    {
        service().script("POST", "chat/create_group", ServiceReply::notLoggedIn());
        const qsizetype groupsBefore = service().store().groups().size();
        GroupAction::createGroup({});
        confirmName("Crew 401");
        // The request count shows that the call was made; the 200 ms after it let the refusal be
        // handled, so that a chat or row wrongly created would be there to find.
        QTRY_COMPARE(requests("chat/create_group"), 1);
        QTest::qWait(200);
        QVERIFY(!ui->loadingVisible);
        QVERIFY(!AppRouter::isCurrentPage("/pages/chat", false));
        QCOMPARE(service().store().groups().size(), groupsBefore);
        QCOMPARE(rows("SELECT * FROM chat_list WHERE title = 'Crew 401'").size(), 0);
    }

    // Each operation as the group's creator: the service changes, the callback runs, bob's socket
    // gets the tip.
    void operationsOfTheCreator()
    {
        // The steps build on each other: dave is invited first so that he can be removed last, and
        // the five tips must come in the order of the calls.
        ServiceGroup &g = makeGroup("Ops", alice, { alice, bob, carol });
        const QString gid = g.id;
        // Each operation must run its callback exactly once, so the expected count rises by one
        // per call, from 1 to 5.
        int calls = 0;
        const GroupAction::Callback count = [&calls] { ++calls; };
        // Arguments as named values: temporaries of a braced list handed to a coroutine are
        // not safe with this compiler.
        const QVariantMap daveMap { { "user_id", id(dave) } };
        // Dave is listed twice, yet a single id may be sent and he may join once.
        const QVariantList twiceDave { daveMap, daveMap };
        const QVariantMap carolRole { { "group_id", gid }, { "user_id", id(carol) } };
        const QVariantMap muteBob { { "id", gid }, { "user_id", id(bob) }, { "value", true } };
        const QVariantMap removal { { "group_id", gid },
            { "members", QStringList { id(dave), id(carol), id(dave) } } };

        await(GroupAction::inviteMembers(gid, twiceDave, count));
        QCOMPARE(calls, 1);
        QCOMPARE(service().lastRequest("chat/invite_join_group")->fieldValues("members"),
            QStringList { id(dave) });
        QCOMPARE(memberIds(g), QStringList({ id(alice), id(bob), id(carol), id(dave) }).join(','));

        await(GroupAction::setAdmin(carolRole, count));
        QCOMPARE(calls, 2);
        QVERIFY(g.member(carol)->isAdmin);
        await(GroupAction::cancelAdmin(carolRole, count));
        QCOMPARE(calls, 3);
        QVERIFY(!g.member(carol)->isAdmin);

        // The boolean travels as form text, so the service has to receive the word "true".
        await(GroupAction::setGroupMemberStopChat(muteBob, count));
        QCOMPARE(calls, 4);
        QCOMPARE(
            service().lastRequest("chat/member_stop_chat")->field("value"), QStringLiteral("true"));
        QVERIFY(g.member(bob)->stopChat);

        // The ids dave, carol, dave go out as dave, carol, which leaves alice and bob in the
        // group. Bob stays a member throughout and therefore receives the tip for this step as
        // well.
        await(GroupAction::deleteMembers(removal, count));
        QCOMPARE(calls, 5);
        QCOMPARE(service().lastRequest("chat/group_member")->fieldValues("members"),
            QStringList({ id(dave), id(carol) }));
        QCOMPARE(memberIds(g), QStringList({ id(alice), id(bob) }).join(','));
        QVERIFY(ui->toasts.isEmpty());
        QVERIFY(!ui->loadingVisible);

        // Tips arrive over the socket independently of the HTTP answers, so the full list is
        // waited for even though every call has already returned.
        QTRY_COMPARE(tipsOf(gid),
            QStringList({ "%name% 邀请了 %members% 加入群聊", "%name% 将 %member% 设为管理员",
                "%name% 取消了 %member% 的管理员", "%name% 将 %member% 禁言",
                "%name% 将 %members% 移出了群聊" }));
    }

    // A plain member may not manage: the service's message is shown (not for removal, whose
    // endpoint is silent), no callback runs and the group stays as it was.
    void refusedForAPlainMember()
    {
        ServiceGroup &g = makeGroup("Bob's", bob, { bob, alice, carol });
        const QString gid = g.id;
        int calls = 0;
        const GroupAction::Callback count = [&calls] { ++calls; };
        const QVariantMap removal { { "group_id", gid }, { "members", QStringList { id(carol) } } };
        const QVariantMap carolRole { { "group_id", gid }, { "user_id", id(carol) } };
        const QVariantMap muteCarol { { "id", gid }, { "user_id", id(carol) }, { "value", true } };
        // This local list hides the member of the same name, which is why the id is read through
        // this->dave.
        const QVariantList dave { QVariantMap { { "user_id", id(this->dave) } } };
        // Removal goes first, while no toast has been shown yet, so the empty list proves that it
        // is silent. The three calls after it add one toast each.
        await(GroupAction::deleteMembers(removal, count));
        QVERIFY(ui->toasts.isEmpty());
        await(GroupAction::setAdmin(carolRole, count));
        await(GroupAction::setGroupMemberStopChat(muteCarol, count));
        await(GroupAction::inviteMembers(gid, dave, count));
        QCOMPARE(calls, 0);
        QCOMPARE(ui->toasts.size(), 3);
        for (const QString &t : std::as_const(ui->toasts))
            QCOMPARE(t, lg("你没有权限执行此操作"));
        QCOMPARE(memberIds(g), QStringList({ id(bob), id(alice), id(carol) }).join(','));
        QVERIFY(!g.member(carol)->isAdmin && !g.member(carol)->stopChat);
        QVERIFY(!ui->loadingVisible);

        // Allowed to invite once the group lets members do so.
        g.allowInvite = true;
        // The same call as the refused one above. The group's setting is all that has changed, so
        // the count going from 0 to 1 is due to it.
        await(GroupAction::inviteMembers(gid, dave, count));
        QCOMPARE(calls, 1);
    }

    void a401RunsNoCallback()
    {
        ServiceGroup &g = makeGroup("401", alice, { alice, bob });
        int calls = 0;
        service().script("", "*", ServiceReply::notLoggedIn());
        await(GroupAction::setAdmin(
            { { "group_id", g.id }, { "user_id", id(bob) } }, [&calls] { ++calls; }));
        // await has returned, so the call is over: a callback still to come is ruled out, and no
        // waiting time is needed.
        QCOMPARE(calls, 0);
        QVERIFY(!g.member(bob)->isAdmin);
        QVERIFY(!ui->loadingVisible);
    }

    // The group id travels as one percent-encoded path segment.
    void joinByAnIdThatNeedsEncoding()
    {
        // The id holds a slash, a space and a question mark. Sent raw, the slash would split the
        // path and the question mark would start a query; encoded as g%2F1%20x%3F it stays one
        // segment.
        ServiceGroup &g = makeGroup("Odd", bob, { bob }, "g/1 x?");
        int calls = 0;
        await(GroupAction::join(g.id, [&calls] { ++calls; }));
        QCOMPARE(calls, 1);
        QCOMPARE(memberIds(g), QStringList({ id(bob), id(alice) }).join(','));
        QTRY_COMPARE(tipsOf(g.id), QStringList { "%name% 加入了群聊" });
        g.isStop = true;
        // Alice joined last, so removing the last member puts her outside again. The second
        // attempt then meets a dissolved group as a newcomer, and the callback count stays at 1.
        service().store().group(g.id)->members.removeLast();
        await(GroupAction::join(g.id, [&calls] { ++calls; }));
        QCOMPARE(calls, 1);
        QCOMPARE(ui->toasts.value(0), lg("此群已解散"));
    }

    void inviteClosedWithoutSelectionPostsNothing()
    {
        // The callback fails the test by itself if it is run, in addition to the request count
        // checked at the end.
        GroupAction::invite("g1", [] { QFAIL("no callback without a selection"); });
        QTRY_COMPARE(ui->popups.size(), 1);
        QVERIFY(ui->popups.at(0).fullScreen);
        // A QPointer turns null if the view is deleted on closing, so the delete further down is
        // harmless in either case.
        QPointer<QWidget> view = ui->popups.at(0).view;
        // The empty value stands for closing the popup without a selection.
        ui->closePopup(view, {});
        QTest::qWait(100);
        QCOMPARE(requests("chat/invite_join_group"), 0);
        delete view.data();
        ui->popups.clear();
    }
};

QTEST_MAIN(TestContactsGroups)
#include "tst_contacts_groups.moc"
