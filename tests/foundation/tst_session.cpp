/*
 * Exercises the life of a signed-in user's record: UserAction stores it in LocalStorage under
 * "info", mirrors the user in Global::userInfo(), and QuilEncrypt encrypts with the key pair that
 * came with it. These stores are shared by the whole process, so a test sets up the state it
 * depends on instead of trusting what an earlier one left. The asynchronous calls go through
 * TestUtil::wait, so the checks after them see the finished result.
 */
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "service/service_crypto.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QJsonDocument>
#include <QtTest>

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Qt Test runs this before the other slots, so storage already points at a scratch file
        // when the first record is written.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("session_unit") + "/prefs.ini");
    }

    void updateDataNeedsAStoredSession_data()
    {
        QTest::addColumn<QVariant>("stored");
        // An invalid QVariant stands for no record at all; the other rows store text that is
        // present but unusable.
        QTest::newRow("nobody signed in") << QVariant();
        QTest::newRow("not JSON") << QVariant("{oops");
        QTest::newRow("a key pair missing")
            << QVariant(R"({"token":"t","public_key":"p","user":{}})");
        QTest::newRow("token not a text")
            << QVariant(R"({"token":1,"public_key":"p","private_key":"q","user":{}})");
    }

    void updateDataNeedsAStoredSession()
    {
        QFETCH(QVariant, stored);
        // Removing the key for the invalid row lets the later comparison with stored hold for it
        // too, since nothing is there to read back.
        if (stored.isValid())
            LocalStorage::save("info", stored);
        else
            LocalStorage::remove("info");
        // Starting from an empty user makes a refused update visible: had "username" been applied,
        // the map would no longer be empty.
        Global::userInfo().set({});
        QVERIFY(!TestUtil::wait(UserAction::updateData({ { "username", "x" } })));
        QCOMPARE(Global::userInfo().value(), QVariantMap());
        // A refused update leaves even a malformed record untouched instead of clearing or
        // rewriting it.
        QCOMPARE(LocalStorage::get("info"), stored);
        QVERIFY(UserAction::info().isEmpty());
        LocalStorage::remove("info");
    }

    void updateReplacesTheUserOfTheRecord()
    {
        TestUtil::wait(UserAction::update({ { "token", "t1" }, { "public_key", "pub" },
            { "private_key", "priv" }, { "user", QVariantMap { { "username", "a" } } } }));
        QVERIFY(Global::isLogin());
        // Only the user part is handed over here, so the token "t1" and the public key checked
        // below must survive from the full record.
        QVERIFY(TestUtil::wait(UserAction::updateData({ { "username", "b" }, { "id", 3 } })));
        QCOMPARE(UserAction::info().value("username").toString(), QStringLiteral("b"));
        QCOMPARE(UserAction::token().value_or(QString()), QStringLiteral("t1"));
        QCOMPARE(LocalStorage::getString("public_pem"), QStringLiteral("pub"));
        QCOMPARE(Global::userInfo().value().value("id").toInt(), 3);
    }

    void aNewSignInUsesItsOwnKeyPair()
    {
        const auto a = ServiceCrypto::generateRsa(1024);
        const auto b = ServiceCrypto::generateRsa(1024);
        auto record = [](const ServiceCrypto::KeyPair &k) {
            return QVariantMap { { "token", "t" }, { "public_key", QString::fromUtf8(k.publicPem) },
                { "private_key", QString::fromUtf8(k.privatePem) },
                { "user", QVariantMap { { "username", "a" } } } };
        };
        TestUtil::wait(UserAction::update(record(a)));
        // This round trip puts the first pair to use before the second sign-in, so a pair kept
        // from it would show up in the checks below.
        QVERIFY(QuilEncrypt::decodeFrameParts(QuilEncrypt::encodeFrameParts("one")));
        // A "no-login" message keeps the pair; the next sign-in brings another one.
        TestUtil::wait(UserAction::update(record(b)));
        const QVariantMap parts = QuilEncrypt::encodeFrameParts("two");
        // The "key" part is encrypted with the public key in use. Opening it with b's private key
        // proves the switch, and the content is a 32-byte key.
        const auto key = ServiceCrypto::rsaDecrypt(b.privatePem, parts.value("key").toByteArray());
        QVERIFY(key && key->size() == 32);
        QCOMPARE(QuilEncrypt::decodeFrameParts(parts).value_or(QString()), QStringLiteral("two"));
    }

    void storedSettingsKeepTheServiceOrder()
    {
        // As the service sent them: neither the groups' options nor their names sorted.
        const QByteArray ordered
            = R"([{"title":"G1","options":{"z":{"value":"1"},"a":{"value":"0"}}},
            {"title":"G2","options":{"m":{"type":"text"},"k":{"value":"1"},"b":{"value":"1"}}}])";
        const QList<QStringList> serviceOrder { { "z", "a" }, { "m", "k", "b" } };
        // A QVariantMap sorts by key, so "z","a" becomes "a","z" here and only the raw text still
        // carries the service's order.
        const QVariant settings = QJsonDocument::fromJson(ordered).toVariant();
        QVariantMap user { { "username", "a" }, { "settings", settings } };
        const QVariantMap record { { "token", "t" }, { "public_key", "p" }, { "private_key", "q" },
            { "user", user } };

        // Without the service's text nothing tells the order: the names sorted.
        LocalStorage::remove("info");
        TestUtil::wait(UserAction::update(record));
        QCOMPARE(UserAction::settingsOptionOrder(),
            (QList<QStringList> { { "a", "z" }, { "b", "k", "m" } }));

        TestUtil::wait(UserAction::update(record, ordered));
        QCOMPARE(UserAction::settingsOptionOrder(), serviceOrder);
        QCOMPARE(UserAction::info(), user);

        // An editor stores the user info with one field changed: the order stays.
        user.insert("name", "Ann");
        QVERIFY(TestUtil::wait(UserAction::updateData(user)));
        QCOMPARE(UserAction::settingsOptionOrder(), serviceOrder);
        QCOMPARE(UserAction::info(), user);

        // Text that does not hold the user's settings is not stored in their place.
        QVERIFY(TestUtil::wait(UserAction::updateData(user, R"([{"options":{"q":{}}}])")));
        QCOMPARE(UserAction::settingsOptionOrder(), serviceOrder);
        QCOMPARE(UserAction::info(), user);

        // Settings changed since: the stored text would bring the old values back, so the new
        // ones are stored as they are (by name).
        QVariantList changed = settings.toList();
        // Dropping G2 leaves one group against two in the stored text; the order then falls back
        // to "a","z".
        changed.removeLast();
        user.insert("settings", changed);
        QVERIFY(TestUtil::wait(UserAction::updateData(user)));
        QCOMPARE(UserAction::info(), user);
        QCOMPARE(UserAction::settingsOptionOrder(), (QList<QStringList> { { "a", "z" } }));
        LocalStorage::remove("info");
        QVERIFY(UserAction::settingsOptionOrder().isEmpty());
    }

    void settingsOverEveryGroup()
    {
        // Wraps plain name and value pairs in the nested shape of a settings group, where each
        // option is a map holding its own "value".
        auto group = [](QVariantMap options) {
            QVariantMap opts;
            for (auto it = options.cbegin(); it != options.cend(); ++it)
                opts.insert(
                    it.key(), QVariantMap { { "type", "switch" }, { "value", it.value() } });
            return QVariantMap { { "title", "g" }, { "options", opts } };
        };
        // Set directly in the shared user, without a stored record. "new_msg_push" appears in two
        // groups with different values, and the last group has no options.
        Global::userInfo().set({ { "username", "a" },
            { "settings",
                QVariantList { group({ { "new_msg_push", "1" }, { "open_remind_sound", "0" } }),
                    group({ { "new_msg_push", "0" } }), QVariantMap { { "title", "empty" } } } } });
        const QVariantMap s = UserAction::getSettings();
        // The groups hold "1" and then "0" for this name, and the expected result is the second
        // group's "0".
        QCOMPARE(s.value("new_msg_push").toString(), QStringLiteral("0"));
        QCOMPARE(s.value("open_remind_sound").toString(), QStringLiteral("0"));
        // The result is one flat map by option name: the repeated name counts once and the group
        // without options adds nothing.
        QCOMPARE(s.size(), 2);
        Global::userInfo().set({ { "username", "a" } });
        QVERIFY(UserAction::getSettings().isEmpty());
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
