// Alice sends a text in a group; Bob, in a client of his own, reads it. Both conversation rows and
// both chats show it delivered, and the sender's row leaves "Sending", also in her store.
#include "support/journey.h"

#include "messaging/model/message_record.h"

#include <QtTest>

namespace {

bool hasText(const QList<QVariantMap> &messages, const QString &text, bool own)
{
    return std::any_of(messages.begin(), messages.end(), [&](const QVariantMap &m) {
        return m.value("data").toString() == text && m.value("own").toBool() == own;
    });
}

int statusOf(const QList<QVariantMap> &messages, const QString &text)
{
    for (const QVariantMap &m : messages)
        if (m.value("data").toString() == text)
            return m.value("status").toInt();
    return -1;
}

bool delivered(int status)
{
    return status == int(MessageStatus::unread) || status == int(MessageStatus::read);
}

} // namespace

class TestGroupText : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void cleanupTestCase() { bob.reset(); }

    void groupTextDeliveredOnBothSides()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QString group = QStringLiteral("Weekend hikers");
        const QString text = QStringLiteral("Trail at eight, who is in?");

        QVERIFY(alice.openChat(group));
        QVERIFY(alice.sendText(text));

        // Bob's row shows the line with its sender, then his chat shows it.
        QVERIFY2(bob->waitFor("chatRow", { { "title", group } },
                     [&](const QJsonValue &row) {
                         return row.toObject().value("preview").toString() == text;
                     }),
            qPrintable(bob->lastError()));
        QCOMPARE(bob->chatRow(group).value("prefix").toString(), QStringLiteral("Alice: "));
        QVERIFY2(bob->openChat(group), qPrintable(bob->lastError()));
        QVERIFY(bob->waitFor("shownMessages", {},
            [&](const QJsonValue &v) { return hasText(journeyRows(v), text, false); }));
        // His store keeps it (the text is in the row's content).
        const auto stored = bob->storedMessages(group);
        QVERIFY(std::any_of(stored.begin(), stored.end(),
            [&](const QVariantMap &m) { return m.value("content").toString().contains(text); }));

        // Bob's row, with the chat open, has nothing left unread.
        QVERIFY(bob->waitFor("chatRow", { { "title", group } }, [](const QJsonValue &row) {
            return row.toObject().value("badge").toString() == QStringLiteral("none");
        }));
        // Alice's chat marks it delivered, and her row leaves "Sending" for the time.
        QTRY_VERIFY_WITH_TIMEOUT(delivered(statusOf(alice.shownMessages(), text)), 20000);
        QVERIFY(!alice.grab("journey_group_text_alice").isEmpty());
        QVERIFY(!bob->grab("journey_group_text_bob").isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(
            alice.chatRow(group).value("mark").toString(), QStringLiteral("none"), 20000);
        QVERIFY(alice.chatRow(group).value("time").toString() != QStringLiteral("Sending"));
        QCOMPARE(alice.chatRow(group).value("preview").toString(), text);
        QTRY_VERIFY_WITH_TIMEOUT(alice.storedChatRow(group).value("status").toInt() != 0, 20000);
    }
};

JOURNEY_MAIN(TestGroupText)
#include "tst_chat_group_text.moc"
