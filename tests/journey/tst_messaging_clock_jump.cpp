// Alice's clock jumps a day ahead while her chat with Bob is open. She sends one line, Bob answers
// with three: all four show in her open chat in the order they were written, and her row's
// preview leaves her line for Bob's.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "messaging/model/message_record.h"

#include <QtTest>

namespace {

const bool sendTextsKnown = JourneyChat::addSendTextsCommand();

constexpr qint64 aDay = 24LL * 3600 * 1000;

} // namespace

class TestClockJump : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        QVERIFY(sendTextsKnown);
        const QString failed = JourneyChat::startAliceAndBob(svc, bob);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase()
    {
        MessageRecord::shiftLocalClockForTest(0);
        bob.reset();
    }

    void linesAfterAJumpAheadShowInTheOpenChat()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat("Bob"));
        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));

        MessageRecord::shiftLocalClockForTest(aDay);
        const QString mine = QStringLiteral("Is the trail map still at yours?");
        QVERIFY(alice.sendText(mine));
        // Bob answers once her line reached him, as a reader would.
        QVERIFY2(bob->waitFor("shownMessages", {},
                     [&](const QJsonValue &v) {
                         return JourneyChat::shownTexts(journeyRows(v)).contains(mine);
                     }),
            qPrintable(bob->lastError()));
        const QStringList answers { QStringLiteral("Yes, on the shelf."),
            QStringLiteral("I can bring it Saturday."), QStringLiteral("Or scan it tonight.") };
        QVERIFY2(
            bob->call("sendTexts", { { "texts", QJsonArray::fromStringList(answers) } }).toBool(),
            qPrintable(bob->lastError()));

        const QStringList expected = QStringList { mine } + answers;
        QStringList shown;
        const bool all = Journey::waitFor([&] {
            shown = JourneyChat::shownTexts(alice.shownMessages());
            return shown.mid(std::max<qsizetype>(0, shown.size() - expected.size())) == expected;
        });
        QVERIFY2(all, qPrintable(shown.join(" | ")));
        QString preview;
        const bool follows = Journey::waitFor([&] {
            preview = alice.chatRow("Bob").value("preview").toString();
            // Bob's lines share a second; which of them the row shows is not this test's matter.
            return answers.contains(preview);
        });
        QStringList stored;
        for (const QVariantMap &m : alice.storedMessages("Bob"))
            stored << m.value("time").toString() + " " + m.value("content").toString();
        const QVariantMap row = alice.storedChatRow("Bob");
        QVERIFY2(follows,
            qPrintable(preview + " | row " + row.value("time").toString() + " "
                + row.value("content").toString() + " | "
                + stored.mid(stored.size() - 4).join(" | ")));
        QVERIFY(!alice.grab("journey_clock_jump_alice").isEmpty());
    }
};

JOURNEY_MAIN(TestClockJump)
#include "tst_messaging_clock_jump.moc"
