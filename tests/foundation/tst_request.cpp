/*
 * Drives the request layer against a fake HTTP client and a recording user interface, and checks
 * both what is sent and what the caller and the user get back. A test queues answers on the fake,
 * runs a call to its end, then reads the sent requests, the toasts and dialogs, and the values
 * that the hooks record. The request layer keeps its state for the whole process, so init resets
 * it and installs a new client and interface before each test, and cleanup detaches them. The
 * value parsers at the end need no network.
 */
#include "foundation/api_value_parse.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "support/coro_wait.h"
#include "support/fake_network.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QtTest>

using FakeNet::Reply;

namespace {
// Messages logged since init last cleared it; failureLogShowsNoSecrets searches them.
QStringList g_log;
// The handler that was installed before captureLog, or null if there is none to pass on to.
QtMessageHandler g_previous = nullptr;

// Keeps a copy and hands the message on, so that the test's own output still appears.
void captureLog(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    g_log.append(msg);
    if (g_previous)
        g_previous(type, ctx, msg);
}

// Leaves the content type at the default of Reply; tests that depend on another one set it
// themselves or use text.
Reply json(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

// An error envelope asking for a server dialog; `options` travel as a JSON text in "data".
QByteArray serverDialog(const QString &message, const QString &type, const QVariantMap &options)
{
    QVariantMap m { { "message", message }, { "type", type } };
    // With no options the "data" member is left out altogether. Otherwise it holds JSON inside a
    // JSON string, which the client has to parse a second time.
    if (!options.isEmpty())
        m.insert("data",
            QString::fromUtf8(QJsonDocument::fromVariant(options).toJson(QJsonDocument::Compact)));
    return QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact);
}

Reply text(int status, const QByteArray &body)
{
    Reply r;
    r.status = status;
    r.contentType = "text/plain; charset=utf-8";
    r.body = body;
    return r;
}

// Runs a call to its end; the error value's message when it raised, nullopt otherwise.
template<typename T> std::optional<QString> failureOf(QCoro::Task<T> task, T *result = nullptr)
{
    // Just RequestError becomes a value; other exceptions leave the function and fail the test.
    // When the call raised, result is left untouched.
    try {
        T value = TestUtil::wait(std::move(task));
        if (result)
            *result = value;
        return std::nullopt;
    } catch (const RequestError &e) {
        return e.message();
    }
}
} // namespace

// Most tests leave the user signed out and save a token themselves when they need one.
class TestRequest : public QObject {
    Q_OBJECT

    FakeNet::Manager *net = nullptr;
    RecordingUi *ui = nullptr;
    // Counts calls of the hook that runs when a 401 ends the session.
    int sessionEnds = 0;
    int pops = 0;
    // The routes that server dialogs asked to open, in order.
    QStringList replaced;

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("request")) + "/prefs.ini");
        // The handler stays in place for the whole run; init empties the collected text between
        // tests.
        g_previous = qInstallMessageHandler(captureLog);
    }

    // Runs before each test and each data row. The reset comes first, so that it does not undo the
    // client, address and hooks set after it.
    void init()
    {
        Request::resetForTest();
        net = new FakeNet::Manager(this);
        Request::setHttpClient(net);
        Request::setBaseUrl(QUrl(QStringLiteral("https://api.example.test")));
        ui = new RecordingUi;
        sessionEnds = 0;
        pops = 0;
        replaced.clear();
        g_log.clear();
        // The request layer awaits this hook, so it is a coroutine even though it has nothing to
        // wait for here. One test puts in a version that does wait.
        Request::hooks().sessionEndedBy401 = [this]() -> QCoro::Task<> {
            ++sessionEnds;
            co_return;
        };
        Request::hooks().popPane = [this] { ++pops; };
        Request::hooks().replaceRoute = [this](const QString &r) { replaced << r; };
        // The settings file is shared by the tests, so a token saved by an earlier one would
        // otherwise still be there.
        LocalStorage::remove(QStringLiteral("token"));
        auto &info = Global::systemInfo();
        info.clear();
        info.insert(QStringLiteral("app_version"), QStringLiteral("1.2.3"));
        info.insert(QStringLiteral("app_build"), QStringLiteral("45"));
        info.insert(QStringLiteral("system"), QStringLiteral("linux"));
        // Has an umlaut, spaces and brackets, because a raw header value cannot carry such text
        // reliably without encoding.
        info.insert(QStringLiteral("device_name"), QStringLiteral("Büro PC (1)"));
    }

    void cleanup()
    {
        delete ui;
        ui = nullptr;
        // Detach before deleting, so that the request layer is not left with a pointer to a
        // deleted client.
        Request::setHttpClient(nullptr);
        delete net;
        net = nullptr;
    }

    void commonHeadersInOrder()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-1"));
        TestUtil::wait(Request::get(QStringLiteral("user/info")));
        QCOMPARE(net->sent.size(), 1);
        const auto &s = net->sent.first();
        // The names are collected in sending order and compared as a list, so a moved header fails
        // just like a missing one.
        QList<QByteArray> names;
        for (const auto &[k, v] : s.rawHeaders)
            if (k != "MIME-Version" && k != "Content-Type") // added by Qt for the form
                names << k;
        QCOMPARE(names,
            (QList<QByteArray> { "X-Requested-With", "version", "build", "system", "DeviceName",
                "Lang", "Authorization" }));
        QCOMPARE(s.header("X-Requested-With"), QByteArray("XMLHttpRequest"));
        QCOMPARE(s.header("version"), QByteArray("1.2.3"));
        QCOMPARE(s.header("build"), QByteArray("45"));
        QCOMPARE(s.header("system"), QByteArray("linux"));
        // Percent-encoded as UTF-8: ü is the two bytes C3 BC, a space becomes %20 and the brackets
        // stay as they are.
        QCOMPARE(s.header("DeviceName"), QByteArray("B%C3%BCro%20PC%20(1)"));
        QCOMPARE(s.header("Lang"), Global::getSystemLanguage().toUtf8());
        QCOMPARE(s.header("Authorization"), QByteArray("Bearer tok-1"));
        // The prefix api/v1/user/ goes before the given path, so "user/info" ends up with user
        // twice.
        QCOMPARE(
            s.url.toString(), QStringLiteral("https://api.example.test/api/v1/user/user/info"));

        LocalStorage::remove(QStringLiteral("token"));
        TestUtil::wait(Request::get(QStringLiteral("user/info")));
        // Signed out, the header is still sent, with the word null in the place of the token.
        QCOMPARE(net->sent.last().header("Authorization"), QByteArray("Bearer null"));
        QCOMPARE(
            Request::lastAuthorization(), std::optional<QString>(QStringLiteral("Bearer null")));
    }

    // A GET puts its arguments in the query and still carries a multipart body with no fields.
    void getSendsQueryAndEmptyForm()
    {
        TestUtil::wait(Request::get(QStringLiteral("notify/list"),
            { { "page", 2 }, { "q", "a&b=c+d é" }, { "flag", true }, { "none", QVariant() } }));
        const auto &s = net->sent.first();
        QCOMPARE(s.verb, QByteArray("GET"));
        QCOMPARE(s.url.path(), QStringLiteral("/api/v1/user/notify/list"));
        // The characters with a meaning in a query are escaped: & to %26, = to %3D, + to %2B. The
        // space becomes %20, not a plus, and an invalid value leaves the name with nothing after
        // the equals sign.
        QCOMPARE(s.url.query(QUrl::FullyEncoded),
            QStringLiteral("page=2&q=a%26b%3Dc%2Bd%20%C3%A9&flag=true&none="));
        QVERIFY(s.contentType.startsWith("multipart/form-data; boundary="));
        // A form without fields is not zero bytes long, as the closing boundary is still written;
        // that is why the body and the parts are checked separately.
        QVERIFY(!s.body.isEmpty());
        QVERIFY(s.parts().isEmpty());
    }

    void methodTravelsInUpperCase_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("post") << "post" << QByteArray("POST");
        QTest::newRow("put") << "Put" << QByteArray("PUT");
        QTest::newRow("delete") << "delete" << QByteArray("DELETE");
    }

    // Also covers a call without any arguments, which must still send a form.
    void methodTravelsInUpperCase()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, verb);
        TestUtil::wait(Request::request(QStringLiteral("x"), method));
        QCOMPARE(net->sent.first().verb, verb);
        QVERIFY(net->sent.first().contentType.startsWith("multipart/form-data"));
    }

    // The values are sent under the field name "f", so the expected texts show how nesting turns
    // into names.
    void formEncoding_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("expected"); // name=text, in order
        QTest::newRow("true") << QVariant(true) << QStringList { "f=true" };
        QTest::newRow("false") << QVariant(false) << QStringList { "f=false" };
        QTest::newRow("none") << QVariant() << QStringList { "f=" };
        QTest::newRow("int") << QVariant(42) << QStringList { "f=42" };
        QTest::newRow("real") << QVariant(2.5) << QStringList { "f=2.5" };
        QTest::newRow("text") << QVariant("中文") << QStringList { "f=中文" };
        // A list of plain values repeats the same field name and adds no index or brackets.
        QTest::newRow("string list")
            << QVariant(QStringList { "u1", "u2", "u3" }) << QStringList { "f=u1", "f=u2", "f=u3" };
        // Plain items keep the bare name, but an item that is itself a list or map gets its index:
        // item 0 gives f=1, item 1 gives f[1]=a and f[1]=b, and item 2 gives f[2][k]=v.
        QTest::newRow("nested list")
            << QVariant(QVariantList { 1, QVariantList { "a", "b" }, QVariantMap { { "k", "v" } } })
            << QStringList { "f=1", "f[1]=a", "f[1]=b", "f[2][k]=v" };
        QTest::newRow("map") << QVariant(
            QVariantMap { { "a", 1 }, { "b", QVariantMap { { "c", false } } } })
                             << QStringList { "f[a]=1", "f[b][c]=false" };
        // Form keeps the order in which it was filled, so z comes before a; a QVariantMap would
        // sort them.
        QTest::newRow("ordered form") << QVariant::fromValue(Form { { "z", 1 }, { "a", 2 } })
                                      << QStringList { "f[z]=1", "f[a]=2" };
    }

    void formEncoding()
    {
        QFETCH(QVariant, value);
        QFETCH(QStringList, expected);
        TestUtil::wait(Request::post(QStringLiteral("x"), { { "f", value } }));
        QStringList got;
        // Reads the fields back from the multipart body that was sent, so the encoding is checked
        // as the server would receive it.
        for (const auto &p : net->sent.first().parts())
            got << p.name + "=" + QString::fromUtf8(p.body);
        QCOMPARE(got, expected);
    }

    void formKeepsFieldOrderAndFiles()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("request-form"));
        // A quote inside the name would end the quoted file name in the part's header early, so it
        // has to travel as %22.
        QFile f(dir + "/photo \"1\".png");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PNGDATA");
        f.close();
        // Neither sorted nor with the file at the end: the file must keep its place between the
        // two text fields.
        TestUtil::wait(Request::post(QStringLiteral("x"),
            { { "zeta", "1" }, { "file", QVariant::fromValue(FilePart { f.fileName() }) },
                { "alpha", "2" } }));
        const auto parts = net->sent.first().parts();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0].name, QStringLiteral("zeta"));
        QCOMPARE(parts[1].name, QStringLiteral("file"));
        QVERIFY(parts[1].isFile);
        QCOMPARE(parts[1].fileName, QStringLiteral("photo %221%22.png"));
        QCOMPARE(parts[1].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[1].body, QByteArray("PNGDATA"));
        QCOMPARE(parts[2].name, QStringLiteral("alpha"));
    }

    void uploadNamesItsFileField()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("request-upload"));
        QFile f(dir + "/a.bin");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
        f.close();
        // With no "name" in the form, the file's part is called "file".
        TestUtil::wait(Request::upload(QStringLiteral("chat/upload"), f.fileName(), {}, {}));
        QCOMPARE(net->sent[0].parts().size(), 1);
        QCOMPARE(net->sent[0].parts()[0].name, QStringLiteral("file"));
        QCOMPARE(net->sent[0].parts()[0].body.size(), 1000);

        TestUtil::wait(Request::upload(QStringLiteral("chat/upload"), f.fileName(), {},
            { { "kind", "x" }, { "name", "image" } }));
        // The value of the "name" field also names the file's part, here "image". The field itself
        // is still sent, and the file follows after the form's own fields.
        const auto parts = net->sent[1].parts();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[1].name, QStringLiteral("name"));
        QCOMPARE(parts[1].body, QByteArray("image"));
        QCOMPARE(parts[2].name, QStringLiteral("image"));
        QCOMPARE(parts[2].fileName, QStringLiteral("a.bin"));
        QCOMPARE(net->sent[1].verb, QByteArray("POST"));
    }

    // The file is opened before anything goes out, so a missing one raises without a request and
    // without a toast, leaving it to the caller to tell the user.
    void uploadOfMissingFileFailsWithoutSending()
    {
        bool threw = false;
        try {
            TestUtil::wait(
                Request::upload(QStringLiteral("chat/upload"), QStringLiteral("/nonexistent/x")));
        } catch (const std::runtime_error &) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(net->sent.isEmpty());
        QVERIFY(ui->toasts.isEmpty());
    }

    // Whatever the body is, the caller gets a map: a JSON object becomes the map itself, and other
    // content goes under "data".
    void responseMapRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("json map") << 200 << QByteArray("application/json")
                                  << QByteArray(R"({"code":200,"data":{"a":1}})")
                                  << QVariantMap { { "code", 200 },
                                         { "data", QVariantMap { { "a", 1 } } } };
        QTest::newRow("plain text") << 200 << QByteArray("text/plain") << QByteArray("hello")
                                    << QVariantMap { { "data", "hello" } };
        // The body decides, not the content type: text that parses to an object is taken as one.
        // The string "200" stays a string.
        QTest::newRow("json text as text/html")
            << 201 << QByteArray("text/html") << QByteArray(R"({"code":"200"})")
            << QVariantMap { { "code", "200" } };
        QTest::newRow("json list") << 200 << QByteArray("application/json") << QByteArray("[1,2]")
                                   << QVariantMap { { "data", QVariantList { 1, 2 } } };
        QTest::newRow("json number") << 200 << QByteArray("application/json") << QByteArray("7")
                                     << QVariantMap { { "data", 7 } };
        // Sent as text, a list stays the text "[1]"; sent as JSON, as two rows above, the same
        // kind of body becomes a list.
        QTest::newRow("list as text") << 200 << QByteArray("text/plain") << QByteArray("[1]")
                                      << QVariantMap { { "data", "[1]" } };
        // Broken JSON under a success status does not raise; its text is handed over as it came.
        QTest::newRow("bad json") << 200 << QByteArray("application/json") << QByteArray("{oops")
                                  << QVariantMap { { "data", "{oops" } };
        // A 401 is the one error status here that returns normally, with its body readable by the
        // caller.
        QTest::newRow("401 map") << 401 << QByteArray("application/json")
                                 << QByteArray(R"({"code":401,"message":"no"})")
                                 << QVariantMap { { "code", 401 }, { "message", "no" } };
    }

    void responseMapRules()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QVariantMap, expected);
        Reply r;
        r.status = status;
        r.contentType = contentType;
        r.body = body;
        net->enqueue(r);
        ResponseMap m;
        QCOMPARE(failureOf(Request::get(QStringLiteral("x")), &m), std::nullopt);
        QCOMPARE(m.httpStatus, status);
        // Compared as JSON text, because the parser may hold a number in another QVariant type
        // than the literal in the table, and the two would then not count as equal.
        QCOMPARE(QJsonDocument::fromVariant(m.map).toJson(),
            QJsonDocument::fromVariant(expected).toJson());
        QVERIFY(ui->toasts.isEmpty());
    }

    // The message is taken from "message", then "msg", then a plain text body; if none of these
    // has a text, the general "Network anomaly" is used.
    void errorAnswers_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("show");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("toast");
        QTest::newRow("message") << json(500, R"({"message":"Boom","msg":"other"})") << true
                                 << "Boom" << true;
        QTest::newRow("msg") << json(422, R"({"msg":"Bad field"})") << true << "Bad field" << true;
        QTest::newRow("silent") << json(500, R"({"message":"Boom"})") << false << "Boom" << false;
        QTest::newRow("no text") << json(500, R"({"code":500})") << true << "Network anomaly"
                                 << true;
        QTest::newRow("list body") << json(500, "[1]") << true << "Network anomaly" << true;
        QTest::newRow("text body") << text(503, "Service down") << true << "Service down" << true;
        QTest::newRow("empty body") << text(502, "") << true << "Network anomaly" << true;
        // The final false stands for a connection that failed, so there is no status and no body.
        QTest::newRow("no answer")
            << Reply { 0, {}, {}, {}, false } << true << "Network anomaly" << true;
        QTest::newRow("no answer silent")
            << Reply { 0, {}, {}, {}, false } << false << "Network anomaly" << false;
        // A type other than "alert" or "confirm" is shown as an ordinary toast.
        QTest::newRow("other type")
            << json(500, R"({"message":"M","type":"toast"})") << true << "M" << true;
    }

    void errorAnswers()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, show);
        QFETCH(QString, message);
        QFETCH(bool, toast);
        net->enqueue(reply);
        // The last argument governs the toast alone: the silent rows must still raise the same
        // message to the caller.
        QCOMPARE(failureOf(Request::get(QStringLiteral("x"), {}, {}, false, show)),
            std::optional<QString>(message));
        QCOMPARE(ui->toasts, toast ? QStringList { message } : QStringList {});
        QVERIFY(ui->dialogs.isEmpty());
    }

    // A failure is logged with method, path and status, and nothing that a user typed or a token
    // holds.
    void failureLogShowsNoSecrets()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("SECRET-TOKEN"));
        net->enqueue(json(500, R"({"message":"Boom"})"));
        // The secret is in the query here and in the form below. With the saved token, that covers
        // three places a value could leak from.
        failureOf(Request::get(QStringLiteral("chat/message"), { { "code", "SECRET-CODE" } }));
        net->enqueue(Reply { 0, {}, {}, {}, false });
        failureOf(Request::post(QStringLiteral("login"), { { "password", "SECRET-PASS" } }));
        const QString all = g_log.join('\n');
        // The path ends directly before the status, which shows that the query was left out.
        QVERIFY2(all.contains("GET /api/v1/user/chat/message 500"), qPrintable(all));
        QVERIFY2(all.contains("POST /api/v1/user/login 0 Connection refused"), qPrintable(all));
        // The three values share the word SECRET, so one search finds any of them.
        QVERIFY(!all.contains("SECRET"));
    }

    void alertDialogPopsPaneAfterClosing()
    {
        net->enqueue(json(500,
            serverDialog("Go away", "alert", { { "action", "back" }, { "buttonText", "OK" } })));
        // Sent with toasts turned off, and the dialog must open all the same: a server dialog is
        // not subject to that switch.
        QCOMPARE(failureOf(Request::get(QStringLiteral("x"), {}, {}, false, false)),
            std::optional<QString>("Go away"));
        QVERIFY(ui->toasts.isEmpty());
        QCOMPARE(ui->openDialogs().size(), 1);
        const auto d = ui->openDialogs().first();
        QCOMPARE(d.message, QStringLiteral("Go away"));
        QCOMPARE(d.options.confirmText, QStringLiteral("OK"));
        QVERIFY(!d.options.showCancel);
        // The pane may go only after the dialog has closed, since the dialog would otherwise still
        // lie over a pane that is leaving. The replaced hook notes the state at that moment.
        bool closedFirst = false;
        Request::hooks().popPane = [&] {
            closedFirst = ui->openDialogs().isEmpty();
            ++pops;
        };
        ui->pressConfirm();
        QCOMPARE(pops, 1);
        QVERIFY(closedFirst);
    }

    // "back" pops the pane and any other text in these rows is a route to open. The last columns
    // hold how many pops and which routes are expected.
    void serverDialogActions_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("pops");
        QTest::addColumn<QStringList>("routes");
        const QByteArray alertRoute = serverDialog("A", "alert", { { "action", "/pages/x?a=1" } });
        // An alert without options, or with options that cannot be parsed, goes back when it is
        // confirmed.
        const QByteArray alertNoData = R"({"message":"A","type":"alert"})";
        const QByteArray alertBadData = R"({"message":"A","type":"alert","data":"not json"})";
        const QByteArray confirmRoute
            = serverDialog("C", "confirm", { { "onConfirm", "/pages/y" } });
        // Gives the two buttons different targets, so that a mix-up of confirm and cancel shows.
        const QByteArray confirmBack
            = serverDialog("C", "confirm", { { "onConfirm", "back" }, { "onCancel", "/pages/z" } });
        QTest::newRow("alert route") << alertRoute << true << 0 << QStringList { "/pages/x?a=1" };
        QTest::newRow("alert no options") << alertNoData << true << 1 << QStringList {};
        QTest::newRow("alert bad options") << alertBadData << true << 1 << QStringList {};
        QTest::newRow("confirm route") << confirmRoute << true << 0 << QStringList { "/pages/y" };
        // A cancel with no target goes back, but a confirm with no target, in the last row, does
        // nothing.
        QTest::newRow("cancel without onCancel") << confirmRoute << false << 1 << QStringList {};
        QTest::newRow("confirm back") << confirmBack << true << 1 << QStringList {};
        QTest::newRow("cancel route") << confirmBack << false << 0 << QStringList { "/pages/z" };
        QTest::newRow("confirm nothing")
            << QByteArray(R"({"message":"C","type":"confirm"})") << true << 0 << QStringList {};
    }

    void serverDialogActions()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, confirm);
        QFETCH(int, pops);
        QFETCH(QStringList, routes);
        net->enqueue(json(400, body));
        QVERIFY(failureOf(Request::get(QStringLiteral("x"))).has_value());
        QVERIFY(ui->toasts.isEmpty());
        QCOMPARE(ui->openDialogs().size(), 1);
        if (confirm)
            ui->pressConfirm();
        else
            ui->pressCancel();
        QVERIFY(ui->openDialogs().isEmpty());
        // The fetched column hides the member of the same name, hence this->.
        QCOMPARE(this->pops, pops);
        QCOMPARE(replaced, routes);
    }

    void confirmDialogTexts()
    {
        net->enqueue(json(400,
            serverDialog(
                "Sure?", "confirm", { { "confirmText", "Yes" }, { "cancelText", "No" } })));
        failureOf(Request::get(QStringLiteral("x")));
        // value(0) gives an empty entry if no dialog opened, so the comparisons fail where first()
        // would crash.
        const auto d = ui->openDialogs().value(0);
        QCOMPARE(d.options.confirmText, QStringLiteral("Yes"));
        QCOMPARE(d.options.cancelText, QStringLiteral("No"));
        // The server sends no title, so this is the default one.
        QCOMPARE(d.options.title, QStringLiteral("Tip"));
        QVERIFY(d.options.showCancel);
    }

    // While a dialog with the same text is open, a further one is held back; this keeps several
    // failing calls from piling up the same message.
    void sameServerDialogOpensOnce()
    {
        const QByteArray body = R"({"message":"Limit","type":"alert"})";
        // The calls still raise their error each time, even though no second dialog opens.
        for (int i = 0; i < 3; ++i) {
            net->enqueue(json(400, body));
            QCOMPARE(failureOf(Request::get(QStringLiteral("x"))), std::optional<QString>("Limit"));
        }
        net->enqueue(json(400, R"({"message":"Other","type":"alert"})"));
        failureOf(Request::get(QStringLiteral("x")));
        // Four answers, two dialogs: one for the three "Limit" answers and one for "Other". The
        // newest is on top, so it takes the first confirm.
        QCOMPARE(ui->dialogs.size(), 2);
        ui->pressConfirm(); // Other
        ui->pressConfirm(); // Limit
        // Closing a dialog frees its text, so the same answer opens a new one.
        net->enqueue(json(400, body));
        failureOf(Request::get(QStringLiteral("x")));
        QCOMPARE(ui->openDialogs().size(), 1);

        // Closed from outside, the text is free again.
        ui->closeDialog();
        net->enqueue(json(400, body));
        failureOf(Request::get(QStringLiteral("x")));
        QCOMPARE(ui->openDialogs().size(), 1);
    }

    // The Authorization value of the 401 already dealt with is remembered, so the late answers of
    // other calls sent with the same token do not end the session again.
    void unauthorizedEndsSessionOncePerToken()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("A"));
        // Stands in for a queued answer, so each call in this test gets a 401.
        net->defaultReply = json(401, R"({"code":401,"message":"expired"})");
        ResponseMap m;
        // The call returns the 401 as a normal result instead of raising, and neither a toast nor
        // a dialog appears.
        QCOMPARE(failureOf(Request::get(QStringLiteral("x")), &m), std::nullopt);
        QVERIFY(m.isUnauthorized());
        QCOMPARE(m.value("code").toInt(), 401);
        QCOMPARE(failureOf(Request::post(QStringLiteral("y"), {})), std::nullopt);
        QCOMPARE(sessionEnds, 1);
        QCOMPARE(Request::handledAuthorization(), std::optional<QString>("Bearer A"));
        QVERIFY(ui->toasts.isEmpty());
        QVERIFY(ui->dialogs.isEmpty());

        // The session was cleared: no token, so a 401 ends nothing.
        LocalStorage::remove(QStringLiteral("token"));
        // Goes out as "Bearer null". It ends nothing, and it also clears the remembered value, so
        // a later sign-in starts fresh.
        failureOf(Request::get(QStringLiteral("x")));
        QCOMPARE(sessionEnds, 1);
        QVERIFY(!Request::handledAuthorization());

        // The next sign-in's token ends again, once.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("B"));
        // Two more 401s with token B raise the count from 1 to 2, not to 3.
        failureOf(Request::get(QStringLiteral("x")));
        failureOf(Request::get(QStringLiteral("x")));
        QCOMPARE(sessionEnds, 2);
    }

    // Two reasons to leave the session alone: the caller asked for it, or the user has signed in
    // again since the request went out.
    void unauthorizedIgnored_data()
    {
        QTest::addColumn<bool>("ignoreNotLogin");
        QTest::addColumn<bool>("tokenChanged");
        QTest::newRow("ignoreNotLogin") << true << false;
        QTest::newRow("sent with an older token") << false << true;
    }

    void unauthorizedIgnored()
    {
        QFETCH(bool, ignoreNotLogin);
        QFETCH(bool, tokenChanged);
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("A"));
        Reply r = json(401, R"({"code":401})");
        // The fake holds the answer back until releaseHeld, which leaves time to change the token
        // while the request is under way.
        r.hold = true;
        net->enqueue(r);
        // The task starts running when it is created, so the request has already left with token A
        // before the next lines store B.
        auto task = Request::get(QStringLiteral("x"), {}, {}, ignoreNotLogin);
        if (tokenChanged)
            LocalStorage::save(QStringLiteral("token"), QStringLiteral("B"));
        net->releaseHeld();
        ResponseMap m;
        QCOMPARE(failureOf(std::move(task), &m), std::nullopt);
        // Leaving the session alone does not hide the status: the caller still sees the 401.
        QCOMPARE(m.httpStatus, 401);
        QCOMPARE(sessionEnds, 0);
    }

    // Covers the time in which the hook has started to clear the session but has not finished.
    void unauthorizedWhileClearingDoesNothingMore()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("A"));
        RequestCancel gate; // any QObject with a signal will do as a latch
        // Counts first and then waits, so the test can see that clearing has begun while it is
        // still held open.
        Request::hooks().sessionEndedBy401 = [this, &gate]() -> QCoro::Task<> {
            ++sessionEnds;
            co_await qCoro(&gate, &RequestCancel::cancelled);
        };
        Reply r = json(401, R"({"code":401})");
        r.hold = true;
        net->enqueue(r);
        net->enqueue(r);
        // Both requests carry the same token and are under way before either is answered.
        auto first = Request::get(QStringLiteral("x"));
        auto second = Request::get(QStringLiteral("y"));
        net->releaseHeld();
        QTRY_COMPARE(sessionEnds, 1);
        QCOMPARE(failureOf(std::move(second)), std::nullopt); // returns while the first clears
        // The call that started the clearing does not return before the hook has finished; the
        // second one did not wait for it.
        QVERIFY(!first.isReady());
        gate.cancel();
        QCOMPARE(failureOf(std::move(first)), std::nullopt);
        QCOMPARE(sessionEnds, 1);
    }

    void mergeRequestOptionsKeepsCallerOptions()
    {
        RequestOptions caller;
        // Lower case on purpose: header names are compared without regard to case, or two
        // Authorization headers would go out.
        caller.headers = { { "authorization", "Bearer custom" }, { "X-Extra", "1" } };
        caller.receiveTimeout = std::chrono::seconds(20);
        const auto merged = mergeRequestOptions(QStringLiteral("GET"),
            { { "X-Requested-With", "XMLHttpRequest" }, { "Authorization", "Bearer t" } }, caller);
        QCOMPARE(merged.method, QStringLiteral("GET"));
        // An overridden header keeps the place and spelling of the common one and takes the
        // caller's value; a header that is new is added at the end.
        QCOMPARE(merged.headers,
            (HeaderList { { "X-Requested-With", "XMLHttpRequest" },
                { "Authorization", "Bearer custom" }, { "X-Extra", "1" } }));
        QCOMPARE(merged.receiveTimeout,
            std::optional<std::chrono::milliseconds>(std::chrono::seconds(20)));
        const auto none
            = mergeRequestOptions(QStringLiteral("POST"), { { "a", "b" } }, std::nullopt);
        QCOMPARE(none.headers, (HeaderList { { "a", "b" } }));
        QVERIFY(!none.receiveTimeout);
    }

    // An id from outside must fill one path segment and no more, whatever characters it has, so
    // that it cannot lead to another endpoint.
    void pathSegmentsStayOneSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "123"
                               << "/api/v1/user/friend/info/123";
        // Once the slashes are encoded, the dots are part of a longer segment and have no special
        // meaning, so they stay.
        QTest::newRow("slash") << "../../admin"
                               << "/api/v1/user/friend/info/..%2F..%2Fadmin";
        // Encoding once to %2E%2E is not enough, because URL handling may still read that as a
        // step up. The percent sign is therefore encoded again, to %252E.
        QTest::newRow("dot dot") << ".."
                                 << "/api/v1/user/friend/info/%252E%252E";
        QTest::newRow("dot") << "."
                             << "/api/v1/user/friend/info/%252E";
        // Left raw, the question mark would start a query and the hash a fragment.
        QTest::newRow("query") << "1?x=2#f"
                               << "/api/v1/user/friend/info/1%3Fx%3D2%23f";
        QTest::newRow("space and unicode") << "a b中"
                                           << "/api/v1/user/friend/info/a%20b%E4%B8%AD";
    }

    void pathSegmentsStayOneSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, path);
        TestUtil::wait(Request::get("friend/info/" + Request::pathSegment(id)));
        QCOMPARE(net->sent.first().url.path(QUrl::FullyEncoded), path);
        QVERIFY(net->sent.first().url.query().isEmpty());
    }

    // An address with its own scheme and host gets no prefix. Its query is kept, and the arguments
    // are added after it.
    void fullUrlIsUsedAsItStands()
    {
        TestUtil::wait(Request::get(QStringLiteral("https://other.test/a/b?c=1"), { { "d", 2 } }));
        QCOMPARE(
            net->sent.first().url.toString(), QStringLiteral("https://other.test/a/b?c=1&d=2"));
    }

    void receiveTimeoutAndProgress()
    {
        RequestArgs a;
        RequestOptions o;
        o.receiveTimeout = std::chrono::seconds(20);
        a.options = o;
        // Starts at -1, so that a callback that was never called differs from one that reported
        // zero bytes.
        qint64 received = -1;
        a.onReceiveProgress = [&](qint64 done, qint64) { received = done; };
        net->enqueue(json(200, R"({"data":[]})"));
        TestUtil::wait(Request::request(QStringLiteral("chat/message"), QStringLiteral("GET"), a));
        // The last figure reported must be the full body, 11 bytes here.
        QCOMPARE(received, qint64(QByteArray(R"({"data":[]})").size()));
    }

    // Both directions must count as movement, and a repeated figure must not.
    void progressKeepsATransferAlive_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("moving");
        QTest::newRow("upload moving") << true << true;
        QTest::newRow("download moving") << false << true;
        // The HTTP client may report one figure again: no byte moved.
        QTest::newRow("upload repeating a figure") << true << false;
    }

    // A transfer lives as long as its bytes move, whatever its total time; the stall limit
    // counts from the last byte that moved.
    void progressKeepsATransferAlive()
    {
        QFETCH(bool, upload);
        QFETCH(bool, moving);
        using namespace std::chrono_literals;
        const auto savedConnect = Request::connectTimeout;
        const auto savedStall = Request::stallTimeout;
        // A failing check returns from the function at once, so the shared limits are put back by
        // a guard and not by lines at the end.
        auto restore = qScopeGuard([&] {
            Request::connectTimeout = savedConnect;
            Request::stallTimeout = savedStall;
        });
        // Short limits keep the test quick: the whole transfer takes about five times as long as
        // either allows.
        Request::connectTimeout = 200ms;
        Request::stallTimeout = 200ms;
        Reply held = json(200, R"({"data":"done"})");
        held.hold = true;
        net->enqueue(held);
        auto task = Request::request(QStringLiteral("chat/upload"), QStringLiteral("POST"));
        // The fake creates its replies as children of the manager; this one is needed to send
        // progress signals from the test.
        QNetworkReply *reply = net->findChildren<QNetworkReply *>().constLast();
        qint64 done = 0;
        QTimer ticker;
        // Having the reply as context ends the connection when the reply is deleted, so a cut
        // transfer is not signalled on afterwards.
        connect(&ticker, &QTimer::timeout, reply, [&] {
            // When not moving, the figure rises once to 4096 and is then repeated: the signals
            // keep coming but no byte is new.
            if (moving || done == 0)
                done += 4096;
            if (upload)
                emit reply->uploadProgress(done, 1 << 20);
            else
                emit reply->downloadProgress(done, 1 << 20);
        });
        // Reports about five times within one 200 ms limit, so a slow timer tick does not look
        // like a stall.
        ticker.start(40);
        QElapsedTimer clock;
        clock.start();
        // Five stall limits.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 1000 || task.isReady(), 5000);
        ticker.stop();
        // A stall is treated like any other network failure, toast included.
        if (!moving) {
            QVERIFY(task.isReady());
            QCOMPARE(failureOf(std::move(task)), std::optional<QString>("Network anomaly"));
            QCOMPARE(ui->toasts, QStringList { "Network anomaly" });
            return;
        }
        QVERIFY2(!task.isReady(), "a moving transfer was cut");
        // The transfer has outlived its limit several times over and must still complete normally.
        net->releaseHeld();
        QCOMPARE(TestUtil::wait(std::move(task)).data().toString(), QStringLiteral("done"));
        QVERIFY(ui->toasts.isEmpty());
    }

    // A cancelled call does not stay pending: it raises the general network message and shows it
    // as a toast, just as a lost connection does.
    void cancelEndsAsNetworkFailure()
    {
        Reply r;
        r.hold = true;
        net->enqueue(r);
        RequestCancel cancel;
        RequestArgs a;
        a.cancel = &cancel;
        auto task = Request::request(QStringLiteral("x"), QStringLiteral("GET"), a);
        cancel.cancel();
        QCOMPARE(failureOf(std::move(task)), std::optional<QString>("Network anomaly"));
        QCOMPARE(ui->toasts, QStringList { "Network anomaly" });
    }

    // Two downloads of one address run at once into different files, and the address counts as
    // busy until both have ended.
    void downloadWritesFileAndCountsUrls()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("request-download"));
        const QString url = QStringLiteral("https://files.example.test/f.bin");
        // Saved to show that it stays here: a download goes to the address as given and must not
        // hand the token to that host.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("A"));
        Reply ok = text(200, QByteArray(5000, 'z'));
        // Held back so that both downloads are surely still running when isDownloading is asked.
        ok.hold = true;
        net->enqueue(ok);
        net->enqueue(ok);
        qint64 total = 0;
        auto first
            = Request::download(url, dir + "/sub/one.bin", [&](qint64, qint64 t) { total = t; });
        auto second = Request::download(url, dir + "/two.bin");
        QVERIFY(Request::isDownloading(url));
        // Addresses are compared as whole texts, so another query makes another download.
        QVERIFY(!Request::isDownloading(url + "?x"));
        QVERIFY(net->sent.first().rawHeaders.isEmpty()
            || net->sent.first().header("Authorization").isEmpty());
        net->releaseHeld();
        const HttpResponse resp = TestUtil::wait(std::move(first));
        QCOMPARE(resp.status, 200);
        QCOMPARE(total, 5000);
        // The folder "sub" was not created by the test, so the download has to create it.
        QFile f(dir + "/sub/one.bin");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray(5000, 'z'));
        TestUtil::wait(std::move(second));
        // Asked only after the second has ended too; a simple flag in place of a count would have
        // been cleared by the first.
        QVERIFY(!Request::isDownloading(url));
    }

    // A failed download raises HttpClientError with the status, shows no toast, leaves no file
    // behind and frees the address again.
    void downloadFailureRemovesPartialFile()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("request-download-fail"));
        const QString url = QStringLiteral("https://files.example.test/missing.bin");
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("A"));
        net->enqueue(text(404, "not here"));
        bool raised = false;
        try {
            TestUtil::wait(Request::download(url, dir + "/m.bin"));
        } catch (const HttpClientError &e) {
            raised = true;
            QCOMPARE(e.httpStatus(), 404);
        }
        QVERIFY(raised);
        QVERIFY(!QFile::exists(dir + "/m.bin"));
        QVERIFY(!Request::isDownloading(url));
        QVERIFY(ui->toasts.isEmpty());
        // A 401 from a file host says nothing about the user's session, so it must not end it even
        // though a token is stored.
        net->enqueue(json(401, "{}"));
        try {
            // Whether this raises does not matter here, just that no session ended.
            TestUtil::wait(Request::download(url, dir + "/m.bin"));
        } catch (const HttpClientError &) {
        }
        QCOMPARE(sessionEnds, 0);
    }

    void valueParsers()
    {
        // Real numbers are rounded, with halves going away from zero, while numbers in a string
        // are cut: 2.5 gives 3, but "3.9" gives 3 as well.
        QCOMPARE(apiInt(2.5), 3);
        QCOMPARE(apiInt(-2.5), -3);
        QCOMPARE(apiInt(2.4), 2);
        QCOMPARE(apiInt("12"), 12);
        QCOMPARE(apiInt("3.9"), 3);
        QCOMPARE(apiInt("-3.9"), -3);
        QCOMPARE(apiInt("x"), 0);
        QCOMPARE(apiInt(QVariant()), 0);
        // Two to the power of 40 does not fit in 32 bits, so a narrower step on the way would
        // show.
        QCOMPARE(apiInt(qlonglong(1) << 40), qlonglong(1) << 40);
        QCOMPARE(apiInt(std::nan("")), 0);
        // A number too large for 64 bits is held at the upper limit, as converting it directly
        // would be undefined.
        QCOMPARE(apiInt("1e300"), std::numeric_limits<qint64>::max());
        // A bool does not count as a number, so true gives 0 and not 1.
        QCOMPARE(apiInt(true), 0);

        QVERIFY(apiBool(true));
        QVERIFY(!apiBool(false));
        QVERIFY(!apiBool(QVariant()));
        QVERIFY(apiBool("TrUe"));
        QVERIFY(apiBool("1"));
        QVERIFY(apiBool(2));
        // Checked against zero as a real number; cutting it to an int first would make 0.5 false.
        QVERIFY(apiBool(0.5));
        QVERIFY(!apiBool(0));
        QVERIFY(!apiBool("yes"));
        // Case is ignored, but spaces are not trimmed.
        QVERIFY(!apiBool(" true"));

        QCOMPARE(apiStringKeyedMap(QVariantMap { { "a", 1 } }),
            std::optional<QVariantMap>(QVariantMap { { "a", 1 } }));
        // A hash is accepted like a map. A list or a string gives nullopt, which a caller can tell
        // from an empty map.
        QCOMPARE(apiStringKeyedMap(QVariantHash { { "a", 1 } }),
            std::optional<QVariantMap>(QVariantMap { { "a", 1 } }));
        QCOMPARE(apiStringKeyedMap(QVariantList {}), std::nullopt);
        QCOMPARE(apiStringKeyedMap("x"), std::nullopt);

        QVERIFY(!momentUnreadEligibleFromUserMap({}));
        QVERIFY(momentUnreadEligibleFromUserMap({ { "username", "bob" } }));
        // A username of spaces counts as missing, and the numeric user_id then decides.
        QVERIFY(momentUnreadEligibleFromUserMap({ { "username", "  " }, { "user_id", 7 } }));
        // A blank user_id is not passed over in favour of id, although a null userDataId is in the
        // next check.
        QVERIFY(!momentUnreadEligibleFromUserMap(
            { { "username", "  " }, { "user_id", " " }, { "id", 3 } }));
        QVERIFY(momentUnreadEligibleFromUserMap({ { "userDataId", QVariant() }, { "id", 3 } }));
        QVERIFY(!momentUnreadEligibleFromUserMap({ { "name", "x" } }));
    }
};

QTEST_GUILESS_MAIN(TestRequest)
#include "tst_request.moc"
