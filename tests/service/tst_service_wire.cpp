// The service's own wire helpers: multipart parsing, response bytes, frame envelopes.
#include "service/service_crypto.h"
#include "service/service_http.h"
#include "service/service_router.h"

#include <QtTest>

// Feeds hand-written bytes to the service's HTTP, routing and frame helpers and compares the exact
// results, with no server or socket running. The tests share no state; multipart_data() supplies
// the rows and multipart() runs once for each.
class TestServiceWire : public QObject {
    Q_OBJECT

private slots:
    void multipart_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("fields"); // name=value
        QTest::addColumn<QStringList>("files"); // name=fileName

        // The CRLF at the end belongs to the delimiter that follows, not to the value, so this
        // part with "--b1--" after it must give a=1 and not a=1 with a line break.
        const QByteArray part = "--b1\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
        QTest::newRow("one field")
            << QByteArray("multipart/form-data; boundary=b1") << QByteArray(part + "--b1--\r\n")
            << true << QStringList { "a=1" } << QStringList {};
        QTest::newRow("quoted boundary")
            << QByteArray("multipart/form-data; boundary=\"b1\"") << QByteArray(part + "--b1--")
            << true << QStringList { "a=1" } << QStringList {};
        QTest::newRow("empty form")
            << QByteArray("multipart/form-data; boundary=b1") << QByteArray("--b1--\r\n") << true
            << QStringList {} << QStringList {};
        // An empty body passes as a form with nothing in it, although it has no closing delimiter
        // either.
        QTest::newRow("empty body") << QByteArray("multipart/form-data; boundary=b1")
                                    << QByteArray() << true << QStringList {} << QStringList {};
        // "--b" is just the beginning of the delimiter "--b1", so the parser must not cut there:
        // the value stays x, CRLF, --b, CRLF, y.
        QTest::newRow("value with CRLF and dashes")
            << QByteArray("multipart/form-data; boundary=b1")
            << QByteArray("--b1\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nx\r\n--b\r\ny"
                          "\r\n--b1--")
            << true << QStringList { "t=x\r\n--b\r\ny" } << QStringList {};
        // The escaped quote does not end the file name, and the semicolon after it does not start
        // another parameter.
        QTest::newRow("file with quoted name")
            << QByteArray("multipart/form-data; boundary=b1")
            << QByteArray(
                   "--b1\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"a\\\"; b.txt\"\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b1--")
            << true << QStringList {} << QStringList { "file=a\"; b.txt" };
        // A body cut off after a whole part is refused, even though that part could be read.
        QTest::newRow("no closing delimiter")
            << QByteArray("multipart/form-data; boundary=b1") << part << false
            << QStringList { "a=1" } << QStringList {};
        QTest::newRow("no boundary")
            << QByteArray("multipart/form-data") << QByteArray(part + "--b1--") << false
            << QStringList {} << QStringList {};
        QTest::newRow("not multipart") << QByteArray("application/json") << QByteArray("{}")
                                       << false << QStringList {} << QStringList {};
    }

    void multipart()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QStringList, fields);
        QFETCH(QStringList, files);
        QList<FormField> gotFields;
        QList<FormFile> gotFiles;
        QCOMPARE(ServiceHttp::parseMultipart(contentType, body, &gotFields, &gotFiles), ok);
        // For a refused body just the return value is fixed; what the two lists hold then is not
        // compared, so the a=1 of the row without a closing delimiter has no effect.
        if (!ok)
            return;
        QStringList f;
        for (const auto &x : gotFields)
            f << x.name + QLatin1Char('=') + x.value;
        QStringList g;
        for (const auto &x : gotFiles)
            g << x.name + QLatin1Char('=') + x.fileName;
        QCOMPARE(f, fields);
        QCOMPARE(g, files);
    }

    void headAnswersCarryNoBody()
    {
        const ServiceReply r = ServiceReply::ok();
        const QByteArray get = ServiceHttp::serialize(r, true);
        // The third argument asks for the answer to a HEAD request: the same reply, ending at the
        // blank line after the headers.
        const QByteArray head = ServiceHttp::serialize(r, true, true);
        QVERIFY(get.endsWith(r.body));
        QVERIFY(head.endsWith("\r\n\r\n"));
        // Content-Length still states the body a GET would get.
        QVERIFY(head.contains("Content-Length: " + QByteArray::number(r.body.size())));
    }

    void routes()
    {
        ServiceRouter router;
        router.add("GET", QStringLiteral("friend/info/{id}"), ServiceRouter::Access::User,
            [](ServiceContext &) { return ServiceReply::ok(); });
        // The path has to be split into segments before it is percent-decoded. Decoded first,
        // a%2Fb would become two segments and miss the pattern, as friend/info/1/2 does below.
        const auto m = router.find("GET", QStringLiteral("friend/info/a%2Fb"));
        QVERIFY(m.handler);
        QCOMPARE(m.access, ServiceRouter::Access::User);
        QCOMPARE(m.args.value(QStringLiteral("id")), QStringLiteral("a/b"));
        // {id} stands for exactly one segment that is not empty.
        QVERIFY(!router.find("GET", QStringLiteral("friend/info/")).handler);
        QVERIFY(!router.find("GET", QStringLiteral("friend/info/1/2")).handler);
        // A known path asked with the wrong method is told apart from an unknown path.
        QVERIFY(router.find("POST", QStringLiteral("friend/info/1")).methodMismatch);
    }

    void frames()
    {
        const ServiceCrypto::KeyPair pair = ServiceCrypto::generateRsa(1024);
        const QByteArray inner = R"({"flag":"subscribe","data":{"name":"chat"},"time":""})";
        // The absent optional must come out as JSON null and the empty argument as an empty
        // string; the two checks below compare the text itself, field order included.
        const QByteArray outer
            = ServiceCrypto::encodeFrame(pair.publicPem, inner, std::nullopt, {});
        QVERIFY(outer.startsWith("{\"key\":\""));
        QVERIFY(outer.endsWith(",\"token\":null,\"lang\":\"\"}"));
        // value_or turns a failed decode into an empty array, so the comparison fails cleanly
        // instead of reading an empty optional.
        QCOMPARE(ServiceCrypto::decodeFrame(pair.privatePem, outer).value_or(""), inner);
        // A plaintext frame passes as it stands; a frame under another key does not decode.
        QCOMPARE(ServiceCrypto::decodeFrame(pair.privatePem, inner).value_or(""), inner);
        const ServiceCrypto::KeyPair other = ServiceCrypto::generateRsa(1024);
        QVERIFY(!ServiceCrypto::decodeFrame(other.privatePem, outer));
        QVERIFY(!ServiceCrypto::decodeFrame(pair.privatePem, "not json"));
    }
};

// A core application is enough, as nothing here needs a display. The moc include below is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestServiceWire)
#include "tst_service_wire.moc"
