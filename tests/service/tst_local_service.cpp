// The local service over real sockets: sign-in, tokens, scripting and the recorded requests.
#include "service/service_crypto.h"
#include "support/local_service_fixture.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Copies everything a test needs out of a reply, so the reply can be deleted before the checks
// run. Status stays 0 when no HTTP answer arrived, which is how a dropped connection shows up next
// to the error code.
struct Answer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray contentType;
    // A body that is not a JSON object, such as an HTML error page, yields an empty object here.
    // Lookups in it then give empty strings, 0 or false instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using Fields = QList<QPair<QString, QString>>;

// Keeps only a reference to the fixture, which therefore has to outlive it. Each client has its
// own network manager and so its own connections, which the HTTPS test relies on.
class Client {
public:
    explicit Client(LocalServiceFixture &svc)
        : m_svc(svc)
    {
    }

    // Sends like the client does: a multipart body on every method (empty for GET).
    QNetworkReply *start(const QByteArray &method, const QUrl &url, const Fields &fields = {},
        const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool trustCa = true)
    {
        // Only https requests get a TLS setup. With trustCa false they use the default
        // configuration, which does not know the fixture's CA, so the handshake is expected to
        // fail.
        QNetworkRequest req(url);
        if (url.scheme() == QLatin1String("https")) {
            req.setSslConfiguration(
                trustCa ? m_svc.sslConfiguration() : QSslConfiguration::defaultConfiguration());
        }
        for (const auto &h : headers)
            req.setRawHeader(h.first, h.second);
        // Even without fields this is still a multipart body, so the service sees a form with no
        // parts rather than no form.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &f : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                QStringLiteral("form-data; name=\"%1\"").arg(f.first));
            part.setBody(f.second.toUtf8());
            multi->append(part);
        }
        // The manager does not take ownership of the body and reads it while sending. Making it a
        // child of the reply keeps it alive until the reply is deleted, and frees it then.
        QNetworkReply *reply = m_nam.sendCustomRequest(req, method, multi);
        multi->setParent(reply);
        return reply;
    }

    // Waits for the reply and takes ownership of it: the pointer must not be used after this call.
    // It is static so that replies made directly through nam() can go through it as well.
    static Answer finish(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owner(reply);
        // A reply that is already finished will not emit the signal again, so waiting for it would
        // use up the full 20 seconds. Otherwise wait() runs the event loop that the request needs
        // to make progress.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        // The attribute is missing when no response headers were received, and the invalid variant
        // converts to 0.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.error = reply->error();
        a.body = reply->readAll();
        a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        return a;
    }

    // Sends to an API route over the fixture's default URL and blocks until the answer is there.
    // Tests that need other headers, another scheme or two requests at once use start() and
    // finish() themselves.
    Answer call(const QByteArray &method, const QString &route, const Fields &fields = {},
        const QString &token = {})
    {
        // An empty token goes out as the literal text "Bearer null", so a call without a token
        // still carries an Authorization header. Calling start() without headers sends none at
        // all.
        const QByteArray auth = "Bearer " + (token.isEmpty() ? QByteArray("null") : token.toUtf8());
        return finish(start(method, m_svc->apiUrl(route), fields, { { "Authorization", auth } }));
    }

    QNetworkAccessManager &nam() { return m_nam; }

private:
    LocalServiceFixture &m_svc;
    QNetworkAccessManager m_nam;
};

} // namespace

// The tests share one running service with its users, sessions and settings. QtTest calls init()
// before each test and each data row, but that clears only scripts and recorded requests, so a
// changed user setting lasts until something sets it back.
class TestLocalService : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    // Refers to the fixture held in svc, so it is created after it and has to be released before
    // it. Note that svc-> reaches the fixture, while (*svc)-> goes through the fixture to the
    // service.
    std::unique_ptr<Client> client;

    // Signs in through the real endpoint and returns the session token, or an empty string if the
    // sign-in was refused, because each missing JSON key falls through to a default value. The
    // password is encrypted with the service's key, the user name goes as plain text.
    QString login(const QString &user, const QString &password)
    {
        const Answer a = client->call("POST", QStringLiteral("login"),
            { { QStringLiteral("username"), user },
                { QStringLiteral("password"), (*svc)->encryptForService(password) },
                { QStringLiteral("device_id"), (*svc)->encryptForService(QStringLiteral("dev-1")) },
                { QStringLiteral("push_token"), (*svc)->encryptForService(QString()) } });
        return a.json()
            .value(QStringLiteral("data"))
            .toObject()
            .value(QStringLiteral("token"))
            .toString();
    }

private slots:
    // If a check fails here, QtTest skips the test functions, so they can use svc and client
    // without testing for null. Bob is added without a display name; alice's password has
    // non-ASCII characters so that sign-in also covers UTF-8.
    void initTestCase()
    {
        LocalService::Options options;
        options.rsaBits = 1024; // user key pairs; the size plays no part in these tests
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        (*svc)->addUser(
            QStringLiteral("alice"), QStringLiteral("s3cret-密码"), QStringLiteral("Alice"));
        (*svc)->addUser(QStringLiteral("bob"), QStringLiteral("bobpass"));
        client = std::make_unique<Client>(*svc);
    }

    // Clearing the request list lets tests compare its size with an exact number. Clearing the
    // scripts keeps an unlimited one from answering in the next test.
    void init()
    {
        (*svc)->clearScripts();
        (*svc)->clearRequests();
    }

    void fixturePointsTheClientAtTheService()
    {
        // The fixture publishes its paths and address through environment variables, and each must
        // match what the running service reports.
        QCOMPARE(qEnvironmentVariable("CORVALIN_EXTRA_CA"), (*svc)->caPemPath());
        QCOMPARE(
            qEnvironmentVariable("CORVALIN_SERVICE_PUBLIC_KEY"), (*svc)->servicePublicKeyPath());
        QCOMPARE(qEnvironmentVariable("CORVALIN_REST_BASE_URL"), svc->baseUrl().toString());
        // The key file has to hold the same bytes as the key in memory, since a program given only
        // the path encrypts with the file's content.
        QFile pub((*svc)->servicePublicKeyPath());
        QVERIFY(pub.open(QIODevice::ReadOnly));
        QCOMPARE(pub.readAll(), (*svc)->servicePublicKeyPem());
        QVERIFY(QFile::exists((*svc)->readyPath()));
    }

    void loginHandsOutAWorkingKeyPair()
    {
        // Spelled out instead of using login(), because this test needs the whole answer: the
        // envelope, the user and both keys, not just the token.
        const Answer a = client->call("POST", QStringLiteral("login"),
            { { QStringLiteral("username"), QStringLiteral("alice") },
                { QStringLiteral("password"),
                    (*svc)->encryptForService(QStringLiteral("s3cret-密码")) },
                { QStringLiteral("device_id"), (*svc)->encryptForService(QStringLiteral("dev-1")) },
                { QStringLiteral("push_token"), (*svc)->encryptForService(QString()) } });
        QCOMPARE(a.error, QNetworkReply::NoError);
        QCOMPARE(a.status, 200);
        const QJsonObject env = a.json();
        QCOMPARE(env.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        QCOMPARE(env.value(QStringLiteral("code")).toInt(), 200);
        const QJsonObject data = env.value(QStringLiteral("data")).toObject();
        QVERIFY(!data.value(QStringLiteral("token")).toString().isEmpty());
        QCOMPARE(data.value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("username"))
                     .toString(),
            QStringLiteral("alice"));
        const QByteArray pub = data.value(QStringLiteral("public_key")).toString().toUtf8();
        const QByteArray priv = data.value(QStringLiteral("private_key")).toString().toUtf8();
        // Encrypting with the returned public key and decrypting with the returned private key
        // shows that the two belong together, which comparing their text could not.
        const auto cipher = ServiceCrypto::rsaEncrypt(pub, "key-text");
        QVERIFY(cipher);
        // A failed decryption becomes an empty array and so an ordinary mismatch, instead of
        // reading an empty optional.
        QCOMPARE(ServiceCrypto::rsaDecrypt(priv, *cipher).value_or(QByteArray()),
            QByteArray("key-text"));
        // The same user gets the same pair on the next sign-in (frames of both sessions must
        // decode).
        const Answer again = client->call("POST", QStringLiteral("login"),
            { { QStringLiteral("username"), QStringLiteral("alice") },
                { QStringLiteral("password"),
                    (*svc)->encryptForService(QStringLiteral("s3cret-密码")) } });
        // Also shows that the second sign-in worked, though it sent neither device_id nor
        // push_token. The first key was usable above and so is not empty; a refused sign-in would
        // give an empty string here.
        QCOMPARE(
            again.json()[QStringLiteral("data")][QStringLiteral("public_key")].toString().toUtf8(),
            pub);
        QVERIFY(again.json()[QStringLiteral("data")][QStringLiteral("token")].toString()
            != data.value(QStringLiteral("token")).toString());
        const ServiceUser *alice = (*svc)->store().userByLogin(QStringLiteral("alice"));
        // Looks up the token of the first sign-in after the second one has happened, so it also
        // checks that a new session does not end the earlier one.
        const ServiceSession *s
            = (*svc)->store().session(data.value(QStringLiteral("token")).toString());
        QVERIFY(alice && s);
        QCOMPARE(s->userId, alice->id);
        // The device id was sent encrypted; the session holds it decrypted.
        QCOMPARE(s->deviceId, QStringLiteral("dev-1"));
    }

    // The rows call encryptForService() while the table is being built. That works because
    // initTestCase() has already started the service by then.
    void loginRefused_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password"); // as sent
        QTest::newRow("wrong password")
            << "alice" << (*svc)->encryptForService(QStringLiteral("nope"));
        // The password is a valid one, but it is alice's, so the check has to be tied to the named
        // user.
        QTest::newRow("other user's password")
            << "bob" << (*svc)->encryptForService(QStringLiteral("s3cret-密码"));
        QTest::newRow("unknown user")
            << "zed" << (*svc)->encryptForService(QStringLiteral("bobpass"));
        // This is bob's correct password, sent as plain text. It is refused for its form alone.
        QTest::newRow("password not encrypted") << "bob"
                                                << "bobpass";
        // The right password again, but encrypted for a key pair made on the spot, so the
        // service's private key cannot decrypt it.
        QTest::newRow("password under another key")
            << "bob"
            << QString::fromLatin1(*ServiceCrypto::rsaEncrypt(
                   ServiceCrypto::generateRsa(1024).publicPem, "bobpass"));
        QTest::newRow("no user name") << "" << (*svc)->encryptForService(QStringLiteral("bobpass"));
    }

    void loginRefused()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        const Answer a = client->call("POST", QStringLiteral("login"),
            { { QStringLiteral("username"), username }, { QStringLiteral("password"), password } });
        // Each cause of refusal gives the same status 400. A 401 is what the other tests see for a
        // missing or ended session.
        QCOMPARE(a.status, 400);
        const QJsonObject env = a.json();
        QCOMPARE(env.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
        QVERIFY(!env.value(QStringLiteral("message")).toString().isEmpty());
        // If data is absent or not an object, toObject() gives an empty object and the check still
        // holds; what matters is that no token gets out.
        QVERIFY(!env.value(QStringLiteral("data")).toObject().contains(QStringLiteral("token")));
    }

    void userInfoWithSettingsGroupsInOrder()
    {
        const QString token = login(QStringLiteral("alice"), QStringLiteral("s3cret-密码"));
        QVERIFY(!token.isEmpty());
        const Answer a = client->call("GET", QStringLiteral("user/info"), {}, token);
        QCOMPARE(a.status, 200);
        const QJsonObject data = a.json().value(QStringLiteral("data")).toObject();
        QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("Alice"));
        // The password entry in the user info is a flag, not the password itself.
        QCOMPARE(data.value(QStringLiteral("password")).toBool(), true);
        const QJsonArray groups = data.value(QStringLiteral("settings")).toArray();
        // Checked first because at(1) below needs a second group to exist.
        QCOMPARE(groups.size(), 2);
        const QJsonObject push
            = groups.at(1)[QStringLiteral("options")][QStringLiteral("new_msg_push")].toObject();
        QCOMPARE(push.value(QStringLiteral("type")).toString(), QStringLiteral("switch"));
        // Switch values travel as the strings "0" and "1". A JSON number or bool would turn into
        // an empty string in toString() and fail.
        QCOMPARE(push.value(QStringLiteral("value")).toString(), QStringLiteral("1"));
        // Option order is shown by the settings page: the body keeps it (QJsonObject would sort).
        QVERIFY(a.body.indexOf("\"new_msg_push\"") < a.body.indexOf("\"open_remind_sound\""));
        // indexOf() gives -1 for a missing name. As each later option stands on the right side of
        // a comparison, its absence fails that check, so the two checks prove presence as well as
        // order.
        QVERIFY(
            a.body.indexOf("\"open_remind_sound\"") < a.body.indexOf("\"open_remind_vibrate\""));

        QCOMPARE(client
                     ->call("POST", QStringLiteral("user/settings"),
                         { { QStringLiteral("name"), QStringLiteral("new_msg_push") },
                             { QStringLiteral("value"), QStringLiteral("0") } },
                         token)
                     .status,
            200);
        // Reads the settings again through the API, so the new value must have been stored and not
        // merely accepted.
        const Answer after = client->call("GET", QStringLiteral("user/info"), {}, token);
        QCOMPARE(after
                     .json()[QStringLiteral("data")][QStringLiteral("settings")][1][QStringLiteral(
                         "options")][QStringLiteral("new_msg_push")][QStringLiteral("value")]
                     .toString(),
            QStringLiteral("0"));
    }

    // The status column is compared through QTEST, which fetches it by name, so the test has no
    // QFETCH for it.
    void onlySwitchesCanBeSet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("status");
        QTest::newRow("a switch") << "open_remind_vibrate" << 200;
        QTest::newRow("a read-only option") << "message_sound" << 400;
        QTest::newRow("no such setting") << "no_such_setting" << 400;
    }

    void onlySwitchesCanBeSet()
    {
        QFETCH(QString, name);
        const QString token = login(QStringLiteral("alice"), QStringLiteral("s3cret-密码"));
        const Answer a = client->call("POST", QStringLiteral("user/settings"),
            { { QStringLiteral("name"), name }, { QStringLiteral("value"), QStringLiteral("0") } },
            token);
        QTEST(a.status, "status");
        if (a.status != 200)
            QVERIFY(!a.json().value(QStringLiteral("message")).toString().isEmpty());
        // Fetched for each row, including the refused ones, so the read-only option is checked
        // after an attempt to write to it.
        const QJsonObject options = client->call("GET", QStringLiteral("user/info"), {}, token)
                                        .json()[QStringLiteral("data")][QStringLiteral("settings")]
                                               [1][QStringLiteral("options")]
                                        .toObject();
        const QJsonObject sound = options.value(QStringLiteral("message_sound")).toObject();
        QCOMPARE(sound.value(QStringLiteral("value_title")).toString(), QStringLiteral("Default"));
        // A read-only option has a display text in value_title and no value key at all, whereas a
        // switch has its state in value.
        QVERIFY(!sound.contains(QStringLiteral("value")));
        QVERIFY(sound.value(QStringLiteral("type")).toString() != QLatin1String("switch"));
        // Set back for the cases after this one.
        client->call("POST", QStringLiteral("user/settings"),
            { { QStringLiteral("name"), QStringLiteral("open_remind_vibrate") },
                { QStringLiteral("value"), QStringLiteral("1") } },
            token);
    }

    void badTokenGets401_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("logoutFirst");
        QTest::newRow("no token (Bearer null)") << QString() << false;
        QTest::newRow("unknown token") << QStringLiteral("abc123") << false;
        // The token is left empty here because the test replaces it with one from a real sign-in
        // when logoutFirst is set.
        QTest::newRow("token after logout") << QString() << true;
    }

    void badTokenGets401()
    {
        QFETCH(QString, token);
        QFETCH(bool, logoutFirst);
        if (logoutFirst) {
            token = login(QStringLiteral("bob"), QStringLiteral("bobpass"));
            // Shows that the token worked before the logout. Without this a failed login would
            // leave an empty token, and the 401 at the end would prove nothing about logging out.
            QCOMPARE(client->call("GET", QStringLiteral("user/info"), {}, token).status, 200);
            QCOMPARE(client->call("GET", QStringLiteral("user/logout"), {}, token).status, 200);
        }
        const Answer a = client->call("GET", QStringLiteral("user/info"), {}, token);
        QCOMPARE(a.status, 401);
        // Qt turns HTTP 401 into this error code, so the refusal is visible to callers that look
        // only at the reply's error.
        QCOMPARE(a.error, QNetworkReply::AuthenticationRequiredError);
        QCOMPARE(a.json().value(QStringLiteral("code")).toInt(), 401);
        QCOMPARE(a.json().value(QStringLiteral("status")).toString(), QStringLiteral("error"));
    }

    void unknownRouteAndWrongMethod()
    {
        QCOMPARE(client->call("GET", QStringLiteral("no/such/route")).status, 404);
        QCOMPARE(client->call("GET", QStringLiteral("login")).status, 405);
        // init() emptied the list, so the two entries are exactly the two refused calls above.
        QCOMPARE((*svc)->requests().size(), 2); // still recorded
    }

    void scriptOverridesOneEndpoint()
    {
        // Signing in comes first, so the token is valid and any 401 further down can only come
        // from a script.
        const QString token = login(QStringLiteral("alice"), QStringLiteral("s3cret-密码"));
        (*svc)->script("GET", QStringLiteral("user/info"),
            ServiceReply::raw(500, "<html>oops</html>", "text/html"), 1);
        const Answer scripted = client->call("GET", QStringLiteral("user/info"), {}, token);
        QCOMPARE(scripted.status, 500);
        QCOMPARE(scripted.body, QByteArray("<html>oops</html>"));
        QCOMPARE(scripted.contentType, QByteArray("text/html"));
        // Used up: the handler answers again; other endpoints were never affected.
        QCOMPARE(client->call("GET", QStringLiteral("user/info"), {}, token).status, 200);

        // A scripted 401 even for a valid token; a method filter leaves other methods alone.
        (*svc)->script("GET", QStringLiteral("user/info"), ServiceReply::notLoggedIn());
        QCOMPARE(client->call("GET", QStringLiteral("user/info"), {}, token).status, 401);
        // Asked twice on purpose: a script given without a count does not run out. It keeps
        // answering until clearScripts(), unlike the one above with a count of 1.
        QCOMPARE(client->call("GET", QStringLiteral("user/info"), {}, token).status, 401);
        // The script is for GET only, so the POST reaches the normal routing and gets 405. Had the
        // script applied, the status would be 401.
        QCOMPARE(client->call("POST", QStringLiteral("user/info"), {}, token).status, 405);
        (*svc)->clearScripts();
        QCOMPARE(client->call("GET", QStringLiteral("user/info"), {}, token).status, 200);

        // Any route, with an envelope the endpoint itself does not know.
        (*svc)->script({}, QStringLiteral("*"), ServiceReply::ok(ServiceJson { { "x", 1 } }));
        // Neither the method nor the route was added by this test, and no token is sent. The empty
        // method and "*" in the script match it all the same, so scripts come before both routing
        // and the session check.
        const Answer any = client->call("DELETE", QStringLiteral("friend/delete/5"));
        QCOMPARE(any.status, 200);
        QCOMPARE(any.json()[QStringLiteral("data")][QStringLiteral("x")].toInt(), 1);
    }

    void scriptAFullPathOutsideTheApi()
    {
        // Outside the API prefix a script names the full path (the client checks uploads so).
        (*svc)->script(
            "HEAD", QStringLiteral("/uploads/a.png"), ServiceReply::raw(200, "12345", "image/png"));
        // Starts from the base URL, because apiUrl() would put the API prefix in front of the
        // path.
        QUrl url = svc->baseUrl();
        url.setPath(QStringLiteral("/uploads/a.png"));
        QNetworkRequest req(url);
        req.setSslConfiguration(svc->sslConfiguration());
        // Goes straight to the network manager, since start() always attaches a form body.
        const Answer head = Client::finish(client->nam().head(req));
        QCOMPARE(head.status, 200);
        // The script holds the five bytes "12345", but an answer to HEAD carries no body.
        QVERIFY(head.body.isEmpty());
        // An API route is unaffected by the script: without a token it still gives 401.
        QCOMPARE(client->call("GET", QStringLiteral("user/info")).status, 401);
        QCOMPARE(Client::finish(client->nam().get(req)).status, 404); // HEAD only
    }

    void scriptedDelayAndDrop()
    {
        (*svc)->script("GET", QStringLiteral("slow"), ServiceReply::ok().after(400));
        (*svc)->script("GET", QStringLiteral("fast"), ServiceReply::ok());
        QNetworkReply *slow = client->start("GET", (*svc)->apiUrl(QStringLiteral("slow")));
        QSignalSpy slowDone(slow, &QNetworkReply::finished);
        // Waits until the service has recorded the slow request. Otherwise the fast one might be
        // answered before the slow one even arrived, and the check for a pending answer would say
        // nothing about the delay.
        QVERIFY(QTest::qWaitFor(
            [&] { return (*svc)->requestsTo(QStringLiteral("slow")).size() == 1; }));
        const Answer fast
            = Client::finish(client->start("GET", (*svc)->apiUrl(QStringLiteral("fast"))));
        QCOMPARE(fast.status, 200);
        QCOMPARE(slowDone.size(), 0); // the delayed answer is still pending
        // Works whether or not the 400 ms have passed by now, because finish() first checks if the
        // reply is done.
        const Answer late = Client::finish(slow);
        QCOMPARE(late.status, 200);

        (*svc)->script("POST", QStringLiteral("login"), ServiceReply::dropped());
        const Answer dropped = client->call("POST", QStringLiteral("login"));
        // The connection ends without a response, so there is no status at all. Callers have to
        // look at the error to tell this from a real answer.
        QCOMPARE(dropped.status, 0);
        QVERIFY(dropped.error != QNetworkReply::NoError);
        QVERIFY(dropped.body.isEmpty());
    }

    void recordsWhatTheClientSent()
    {
        QUrl url = (*svc)->apiUrl(QStringLiteral("chat/message"));
        // The keyword is the UTF-8 text "你 a&b" in percent encoding. The %26 matters: decoded too
        // early, it would split the value and leave "你 a" plus a stray parameter "b".
        url.setQuery(QStringLiteral("mode=chat_history&page_size=40&keyword=%E4%BD%A0%20a%26b"));
        Client::finish(client->start("GET", url, {},
            { { "X-Requested-With", "XMLHttpRequest" }, { "DeviceName", "my%20pc" },
                { "Authorization", "Bearer tok" } }));
        auto get = (*svc)->lastRequest(QStringLiteral("chat/message"));
        QVERIFY(get);
        QCOMPARE(get->method, QByteArray("GET"));
        // The recorded path has the API prefix but not the query, while lastRequest() takes the
        // route without the prefix.
        QCOMPARE(get->path, QStringLiteral("/api/v1/user/chat/message"));
        QVERIFY(get->multipart); // the empty form on a GET parses as a form without fields
        QVERIFY(get->fields.isEmpty());
        QCOMPARE(get->queryValue(QStringLiteral("page_size")), QStringLiteral("40"));
        QCOMPARE(get->param(QStringLiteral("keyword")), QStringLiteral("你 a&b"));
        // Sent as "X-Requested-With" and found in lower case: header names match regardless of
        // case.
        QCOMPARE(get->header("x-requested-with"), QByteArray("XMLHttpRequest"));
        // Header values are kept as received. Unlike the query value above, %20 is not decoded
        // here.
        QCOMPARE(get->header("DeviceName"), QByteArray("my%20pc"));
        QCOMPARE(get->bearerToken(), QStringLiteral("tok"));

        // Fields keep their order and repeats; files keep their names and bytes.
        QNetworkRequest req((*svc)->apiUrl(QStringLiteral("chat/upload")));
        req.setSslConfiguration(svc->sslConfiguration());
        // Built by hand because start() can send only text fields, not a part with a file name and
        // a content type.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto addField = [&](const QString &name, const QByteArray &value) {
            QHttpPart p;
            p.setHeader(QNetworkRequest::ContentDispositionHeader,
                QStringLiteral("form-data; name=\"%1\"").arg(name));
            p.setBody(value);
            multi->append(p);
        };
        addField(QStringLiteral("members"), "7");
        addField(QStringLiteral("title"), "标题");
        // Repeats the first name with another field in between, so a map by name would lose either
        // a value or the order.
        addField(QStringLiteral("members"), "9");
        addField(QStringLiteral("empty"), "");
        QHttpPart file;
        // The quoted file name contains "; ", the separator between the header's parameters.
        // Splitting at each semicolon would cut the name down to "a".
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"file\"; filename=\"a; b.png\""));
        file.setHeader(
            QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        // The length is needed because of the zero byte inside: without it the array would end
        // after 24 bytes. The 30 bytes are 29 written ones plus the literal's closing zero. The
        // line starting with "--" looks like a delimiter, so the parser has to compare the whole
        // boundary.
        const QByteArray bytes("\x89PNG\r\n--not-a-boundary\r\n\0tail", 30);
        file.setBody(bytes);
        multi->append(file);
        QNetworkReply *reply = client->nam().post(req, multi);
        multi->setParent(reply);
        Client::finish(reply);
        auto post = (*svc)->lastRequest(QStringLiteral("chat/upload"));
        QVERIFY(post);
        QCOMPARE(post->method, QByteArray("POST"));
        QVERIFY(post->multipart);
        QCOMPARE(
            post->fieldNames(), (QStringList { "members", "title", "members", "empty", "file" }));
        // With a repeated name, fieldValues() gives all values in the order sent: 7, then 9.
        QCOMPARE(post->fieldValues(QStringLiteral("members")), (QStringList { "7", "9" }));
        QCOMPARE(post->field(QStringLiteral("title")), QStringLiteral("标题"));
        // An empty field counts as present, which is different from a field that was not sent.
        QVERIFY(post->hasField(QStringLiteral("empty")));
        const FormFile *f = post->file(QStringLiteral("file"));
        QVERIFY(f);
        QCOMPARE(f->fileName, QStringLiteral("a; b.png"));
        QCOMPARE(f->contentType, QByteArray("application/octet-stream"));
        QCOMPARE(f->data, bytes);
        QCOMPARE((*svc)->requests().size(), 2);
    }

    void percentEncodedSegmentStaysOneArgument()
    {
        // The handler below writes here through a reference, so its route may be requested only
        // while this test is running.
        QString seen;
        (*svc)->router().add("GET", QStringLiteral("probe/{id}"), ServiceRouter::Access::Public,
            [&](ServiceContext &ctx) {
                seen = ctx.arg(QStringLiteral("id"));
                return ServiceReply::ok();
            });
        QUrl url = (*svc)->apiUrl(QString());
        // TolerantMode keeps the escapes already in the text. In the default mode a percent sign
        // stands for itself, and "%2F" would go out as "%252F".
        url.setPath(QStringLiteral("/api/v1/user/probe/a%2Fb%20c"), QUrl::TolerantMode);
        QCOMPARE(Client::finish(client->start("GET", url)).status, 200);
        // The path is split at slashes first and each segment decoded afterwards. Decoding first
        // would make "a/b c" two segments, and "probe/{id}" would not match.
        QCOMPARE(seen, QStringLiteral("a/b c"));
        QCOMPARE((*svc)->lastRequest()->route, QStringLiteral("probe/a%2Fb%20c"));
    }

    void httpsVerifiesAgainstTheRunTimeCa()
    {
        // Without the CA the standard verification refuses the certificate (a fresh client, so
        // no connection verified earlier is reused).
        Client fresh(*svc);
        const Answer untrusted = Client::finish(
            fresh.start("GET", (*svc)->apiUrl(QStringLiteral("user/info")), {}, {}, false));
        QCOMPARE(untrusted.error, QNetworkReply::SslHandshakeFailedError);
        // The handshake failed before any HTTP was sent, so nothing was recorded.
        QVERIFY((*svc)->requests().isEmpty());
        // With it, both names of the certificate verify.
        QUrl byName = (*svc)->apiUrl(QStringLiteral("user/info"));
        byName.setHost(QStringLiteral("localhost"));
        // A 401 is the success case here: no token was sent, so this status means TLS was accepted
        // and the API itself answered.
        QCOMPARE(Client::finish(client->start("GET", byName)).status, 401);
        QCOMPARE(Client::finish(client->start("GET", (*svc)->apiUrl(QStringLiteral("user/info"))))
                     .status,
            401);
        // Plain HTTP serves the same API.
        const Answer http = Client::finish(
            client->start("GET", (*svc)->apiUrl(QStringLiteral("user/info"), false)));
        QCOMPARE(http.status, 401);
    }

    void secondStartReusesDataDir()
    {
        const QByteArray ca = (*svc)->caPem();
        const QByteArray key = (*svc)->servicePublicKeyPem();
        // Runs beside the first fixture, so the ports must differ while the CA and the service key
        // come out the same. Clients set up with the first one's files can therefore talk to the
        // second as well.
        LocalServiceFixture other;
        QVERIFY2(other.isStarted(), qPrintable(other.errorString()));
        QVERIFY(other->port() != (*svc)->port());
        QCOMPARE(other->caPem(), ca);
        QCOMPARE(other->servicePublicKeyPem(), key);
        LocalService scratch;
        QVERIFY(scratch.start());
        QVERIFY(scratch.caPem() != ca); // its own temporary dir, its own CA
        // Copied before stop(), so the path can still be tested once the service is down. The
        // ready file exists only while the service runs.
        const QString ready = scratch.readyPath();
        QVERIFY(QFile::exists(ready));
        scratch.stop();
        QVERIFY(!QFile::exists(ready));
    }

    void cleanupTestCase()
    {
        // The client goes first because it holds a reference to the fixture.
        client.reset();
        svc.reset();
    }
};

QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_local_service.moc"
