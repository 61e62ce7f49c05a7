// Texts as users write and read them: a pasted text of three wrapped lines shows whole in the
// composer, emoji are drawn in colour in the composer and in the reader's bubble, and a part of a
// received text dragged over is what Ctrl+C and the menu's Copy take, the menu's entries with
// their pictures.
#include "chat/chat_page.h"
#include "chat/composer/message_input.h"
#include "chat/composer/message_sender.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "chat/text/painted_text.h"
#include "foundation/app_router.h"
#include "foundation/config.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/text_selection_owner.h"
#include "support/journey.h"
#include "support/journey_chat_steps.h"
#include "support/vivid_pixels.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

namespace {

bool hasText(const QList<QVariantMap> &messages, const QString &text, bool own)
{
    return std::any_of(messages.begin(), messages.end(), [&](const QVariantMap &m) {
        return m.value("data").toString() == text && m.value("own").toBool() == own;
    });
}

ChatMessageView *shownView(JourneyClient &client)
{
    ChatPage *page = client.chatPage();
    return page && page->messageList() ? page->messageList()->view() : nullptr;
}

// The shown text box of the message whose text is `text`, in the view's viewport.
QRect textBoxOf(ChatMessageView *view, const QString &text)
{
    ChatMessageModel *model = view->messageModel();
    for (int row = 1; row <= model->messageCount(); ++row) {
        if (model->messageAt(row).value("data").toString() != text)
            continue;
        const QModelIndex index = model->index(row);
        view->scrollTo(index);
        return view->messageDelegate()->layoutOf(index).content.translated(
            view->visualRect(index).topLeft());
    }
    return {};
}

QPlainTextEdit *composerField(JourneyClient &client)
{
    ChatPage *page = client.chatPage();
    auto *sender = page ? page->findChild<MessageSender *>() : nullptr;
    return sender && sender->input() ? sender->input()->editor() : nullptr;
}

// Pastes `text` into the field as a user does: the clipboard, then Ctrl+V.
void paste(QPlainTextEdit *field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Vivid pixels of the shown bubble text `text` in this client.
int colourInBubble(JourneyClient &client, const QString &text)
{
    ChatMessageView *view = shownView(client);
    if (!view)
        return -1;
    const QRect box = textBoxOf(view, text);
    if (box.isEmpty())
        return -1;
    return TestUtil::vividPixels(view->viewport()->grab().toImage(), box);
}

// Taps the first pixel of the link colour in the shown bubble text `text`.
bool tapLinkIn(ChatMessageView *view, const QString &text)
{
    const QRect box = textBoxOf(view, text);
    if (box.isEmpty())
        return false;
    const QImage shot = view->viewport()->grab(box).toImage();
    const QColor link = QColor::fromRgba(PaintedText::kLinkColor);
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            if (qAbs(c.red() - link.red()) + qAbs(c.green() - link.green())
                    + qAbs(c.blue() - link.blue())
                < 60) {
                Journey::tapAt(view->viewport(), box.topLeft() + QPoint(x, y));
                return true;
            }
        }
    return false;
}

const bool commandsAdded = [] {
    JourneyCommands::add("colourInBubble", [](JourneyClient &client, const QJsonObject &args) {
        return QJsonValue(colourInBubble(client, args.value("text").toString()));
    });
    return true;
}();

} // namespace

class TestTextInput : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        QVERIFY(commandsAdded);
        const QString failed = JourneyChat::startAliceAndBob(svc, bob);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(JourneyClient::instance().openChat("Bob"));
        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));
    }

    void cleanupTestCase() { bob.reset(); }

    // Three wrapped lines pasted show whole, without a scroll bar, and go out as pasted.
    void pastedLinesShowWholeInTheComposer()
    {
        JourneyClient &alice = JourneyClient::instance();
        QPlainTextEdit *field = composerField(alice);
        QVERIFY(field);
        const QFontMetrics fm(field->font());
        QString text;
        while (fm.horizontalAdvance(text + " trail") < field->viewport()->width() * 2.6)
            text += text.isEmpty() ? "trail" : " trail";
        paste(field, text);
        QTRY_VERIFY(field->height() >= 3 * fm.lineSpacing());
        QTRY_VERIFY(!field->verticalScrollBar()->isVisible());
        QCOMPARE(field->verticalScrollBar()->maximum(), 0);
        QVERIFY(!alice.grab("journey_text_input_three_lines").isEmpty());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(bob->waitFor("shownMessages", {},
            [&](const QJsonValue &v) { return hasText(journeyRows(v), text, false); }));
        QTRY_VERIFY(field->height() < 2 * fm.lineSpacing());
    }

    // Emoji in the composer and in the reader's bubble are drawn by the colour face.
    void emojiAreInColourOnBothSides()
    {
        JourneyClient &alice = JourneyClient::instance();
        QPlainTextEdit *field = composerField(alice);
        QVERIFY(field);
        const QString text = QString::fromUtf8("Sunny \xF0\x9F\x98\x80\xF0\x9F\x8C\x9E");
        paste(field, text);
        QTRY_VERIFY2(
            TestUtil::vividPixels(field->viewport()->grab().toImage(), field->viewport()->rect())
                > 20,
            "the composer draws the emoji without colour");
        QVERIFY(!alice.grab("journey_text_input_emoji_composer").isEmpty());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(bob->waitFor("shownMessages", {},
            [&](const QJsonValue &v) { return hasText(journeyRows(v), text, false); }));
        QVERIFY2(bob->waitFor("colourInBubble", { { "text", text } },
                     [](const QJsonValue &v) { return v.toInt() > 20; }),
            "Bob's bubble draws the emoji without colour");
        QVERIFY(!bob->grab("journey_text_input_emoji_bob").isEmpty());
    }

    // A drag over part of Bob's text selects that part: Ctrl+C copies it, and a right click
    // keeps it for the menu, whose Copy takes the same part.
    void aDraggedPartIsWhatCtrlCAndTheMenuCopy()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QString text = QStringLiteral("meet at the north gate at eight");
        QVERIFY2(bob->sendText(text), qPrintable(bob->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(hasText(alice.shownMessages(), text, false), 20000);
        ChatMessageView *view = shownView(alice);
        QVERIFY(view);
        QRect box;
        QTRY_VERIFY(!(box = textBoxOf(view, text)).isEmpty());
        QWidget *vp = view->viewport();
        const QPoint from(box.left() + 1, box.top() + box.height() / 2);
        const QPoint to(box.left() + box.width() / 2, from.y());
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QTest::mouseMove(vp, to);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
        const TextSelectionOwner &owner = TextSelectionOwner::instance();
        const QString part = text.mid(owner.start(), owner.end() - owner.start());
        QVERIFY2(part.size() > 3 && part != text, qPrintable(part));

        QGuiApplication::clipboard()->clear();
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing takes the keys after the drag");
        QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), part);

        // The right click inside the part, where the bubble is now (a late layout may move it).
        QTRY_VERIFY(!(box = textBoxOf(view, text)).isEmpty());
        const QPoint at(box.left() + box.width() / 4, box.top() + box.height() / 2);
        QTest::mousePress(vp, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &menuEvent);
        QTest::mouseRelease(vp, Qt::RightButton, {}, at);
        QMenu *menu = nullptr;
        QTRY_VERIFY([&] {
            for (QMenu *m : view->findChildren<QMenu *>())
                if (m->isVisible())
                    menu = m;
            return menu != nullptr;
        }());
        QCoreApplication::processEvents();
        QAction *copy = nullptr, *selectAll = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->text() == lg("Copy"))
                copy = a;
            if (a->text() == lg("Select all"))
                selectAll = a;
        }
        QVERIFY(copy && selectAll);
        // Each entry shows its picture, as the other message menus do.
        for (QAction *a : menu->actions())
            QVERIFY2(a->isSeparator() || !a->icon().isNull(), qPrintable(a->text()));
        QVERIFY(!alice.grab("journey_text_input_part_menu").isEmpty());
        QGuiApplication::clipboard()->clear();
        copy->trigger();
        menu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), part);
    }

    // Bob sends the links of a group's card and of his own: Alice's tap opens their pages in the
    // client, not in a browser.
    void ownCardLinksOpenInTheClient()
    {
        JourneyClient &alice = JourneyClient::instance();
        QStringList browsed;
        AppRouter::setUrlOpener([&](const QUrl &u) {
            browsed << u.toString();
            return true;
        });
        const QString group = QStringLiteral("Our club: ") + Config::qrWebPrefix() + "g/"
            + svc->service().store().groups().front()->id;
        const QString user = QStringLiteral("Me: ") + Config::qrWebPrefix() + "u/"
            + QString::number(svc->user("bob")->id);
        const struct {
            QString text, page;
        } cases[] = { { group, "/pages/group_info" }, { user, "/pages/info" } };
        for (const auto &c : cases) {
            QVERIFY2(bob->sendText(c.text), qPrintable(bob->lastError()));
            QTRY_VERIFY_WITH_TIMEOUT(hasText(alice.shownMessages(), c.text, false), 20000);
            ChatMessageView *view = shownView(alice);
            QVERIFY(view);
            QTRY_VERIFY(!textBoxOf(view, c.text).isEmpty());
            // Where the chat stands: the page that slides in over it may hide it once in place.
            ChatPage *chat = alice.chatPage();
            QVERIFY(chat);
            const int chatX = chat->mapTo(chat->window(), QPoint()).x();
            QVERIFY(tapLinkIn(view, c.text));
            MyNavigator *pane = AppRouter::innerNavigator();
            QVERIFY(pane);
            QTRY_COMPARE(pane->topName().section('?', 0, 0), c.page);
            // The picture once the page has slid in over the chat.
            QTRY_VERIFY(pane->topPage() && Journey::isShown(pane->topPage())
                && pane->topPage()->mapTo(pane->topPage()->window(), QPoint()).x() == chatX);
            QVERIFY(!alice.grab("journey_text_input_own_link").isEmpty());
            pane->maybePop();
            QTRY_VERIFY(alice.chatPage() && shownView(alice));
        }
        QVERIFY2(browsed.isEmpty(), qPrintable(browsed.join(", ")));
        AppRouter::setUrlOpener({});
    }

    // The field fills the composer's box: a click anywhere in the box, below its one line too,
    // gives the caret, and the keys typed next go into the field.
    void aClickAnywhereInTheBoxGivesTheCaret()
    {
        JourneyClient &alice = JourneyClient::instance();
        QPlainTextEdit *field = composerField(alice);
        QVERIFY(field);
        auto *box = qobject_cast<MessageInput *>(field->parentWidget());
        QVERIFY(box);
        field->clear();
        QTRY_VERIFY(field->height() < box->height() / 2);
        const QPoint below(box->width() / 2, field->geometry().bottom() + box->height() / 4);
        QVERIFY(box->rect().contains(below) && !field->geometry().contains(below));

        // A tap released on the message list takes the focus from the field.
        ChatMessageView *view = shownView(alice);
        QVERIFY(view);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
        QTRY_VERIFY(QApplication::focusWidget() != field);

        QTest::mouseClick(box, Qt::LeftButton, {}, below);
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(QApplication::focusWidget(), "low click");
        QCOMPARE(field->toPlainText(), QStringLiteral("low click"));
        QVERIFY(!alice.grab("journey_text_input_low_click").isEmpty());
        field->clear();
    }
};

JOURNEY_MAIN(TestTextInput)
#include "tst_chat_text_input.moc"
