// Field and frame encryption, checked against the local service's own OpenSSL code.
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "service/service_crypto.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/test_util.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentMap>
#include <QtTest>

#include <numeric>

using SC = ServiceCrypto::PemFormat;

namespace {

// Keys, IVs and PEM text cross between the byte-based service code and the QString-based client
// here. They are ASCII, so nothing is lost, but raw ciphertext must be in Base64 first, since
// invalid UTF-8 would turn into replacement characters.
QString text(const QByteArray &b)
{
    return QString::fromUtf8(b);
}

// Encrypts raw bytes the way a peer would, for ciphertexts the client must refuse or read.
QString aesBytes(const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    // The plain side stays bytes so that a case can encrypt something that is not valid UTF-8. The
    // result is Base64 text, which Latin-1 carries unchanged.
    return QString::fromLatin1(ServiceCrypto::aesEncrypt(key, iv, plain).value());
}

// Writes both halves under the names the client reads its keys from, and leaves keys the client
// has already loaded alone. Call clearUserPem first, not after: it also removes these two
// settings.
void signIn(const ServiceCrypto::KeyPair &pair)
{
    LocalStorage::save(QStringLiteral("public_pem"), text(pair.publicPem));
    LocalStorage::save(QStringLiteral("private_pem"), text(pair.privatePem));
}

} // namespace

// Runs the client's encryption and the service's against one another, so that a mistake made alike
// in the client's two directions still shows. The key pairs are made once and shared, and each
// test starts signed in as user.
class TestQuilEncrypt : public QObject {
    Q_OBJECT

    ServiceCrypto::KeyPair user; // SPKI + PKCS#8
    // The wrong key for refusals, and the second account in newSignInUsesNewKeys. Its 1024 bits
    // also give ciphertexts of 128 bytes, where user's have 256.
    ServiceCrypto::KeyPair other;

private slots:
    // Qt Test runs this once, before the first test. Key generation is slow, so the pairs are not
    // made again for each test.
    void initTestCase()
    {
        // Must come before the first save, which would otherwise go to the settings in use until
        // then.
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("quil_encrypt")) + QStringLiteral("/prefs.ini"));
        // The 2048 bits are counted on further down: rsaCiphertexts expects 256-byte blocks and a
        // limit of 245 bytes of text.
        user = ServiceCrypto::generateRsa(2048);
        other = ServiceCrypto::generateRsa(1024);
    }

    // Qt Test runs this before each test and each data row, so a row that stores broken keys
    // cannot affect the next one.
    void init()
    {
        // Clearing comes first because it drops the stored PEMs along with the loaded ones; the
        // other way round it would delete the keys just saved.
        QuilEncrypt::clearUserPem();
        signIn(user);
    }

    void randomStrings()
    {
        static const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]*$"));
        // A length of zero is legal and gives an empty string, not an error.
        QCOMPARE(QuilEncrypt::generateRandomString(0), QString());
        // 12,400 draws. With an even choice among 62 characters, the chance that one of them is
        // missing is about e to the power of -200, so the check below does not fail by bad luck.
        const QString big = QuilEncrypt::generateRandomString(62 * 200);
        QVERIFY(alnum.match(big).hasMatch());
        // Every one of the 62 characters turns up in a long draw.
        QSet<QChar> seen(big.cbegin(), big.cend());
        // The pattern above admits exactly 62 different characters, so a set of 62 means that all
        // of them occurred.
        QCOMPARE(seen.size(), 62);
    }

    void aesRoundTrip_data()
    {
        QTest::addColumn<QString>("plain");
        // PKCS#7 pads even an empty text, to one block of sixteen bytes, so this row still has a
        // ciphertext to decode.
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("hello");
        // Characters of three and four UTF-8 bytes, the last one a surrogate pair in QString: a
        // length counted in characters instead of bytes would cut the text.
        QTest::newRow("chinese") << QStringLiteral("你好，澄屿 🙂");
        // Sixteen bytes fill a block exactly, so the padding takes a second block and the
        // ciphertext has 32 bytes.
        QTest::newRow("one full block") << QStringLiteral("0123456789abcdef");
        QTest::newRow("long json") << QStringLiteral("{\"flag\":\"chat\",\"data\":\"%1\"}")
                                          .arg(QString(5000, QLatin1Char('x')));
    }

    // Encodes the same text twice to compare the keys, then decodes one result with the client and
    // with the service's code.
    void aesRoundTrip()
    {
        QFETCH(QString, plain);
        static const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]+$"));
        const QVariantMap a = QuilEncrypt::aesEncode(plain);
        const QVariantMap b = QuilEncrypt::aesEncode(plain);
        const QString key = a.value(QStringLiteral("key")).toString();
        const QString iv = a.value(QStringLiteral("iv")).toString();
        // The characters themselves are the key bytes, with no hex or Base64 step between: 32 of
        // them make an AES-256 key, and 16 make an IV of one block.
        QCOMPARE(key.size(), 32);
        QCOMPARE(iv.size(), 16);
        QVERIFY(alnum.match(key).hasMatch() && alnum.match(iv).hasMatch());
        // Key and IV must be drawn anew on each call. With a fixed pair, equal texts would give
        // equal ciphertexts.
        QVERIFY(key != b.value(QStringLiteral("key")).toString());
        QVERIFY(iv != b.value(QStringLiteral("iv")).toString());
        const QString encrypted = a.value(QStringLiteral("encrypted")).toString();
        // Mind the argument order: aesDecode takes the IV before the key, while the service's
        // aesDecrypt below takes the key first. Both are strings, so the compiler does not catch a
        // swap.
        QCOMPARE(QuilEncrypt::aesDecode(encrypted, iv, key), plain);
        // The peer's implementation reads it as well (AES-256, PKCS#7, standard Base64).
        QCOMPARE(ServiceCrypto::aesDecrypt(key.toUtf8(), iv.toUtf8(), encrypted.toLatin1()).value(),
            plain.toUtf8());
    }

    // The three key sizes AES defines. The client's own encoder makes 32-byte keys, so the two
    // shorter ones are covered here.
    void aesDecodeByKeyLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("AES-128") << 16;
        QTest::newRow("AES-192") << 24;
        QTest::newRow("AES-256") << 32;
    }

    void aesDecodeByKeyLength()
    {
        QFETCH(int, length);
        // The random characters are ASCII, so the length in characters is also the length in
        // bytes. Nothing else in the decode call names the AES variant.
        const QByteArray key = QuilEncrypt::generateRandomString(length).toUtf8();
        const QByteArray iv = QuilEncrypt::generateRandomString(16).toUtf8();
        const QString cipher = aesBytes(key, iv, "批次 batch");
        QCOMPARE(QuilEncrypt::aesDecode(cipher, text(iv), text(key)), QStringLiteral("批次 batch"));
    }

    // Each row spoils one thing and keeps the rest valid, so the refusal can be put down to that
    // one thing.
    void aesDecodeRefuses_data()
    {
        QTest::addColumn<QString>("encrypted");
        QTest::addColumn<QString>("iv");
        QTest::addColumn<QString>("key");
        // Counted lengths: 1 + 10 + 21 = 32 characters for the key, and 1 + 10 + 5 = 16 for the
        // IV. The rows with a wrong IV length are one character off this one.
        const QByteArray key = "K0123456789abcdefghijklmnopqrstu";
        const QByteArray iv = "I0123456789abcde";
        const QString good = aesBytes(key, iv, "0123456789abcdef"); // two blocks: text, padding
        // The padding block holds sixteen bytes of 0x10, and a change in one ciphertext block is
        // XORed into the plaintext of the next. So 0x10 ^ 0x10 leaves 0x00, which is outside the
        // counts 1 to 16 that PKCS#7 allows.
        QByteArray raw = QByteArray::fromBase64(good.toLatin1());
        // Flipping the first block's last byte turns the padding block's last byte into 0x00.
        raw[15] = char(raw.at(15) ^ 0x10);
        const QString badPadding = QString::fromLatin1(raw.toBase64());
        QTest::newRow("wrong padding") << badPadding << text(iv) << text(key);
        // Keeps 20 of the 32 bytes: one whole block and four bytes of the next.
        QTest::newRow("not whole blocks")
            << QString::fromLatin1(QByteArray::fromBase64(good.toLatin1()).left(20).toBase64())
            << text(iv) << text(key);
        // Even an empty text encrypts to a full block, so an empty ciphertext is an error and must
        // not come back as an empty text.
        QTest::newRow("empty ciphertext") << QString() << text(iv) << text(key);
        QTest::newRow("bad base64") << QStringLiteral("@@not base64@@") << text(iv) << text(key);
        // Twenty bytes lie between the AES sizes 16 and 24. The key must be neither cut nor filled
        // up to fit.
        QTest::newRow("key of 20 bytes")
            << good << text(iv) << QStringLiteral("01234567890123456789");
        QTest::newRow("empty key") << good << text(iv) << QString();
        // One byte short, and in the next row one byte long: the IV must be exactly a block, with
        // no filling up and no cutting.
        QTest::newRow("iv of 15 bytes") << good << QStringLiteral("I0123456789abcd") << text(key);
        QTest::newRow("iv of 17 bytes") << good << QStringLiteral("I0123456789abcdef") << text(key);
        // Decrypts with correct padding, but 0xff and 0xfe never occur in UTF-8. The caller must
        // get an error instead of replacement characters.
        QTest::newRow("not utf-8")
            << aesBytes(key, iv, QByteArray("\xff\xfe\xfd", 3)) << text(iv) << text(key);
    }

    void aesDecodeRefuses()
    {
        QFETCH(QString, encrypted);
        QFETCH(QString, iv);
        QFETCH(QString, key);
        // Whatever went wrong, the caller sees the one exception type, so a single catch covers
        // these failures.
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError, QuilEncrypt::aesDecode(encrypted, iv, key));
    }

    // Crosses the two public forms with the two private ones, since the halves may be wrapped
    // independently. The columns are plain int, which spares registering the enum with Qt's type
    // system.
    void rsaKeyForms_data()
    {
        QTest::addColumn<int>("publicForm");
        QTest::addColumn<int>("privateForm");
        QTest::newRow("SPKI + PKCS#8") << int(SC::Spki) << int(SC::Pkcs8);
        QTest::newRow("PKCS#1 + PKCS#1") << int(SC::Pkcs1) << int(SC::Pkcs1);
        QTest::newRow("SPKI + PKCS#1") << int(SC::Spki) << int(SC::Pkcs1);
        QTest::newRow("PKCS#1 + PKCS#8") << int(SC::Pkcs1) << int(SC::Pkcs8);
    }

    // Wraps the same key in another PEM form, signs in with it and uses it in both directions.
    void rsaKeyForms()
    {
        QFETCH(int, publicForm);
        QFETCH(int, privateForm);
        const ServiceCrypto::KeyPair pair
            = ServiceCrypto::reencode(user, SC(publicForm), SC(privateForm));
        // Makes sure that the re-encoding gave the form asked for; otherwise the row would quietly
        // repeat another one. The headers do not contain one another, because RSA stands between
        // BEGIN and the rest.
        QVERIFY(pair.publicPem.contains(
            publicForm == int(SC::Pkcs1) ? "BEGIN RSA PUBLIC KEY" : "BEGIN PUBLIC KEY"));
        QVERIFY(pair.privatePem.contains(
            privateForm == int(SC::Pkcs1) ? "BEGIN RSA PRIVATE KEY" : "BEGIN PRIVATE KEY"));
        // init has already signed in with the default form, so that has to go before this form is
        // stored.
        QuilEncrypt::clearUserPem();
        signIn(pair);
        // Despite its name, privateEncode encrypts with the public half: the next line opens the
        // result with the private key. user's original PEM will do there, as only the wrapping
        // differs.
        const QString cipher = QuilEncrypt::privateEncode(QStringLiteral("密钥 key"));
        QCOMPARE(ServiceCrypto::rsaDecrypt(user.privatePem, cipher.toLatin1()).value(),
            QStringLiteral("密钥 key").toUtf8());
        // The other direction: the service encrypts to the public half, and privateDecode opens it
        // with the private one.
        const QByteArray fromPeer = ServiceCrypto::rsaEncrypt(user.publicPem, "iv text").value();
        QCOMPARE(QuilEncrypt::privateDecode(text(fromPeer)), QStringLiteral("iv text"));
    }

    void rsaCiphertexts()
    {
        // An empty text is valid input and still fills a whole RSA block.
        const QString a = QuilEncrypt::privateEncode(QString());
        const QString b = QuilEncrypt::privateEncode(QString());
        QCOMPARE(QByteArray::fromBase64(a.toLatin1()).size(), 256); // one modulus-sized block
        QVERIFY(a != b); // random padding
        QCOMPARE(QuilEncrypt::privateDecode(a), QString());
        // 2048 bits: at most 256 - 11 bytes of text.
        QCOMPARE(
            QuilEncrypt::privateDecode(QuilEncrypt::privateEncode(QString(245, QLatin1Char('a')))),
            QString(245, QLatin1Char('a')));
        // 246 + 11 = 257 bytes, one more than the modulus holds. The text is refused, not split
        // over several blocks.
        QVERIFY_THROWS_EXCEPTION(
            QuilEncryptError, QuilEncrypt::privateEncode(QString(246, QLatin1Char('a'))));
    }

    // A row stores its own pair of PEMs, then either encrypts or decrypts. The half that the
    // operation does not need stays valid where possible, so the refusal comes from the one under
    // test.
    void rsaRefuses_data()
    {
        QTest::addColumn<QString>("publicPem");
        QTest::addColumn<QString>("privatePem");
        QTest::addColumn<bool>("encrypting"); // privateEncode, else privateDecode of cipher
        QTest::addColumn<QString>("cipher");
        // A correct ciphertext for user, so that in the rows using it the stored private key is
        // what must fail.
        const QString fine = text(ServiceCrypto::rsaEncrypt(user.publicPem, "x").value());
        // The PEM frame is correct, but its body decodes to three zero bytes, which are no key.
        QTest::newRow("garbage public key")
            << QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")
            << text(user.privatePem) << true << QString();
        QTest::newRow("no public key stored")
            << QString() << text(user.privatePem) << true << QString();
        QTest::newRow("public key given as private")
            << text(user.publicPem) << text(user.publicPem) << false << fine;
        QTest::newRow("no private key stored")
            << text(user.publicPem) << QString() << false << fine;
        QTest::newRow("private key is not PEM")
            << text(user.publicPem) << QStringLiteral("hello") << false << fine;
        // The key and the Base64 are both good; the ciphertext was simply made for someone else.
        QTest::newRow("ciphertext under another key")
            << text(user.publicPem) << text(user.privatePem) << false
            << text(ServiceCrypto::rsaEncrypt(other.publicPem, "x").value());
        QTest::newRow("bad base64")
            << text(user.publicPem) << text(user.privatePem) << false << QStringLiteral("!!");
        QTest::newRow("empty ciphertext")
            << text(user.publicPem) << text(user.privatePem) << false << QString();
    }

    // Replaces the good keys from init with the row's keys. Clearing comes before saving here too,
    // or the new values would be removed again.
    void rsaRefuses()
    {
        QFETCH(QString, publicPem);
        QFETCH(QString, privatePem);
        QFETCH(bool, encrypting);
        QFETCH(QString, cipher);
        QuilEncrypt::clearUserPem();
        LocalStorage::save(QStringLiteral("public_pem"), publicPem);
        LocalStorage::save(QStringLiteral("private_pem"), privatePem);
        if (encrypting)
            QVERIFY_THROWS_EXCEPTION(
                QuilEncryptError, QuilEncrypt::privateEncode(QStringLiteral("x")));
        else
            QVERIFY_THROWS_EXCEPTION(QuilEncryptError, QuilEncrypt::privateDecode(cipher));
    }

    // Keys are looked up once on the test's thread and then used by pool threads at the same time,
    // which only works if encrypt and decrypt keep no state in the key that one call could spoil
    // for another.
    void sharedKeysServeManyThreads()
    {
        const RsaKey publicKey = QuilEncrypt::userPublicKey();
        const RsaKey privateKey = QuilEncrypt::tryUserPrivateKey();
        QVERIFY(!publicKey.isNull() && !privateKey.isNull());
        // A failed decryption leaves the key fit for the next one.
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError,
            privateKey.decrypt(text(ServiceCrypto::rsaEncrypt(other.publicPem, "x").value())));
        // 48 jobs, each with its own text, "key 0" to "key 47", so a result that ends up in the
        // wrong thread shows as a mismatch.
        QList<int> numbers(48);
        std::iota(numbers.begin(), numbers.end(), 0);
        // blockingMapped returns once all jobs are done and keeps the input order, so capturing
        // the local keys by reference is fine.
        const QList<bool> roundTrips
            = QtConcurrent::blockingMapped<QList<bool>>(numbers, [&](int n) {
                  try {
                      const QString plain = QStringLiteral("key %1").arg(n);
                      return privateKey.decrypt(publicKey.encrypt(plain)) == plain;
                  } catch (...) {
                      // A throw inside a job becomes a plain false, and the comparison below
                      // reports it in place of an exception rethrown by Qt Concurrent.
                      return false;
                  }
              });
        QCOMPARE(roundTrips, QList<bool>(numbers.size(), true));
        // Without a stored key: a null key that gives its reason at use, not at lookup.
        QuilEncrypt::clearUserPem();
        // The two lookups differ when nothing is stored: this one returns a null key, while
        // userPublicKey throws straight away.
        const RsaKey none = QuilEncrypt::tryUserPrivateKey();
        QVERIFY(none.isNull());
        // "AAAA" is valid Base64, so the input's encoding is not what gets refused.
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError, none.decrypt(QStringLiteral("AAAA")));
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError, QuilEncrypt::userPublicKey());
    }

    void newSignInUsesNewKeys()
    {
        // Loads the first account's public key. Without this there would be nothing stale for the
        // later steps to catch.
        QuilEncrypt::privateEncode(QStringLiteral("warm the cache"));
        QuilEncrypt::clearUserPem();
        QVERIFY(!LocalStorage::get(QStringLiteral("public_pem")).isValid());
        QVERIFY(!LocalStorage::get(QStringLiteral("private_pem")).isValid());
        QVERIFY(QuilEncrypt::userPublicPem.isEmpty());
        signIn(other);
        // Must use the second account's key: other opens the result and user does not. A key left
        // over from the first call would turn both checks round.
        const QString cipher = QuilEncrypt::privateEncode(QStringLiteral("after"));
        QCOMPARE(ServiceCrypto::rsaDecrypt(other.privatePem, cipher.toLatin1()).value(),
            QByteArray("after"));
        QVERIFY(!ServiceCrypto::rsaDecrypt(user.privatePem, cipher.toLatin1()));
    }

    // Uses int values and a counting builder in place of real keys, so that a rebuild can be told
    // from a hit. The built value is the length of the PEM text.
    void cacheBuildsOncePerPem()
    {
        RsaValueCache<int> cache;
        int builds = 0;
        const auto builder = [&](const QString &pem) {
            ++builds;
            return int(pem.size());
        };
        QCOMPARE(cache.resolve(QStringLiteral("aaa"), builder), 3);
        QCOMPARE(cache.resolve(QStringLiteral("aaa"), builder), 3);
        QCOMPARE(builds, 1);
        QCOMPARE(cache.resolve(QStringLiteral("bb"), builder), 2);
        QCOMPARE(builds, 2);
        // A failing build keeps what was there.
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError,
            cache.resolve(QStringLiteral("c"),
                [](const QString &) -> int { throw QuilEncryptError("bad"); }));
        // After the failed build for "c", "bb" still resolves to 2 and the count stays at 2, so it
        // came from the cache and was not built again.
        QCOMPARE(cache.resolve(QStringLiteral("bb"), builder), 2);
        QCOMPARE(builds, 2);
        cache.clear();
        QVERIFY(cache.isEmpty());
        // The same text as before the clear, yet it is built again, which takes the count from 2
        // to 3.
        cache.resolve(QStringLiteral("bb"), builder);
        QCOMPARE(builds, 3);
    }

    void serviceKeyFromTheSetting()
    {
        // The fixture points CORVALIN_SERVICE_PUBLIC_KEY at the service's own public half.
        LocalServiceFixture svc;
        QVERIFY2(svc.isStarted(), qPrintable(svc.errorString()));
        // An already loaded PEM would be used without looking at the path, so it is dropped
        // whenever the setting changes.
        QuilEncrypt::servicePublicPem.clear();
        QCOMPARE(QuilEncrypt::servicePublicKeyPath(), svc->servicePublicKeyPath());
        const QString a = QuilEncrypt::encode(QString());
        QVERIFY(!a.isEmpty());
        QVERIFY(a != QuilEncrypt::encode(QString()));
        // The expected text is empty, so a failed decryption is mapped to "fail"; falling back to
        // an empty string would make it look like success.
        QCOMPARE(svc->decryptWithServiceKey(a).value_or(QStringLiteral("fail")), QString());
        QCOMPARE(svc->decryptWithServiceKey(QuilEncrypt::encode(QStringLiteral("密码 pw"))).value(),
            QStringLiteral("密码 pw"));
        // Keeps the fixture's key from serving a later test after this service has gone.
        QuilEncrypt::servicePublicPem.clear();
    }

    void bundledServiceKey()
    {
        qunsetenv("CORVALIN_SERVICE_PUBLIC_KEY");
        QuilEncrypt::servicePublicPem.clear();
        // With the variable unset, the path falls back to the key built into the program as a Qt
        // resource.
        QCOMPARE(QuilEncrypt::servicePublicKeyPath(), QStringLiteral(":/key/public.pem"));
        const QString cipher = QuilEncrypt::encode(QStringLiteral("x"));
        QCOMPARE(QByteArray::fromBase64(cipher.toLatin1()).size(), 256);
        // encode loads the key on first use and leaves its text here. It was cleared above, so
        // this content comes from that call.
        QVERIFY(QuilEncrypt::servicePublicPem.contains(QStringLiteral("BEGIN PUBLIC KEY")));

        qputenv("CORVALIN_SERVICE_PUBLIC_KEY", "/nonexistent/public.pem");
        // Without this the bundled key, still loaded, would encrypt happily and the bad path would
        // go unnoticed. A path that is set but unreadable must raise, not fall back to the bundled
        // key.
        QuilEncrypt::servicePublicPem.clear();
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError, QuilEncrypt::encode(QStringLiteral("x")));
        qunsetenv("CORVALIN_SERVICE_PUBLIC_KEY");
        QuilEncrypt::servicePublicPem.clear();
    }

    // The socket's frames both ways against the service's implementation.
    void frameRoundTripWithTheService()
    {
        // Nested JSON with non-ASCII text, compared as text at the end, so a frame that was parsed
        // and written out again with other spacing or order would fail.
        const QString inner
            = QStringLiteral("{\"flag\":\"chat\",\"data\":{\"type\":\"text\",\"data\":\"你好\"},"
                             "\"time\":\"2024-01-02 03:04:05\"}");
        // Gives the three parts of a frame; the loop below copies them into the object that the
        // service reads. The service opens it with user's private key, so the parts depend on who
        // is signed in.
        const QVariantMap parts = QuilEncrypt::encodeFrameParts(inner);
        ServiceJson outer = ServiceJson::object();
        for (const char *k : { "key", "iv", "encrypted" })
            outer[k] = parts.value(QString::fromLatin1(k)).toString().toStdString();
        outer["token"] = nullptr;
        outer["lang"] = "zh";
        const auto atService
            = ServiceCrypto::decodeFrame(user.privatePem, QByteArray::fromStdString(outer.dump()));
        QVERIFY(atService);
        QCOMPARE(text(*atService), inner);

        const QByteArray fromService = ServiceCrypto::encodeFrame(
            user.publicPem, inner.toUtf8(), QStringLiteral("tok"), QStringLiteral("en"));
        const ServiceJson j = ServiceJson::parse(fromService.toStdString());
        QCOMPARE(QByteArray::fromStdString(j.begin().key()), QByteArray("key")); // stated key order
        // Collects the string members as the client would receive them. token and lang come along,
        // and decodeFrameParts has to cope with such extra entries.
        QVariantMap received;
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (it->is_string())
                received.insert(QString::fromStdString(it.key()),
                    QString::fromStdString(it->get<std::string>()));
        }
        QCOMPARE(QuilEncrypt::decodeFrameParts(received).value_or(QString()), inner);
    }

    void plaintextFrameHasNoParts_data()
    {
        QTest::addColumn<QVariantMap>("parts");
        QTest::newRow("no key or iv")
            << QVariantMap { { QStringLiteral("flag"), QStringLiteral("chat") } };
        QTest::newRow("empty key") << QVariantMap { { QStringLiteral("key"), QString() },
            { QStringLiteral("iv"), QStringLiteral("x") } };
        // A non-empty ciphertext whose content is empty, so looking at the length of the received
        // field is not enough: the decrypted key has to be checked as well.
        const QString emptyKey = text(ServiceCrypto::rsaEncrypt(user.publicPem, "").value());
        QTest::newRow("key decrypts to nothing")
            << QVariantMap { { QStringLiteral("key"), emptyKey },
                   { QStringLiteral("iv"), emptyKey },
                   { QStringLiteral("encrypted"), QStringLiteral("x") } };
    }

    void plaintextFrameHasNoParts()
    {
        QFETCH(QVariantMap, parts);
        // A frame without usable keys counts as not encrypted. The result is empty and nothing is
        // thrown, unlike for a damaged ciphertext; the batch form answers with an invalid
        // QVariant.
        QVERIFY(!QuilEncrypt::decodeFrameParts(parts));
        QVERIFY(!TestUtil::wait(QuilEncrypt::decodeBatchInBackground(parts)).isValid());
    }

    void batchDecodesOnAWorker()
    {
        // A batch is a JSON array in a single envelope. Its second item has no data, which must
        // not cost the list an item.
        const QByteArray envelope = ServiceCrypto::encodeEnvelope(
            user.publicPem, R"([{"uuid":"u1","type":"text","data":"一"},{"uuid":"u2"}])");
        const ServiceJson j = ServiceJson::parse(envelope.toStdString());
        QVariantMap parts;
        for (auto it = j.begin(); it != j.end(); ++it)
            parts.insert(
                QString::fromStdString(it.key()), QString::fromStdString(it->get<std::string>()));
        const QVariant list = TestUtil::wait(QuilEncrypt::decodeBatchInBackground(parts));
        QCOMPARE(list.toList().size(), 2);
        QCOMPARE(list.toList().first().toMap().value(QStringLiteral("data")).toString(),
            QStringLiteral("一"));

        // A JSON text whose top level is a bare string, not an object or array. aesEncode returns
        // key and IV in the clear, so no RSA step is involved.
        const QVariantMap plain = QuilEncrypt::aesEncode(QStringLiteral("\"just text\""));
        QCOMPARE(TestUtil::wait(QuilEncrypt::aesDecodeJsonInBackground(
                     plain.value(QStringLiteral("encrypted")).toString(),
                     plain.value(QStringLiteral("iv")).toString(),
                     plain.value(QStringLiteral("key")).toString())),
            QVariant(QStringLiteral("just text")));
        // Decrypts without trouble and fails at the parsing, which must raise the same exception
        // type as a failed decryption.
        const QVariantMap notJson = QuilEncrypt::aesEncode(QStringLiteral("{broken"));
        QVERIFY_THROWS_EXCEPTION(QuilEncryptError,
            TestUtil::wait(QuilEncrypt::aesDecodeJsonInBackground(
                notJson.value(QStringLiteral("encrypted")).toString(),
                notJson.value(QStringLiteral("iv")).toString(),
                notJson.value(QStringLiteral("key")).toString())));
        // A bad batch key fails before the worker starts.
        parts[QStringLiteral("key")]
            = QString::fromLatin1(ServiceCrypto::rsaEncrypt(other.publicPem, "k").value());
        // IV and ciphertext are still the good ones from above; just the key was replaced by one
        // encrypted for other. The error reaches whoever awaits the task.
        QVERIFY_THROWS_EXCEPTION(
            QuilEncryptError, TestUtil::wait(QuilEncrypt::decodeBatchInBackground(parts)));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestQuilEncrypt)
#include "tst_quil_encrypt.moc"
