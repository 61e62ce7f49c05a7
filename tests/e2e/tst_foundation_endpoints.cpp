// Every endpoint wrapper against the local service: method, path, fields and silence, read back
// from the requests the service recorded.
#include "foundation/api/app_api.h"
#include "foundation/api/app_tool_api.h"
#include "foundation/api/chat_api.h"
#include "foundation/api/friend_api.h"
#include "foundation/api/index_api.h"
#include "foundation/api/mp_api.h"
#include "foundation/api/notify_api.h"
#include "foundation/api/user_api.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One wrapper call and what must reach the service. Expected fields are "name=value" in order:
// the query of a GET, the multipart text fields otherwise. A value "rsa:X" must decrypt to X
// with the service key. `file` names the file field of an upload.
struct Endpoint {
    // Every argument has a default, so the type can be default-constructed, as a value held by
    // Qt's metatype system should be. It also lets a row stop after its fields: silent is then
    // false and file is empty, meaning an error must show a toast and no file may be sent.
    Endpoint(std::function<QCoro::Task<ResponseMap>()> call = {}, QByteArray method = {},
        QString route = {}, QStringList fields = {}, bool silent = false, QString file = {})
        : call(std::move(call))
        , method(std::move(method))
        , route(std::move(route))
        , fields(std::move(fields))
        , silent(silent)
        , file(std::move(file))
    {
    }
    // Invoked twice per row by wrapper(), so it must build a fresh task each time. The rows
    // outlive wrapper_data(), so the lambdas capture its locals by value, never by reference.
    std::function<QCoro::Task<ResponseMap>()> call;
    QByteArray method;
    QString route;
    // A name may occur more than once, as with a list of members; the order still counts.
    QStringList fields;
    // True when a failed call must leave the list of toasts empty. The error is raised to the
    // caller in either case.
    bool silent;
    QString file;
};

// Path of the file the upload rows send. At namespace scope it can be read by lambdas that capture
// nothing, and it is read when the call runs, not when the row is built.
QString g_file;

} // namespace

// The macro has to stand at global scope, outside the unnamed namespace. addColumn and QFETCH need
// it to carry an Endpoint from a row into the test.
Q_DECLARE_METATYPE(Endpoint)

class TestEndpoints : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Created once in initTestCase() and kept for all tests, so init() has to empty its toasts
    // each time. Being declared after svc, it is destroyed before it.
    std::unique_ptr<RecordingUi> ui;

    // Dereferences svc, so it may be used only after initTestCase() has created the fixture.
    LocalService &service() { return svc->service(); }

    // Turns a recorded request into the same "name=value" form that Endpoint::fields uses, keeping
    // order and repeats, so that wrapper() can compare the two lists by index.
    QStringList sentFields(const ServiceRequest &r)
    {
        QStringList out;
        // Query values are compared fully decoded: a keyword sent as "ab%20c" comes out as
        // "keyword=ab c", which is how the rows spell it.
        if (r.method == "GET") {
            for (const auto &[k, v] : r.query.queryItems(QUrl::FullyDecoded))
                out << k + '=' + v;
        } else {
            // Only text fields are listed here; uploaded files sit in r.files and are checked
            // separately.
            for (const auto &f : r.fields)
                out << f.name + '=' + f.value;
        }
        return out;
    }

private slots:
    // Runs once, before any other test. A failed QVERIFY here makes Qt Test skip all the test
    // functions, so they can rely on svc, ui and g_file being set.
    void initTestCase()
    {
        // Has to come before the token is saved below, so that the token is written to this
        // scratch file and not to other settings.
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("endpoints")) + QStringLiteral("/prefs.ini"));
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ui = std::make_unique<RecordingUi>();
        // Both the base name "pic.png" and the bytes written below are compared again in
        // wrapper(); change them together.
        g_file = TestUtil::scratchDir(QStringLiteral("endpoints-files")) + "/pic.png";
        QFile f(g_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The data may stay in QFile's buffer until f is destroyed at the end of this function,
        // which is still before any test uploads the file.
        f.write("PNG-BYTES");
        // wrapper() expects this value back on every request as "Bearer session-token".
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("session-token"));
        // The login row expects this value as its encrypted device_id.
        Global::systemInfo().insert(QStringLiteral("device_uuid"), QStringLiteral("device-42"));
    }

    // Qt Test calls this before every test function and before every data row. The checks on the
    // number of requests and on the exact list of toasts depend on starting from nothing.
    void init()
    {
        Request::resetForTest();
        service().clearScripts();
        service().clearRequests();
        ui->toasts.clear();
    }

    // Only builds the table: no wrapper is called here. Qt Test then runs wrapper() once per row,
    // and the row name tells which endpoint failed.
    void wrapper_data()
    {
        QTest::addColumn<Endpoint>("e");
        using QS = QStringList;
        const QString g = QStringLiteral("g/1"); // an id that must stay one path segment
        // The expected route stays percent-encoded. A bare slash would give chat/group/g/1, with
        // one segment too many, where chat/group/g%2F1 keeps the id whole.
        const QString gs = QStringLiteral("g%2F1");
        const QS members { "u1", "u2", "u3" };
        // Stores the Endpoint in the column "e", the name QFETCH looks up in wrapper().
        auto row = [](const char *name, Endpoint e) { QTest::newRow(name) << e; };

        // chat
        row("chat.getGroupInfo",
            { [=] { return ChatApi::getGroupInfo(g); }, "GET", "chat/group/" + gs, {}, true });
        row("chat.getUserGroupInfo",
            { [=] { return ChatApi::getUserGroupInfo(g); }, "GET", "chat/user_group/" + gs, {},
                true });
        // Unlike the two group lookups above, this one must show its error.
        row("chat.getGroupSimpleInfo",
            { [=] { return ChatApi::getGroupSimpleInfo(g); }, "GET", "chat/group_simple_info/" + gs,
                {}, false });
        // The numbers are expected as decimal text, and the space in the keyword must survive the
        // trip through the query.
        row("chat.getGroupList",
            { [] { return ChatApi::getGroupList("ab c", 2, 20); }, "GET", "chat/group_list",
                { "keyword=ab c", "page=2", "pagesize=20" }, true });
        row("chat.getGroupMembers",
            { [] { return ChatApi::getGroupMembers("7", 1, 50, "k"); }, "GET", "chat/group_members",
                { "group_id=7", "page=1", "pagesize=50", "keyword=k" }, false });
        // The fields must keep the order the caller gave, not an alphabetical one, which would put
        // before_id first. A zero is a value like any other: before_id=0 is sent, not dropped.
        row("chat.offlineMessage",
            { [] {
                 return ChatApi::offlineMessage({ { "mode", "chat_history" }, { "sync_version", 2 },
                     { "page_size", 40 }, { "before_id", 0 }, { "group_id", "9" } });
             },
                "GET", "chat/message",
                { "mode=chat_history", "sync_version=2", "page_size=40", "before_id=0",
                    "group_id=9" },
                true });
        // A list goes out as one field per entry, all with the same name: three members give three
        // "members" fields in list order.
        row("chat.postCreateGroup",
            { [=] { return ChatApi::postCreateGroup("Team", members); }, "POST",
                "chat/create_group", { "title=Team", "members=u1", "members=u2", "members=u3" },
                true });
        row("chat.postInviteJoinGroup",
            { [=] { return ChatApi::postInviteJoinGroup("7", members); }, "POST",
                "chat/invite_join_group",
                { "group_id=7", "members=u1", "members=u2", "members=u3" }, false });
        // A DELETE carries its values as multipart text fields like a POST, not in the query.
        row("chat.deleteGroupMembers",
            { [=] { return ChatApi::deleteGroupMembers("7", { "u2" }); }, "DELETE",
                "chat/group_member", { "group_id=7", "members=u2" }, true });
        // This row and the other group settings below name the group "id", while the calls on
        // members and admins mostly use "group_id". From here on, a row that leaves out the silent
        // flag expects a toast on error.
        row("chat.postUpdateGroupName",
            { [] { return ChatApi::postUpdateGroupName("7", "N"); }, "POST",
                "chat/update_group_name", { "id=7", "title=N" } });
        row("chat.postUpdateGroupRemarkTitle",
            { [] { return ChatApi::postUpdateGroupRemarkTitle("7", "R"); }, "POST", "chat/title",
                { "id=7", "title=R" } });
        row("chat.postUpdateGroupNick",
            { [] { return ChatApi::postUpdateGroupNick("7", "Me"); }, "POST", "chat/nick",
                { "id=7", "title=Me" } });
        // Booleans travel as the words "true" and "false", not as 1 and 0. The rows below use both
        // values, so a wrapper with a fixed value would not pass them all.
        row("chat.postUpdateGroupAllowInvite",
            { [] { return ChatApi::postUpdateGroupAllowInvite("7", true); }, "POST",
                "chat/allow_invite", { "id=7", "value=true" } });
        row("chat.postUpdateGroupNeedValidate",
            { [] { return ChatApi::postUpdateGroupNeedValidate("7", false); }, "POST",
                "chat/need_validate", { "id=7", "value=false" } });
        row("chat.postUpdateGroupCanAddFriend",
            { [] { return ChatApi::postUpdateGroupCanAddFriend("7", true); }, "POST",
                "chat/can_add_friend", { "id=7", "value=true" } });
        row("chat.postUpdateGroupStopChat",
            { [] { return ChatApi::postUpdateGroupStopChat("7", true); }, "POST", "chat/stop_chat",
                { "id=7", "value=true" } });
        row("chat.postUpdateGroupShowNick",
            { [] { return ChatApi::postUpdateGroupShowNick("7", false); }, "POST", "chat/show_nick",
                { "id=7", "value=false" } });
        row("chat.postUpdateGroupIsTop",
            { [] { return ChatApi::postUpdateGroupIsTop("7", true); }, "POST", "chat/is_top",
                { "id=7", "value=true" } });
        row("chat.postUpdateGroupRemind",
            { [] { return ChatApi::postUpdateGroupRemind("7", false); }, "POST", "chat/remind",
                { "id=7", "value=false" } });
        row("chat.postSetGroupMemberStopChat",
            { [] { return ChatApi::postSetGroupMemberStopChat("7", "u2", true); }, "POST",
                "chat/member_stop_chat", { "id=7", "user_id=u2", "value=true" } });
        // These two PUT calls send their ids as fields; the three after them put the group id in
        // the path and send no fields.
        row("chat.putSetGroupAdmin",
            { [] { return ChatApi::putSetGroupAdmin("7", "u2"); }, "PUT", "chat/set_group_admin",
                { "group_id=7", "user_id=u2" } });
        row("chat.putCancelGroupAdmin",
            { [] { return ChatApi::putCancelGroupAdmin("7", "u2"); }, "PUT",
                "chat/cancel_group_admin", { "group_id=7", "user_id=u2" } });
        row("chat.putJoinGroup",
            { [=] { return ChatApi::putJoinGroup(g); }, "PUT", "chat/join_group/" + gs, {} });
        row("chat.putOutGroup",
            { [=] { return ChatApi::putOutGroup(g); }, "PUT", "chat/out_group/" + gs, {} });
        row("chat.putStopGroup",
            { [=] { return ChatApi::putStopGroup(g); }, "PUT", "chat/stop_group/" + gs, {} });
        // The id goes into the path and the picture into the file field, so no text field is
        // expected.
        row("chat.uploadGroupAvatar",
            { [=] { return ChatApi::uploadGroupAvatar(g, g_file); }, "POST",
                "chat/update_group_logo/" + gs, {}, false, "file" });
        // The extra pair given by the caller must arrive as a text field beside the file.
        row("chat.uploadChatFile",
            { [] {
                 return ChatApi::uploadChatFile(g_file, {}, { { "kind", "img" } });
             },
                "POST", "chat/upload", { "kind=img" }, false, "file" });

        // friend
        row("friend.getFriendList",
            { [] { return FriendApi::getFriendList(); }, "GET", "friend/list", {}, true });
        // Only the slash is escaped, since dots are legal in a segment. With "%2F" the id cannot
        // climb a level and turn friend/info/../x into friend/x.
        row("friend.friendInfo",
            { [] { return FriendApi::friendInfo("../x"); }, "GET", "friend/info/..%2Fx", {},
                true });
        row("friend.getFriendBlackList",
            { [] { return FriendApi::getFriendBlackList(); }, "GET", "friend/black_list", {},
                true });
        row("friend.addFriend",
            { [] { return FriendApi::addFriend("u2"); }, "POST", "friend/add", { "user_id=u2" } });
        // An empty tag is still sent, as "tag=", so the service can tell an emptied value from one
        // that was not mentioned.
        row("friend.friendSetRemark",
            { [] {
                 return FriendApi::friendSetRemark({ { "user_id", "u2" }, { "name", "Bobby" },
                     { "tag", "" }, { "phone", "123" }, { "remark", "r" } });
             },
                "POST", "friend/remark",
                { "user_id=u2", "name=Bobby", "tag=", "phone=123", "remark=r" } });
        row("friend.searchFriend",
            { [] { return FriendApi::searchFriend("bo"); }, "POST", "friend/search",
                { "keyword=bo" } });
        // In a path a space must become "%20"; a plus sign would be a literal plus there.
        row("friend.friendAddToBlack",
            { [] { return FriendApi::friendAddToBlack("u 2"); }, "PUT", "friend/black/u%202", {} });
        row("friend.friendRemoveFromBlack",
            { [] { return FriendApi::friendRemoveFromBlack("u2"); }, "PUT", "friend/black_out/u2",
                {} });
        row("friend.friendSetTop",
            { [] { return FriendApi::friendSetTop("u2"); }, "PUT", "friend/top/u2", {} });
        row("friend.friendCancelTop",
            { [] { return FriendApi::friendCancelTop("u2"); }, "PUT", "friend/cancel_top/u2", {} });
        row("friend.friendSetRemind",
            { [] { return FriendApi::friendSetRemind("u2"); }, "PUT", "friend/remind/u2", {} });
        row("friend.friendCancelRemind",
            { [] { return FriendApi::friendCancelRemind("u2"); }, "PUT", "friend/cancel_remind/u2",
                {} });
        // An unescaped question mark would start the query and cut the id down to "u2".
        row("friend.deleteFriend",
            { [] { return FriendApi::deleteFriend("u2?a"); }, "DELETE", "friend/delete/u2%3Fa",
                {} });

        // user
        row("user.userInfo", { [] { return UserApi::userInfo(); }, "GET", "user/info", {}, true });
        row("user.userLogout", { [] { return UserApi::userLogout(); }, "GET", "user/logout", {} });
        row("user.getDevices", { [] { return UserApi::getDevices(); }, "GET", "user/devices", {} });
        // An unescaped "#" would start a fragment, which HTTP clients do not send, so the service
        // would see the device "d".
        row("user.removeDevice",
            { [] { return UserApi::removeDevice("d#1"); }, "DELETE", "user/devices/d%231", {} });
        row("user.updateSettings",
            { [] { return UserApi::updateSettings("new_msg_remind", "0"); }, "POST",
                "user/settings", { "name=new_msg_remind", "value=0" } });
        row("user.updateName",
            { [] { return UserApi::updateName("Al"); }, "POST", "user/update_name",
                { "name=Al" } });
        row("user.updateUserName",
            { [] { return UserApi::updateUserName("al"); }, "POST", "user/update_username",
                { "username=al" } });
        row("user.updateBio",
            { [] { return UserApi::updateBio("hi"); }, "POST", "user/update_bio", { "bio=hi" } });
        row("user.updateHomepage",
            { [] { return UserApi::updateHomepage("https://a.b"); }, "POST", "user/update_homepage",
                { "homepage=https://a.b" } });
        // "1,2" is a single string and stays one field, unlike the member lists above. The number
        // 10 becomes text, and the empty list is sent too.
        row("user.updateMomentPrivacy",
            { [] {
                 return UserApi::updateMomentPrivacy(
                     { { "who_can_see", "friends" }, { "friend_view_range", "all" },
                         { "allow_strangers", "1" }, { "stranger_limit", 10 },
                         { "allow_user_ids", "1,2" }, { "deny_user_ids", "" } });
             },
                "POST", "user/moment_privacy",
                { "who_can_see=friends", "friend_view_range=all", "allow_strangers=1",
                    "stranger_limit=10", "allow_user_ids=1,2", "deny_user_ids=" } });
        // Only the password is encrypted; the other three fields must arrive as readable text.
        row("user.bindPhone",
            { [] {
                 return UserApi::bindPhone({ { "country_num", "86" }, { "phone", "138" },
                     { "code", "1234" }, { "password", "pw 1" } });
             },
                "POST", "user/bind_phone",
                { "country_num=86", "phone=138", "code=1234", "password=rsa:pw 1" } });
        // The code is trimmed before it is sent: "  42 " arrives as "42". Each of the three
        // passwords is encrypted as a field of its own.
        row("user.updatePassword",
            { [] { return UserApi::updatePassword("old", "new", "new", "  42 "); }, "POST",
                "user/update_password",
                { "old_password=rsa:old", "password=rsa:new", "confirm_password=rsa:new",
                    "sms_code=42" } });
        // A code of blanks only is left out altogether, not sent as an empty field, hence three
        // fields instead of four. The differing "new" and "new2" would reveal the two fields being
        // swapped, and show that the wrapper passes a mismatch on to the service.
        row("user.updatePassword blank code",
            { [] { return UserApi::updatePassword("old", "new", "new2", "   "); }, "POST",
                "user/update_password",
                { "old_password=rsa:old", "password=rsa:new", "confirm_password=rsa:new2" } });
        // Text outside ASCII must come back unchanged after encryption and decryption.
        row("user.removeUser",
            { [] { return UserApi::removeUser("密码"); }, "POST", "user/remove",
                { "password=rsa:密码" } });
        row("user.sendUpdatePasswordSms",
            { [] { return UserApi::sendUpdatePasswordSms(); }, "POST",
                "user/send_update_password_sms", {} });
        row("user.uploadUserAvatar",
            { [] { return UserApi::uploadUserAvatar(g_file); }, "POST", "user/upload_avatar", {},
                false, "file" });
        row("user.uploadUserCover",
            { [] { return UserApi::uploadUserCover(g_file); }, "POST", "user/upload_cover", {},
                false, "file" });

        // index
        row("index.postLogin",
            { [] { return IndexApi::postLogin("alice", "s3cret"); }, "POST", "login",
                { "username=alice", "password=rsa:s3cret", "device_id=rsa:device-42",
                    "push_token=rsa:" } });
        // Here the type is the encrypted field, while the phone number goes as plain text.
        row("index.postSendSms",
            { [] {
                 return IndexApi::postSendSms(
                     { { "country_num", "86" }, { "phone", "138" }, { "type", "register" } });
             },
                "POST", "send_sms", { "country_num=86", "phone=138", "type=rsa:register" } });
        // The caller passes only the path; the wrapper itself adds the encrypted type "avatar".
        row("index.uploadRegisterAvatar",
            { [] { return IndexApi::uploadRegisterAvatar(g_file); }, "POST", "upload_avatar",
                { "type=rsa:avatar" }, false, "file" });
        row("index.postRegister",
            { [] {
                 return IndexApi::postRegister({ { "avatar", "/a.png" }, { "name", "N" },
                     { "country_num", "86" }, { "phone", "138" }, { "sms_code", "1234" },
                     { "password", "pw" }, { "confirm_password", "pw" }, { "invite_code", "" } });
             },
                "POST", "register",
                { "avatar=/a.png", "name=N", "country_num=86", "phone=138", "sms_code=1234",
                    "password=pw", "confirm_password=pw", "invite_code=" } });
        row("index.postFindPassword",
            { [] {
                 return IndexApi::postFindPassword({ { "country_num", "86" }, { "phone", "138" },
                     { "code", "1234" }, { "password", "pw" }, { "confirm_password", "pw" } });
             },
                "POST", "find_password",
                { "country_num=86", "phone=138", "code=1234", "password=pw",
                    "confirm_password=pw" } });

        // app, app_tool, mp, notify
        row("app.checkAppUpdate",
            { [] { return AppApi::checkAppUpdate(); }, "GET", "app/check_update", {} });
        row("app_tool.appToolsWorkScreen",
            { [] { return AppToolApi::appToolsWorkScreen(); }, "GET", "app_tool/work_screen", {},
                true });
        row("mp.getMyAppCommonly",
            { [] { return MpApi::getMyAppCommonly(); }, "GET", "mp/commonly", {}, true });
        // The paging position is passed as a string and the page size as a number; both end up as
        // query text.
        row("mp.getMyAppFavorite",
            { [] { return MpApi::getMyAppFavorite("0", 20); }, "GET", "mp/my_favorite",
                { "last_data_id=0", "pagesize=20" }, true });
        row("notify.getNotifyList",
            { [] { return NotifyApi::getNotifyList(1, 20, "system"); }, "GET", "notify/list",
                { "page=1", "pagesize=20", "type=system" }, true });
    }

    // Calls each wrapper twice: first against a good answer to check the request, then against an
    // error to check the message and the toast. init() does not run between the two, so the script
    // has to be swapped by hand.
    void wrapper()
    {
        QFETCH(Endpoint, e);

        // What reaches the service.
        service().script({}, QStringLiteral("*"), ServiceReply::ok(ServiceJson { { "ok", 1 } }));
        // Waits until the task has finished and takes its result. Finding "ok" in it proves that
        // the body of the answer reaches the caller.
        const ResponseMap m = TestUtil::wait(e.call());
        QCOMPARE(m.data().toMap().value(QStringLiteral("ok")).toInt(), 1);
        // Also guards the first() below: a failed QCOMPARE leaves the function, so an empty list
        // is never read. A repeated or additional request would fail here.
        QCOMPARE(service().requests().size(), 1);
        const ServiceRequest r = service().requests().first();
        QCOMPARE(r.method, e.method);
        QCOMPARE(r.route, e.route);
        // Expected of every row, including GETs and calls without any field.
        QVERIFY(r.multipart);
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer session-token"));
        QStringList got = sentFields(r);
        // Must precede the loop, which uses the index of one list to read the other.
        QCOMPARE(got.size(), e.fields.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            // The cipher text is not known beforehand, so such a field is split and decrypted.
            // "password=rsa:pw 1" gives the name "password" and the plain text "pw 1".
            if (e.fields[i].contains(QLatin1String("=rsa:"))) {
                const QString name = e.fields[i].section('=', 0, 0);
                const QString plain = e.fields[i].section(QLatin1String("=rsa:"), 1);
                QCOMPARE(got[i].section('=', 0, 0), name);
                // section('=', 1) takes everything after the first equals sign, so any further
                // ones remain part of the cipher text. The result is an optional, and an empty one
                // does not equal the expected text.
                QCOMPARE(service().decryptWithServiceKey(got[i].section('=', 1)),
                    std::optional<QString>(plain));
            } else {
                QCOMPARE(got[i], e.fields[i]);
            }
        }
        // sentFields() looks only at the query of a GET, so stray body fields would go unnoticed
        // without this check.
        if (r.method == "GET")
            QVERIFY(r.fields.isEmpty());
        if (e.file.isEmpty()) {
            QVERIFY(r.files.isEmpty());
        } else {
            QCOMPARE(r.files.size(), 1);
            QCOMPARE(r.files.first().name, e.file);
            // The service must be told the base name only, not the local path in g_file.
            QCOMPARE(r.files.first().fileName, QStringLiteral("pic.png"));
            QCOMPARE(r.files.first().data, QByteArray("PNG-BYTES"));
        }

        // A failure shows the server's text unless the wrapper is silent; both raise it.
        service().clearScripts();
        // The earlier script was cleared first because it matches every request as well. The
        // recorded requests are kept, as they are not counted again.
        service().script({}, QStringLiteral("*"), ServiceReply::error(500, "Server says no"));
        try {
            TestUtil::wait(e.call());
            // QFAIL records the failure and returns from the test, and the catch below takes
            // RequestError only, so a missing error cannot pass unnoticed.
            QFAIL("an error answer did not raise");
        } catch (const RequestError &err) {
            QCOMPARE(err.message(), QStringLiteral("Server says no"));
        }
        // The toasts were not cleared after the first call, so this also proves that the
        // successful call showed none.
        QCOMPARE(ui->toasts, e.silent ? QStringList {} : QStringList { "Server says no" });
    }

    void offlineMessageHasItsReceiveTimeout()
    {
        // Pins the default of 20 seconds, and so has to run before the value is shortened below.
        QCOMPARE(ChatApi::offlineMessageReceiveTimeout, std::chrono::milliseconds(20000));
        // Nothing arrives within the time-out: the sync fails quietly instead of hanging.
        const auto saved = ChatApi::offlineMessageReceiveTimeout;
        // The value is shared by all calls, so it is saved above and put back afterwards;
        // otherwise later calls would run with 200 ms.
        ChatApi::offlineMessageReceiveTimeout = std::chrono::milliseconds(200);
        // The answer is held back for 30 seconds, far beyond the 200 ms limit, so only the
        // time-out can end the wait.
        service().script("GET", QStringLiteral("chat/message"), ServiceReply::ok().after(30000));
        try {
            TestUtil::wait(ChatApi::offlineMessage({ { "mode", "conversations" } }));
            // Restored before QFAIL because that macro returns at once and would skip the line
            // after the catch.
            ChatApi::offlineMessageReceiveTimeout = saved;
            QFAIL("no time-out");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Network anomaly"));
        }
        ChatApi::offlineMessageReceiveTimeout = saved;
        // offlineMessage is silent, so a time-out must not show a toast either.
        QVERIFY(ui->toasts.isEmpty());
    }

    void uploadChatFileSharesOneRunningUpload()
    {
        // The delay of 100 ms keeps the first upload running while the second call for the same
        // path arrives.
        service().script("POST", QStringLiteral("chat/upload"),
            ServiceReply::ok(ServiceJson { { "file", "/f/1" } }).after(100));
        // Both calls are made before either is waited for. Waiting for the first one here would
        // end its upload, and the second call would start a new one.
        auto first = ChatApi::uploadChatFile(g_file);
        auto second = ChatApi::uploadChatFile(g_file);
        // A QCoro task can be moved but not copied, so it is handed over to wait() and must not be
        // used again.
        const ResponseMap a = TestUtil::wait(std::move(first));
        const ResponseMap b = TestUtil::wait(std::move(second));
        // Two calls, one recorded request: the second caller joined the upload already under way,
        // and both get its answer.
        QCOMPARE(service().requestsTo(QStringLiteral("chat/upload")).size(), 1);
        QCOMPARE(a.data().toMap().value("file").toString(), QStringLiteral("/f/1"));
        QCOMPARE(b.data().toMap().value("file").toString(), QStringLiteral("/f/1"));

        // After it ended, the same path uploads again; a failure reaches every waiter.
        service().clearScripts();
        // Delayed again, so that the fourth call finds the third one's upload still running.
        service().script("POST", QStringLiteral("chat/upload"),
            ServiceReply::error(500, QStringLiteral("Upload failed")).after(100));
        auto third = ChatApi::uploadChatFile(g_file);
        auto fourth = ChatApi::uploadChatFile(g_file);
        // Goes through pointers because an initializer list would have to copy the tasks. Each one
        // must raise the error itself.
        for (auto *t : { &third, &fourth }) {
            try {
                TestUtil::wait(std::move(*t));
                QFAIL("the failed upload succeeded");
            } catch (const RequestError &e) {
                QCOMPARE(e.message(), QStringLiteral("Upload failed"));
            }
        }
        // The recorded requests were not cleared, so the total is one for the shared success plus
        // one for the shared failure.
        QCOMPARE(service().requestsTo(QStringLiteral("chat/upload")).size(), 2);
        // Two callers got the error, but the user sees it once, because there was only one upload.
        QCOMPARE(ui->toasts, QStringList { "Upload failed" });
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_foundation_endpoints.moc"
