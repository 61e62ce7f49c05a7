// What Alice and Bob do with single messages, each in a client of their own: deleting ticked
// messages in select mode, deleting one from its menu, recalling one while the other has the chat
// open, and reading a group's header. Each action holds on both sides and after the chat is
// opened again.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "chat/chat_page.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "chat/select/message_select_tool.h"
#include "foundation/app_router.h"
#include "messaging/model/message_record.h"

#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

using Journey::Failure;
using JourneyChat::shownTexts;
using JourneyChat::shownView;
using JourneyChat::tapButton;

QString uuidOfText(JourneyClient &c, const QString &text)
{
    for (const QVariantMap &m : c.shownMessages())
        if (m.value("data").toString() == text)
            return m.value("uuid").toString();
    return {};
}

// The middle of the bubble of the shown message `text`, in the list's viewport.
QPoint bubbleOf(JourneyClient &c, const QString &text)
{
    ChatMessageView *view = shownView(c);
    const QString uuid = uuidOfText(c, text);
    if (!view || uuid.isEmpty())
        throw Failure("the message is not shown: " + text.toStdString());
    const QModelIndex index = view->messageModel()->index(view->messageModel()->rowOf(uuid), 0);
    view->scrollTo(index);
    view->doItemsLayout();
    const QRect row = view->visualRect(index);
    return row.topLeft() + view->messageDelegate()->layoutOf(index).frame.center();
}

// A secondary click on the bubble, then the entry `title` of the menu that shows.
void chooseFromMenu(JourneyClient &c, const QString &text, const QString &title)
{
    ChatMessageView *view = shownView(c);
    const QPoint at = bubbleOf(c, text);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &event);
    QMenu *menu = nullptr;
    QAction *entry = nullptr;
    const bool shownMenu = Journey::waitFor([&] {
        for (QMenu *m : Journey::shown<QMenu>())
            for (QAction *a : m->actions())
                if (a->text() == title) {
                    menu = m;
                    entry = a;
                    return true;
                }
        return false;
    });
    if (!shownMenu)
        throw Failure("the menu offers no " + title.toStdString());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
}

void confirmDialog()
{
    tapButton<QPushButton>(QStringLiteral("uiDialogConfirm"));
}

// Another chat, then this one again: the chat page is built anew.
bool reopenChat(JourneyClient &c, const QString &title, const QString &via)
{
    return c.openChat(via) && c.openChat(title);
}

int chatTabBadge()
{
    const auto tab = AppRouter::getTabPageByName(QStringLiteral("index"));
    return tab ? tab->badges.value(QStringLiteral("chat")) : -1;
}

QString subtitle(JourneyClient &c)
{
    ChatPage *page = c.chatPage();
    return page ? page->subtitleText() : QString();
}

const bool commandsAdded = [] {
    JourneyCommands::add(QStringLiteral("chatTabBadge"),
        [](JourneyClient &, const QJsonObject &) { return QJsonValue(chatTabBadge()); });
    JourneyCommands::add(QStringLiteral("subtitle"),
        [](JourneyClient &c, const QJsonObject &) { return QJsonValue(subtitle(c)); });
    JourneyChat::addSendTextsCommand();
    return true;
}();

bool showsAll(const QList<QVariantMap> &messages, const QStringList &texts)
{
    const QStringList shown = shownTexts(messages);
    return std::all_of(
        texts.begin(), texts.end(), [&](const QString &t) { return shown.contains(t); });
}

bool storesText(const QList<QVariantMap> &rows, const QString &text)
{
    return std::any_of(rows.begin(), rows.end(),
        [&](const QVariantMap &r) { return r.value("content").toString() == text; });
}

} // namespace

class TestChatMessageActions : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

    // Bob sends `texts` in his chat with Alice; true once Alice's open chat shows them all.
    bool bobSends(const QStringList &texts)
    {
        if (!bob->openChat(QStringLiteral("Alice")))
            return false;
        if (bob->call(
                   QStringLiteral("sendTexts"), { { "texts", QJsonArray::fromStringList(texts) } })
                .isUndefined())
            return false;
        return Journey::waitFor(
            [&] { return showsAll(JourneyClient::instance().shownMessages(), texts); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(commandsAdded);
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void cleanupTestCase() { bob.reset(); }

    void ticksDeletedInSelectModeStayDeleted()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QStringList texts { "tick one", "tick two", "tick three" };
        // Another chat first: its page closes after Bob's is built.
        QVERIFY(alice.openChat(QStringLiteral("Carol")));
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        QVERIFY(bobSends(texts));

        chooseFromMenu(alice, texts[0], QStringLiteral("Multiple"));
        QVERIFY(Journey::waitFor([&] { return alice.chatPage()->isSelectMode(); }));
        for (const QString &t : { texts[1], texts[2] })
            Journey::tapAt(shownView(alice)->viewport(), bubbleOf(alice, t));
        auto *bar = Journey::shownOne<MessageSelectTool>();
        QVERIFY(bar);
        Journey::tap(bar->deleteButton());
        tapButton<QPushButton>(QStringLiteral("uiSheetItem"), QStringLiteral("Confirm delete"));

        QVERIFY(Journey::waitFor([&] { return !alice.chatPage()->isSelectMode(); }));
        QVERIFY(Journey::waitFor([&] {
            const QStringList shown = shownTexts(alice.shownMessages());
            return std::none_of(
                texts.begin(), texts.end(), [&](const QString &t) { return shown.contains(t); });
        }));
        QVERIFY(Journey::waitFor([&] {
            return std::none_of(texts.begin(), texts.end(),
                [&](const QString &t) { return storesText(alice.storedMessages("Bob"), t); });
        }));
        QVERIFY(reopenChat(alice, QStringLiteral("Bob"), QStringLiteral("Carol")));
        for (const QString &t : texts) {
            QVERIFY2(!shownTexts(alice.shownMessages()).contains(t), qPrintable(t));
            QVERIFY2(!storesText(alice.storedMessages("Bob"), t), qPrintable(t));
        }
        QVERIFY(!alice.grab("journey_select_delete_alice").isEmpty());
        // Deleting is Alice's own: Bob keeps his messages.
        QVERIFY(showsAll(bob->shownMessages(), texts));
        for (const QString &t : texts)
            QVERIFY2(storesText(bob->storedMessages("Alice"), t), qPrintable(t));
    }

    void messageDeletedFromItsMenuStaysDeleted()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QStringList texts { "line B", "line C", "line D", "line E" };
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        QVERIFY(bobSends(texts));

        chooseFromMenu(alice, texts[1], QStringLiteral("Delete"));
        confirmDialog();
        QVERIFY(Journey::waitFor(
            [&] { return !shownTexts(alice.shownMessages()).contains(texts[1]); }));
        const QStringList kept { texts[0], texts[2], texts[3] };
        QCOMPARE(shownTexts(alice.shownMessages()).mid(alice.shownMessages().size() - 3), kept);

        // Opened again, the chat syncs its newest page from the service, which still has C.
        QVERIFY(reopenChat(alice, QStringLiteral("Bob"), QStringLiteral("Carol")));
        const QList<QVariantMap> shown = alice.shownMessages();
        QCOMPARE(shownTexts(shown).mid(shown.size() - 3), kept);
        QVERIFY(!storesText(alice.storedMessages("Bob"), texts[1]));
        QVERIFY(!alice.grab("journey_delete_one_alice").isEmpty());
        QVERIFY(showsAll(bob->shownMessages(), texts));
    }

    void recallLeavesTheReaderNoBadge()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QString kept = QStringLiteral("this one stays");
        const QString text = QStringLiteral("sent by mistake");
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        QVERIFY2(bob->openChat(QStringLiteral("Alice")), qPrintable(bob->lastError()));
        // Other chats may hold unread messages: the tab's count before is the one to keep.
        const int tabBefore = bob->call(QStringLiteral("chatTabBadge")).toInt(-1);
        QVERIFY(alice.sendText(kept));
        QVERIFY(alice.sendText(text));
        QVERIFY(bob->waitFor("shownMessages", {}, [&](const QJsonValue &v) {
            return showsAll(journeyRows(v), { kept, text });
        }));

        chooseFromMenu(alice, text, QStringLiteral("Recall"));
        confirmDialog();
        QVERIFY(
            Journey::waitFor([&] { return !shownTexts(alice.shownMessages()).contains(text); }));
        QVERIFY(bob->waitFor("shownMessages", {},
            [&](const QJsonValue &v) { return !shownTexts(journeyRows(v)).contains(text); }));

        // Bob's row drops the recalled line once his chat list is reloaded after the recall;
        // with the chat open it shows no badge, and the tab (and the back arrow) count no more.
        QVERIFY(bob->waitFor("chatRow", { { "title", "Alice" } }, [&](const QJsonValue &row) {
            return row.toObject().value("preview").toString() == kept;
        }));
        const QVariantMap row = bob->chatRow(QStringLiteral("Alice"));
        QVERIFY2(row.value("badge").toString() == QStringLiteral("none"),
            qPrintable(row.value("badgeText").toString()));
        QCOMPARE(bob->call(QStringLiteral("chatTabBadge")).toInt(-1), tabBefore);
        QCOMPARE(bob->storedChatRow(QStringLiteral("Alice")).value("count").toInt(), 0);
        QVERIFY(!storesText(bob->storedMessages("Alice"), text));
        QVERIFY(storesText(bob->storedMessages("Alice"), kept));
        QVERIFY(!storesText(alice.storedMessages("Bob"), text));
        QVERIFY(!bob->grab("journey_recall_bob").isEmpty());
    }

    void groupHeaderCountsItsMembers()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat(QStringLiteral("Weekend hikers")));
        QTRY_COMPARE_WITH_TIMEOUT(subtitle(alice), QStringLiteral("4 members"), 20000);
        QVERIFY(!alice.grab("journey_group_header_alice").isEmpty());
        // Bob created "Book club" but has not opened its details page; Alice is only a member.
        QVERIFY2(bob->openChat(QStringLiteral("Book club")), qPrintable(bob->lastError()));
        QVERIFY(bob->waitFor("subtitle", {},
            [](const QJsonValue &v) { return v.toString() == QStringLiteral("3 members"); }));
    }
};

JOURNEY_MAIN(TestChatMessageActions)
#include "tst_chat_message_actions.moc"
