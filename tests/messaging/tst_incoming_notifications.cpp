// Which alerts a stored batch of received messages raises, through fakes of the tray, the sound
// and the banner slot.
#include "foundation/global.h"
#include "messaging/incoming_notifications.h"

#include <QTest>
#include <QUuid>

namespace {

// Feeds batches of received messages through IncomingNotifications::decide() and raise(), with
// sinks that only count or log. summary() builds a chat, received() wraps it in a message and
// with() changes one key, so a table row states only what matters to it. rules() and
// currentSummaryWins() pass their own Environment, while entryPointReadsGlobalState() sets the
// global flag, user info and sinks instead. The tests that raise alerts share `rec` and reset it
// before they start.
QVariantMap summary(const QString &group, const QString &user, const QString &title)
{
    return { { "uuid", group + "_" + user }, { "group_id", group }, { "user_id", user },
        { "title", title }, { "remind", true } };
}

// A received message of `chat` in its saved notification form.
QVariantMap received(const QVariantMap &chat, const QString &data, const QString &type = "text")
{
    // The ids are copied from the chat to the top level, and the whole summary travels under
    // "_chat". The fixed sender "u9" makes the message someone else's; rows about own messages
    // blank or remove it.
    return { { "uuid", QUuid::createUuid().toString() }, { "group_id", chat["group_id"] },
        { "user_id", chat["user_id"] }, { "send_user_id", "u9" }, { "type", type },
        { "data", data }, { "remind", true }, { "_chat", chat }, { "_status", 2 } };
}

// Takes the map by value, so the shared constants stay as they are. An invalid QVariant removes
// the key, which lets a row tell a missing "remind" from one that is false.
QVariantMap with(QVariantMap m, const QString &key, const QVariant &value)
{
    if (value.isValid())
        m.insert(key, value);
    else
        m.remove(key);
    return m;
}

// A one-to-one chat leaves the group empty and a group leaves the user empty, so the uuids come
// out as "_a1", "_b2" and "g7_", the same text chatKey() makes from the ids.
const QVariantMap alice = summary("", "a1", "Alice");
const QVariantMap bob = summary("", "b2", "Bob");
const QVariantMap team = summary("g7", "", "Team");

struct Recorded {
    int blinks = 0;
    int sounds = 0;
    int vibrations = 0;
    QStringList banners; // "key:data" of each hand-off
};

} // namespace

class TestIncomingNotifications : public QObject {
    Q_OBJECT

    Recorded rec;

    // The lambdas capture `this`, so the sinks must not be called after the test object is gone.
    // Each call adds to `rec` and has no other effect.
    IncomingNotifications::Sinks fakeSinks()
    {
        IncomingNotifications::Sinks s;
        s.flickerTray = [this] { ++rec.blinks; };
        s.playMessage = [this] { ++rec.sounds; };
        s.shortVibrate = [this] { ++rec.vibrations; };
        s.handToBanner = [this](const QVariantMap &chat, const QVariantMap &message) {
            // Joins chat key, title and message data, as in "_a1:Alice:3", so that one comparison
            // shows which chat, which summary and which message were handed off.
            rec.banners << IncomingNotifications::chatKey(chat) + ":" + chat["title"].toString()
                    + ":" + message["data"].toString();
        };
        return s;
    }

private slots:
    void rules_data()
    {
        QTest::addColumn<QVariantList>("batch");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("topChat");
        QTest::addColumn<int>("blinks");
        QTest::addColumn<int>("sounds");
        QTest::addColumn<int>("vibrations");
        QTest::addColumn<QStringList>("banners");

        // With no settings at all the foreground rows still expect sound, vibration and banner: a
        // missing setting counts as on.
        const QVariantMap none;
        const QVariantList threeOfAlice { received(alice, "1"), received(alice, "2"),
            received(alice, "3") };

        QTest::newRow("empty batch")
            << QVariantList {} << true << none << "" << 0 << 0 << 0 << QStringList {};
        QTest::newRow("background: one blink and one sound per batch")
            << threeOfAlice << false << none << "" << 1 << 1 << 0 << QStringList {};
        // The "1" for open_remind_sound shows that no other setting brings the sound back once
        // new_msg_remind is the string "0".
        QTest::newRow("background, new_msg_remind 0: nothing whatever else says")
            << threeOfAlice << false
            << QVariantMap { { "new_msg_remind", "0" }, { "open_remind_sound", "1" } } << "" << 0
            << 0 << 0 << QStringList {};
        QTest::newRow("background ignores the foreground settings")
            << threeOfAlice << false
            << QVariantMap { { "open_remind_sound", "0" }, { "new_msg_push", "0" } } << "" << 1 << 1
            << 0 << QStringList {};
        // "remind" has to be the boolean true: false, a missing key and the number 1 all keep the
        // message silent. An empty or missing send_user_id marks the user's own message. The batch
        // is in the foreground with no settings, so nothing else could hold the alerts back.
        QTest::newRow("muted chat, missing remind, own, tip and error raise nothing")
            << QVariantList { with(received(alice, "m"), "remind", false),
                   with(received(alice, "n"), "remind", QVariant()),
                   with(received(bob, "r"), "remind", 1),
                   with(received(alice, "o"), "send_user_id", ""),
                   with(received(bob, "p"), "send_user_id", QVariant()), received(team, "t", "tip"),
                   with(received(team, "e", "error"), "_chat", QVariantMap()) }
            << true << none << "" << 0 << 0 << 0 << QStringList {};
        QTest::newRow("foreground: latest message of the chat, sound and vibration")
            << threeOfAlice << true << none << "" << 0 << 1 << 1 << QStringList { "_a1:Alice:3" };
        QTest::newRow("foreground, chat on top: no banner, still the sound")
            << threeOfAlice << true << none << "_a1" << 0 << 1 << 1 << QStringList {};
        QTest::newRow("foreground, another chat on top")
            << threeOfAlice << true << none << "_b2" << 0 << 1 << 1
            << QStringList { "_a1:Alice:3" };
        QTest::newRow("foreground, new_msg_push 0: no banner, still the sound")
            << threeOfAlice << true << QVariantMap { { "new_msg_push", "0" } } << "" << 0 << 1 << 1
            << QStringList {};
        QTest::newRow("foreground, open_remind_sound 0: vibration only")
            << threeOfAlice << true << QVariantMap { { "open_remind_sound", "0" } } << "" << 0 << 0
            << 1 << QStringList { "_a1:Alice:3" };
        QTest::newRow("foreground, both foreground alerts off")
            << threeOfAlice << true
            << QVariantMap { { "open_remind_sound", "0" }, { "open_remind_vibrate", "0" } } << ""
            << 0 << 0 << 0 << QStringList { "_a1:Alice:3" };
        // Only the string "0" switches a setting off; the integer 0 gives the same result as no
        // setting.
        QTest::newRow("the number 0 counts as on")
            << threeOfAlice << true
            << QVariantMap { { "new_msg_push", 0 }, { "open_remind_sound", 0 },
                   { "open_remind_vibrate", 0 } }
            << "" << 0 << 1 << 1 << QStringList { "_a1:Alice:3" };
        // Each hand-off would overwrite the slot: the chat met last is the one handed off.
        QTest::newRow("two chats: the one met last fills the slot")
            << QVariantList { received(bob, "b1"), received(team, "g1"), received(bob, "b2") }
            << true << none << "" << 0 << 1 << 1 << QStringList { "g7_:Team:g1" };
        // Chats rank by their first message in the batch, so the later "b2" does not move Bob
        // behind Team. With Team on top its hand-off is skipped, and Bob's newest message, "b2",
        // is shown.
        QTest::newRow("two chats, the last on top: the other fills the slot")
            << QVariantList { received(bob, "b1"), received(team, "g1"), received(bob, "b2") }
            << true << none << "g7_" << 0 << 1 << 1 << QStringList { "_b2:Bob:b2" };
        // The tip is the last item, yet the banner carries "1": ignored types do not replace the
        // chat's latest message.
        QTest::newRow("a tip between messages does not count")
            << QVariantList { received(alice, "1"), received(alice, "tip", "tip") } << true << none
            << "" << 0 << 1 << 1 << QStringList { "_a1:Alice:1" };
    }
    void rules()
    {
        QFETCH(QVariantList, batch);
        QFETCH(bool, visible);
        QFETCH(QVariantMap, settings);
        QFETCH(QString, topChat);
        QFETCH(int, blinks);
        QFETCH(int, sounds);
        QFETCH(int, vibrations);
        QFETCH(QStringList, banners);

        // The same test object runs every data row, so counts from the row before would add up
        // here.
        rec = {};
        IncomingNotifications::Environment env;
        env.appVisible = visible;
        env.settings = settings;
        env.topChatKey = topChat;
        // currentChat stays unset, so the banner titles come from the "_chat" summary inside each
        // message.
        IncomingNotifications::raise(IncomingNotifications::decide(batch, env), fakeSinks());
        QCOMPARE(rec.blinks, blinks);
        QCOMPARE(rec.sounds, sounds);
        QCOMPARE(rec.vibrations, vibrations);
        QCOMPARE(rec.banners, banners);
    }

    // The banner shows the chat's current summary when the chat list has it.
    void currentSummaryWins()
    {
        rec = {};
        IncomingNotifications::Environment env;
        env.appVisible = true;
        // The lookup goes by chat key. An empty result means the chat list does not know the chat,
        // and the summary carried by the message is used.
        env.currentChat = [](const QString &key) -> std::optional<QVariantMap> {
            if (key == "_a1")
                return with(alice, "title", "Alice (renamed)");
            return std::nullopt;
        };
        IncomingNotifications::raise(
            IncomingNotifications::decide({ received(bob, "y"), received(alice, "x") }, env),
            fakeSinks());
        QCOMPARE(rec.banners, QStringList { "_a1:Alice (renamed):x" });
        // Same messages in the other order: Bob is now met last, and as the lookup has nothing for
        // "_b2" the title stays "Bob".
        rec = {};
        IncomingNotifications::raise(
            IncomingNotifications::decide({ received(alice, "x"), received(bob, "y") }, env),
            fakeSinks());
        QCOMPARE(rec.banners, QStringList { "_b2:Bob:y" });
    }

    // The engine's entry point reads the foreground flag and the signed-in user's settings.
    void entryPointReadsGlobalState()
    {
        rec = {};
        // `auto` makes a copy although sinks() returns a reference, so the real sinks can be put
        // back after the fakes are assigned over them.
        auto saved = IncomingNotifications::sinks();
        IncomingNotifications::sinks() = fakeSinks();
        // The stored settings are a list of sections; each option sits under "options" as a map
        // with its own "value". The entry point has to dig the "0" out of this nesting.
        Global::userInfo().set({ { "username", "neo" },
            { "settings",
                QVariantList { QVariantMap { { "title", "Notifications" },
                    { "options",
                        QVariantMap {
                            { "new_msg_remind", QVariantMap { { "value", "0" } } } } } } } } });
        Global::appVisible = false;
        IncomingNotifications::notifyIncomingMessages({ received(alice, "1") }, {}, {});
        QCOMPARE(rec.blinks, 0);
        QCOMPARE(rec.sounds, 0);

        // In the foreground new_msg_remind "0" has no say, so the sound comes. The second argument
        // names the chat on top, which is why no banner follows.
        Global::appVisible = true;
        IncomingNotifications::notifyIncomingMessages({ received(alice, "1") }, "_a1", {});
        QCOMPARE(rec.sounds, 1);
        QVERIFY(rec.banners.isEmpty());
        // A direct call obeys the foreground rules too: it adds one sound and one vibration to the
        // one of each from the batch above.
        IncomingNotifications::playMessageSound();
        QCOMPARE(rec.sounds, 2);
        QCOMPARE(rec.vibrations, 2);

        IncomingNotifications::sinks() = saved;
        Global::userInfo().set({});
        Global::appVisible = false;
    }

    void chatKeys_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<QString>("key");
        QTest::newRow("one-to-one")
            << QVariantMap { { "user_id", "a1" }, { "group_id", "" } } << "_a1";
        QTest::newRow("group") << QVariantMap { { "user_id", "" }, { "group_id", "g7" } } << "g7_";
        QTest::newRow("id stands in for user_id") << QVariantMap { { "id", "a1" } } << "_a1";
        // "id" is read only when "user_id" is missing. Here the key exists but is empty, so the 5
        // is ignored and the group alone forms the key.
        QTest::newRow("empty user_id is no fallback")
            << QVariantMap { { "user_id", "" }, { "id", 5 }, { "group_id", "g7" } } << "g7_";
        QTest::newRow("nothing: own uuid") << QVariantMap { { "uuid", "k" } } << "k";
        // With no ids and no uuid to fall back on, only the separator is left.
        QTest::newRow("nothing at all") << QVariantMap {} << "_";
    }
    void chatKeys()
    {
        QFETCH(QVariantMap, map);
        QFETCH(QString, key);
        QCOMPARE(IncomingNotifications::chatKey(map), key);
    }
};

QTEST_GUILESS_MAIN(TestIncomingNotifications)
#include "tst_incoming_notifications.moc"
