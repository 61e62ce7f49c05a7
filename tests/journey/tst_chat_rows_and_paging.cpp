// Rows and pages as two users see them, each in a client of their own: the files of one pick in
// the pick's order on both sides, paging a long chat with the wheel and the keys, and the row and
// header of a chat whose last message came from the user's other device.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "chat/chat_page.h"
#include "chat/composer/file_tool.h"
#include "chat/files/file_dialogs.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_list.h"
#include "support/test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

namespace {

using Journey::Failure;
using JourneyChat::shownTexts;
using JourneyChat::shownView;
using JourneyChat::tapButton;

// The file names of the shown file messages, oldest first.
QStringList shownFileNames(const QList<QVariantMap> &messages)
{
    QStringList names;
    for (const QVariantMap &m : messages) {
        if (m.value("type").toString() != QLatin1String("file"))
            continue;
        names << QJsonDocument::fromJson(m.value("data").toString().toUtf8())
                     .object()
                     .value("name")
                     .toString();
    }
    return names;
}

const bool commandsAdded = JourneyChat::addSendTextsCommand();

} // namespace

class TestChatRowsAndPaging : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        QVERIFY(commandsAdded);
        const QString failed = JourneyChat::startAliceAndBob(svc, bob);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase()
    {
        FileDialogs::install(nullptr);
        bob.reset();
    }

    void filesOfOnePickKeepItsOrderOnBothSides()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QString dir = TestUtil::scratchDir("journey_pick");
        QStringList pick;
        for (const auto &[name, size] : { std::pair { "big-first.bin", 8 << 20 },
                 std::pair { "small-second.txt", 12 }, std::pair { "tiny-third.txt", 3 } }) {
            QFile f(dir + "/" + QString::fromLatin1(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'x'));
            pick << f.fileName();
        }
        QVERIFY2(bob->openChat(QStringLiteral("Alice")), qPrintable(bob->lastError()));
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        JourneyChat::sendPickedFiles(pick);

        const QStringList picked { "big-first.bin", "small-second.txt", "tiny-third.txt" };
        QVERIFY(bob->waitFor(
            "shownMessages", {},
            [&](const QJsonValue &v) { return shownFileNames(journeyRows(v)).size() == 3; },
            60000));
        QCOMPARE(shownFileNames(bob->shownMessages()), picked);
        QCOMPARE(shownFileNames(alice.shownMessages()), picked);
        // Opened again, both lists keep the order.
        QVERIFY(alice.openChat(QStringLiteral("Carol")) && alice.openChat(QStringLiteral("Bob")));
        QCOMPARE(shownFileNames(alice.shownMessages()), picked);
        QVERIFY(!alice.grab("journey_pick_order_alice").isEmpty());
        QVERIFY(!bob->grab("journey_pick_order_bob").isEmpty());
    }

    void olderPagesComeWithTheWheelAndTheKeys()
    {
        JourneyClient &alice = JourneyClient::instance();
        QStringList texts;
        for (int i = 0; i < 90; ++i)
            texts << QStringLiteral("history %1").arg(i);
        QVERIFY2(bob->openChat(QStringLiteral("Alice")), qPrintable(bob->lastError()));
        QVERIFY(!bob->call(QStringLiteral("sendTexts"),
                        { { "texts", QJsonArray::fromStringList(texts) } }, 120000)
                     .isUndefined());
        // Opened anew: the newest page only.
        QVERIFY(alice.openChat(QStringLiteral("Carol")) && alice.openChat(QStringLiteral("Bob")));
        ChatMessageView *view = shownView(alice);
        QVERIFY(view);
        const int firstPage = int(alice.shownMessages().size());
        QVERIFY(!shownTexts(alice.shownMessages()).contains(texts.first()));

        // One fast, unbroken turn of the wheel upwards, never pausing: the pages keep coming.
        const auto notch = [&] { JourneyChat::wheelUpNotch(view); };
        QVERIFY(Journey::waitFor(
            [&] {
                notch();
                return shownTexts(alice.shownMessages()).contains(texts.first());
            },
            60000));
        QVERIFY(alice.shownMessages().size() >= firstPage + texts.size() - 40);

        // The keys, after a click on the list beside the bubbles: End goes to the newest
        // message, Home to the oldest loaded one; letters find nothing and move nothing.
        Journey::tapAt(view->viewport(), QPoint(2, view->viewport()->height() / 2));
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(view, Qt::Key_End);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QTest::keyClicks(view, "h");
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QTest::keyClick(view, Qt::Key_PageUp);
        QVERIFY(view->verticalScrollBar()->value() < view->verticalScrollBar()->maximum());
        QTest::keyClick(view, Qt::Key_PageDown);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        const int before = int(alice.shownMessages().size());
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->minimum());
        // At the top, Home asks for the next page as the wheel does.
        QVERIFY(Journey::waitFor([&] {
            return alice.shownMessages().size() > before
                || alice.chatPage()->messageList()->model()->footer().hasMore == false;
        }));
        QVERIFY(!alice.grab("journey_paging_alice").isEmpty());
    }

    // Alice's other device writes to Carol: on this device the row and the header still name
    // Carol, above Carol's own bio.
    void ownMessageFromTheOtherDeviceKeepsThePeersName()
    {
        JourneyClient &alice = JourneyClient::instance();
        JourneyPeer phone("alice-phone");
        QVERIFY2(phone.start(), qPrintable(phone.lastError()));
        QVERIFY2(phone.signIn("alice", "alice123"), qPrintable(phone.lastError()));
        QVERIFY2(phone.openChat(QStringLiteral("Carol")), qPrintable(phone.lastError()));
        const QString text = QStringLiteral("written on the phone");
        QVERIFY2(phone.sendText(text), qPrintable(phone.lastError()));

        QVERIFY(Journey::waitFor([&] {
            for (const QVariantMap &row : alice.chatRows())
                if (row.value("preview").toString() == text)
                    return true;
            return false;
        }));
        const QVariantMap row = alice.chatRow(QStringLiteral("Carol"));
        QCOMPARE(row.value("preview").toString(), text);
        QVERIFY(alice.chatRow(QStringLiteral("Alice")).isEmpty());
        QVERIFY(alice.openChat(QStringLiteral("Carol")));
        QCOMPARE(alice.chatPage()->titleText(), QStringLiteral("Carol"));
        QVERIFY(!alice.grab("journey_other_device_alice").isEmpty());
    }
};

JOURNEY_MAIN(TestChatRowsAndPaging)
#include "tst_chat_rows_and_paging.moc"
