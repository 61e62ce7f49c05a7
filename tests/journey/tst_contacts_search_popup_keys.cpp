// Alice writes to Bob, opens the global search from the window's header and types before she
// clicks its field: the keys go nowhere behind the popup. A click on the field takes them; once
// the popup is closed her keys are the composer's again.
#include "chat/chat_page.h"
#include "chat/composer/message_input.h"
#include "chat/composer/message_sender.h"
#include "contacts/search_page.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_search_box.h"
#include "shell/pc_page_header.h"
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWindow>
#include <QtTest>

namespace {

QPlainTextEdit *composerField(JourneyClient &client)
{
    ChatPage *page = client.chatPage();
    auto *sender = page ? page->findChild<MessageSender *>() : nullptr;
    return sender && sender->input() ? sender->input()->editor() : nullptr;
}

// Keys as the keyboard sends them: to the window, which hands them to whatever has the focus.
void typeOnKeyboard(JourneyClient &client, const QString &text)
{
    QWindow *window = client.window()->windowHandle();
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

void pressOnKeyboard(JourneyClient &client, Qt::Key key)
{
    QTest::keyClick(client.window()->windowHandle(), key);
}

} // namespace

class TestSearchPopupKeys : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        const QString failed = JourneyChat::startAliceAndBob(svc, bob);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() { bob.reset(); }

    void keysBeforeTheFieldIsClickedReachNothingBehind()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY2(bob->openChat(QStringLiteral("Alice")), qPrintable(bob->lastError()));
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        QPlainTextEdit *composer = composerField(alice);
        QVERIFY(composer);
        Journey::tap(composer);
        QTRY_COMPARE(QApplication::focusWidget(), composer);
        const int shownBefore = int(alice.shownMessages().size());
        const int storedBefore = int(alice.storedMessages(QStringLiteral("Bob")).size());

        PcPageHeader *header = Journey::shownOne<PcPageHeader>();
        QVERIFY(header);
        Journey::tap(header->searchField());
        SearchPage *page = nullptr;
        QVERIFY(Journey::waitFor([&] { return (page = Journey::shownOne<SearchPage>()); }));
        QLineEdit *field = page->searchBox()->field()->lineEdit();
        // The field waits for a click: it has no focus of its own yet.
        QVERIFY(!field->hasFocus());

        typeOnKeyboard(alice, QStringLiteral("stray"));
        QCOMPARE(composer->toPlainText(), QString());
        QCOMPARE(field->text(), QString());
        QCOMPARE(page->searchText(), QString());
        // Enter sends nothing either: Bob's list below shows that nothing went before the text
        // sent after the popup.
        pressOnKeyboard(alice, Qt::Key_Return);
        QCOMPARE(composer->toPlainText(), QString());
        QCOMPARE(int(alice.shownMessages().size()), shownBefore);
        QVERIFY(!alice.grab("journey_search_popup_keys_before_click").isEmpty());

        Journey::tap(field);
        QTRY_VERIFY(field->hasFocus());
        typeOnKeyboard(alice, QStringLiteral("Bo"));
        QCOMPARE(field->text(), QStringLiteral("Bo"));
        QCOMPARE(page->searchText(), QStringLiteral("Bo"));
        QCOMPARE(composer->toPlainText(), QString());
        // Tab and Shift+Tab go round the popup, never to the chat behind it.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(alice.window()->windowHandle(), Qt::Key_Tab,
                i < 3 ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QVERIFY2(!alice.chatPage()->isAncestorOf(focus), focus->metaObject()->className());
        }
        typeOnKeyboard(alice, QStringLiteral("x"));
        QCOMPARE(composer->toPlainText(), QString());
        QVERIFY(!alice.grab("journey_search_popup_keys_in_field").isEmpty());

        QLabel *cancel = page->searchBox()->cancelLabel();
        QVERIFY(cancel);
        Journey::tap(cancel);
        QVERIFY(Journey::waitFor([&] { return !Journey::shownOne<SearchPage>(); }));
        // Back where the keys were before the popup.
        QTRY_COMPARE(QApplication::focusWidget(), composer);
        const QString text = QStringLiteral("after the search");
        typeOnKeyboard(alice, text);
        QCOMPARE(composer->toPlainText(), text);
        pressOnKeyboard(alice, Qt::Key_Return);
        QVERIFY(Journey::waitFor(
            [&] { return JourneyChat::shownTexts(alice.shownMessages()).contains(text); }));
        // Bob gets the text sent after the popup, and nothing typed while it was open came
        // before it.
        QVERIFY(bob->waitFor("shownMessages", {}, [&](const QJsonValue &v) {
            return JourneyChat::shownTexts(journeyRows(v)).contains(text);
        }));
        for (const QString &t : JourneyChat::shownTexts(bob->shownMessages()))
            QVERIFY2(!t.contains(QLatin1String("stray")), qPrintable(t));
        QCOMPARE(int(alice.storedMessages(QStringLiteral("Bob")).size()), storedBefore + 1);
        QVERIFY(!alice.grab("journey_search_popup_keys_after").isEmpty());
    }
};

JOURNEY_MAIN(TestSearchPopupKeys)
#include "tst_contacts_search_popup_keys.moc"
