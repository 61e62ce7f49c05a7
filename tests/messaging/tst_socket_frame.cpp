// Socket frames: the compact ordered writer, the two encryption layers, what a broken frame does,
// and the opening handshake's headers.
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "messaging/im_message_action.h"
#include "messaging/socket/frame_json.h"
#include "messaging/socket/socket_frame.h"
#include "messaging/socket/socket_service.h"
#include "service/service_crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// The pair is generated once, on the first call, and the same one comes back afterwards. The tests
// need this: what they encrypt with publicPem must open with the private key that initTestCase
// stored.
ServiceCrypto::KeyPair userKeys()
{
    static const ServiceCrypto::KeyPair keys = ServiceCrypto::generateRsa(1024);
    return keys;
}

// Puts the pair into LocalStorage. SocketFrame::encode and decode take no key argument, so the
// pair has to be stored before a test calls either of them.
void useKeys(const ServiceCrypto::KeyPair &keys)
{
    QuilEncrypt::clearUserPem();
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromLatin1(keys.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromLatin1(keys.privatePem));
}

// Builds an encrypted outer frame by hand, so that one part can be bad while the others stay good.
// The parts are pasted in unescaped and must hold no quote or backslash; otherwise the JSON itself
// would break instead of the layer under test.
QByteArray outerWith(const QByteArray &key, const QByteArray &iv, const QByteArray &encrypted)
{
    return "{\"key\":\"" + key + "\",\"iv\":\"" + iv + "\",\"encrypted\":\"" + encrypted
        + "\",\"token\":null,\"lang\":\"en\"}";
}
} // namespace

// Qt Test runs the private slots in declaration order, and a slot ending in _data supplies the
// rows for the slot of the same name. The stored key pair is shared by them all, so a test that
// stores other keys must put these back.
class TestSocketFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useKeys(userKeys()); }

    void writesCompactJsonInOrder_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("json");
        // The keys z, a, m are deliberately not in alphabetical order, so a writer that sorted
        // them would fail here.
        const FrameFields ordered { { "z", 1 }, { "a", QStringLiteral("x") }, { "m", true } };
        QTest::newRow("fields keep their order")
            << QVariant::fromValue(ordered) << QByteArray("{\"z\":1,\"a\":\"x\",\"m\":true}");
        // QVariantMap sorts by key, so "a" is written before "b" although it was inserted second.
        // An invalid QVariant becomes null and its key stays.
        QTest::newRow("map in key order")
            << QVariant(QVariantMap { { "b", 2 }, { "a", QVariant() } })
            << QByteArray("{\"a\":null,\"b\":2}");
        QTest::newRow("escapes") << QVariant(QStringLiteral("a\"b\\c\n\t\x01/"))
                                 << QByteArray("\"a\\\"b\\\\c\\n\\t\\u0001/\"");
        // Guards the borders between plain runs and escapes: three escaped characters in a row at
        // the start, a plain run, then two at the end. 0x1f is the last control character that
        // JSON requires to be escaped, and the two backslashes in the value become four.
        QTest::newRow("escapes at both ends and side by side")
            << QVariant(QStringLiteral("\n\"\x1f plain run \\\\"))
            << QByteArray("\"\\n\\\"\\u001f plain run \\\\\\\\\"");
        QTest::newRow("utf-8 as it is")
            << QVariant(QStringLiteral("你好 😀")) << QString(QStringLiteral("\"你好 😀\"")).toUtf8();
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing it
        // through a double would give ...992, so 64-bit integers need a path of their own. A
        // double with no fraction is written without a decimal point: 3.0 gives 3.
        QTest::newRow("numbers") << QVariant(QVariantList { qint64(9007199254740993LL), 2.5, 3.0,
            -7 }) << QByteArray("[9007199254740993,2.5,3,-7]");
        QTest::newRow("nested")
            << QVariant::fromValue(FrameFields {
                   { "data",
                       QVariant::fromValue(FrameFields { { "type", "text" }, { "data", "hi" } }) },
                   { "list", QVariantList { QVariantMap { { "k", "v" } } } } })
            << QByteArray(
                   "{\"data\":{\"type\":\"text\",\"data\":\"hi\"},\"list\":[{\"k\":\"v\"}]}");
        // A null QString is still a string inside the QVariant, so it gives "" and not the null
        // that an invalid QVariant gives.
        QTest::newRow("empty text") << QVariant(QString()) << QByteArray("\"\"");
    }
    void writesCompactJsonInOrder()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, json);
        QCOMPARE(FrameJson::write(value), json);
        // What the writer makes is JSON others read back unchanged.
        QJsonParseError e;
        // The brackets turn the value into an array, since a bare string or number is not accepted
        // as a document by every Qt JSON parser.
        QJsonDocument::fromJson("[" + json + "]", &e);
        QCOMPARE(e.error, QJsonParseError::NoError);
    }

    // The input is a QVariantMap, which is sorted by key, so the order in the expected bytes can
    // only come from chatFrameFields. That order depends on the kind of frame: a message starts
    // with type, the other kinds with action.
    void chatFramesKeepTheProtocolOrder_data()
    {
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("message")
            << QVariantMap { { "uuid", "u1" }, { "user_id", "7" }, { "group_id", "" },
                   { "action", "send" }, { "data", "hi" }, { "type", "text" }, { "quote_id", "q" } }
            << QByteArray("{\"type\":\"text\",\"data\":\"hi\",\"action\":\"send\",\"uuid\":\"u1\","
                          "\"user_id\":\"7\",\"group_id\":\"\",\"quote_id\":\"q\"}");
        // Compared with the row above, flag is present and quote_id is not. An absent key is left
        // out instead of being written as null, while the empty group_id is kept.
        QTest::newRow("resend carries flag")
            << QVariantMap { { "flag", "chat" }, { "uuid", "u1" }, { "user_id", "7" },
                   { "group_id", "" }, { "action", "send" }, { "data", "hi" }, { "type", "text" } }
            << QByteArray("{\"type\":\"text\",\"data\":\"hi\",\"action\":\"send\",\"uuid\":\"u1\","
                          "\"user_id\":\"7\",\"group_id\":\"\",\"flag\":\"chat\"}");
        QTest::newRow("acknowledgement")
            << QVariantMap { { "type", "text" }, { "uuid", "u1" }, { "action", "received" } }
            << QByteArray("{\"action\":\"received\",\"uuid\":\"u1\",\"type\":\"text\"}");
        QTest::newRow("read receipt") << QVariantMap { { "group_id", "" }, { "user_id", "7" },
            { "uuid", "u1:read" }, { "action", "read" } }
                                      << QByteArray("{\"action\":\"read\",\"uuid\":\"u1:read\","
                                                    "\"user_id\":\"7\",\"group_id\":\"\"}");
        // Here uuid goes last, as it does for a recall, whereas a read receipt has it second. One
        // fixed order for the frames that start with action would therefore not do.
        QTest::newRow("chat read") << QVariantMap { { "uuid", "_7:chat-read" }, { "group_id", "" },
            { "user_id", "7" }, { "action", "chat-read" } }
                                   << QByteArray("{\"action\":\"chat-read\",\"user_id\":\"7\","
                                                 "\"group_id\":\"\",\"uuid\":\"_7:chat-read\"}");
        QTest::newRow("recall")
            << QVariantMap { { "uuid", "u1" }, { "group_id", "g" }, { "user_id", "" },
                   { "action", "recall" } }
            << QByteArray(
                   "{\"action\":\"recall\",\"user_id\":\"\",\"group_id\":\"g\",\"uuid\":\"u1\"}");
    }
    void chatFramesKeepTheProtocolOrder()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QByteArray, json);
        QCOMPARE(
            FrameJson::write(QVariant::fromValue(ImMessageAction::chatFrameFields(data))), json);
    }

    // Checks the inner layer alone, with no encryption. fromInner accepts an object that has only
    // a flag: data then reads as empty text, and time is a non-null string.
    void innerFrameIsFlagDataTime()
    {
        const SocketMessage m { QStringLiteral("subscribe"), QStringLiteral("chat"),
            QStringLiteral("2024-01-02 03:04:05") };
        QCOMPARE(m.toString(),
            QByteArray(
                "{\"flag\":\"subscribe\",\"data\":\"chat\",\"time\":\"2024-01-02 03:04:05\"}"));
        const SocketMessage missing = SocketMessage::fromInner(QJsonObject { { "flag", "chat" } });
        QCOMPARE(missing.flag, QStringLiteral("chat"));
        QCOMPARE(missing.data.toString(), QString());
        QVERIFY(!missing.time.isNull());
    }

    // Sends one message through encode, looks at the outer bytes, then opens them in two ways:
    // with ServiceCrypto and with SocketFrame::decode. One key pair serves both directions here.
    void encodesTheOuterFrameAndReadsItBack()
    {
        const SocketMessage m { QStringLiteral("chat"),
            QVariant::fromValue(FrameFields { { "type", "text" }, { "data", "你好" } }),
            QStringLiteral("2024-01-02 03:04:05") };
        const QByteArray outer
            = SocketFrame::encode(m, QStringLiteral("tok"), QStringLiteral("en"));
        // The message's time contains a space, so this also shows that the inner text is not in
        // the clear. It holds only because the token and language given here have no spaces
        // themselves.
        QVERIFY(!outer.contains(' '));
        QVERIFY(!outer.contains("你好")); // the content travels encrypted
        QVERIFY(outer.startsWith("{\"key\":\""));
        const QJsonObject o = QJsonDocument::fromJson(outer).object();
        QCOMPARE(o.keys().size(), 5);
        QCOMPARE(o.value("token").toString(), QStringLiteral("tok"));
        QCOMPARE(o.value("lang").toString(), QStringLiteral("en"));
        // The order is checked on the raw bytes because QJsonObject sorts its keys and would hide
        // a wrong one. The searched names include their quotes, which cannot occur inside base64
        // text.
        const int keyPos = outer.indexOf("\"key\"");
        QVERIFY(keyPos < outer.indexOf("\"iv\"")
            && outer.indexOf("\"iv\"") < outer.indexOf("\"encrypted\"")
            && outer.indexOf("\"encrypted\"") < outer.indexOf("\"token\"")
            && outer.indexOf("\"token\"") < outer.indexOf("\"lang\""));

        // The service reads it with the user's private key, the client with the same.
        const auto plain = ServiceCrypto::decodeFrame(userKeys().privatePem, outer);
        // QVERIFY leaves the test on failure, so the dereference below is reached only with a
        // value.
        QVERIFY(plain);
        QCOMPARE(*plain, m.toString());
        const SocketMessage back = SocketFrame::decode(outer);
        QCOMPARE(back.flag, QStringLiteral("chat"));
        QCOMPARE(back.data.toMap().value("data").toString(), QStringLiteral("你好"));
        QCOMPARE(back.time, m.time);

        // Without a token the field is still written, as null. A missing key would read as
        // Undefined in QJsonObject, so comparing with Null also proves that the field is there.
        const QByteArray anonymous = SocketFrame::encode(m, std::nullopt, QString());
        QCOMPARE(
            QJsonDocument::fromJson(anonymous).object().value("token").type(), QJsonValue::Null);
    }

    // The opposite direction: ServiceCrypto builds the frame and the client opens it. The time "t"
    // is no date, and the frame is accepted all the same.
    void readsWhatTheServiceEncrypts()
    {
        const QByteArray inner
            = "{\"flag\":\"chat\",\"data\":{\"type\":\"text\",\"uuid\":\"u\"},\"time\":\"t\"}";
        const QByteArray outer = ServiceCrypto::encodeFrame(
            userKeys().publicPem, inner, QStringLiteral("tok"), QStringLiteral("zh"));
        const SocketMessage m = SocketFrame::decode(outer);
        QCOMPARE(m.flag, QStringLiteral("chat"));
        QCOMPARE(m.data.toMap().value("uuid").toString(), QStringLiteral("u"));
    }

    // A frame with flag, data and time at the top level and no encrypted part is read directly as
    // the inner message.
    void plaintextFrameIsTakenAsItStands()
    {
        const SocketMessage m = SocketFrame::decode("{\"flag\":\"subscribe\",\"data\":{\"name\":"
                                                    "\"chat\"},\"time\":\"2024-01-01 00:00:00\"}");
        QCOMPARE(m.flag, QStringLiteral("subscribe"));
        QCOMPARE(m.data.toMap().value("name").toString(), QStringLiteral("chat"));
        QCOMPARE(m.time, QStringLiteral("2024-01-01 00:00:00"));
    }

    // The good parts belong together: a 32-byte AES key and a 16-byte IV, both encrypted for the
    // user, and a body made with the two. Most rows swap in one bad part, so the failure comes
    // from that layer.
    void brokenFramesAreRejected_data()
    {
        QTest::addColumn<QByteArray>("text");
        const auto other = ServiceCrypto::generateRsa(1024);
        const QByteArray goodKey
            = *ServiceCrypto::rsaEncrypt(userKeys().publicPem, "abcdefghijklmnopqrstuvwxyz012345");
        const QByteArray goodIv
            = *ServiceCrypto::rsaEncrypt(userKeys().publicPem, "abcdefghijklmnop");
        const QByteArray body = *ServiceCrypto::aesEncrypt(
            "abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnop", "{\"flag\":\"chat\"}");
        QTest::newRow("not json") << QByteArray("{not json");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        // Well formed in every part, but the key was encrypted for another pair, so the user's
        // private key cannot open it.
        QTest::newRow("key of another user") << outerWith(
            *ServiceCrypto::rsaEncrypt(other.publicPem, "abcdefghijklmnopqrstuvwxyz012345"), goodIv,
            body);
        QTest::newRow("iv not base64") << outerWith(goodKey, "%%%", body);
        // This is valid base64, but 43 groups of four decode to 129 bytes, while a 1024-bit RSA
        // block has 128.
        QTest::newRow("iv garbage") << outerWith(goodKey, QByteArray("AAAA").repeated(43), body);
        QTest::newRow("body not base64") << outerWith(goodKey, goodIv, "!!!");
        // The other key has the same length and differs only in its first four characters, so no
        // length check can catch it.
        QTest::newRow("body under another key") << outerWith(goodKey, goodIv,
            *ServiceCrypto::aesEncrypt(
                "ZZZZefghijklmnopqrstuvwxyz012345", "abcdefghijklmnop", "{\"flag\":\"chat\"}"));
        // Both encryption layers open correctly here; only the text inside is not JSON.
        QTest::newRow("inner not json") << outerWith(goodKey, goodIv,
            *ServiceCrypto::aesEncrypt(
                "abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnop", "flag=chat"));
    }
    void brokenFramesAreRejected()
    {
        QFETCH(QByteArray, text);
        bool threw = false;
        try {
            SocketFrame::decode(text);
        } catch (const std::exception &e) {
            // Compares the reason with the first 20 bytes of the frame. For the frames from
            // outerWith that is the 8 bytes up to the key's value and the first 12 of the key.
            // Frames under four bytes are exempt, as so short a text could turn up in a message by
            // chance.
            threw = true;
            // The reason never quotes the frame.
            QVERIFY(!QByteArray(e.what()).contains(text.left(20)) || text.size() < 4);
        }
        QVERIFY(threw);
    }

    // Uses process-wide state: the stored token and the entries in Global::systemInfo(), which
    // must be set before the request is built.
    void handshakeHeadersInOrder()
    {
        LocalStorage::save(QStringLiteral("token"), QStringLiteral("tok-1"));
        Global::systemInfo().insert(QStringLiteral("app_version"), QStringLiteral("1.2.3"));
        Global::systemInfo().insert(QStringLiteral("app_build"), QStringLiteral("45"));
        Global::systemInfo().insert(QStringLiteral("system"), QStringLiteral("linux"));
        // The name mixes characters that must be percent-encoded with some that stay. Space, slash
        // and ampersand become %20, %2F and %26, and the Chinese character becomes its three UTF-8
        // bytes, which keeps the header ASCII. The apostrophe and parentheses stay as they are.
        Global::systemInfo().insert(
            QStringLiteral("device_name"), QStringLiteral("Lin's PC (1)/x&y 中"));
        const QNetworkRequest r
            = SocketService::handshakeRequest(QUrl("wss://127.0.0.1:1/service"));
        QCOMPARE(r.rawHeaderList(),
            (QList<QByteArray> { "token", "version", "build", "system", "DeviceName", "lang" }));
        QCOMPARE(r.rawHeader("token"), QByteArray("tok-1"));
        QCOMPARE(r.rawHeader("version"), QByteArray("1.2.3"));
        QCOMPARE(r.rawHeader("DeviceName"), QByteArray("Lin's%20PC%20(1)%2Fx%26y%20%E4%B8%AD"));
        QCOMPARE(r.rawHeader("lang"), Global::getSystemLanguage().toUtf8());

        LocalStorage::remove(QStringLiteral("token"));
        const QNetworkRequest none
            = SocketService::handshakeRequest(QUrl("wss://127.0.0.1:1/service"));
        // rawHeader returns an empty value for a missing header too, so hasRawHeader is what shows
        // that the token header is sent even when no token is stored.
        QVERIFY(none.hasRawHeader("token"));
        QCOMPARE(none.rawHeader("token"), QByteArray());
    }

    // Times are in milliseconds. The limit itself still counts as alive: 20'000 has not expired,
    // 20'001 has.
    void pingRuleIsStrict_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("expired");
        QTest::newRow("fresh") << qint64(0) << false;
        QTest::newRow("exactly 20 s") << qint64(20'000) << false;
        QTest::newRow("just over") << qint64(20'001) << true;
        QTest::newRow("21 s") << qint64(21'000) << true;
    }
    void pingRuleIsStrict()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, expired);
        QCOMPARE(SocketService::pingExpired(elapsed, 20'000), expired);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSocketFrame)
#include "tst_socket_frame.moc"
