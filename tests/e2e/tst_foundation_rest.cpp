// The REST client against the local service over real HTTPS: trust, sign-in, headers, the 401
// rule, uploads and downloads.
#include "foundation/api/index_api.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/request.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <memory>

// Runs Request and IndexApi coroutines to completion with TestUtil::wait, then checks both ends:
// the ResponseMap or RequestError the caller receives, and the request the service recorded. One
// service and one RecordingUi serve the whole run, while init() drops the token, scripts, recorded
// requests, toasts and session-end count before each case, so the cases don't lean on one another.
// A case that needs a fixed answer scripts it by method and route; otherwise the service answers
// from its own accounts, such as the one added in initTestCase(). The token in LocalStorage links
// the steps: signIn() saves it, requests send it, and the 401 hook removes it.
class TestRestE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    // Counted by the sessionEndedBy401 hook that init() installs, so a case can tell one session
    // end from two.
    int sessionEnds = 0;

    LocalService &service() { return svc->service(); }

    // Saves the token itself, since it calls the login endpoint directly. A refused login throws
    // out of TestUtil::wait before the save, so no token is stored then.
    QString signIn(const QString &user, const QString &password)
    {
        const ResponseMap m = TestUtil::wait(IndexApi::postLogin(user, password));
        const QString token = m.data().toMap().value(QStringLiteral("token")).toString();
        LocalStorage::save(QStringLiteral("token"), token);
        return token;
    }

private slots:
    void initTestCase()
    {
        // Must come before any token is saved, so that the suite writes to a scratch file and not
        // to the user's settings.
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("rest-e2e")) + QStringLiteral("/prefs.ini"));
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // QVERIFY2 returns on failure, and Qt Test then skips the test cases, so none of them runs
        // without a service.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        service().addUser(
            QStringLiteral("alice"), QStringLiteral("s3cret"), QStringLiteral("Alice"));
        ui = std::make_unique<RecordingUi>();
        Global::systemInfo().insert(QStringLiteral("app_version"), QStringLiteral("1.0.0"));
        // The space is there to be encoded: signInThenUserInfo() expects the header to carry
        // "Test%20PC".
        Global::systemInfo().insert(QStringLiteral("device_name"), QStringLiteral("Test PC"));
    }

    void init()
    {
        Request::resetForTest();
        // Removing the token is part of the hook's contract here: the next request then has none
        // to send, which is how "Bearer null" comes about.
        Request::hooks().sessionEndedBy401 = [this]() -> QCoro::Task<> {
            ++sessionEnds;
            LocalStorage::remove(QStringLiteral("token"));
            co_return;
        };
        sessionEnds = 0;
        ui->toasts.clear();
        // A script given without a count keeps answering its route, so one left over would replace
        // the service's own answer in the next case.
        service().clearScripts();
        service().clearRequests();
        LocalStorage::remove(QStringLiteral("token"));
    }

    void untrustedCertificateFails()
    {
        // Without the run-time CA the service's certificate must be refused.
        const QByteArray ca = qgetenv("CORVALIN_EXTRA_CA");
        qunsetenv("CORVALIN_EXTRA_CA");
        MyHttpOverrides::install();
        // A new manager has no open connection to reuse, so this request has to go through its own
        // TLS handshake and certificate check.
        QNetworkAccessManager nam;
        Request::setHttpClient(&nam);
        try {
            TestUtil::wait(Request::get(QStringLiteral("user/info")));
            QFAIL("an untrusted certificate was accepted");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Network anomaly"));
        }
        // The manager is a local, so Request has to let go of the pointer before the function
        // returns.
        Request::setHttpClient(nullptr);
        qputenv("CORVALIN_EXTRA_CA", ca);
        MyHttpOverrides::install();
        // The handshake fails before any HTTP is sent, so the service has recorded nothing. The
        // count of one below shows that the second install() took up the restored CA, which later
        // cases depend on.
        QVERIFY(service().requests().isEmpty());
        QCOMPARE(MyHttpOverrides::extraCaCertificates().size(), 1);
    }

    void signInThenUserInfo()
    {
        QCOMPARE(Request::baseUrl(), svc->baseUrl());
        const QString token = signIn(QStringLiteral("alice"), QStringLiteral("s3cret"));
        QVERIFY(!token.isEmpty());
        const auto login = service().lastRequest(QStringLiteral("login"));
        QVERIFY(login && login->multipart);
        // List comparison covers order as well as names, so a reordered or extra form field fails
        // here.
        QCOMPARE(login->fieldNames(),
            (QStringList { "username", "password", "device_id", "push_token" }));

        const ResponseMap info = TestUtil::wait(Request::get(QStringLiteral("user/info")));
        QCOMPARE(info.httpStatus, 200);
        QCOMPARE(info.data().toMap().value(QStringLiteral("username")).toString(),
            QStringLiteral("alice"));

        const auto r = service().lastRequest(QStringLiteral("user/info"));
        QVERIFY(r);
        QCOMPARE(r->method, QByteArray("GET"));
        // Even a GET with no parameters goes out as multipart, with an empty field list.
        QVERIFY(r->multipart);
        QVERIFY(r->fields.isEmpty());
        QCOMPARE(r->header("Authorization"), "Bearer " + token.toUtf8());
        QCOMPARE(r->header("DeviceName"), QByteArray("Test%20PC"));
        // Keeps just the client's own headers, in arrival order, and skips those the network stack
        // adds, such as Host. A header sent twice would appear twice and fail the comparison.
        QStringList order;
        const QList<QByteArray> ours { "x-requested-with", "version", "build", "system",
            "devicename", "lang", "authorization" };
        for (const auto &[name, value] : r->headers)
            if (ours.contains(name.toLower()))
                order << QString::fromLatin1(name.toLower());
        QCOMPARE(order,
            (QStringList { "x-requested-with", "version", "build", "system", "devicename", "lang",
                "authorization" }));
    }

    // The service's text has to arrive both as the exception's message and as exactly one toast.
    void wrongPasswordShowsServerText()
    {
        try {
            signIn(QStringLiteral("alice"), QStringLiteral("wrong"));
            QFAIL("a wrong password signed in");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Incorrect account or password"));
        }
        QCOMPARE(ui->toasts, QStringList { "Incorrect account or password" });
    }

    void getCarriesQueryParameters()
    {
        service().script("GET", QStringLiteral("notify/list"), ServiceReply::ok());
        // Covers three value types. The number 2 arrives as "2" and true as "true"; "a b&c"
        // survives only if it is escaped, since a bare "&" would end the value at "a b".
        TestUtil::wait(Request::get(
            QStringLiteral("notify/list"), { { "page", 2 }, { "type", "a b&c" }, { "on", true } }));
        const auto r = service().lastRequest(QStringLiteral("notify/list"));
        QVERIFY(r);
        QCOMPARE(r->queryValue(QStringLiteral("page")), QStringLiteral("2"));
        QCOMPARE(r->queryValue(QStringLiteral("type")), QStringLiteral("a b&c"));
        QCOMPARE(r->queryValue(QStringLiteral("on")), QStringLiteral("true"));
        QVERIFY(r->multipart);
        QVERIFY(r->fields.isEmpty());
    }

    void unauthorizedEndsTheSessionOnce()
    {
        signIn(QStringLiteral("alice"), QStringLiteral("s3cret"));
        service().script("GET", QStringLiteral("user/info"), ServiceReply::notLoggedIn());
        // Two requests in flight with the same token, both answered 401.
        auto first = Request::get(QStringLiteral("user/info"));
        // Both calls start before either is awaited. The first 401 handled ends the session and
        // removes the token; the second must see that its session is already over, leaving the
        // count at 1.
        auto second = Request::get(QStringLiteral("user/info"));
        const ResponseMap a = TestUtil::wait(std::move(first));
        const ResponseMap b = TestUtil::wait(std::move(second));
        QCOMPARE(a.httpStatus, 401);
        QCOMPARE(b.httpStatus, 401);
        QCOMPARE(sessionEnds, 1);
        // A 401 comes back as an ordinary ResponseMap, neither thrown nor shown as a toast.
        QVERIFY(ui->toasts.isEmpty());
        // With the session gone, the request carries "Bearer null" and a 401 ends nothing.
        const ResponseMap c = TestUtil::wait(Request::get(QStringLiteral("user/info")));
        QCOMPARE(c.httpStatus, 401);
        QCOMPARE(service().lastRequest(QStringLiteral("user/info"))->header("Authorization"),
            QByteArray("Bearer null"));
        QCOMPARE(sessionEnds, 1);
    }

    void unauthorizedForAStaleTokenOrIgnored()
    {
        // A token the service never issued: the real 401 path, not a script.
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("forged"));
        // The last argument tells the client to ignore a 401: the caller still sees the status,
        // but the hook isn't run and the token stays.
        const ResponseMap ignored
            = TestUtil::wait(Request::get(QStringLiteral("user/info"), {}, {}, true));
        QCOMPARE(ignored.httpStatus, 401);
        QCOMPARE(sessionEnds, 0);

        // The delay lets the sign-in below replace "forged" before the 401 arrives. That 401 then
        // belongs to a token no longer in use and must not end the new session.
        service().script(
            "GET", QStringLiteral("user/info"), ServiceReply::notLoggedIn().after(200));
        auto stale = Request::get(QStringLiteral("user/info"));
        // The user signs in again while the old request is on its way.
        signIn(QStringLiteral("alice"), QStringLiteral("s3cret"));
        QCOMPARE(TestUtil::wait(std::move(stale)).httpStatus, 401);
        QCOMPARE(sessionEnds, 0);

        // The current token's 401 still ends it.
        QCOMPARE(TestUtil::wait(Request::get(QStringLiteral("user/info"))).httpStatus, 401);
        QCOMPARE(sessionEnds, 1);
    }

    void droppedConnectionIsNetworkAnomaly()
    {
        // A broken connection has no status to return, so it throws, with the same text as a
        // failed certificate check.
        service().script("GET", QStringLiteral("app/check_update"), ServiceReply::dropped());
        try {
            TestUtil::wait(Request::get(QStringLiteral("app/check_update")));
            QFAIL("a dropped connection succeeded");
        } catch (const RequestError &e) {
            QCOMPARE(e.message(), QStringLiteral("Network anomaly"));
        }
        QCOMPARE(ui->toasts, QStringList { "Network anomaly" });
    }

    void uploadAndDownloadWithProgress()
    {
        const QString dir = TestUtil::scratchDir(QStringLiteral("rest-e2e-files"));
        QByteArray content(300 * 1024, '\0');
        // The bytes run 0, 7, 14 and wrap at 256, so byte 37 is 259 - 256 = 3. As 7 and 256 share
        // no factor, every byte value occurs, including zero and line ends, and a text conversion
        // would show.
        for (int i = 0; i < content.size(); ++i)
            content[i] = char(i * 7);
        QFile f(dir + QStringLiteral("/photo.bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();

        service().script("POST", QStringLiteral("chat/upload"),
            ServiceReply::ok(ServiceJson { { "file", "/files/photo.bin" } }));
        qint64 sent = 0;
        const ResponseMap up = TestUtil::wait(Request::upload(QStringLiteral("chat/upload"),
            f.fileName(), [&](qint64 done, qint64) { sent = done; }, { { "type", "image" } }));
        QCOMPARE(up.data().toMap().value(QStringLiteral("file")).toString(),
            QStringLiteral("/files/photo.bin"));
        // Progress counts the whole multipart body. Boundaries, part headers and the "type" field
        // come on top of the 307200 file bytes, hence "at least" and not "equal".
        QVERIFY2(sent >= content.size(), qPrintable(QString::number(sent)));
        const auto r = service().lastRequest(QStringLiteral("chat/upload"));
        QVERIFY(r && r->file(QStringLiteral("file")));
        // The upload carries the bare file name, not the local path.
        QCOMPARE(r->file(QStringLiteral("file"))->fileName, QStringLiteral("photo.bin"));
        QCOMPARE(r->file(QStringLiteral("file"))->data, content);
        QCOMPARE(r->field(QStringLiteral("type")), QStringLiteral("image"));

        service().script("GET", QStringLiteral("/files/photo.bin"),
            ServiceReply::raw(200, content, "application/octet-stream"));
        const QString url = svc->baseUrl().toString() + QStringLiteral("/files/photo.bin");
        qint64 total = 0;
        auto task = Request::download(
            url, dir + QStringLiteral("/down/photo.bin"), [&](qint64, qint64 t) { total = t; });
        // Holds before the task is awaited: the call itself registers the URL, and finishing
        // clears it.
        QVERIFY(Request::isDownloading(url));
        const HttpResponse resp = TestUtil::wait(std::move(task));
        QVERIFY(!Request::isDownloading(url));
        QCOMPARE(resp.status, 200);
        QCOMPARE(total, content.size());
        QFile got(dir + QStringLiteral("/down/photo.bin"));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), content);
        const auto d = service().lastRequest(QStringLiteral("/files/photo.bin"));
        // Other requests send "Bearer null" even with no token, so a missing Authorization header
        // shows that downloads leave the client's own headers out.
        QVERIFY(d && !d->hasHeader("Authorization") && !d->hasHeader("X-Requested-With"));
    }
};

// Starts a QCoreApplication without a GUI, so no case here may create a widget.
QTEST_GUILESS_MAIN(TestRestE2e)
#include "tst_foundation_rest.moc"
