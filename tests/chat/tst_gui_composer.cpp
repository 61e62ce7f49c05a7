// The composer without a service: what Enter sends, the height handle, the muted bar, the tools of
// a chat, the emoji picker and its recent tab, screenshots through a fake capturer, and files
// dropped, checked, confirmed and handed over as file messages.
#include "chat/composer/cap_tool.h"
#include "chat/composer/emoji_box.h"
#include "chat/composer/emoji_table.h"
#include "chat/composer/face_tool.h"
#include "chat/composer/file_tool.h"
#include "chat/composer/message_input.h"
#include "chat/composer/message_pc_tool.h"
#include "chat/composer/message_pc_tools.h"
#include "chat/composer/message_sender.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_dialogs.h"
#include "chat/files/file_send_action.h"
#include "chat/files/send_confirm_view.h"
#include "chat/files/video_duration.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "shell/components/drag_able_divider.h"
#include "shell/components/drop_input.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_font.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"
#include "support/vivid_pixels.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRawFont>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextLayout>
#include <QtTest>

#include <memory>

namespace {

// One call of the send callback: the message as it was handed over, and whether an upload function
// came with it. Text is expected without one, files and captures with one.
struct Sent {
    QVariantMap message;
    bool withUpload = false;
};

// The "data" of a file message is itself JSON text, so it is parsed a second time here. Data that
// is not a JSON object, such as plain typed text, gives an empty map, and a key looked up in it
// then reads as an empty string or 0.
QVariantMap contentOf(const QVariantMap &message)
{
    return QJsonDocument::fromJson(message.value("data").toString().toUtf8())
        .object()
        .toVariantMap();
}

// Encodes in memory through a QBuffer, so the bytes can be given to the fake capturer and later
// compared with the file that was sent, without a fixture on disk.
QByteArray pngBytes(const QColor &color, QSize size = QSize(40, 30))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

// Plays a drag from outside as its two events, enter first and then drop. Both are sent
// synchronously, which is why the mime data can live on the stack: it is gone once this function
// returns, so a handler that works on later must have taken the paths out by then.
void dropOn(QWidget *target, const QStringList &paths)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Answers each capture with what the test set, and records what it was asked.
class FakeCapturer : public ScreenCapturer {
public:
    // Left unset, it stands for a capture the user cancelled; set, it is the PNG handed back.
    std::optional<QByteArray> answer;
    bool supported = true;
    // The mode and the path of each call, in order. An empty path means the caller wants bytes
    // only; a path means it also expects the file to be there afterwards.
    QList<QPair<CaptureMode, QString>> asked;

    bool supports(CaptureMode) const override { return supported; }
    // Both parameters are taken by value, so the coroutine keeps its own copies. There is no
    // co_await inside, so the answer is ready without a turn of the event loop.
    QCoro::Task<std::optional<QByteArray>> capture(CaptureMode mode, QString path) override
    {
        asked << qMakePair(mode, path);
        if (answer && !path.isEmpty()) {
            // The target lies in a subfolder that may not exist yet, and QFile does not create
            // folders when it opens a file for writing.
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(*answer);
        }
        co_return answer;
    }
};

// Stands in for the system's file dialog: it returns the chosen list at once without a window, and
// notes the filter and whether several files were allowed. An empty list plays the user's Cancel.
class PickingDialogs : public FileDialogs {
public:
    QStringList chosen;
    QList<QPair<QString, bool>> asked;
    QStringList openFiles(const QString &filter, bool many) override
    {
        asked << qMakePair(filter, many);
        return chosen;
    }
    std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
};

} // namespace

// Each test opens its own composer through open() and reads the outcome from two recorders: sent,
// filled by the send callback, and ui, which keeps the dialogs, toasts and loading state. The
// cache folder and the preferences file are shared by the whole run, so a test must not rely on
// the folder being empty.
class TestGuiComposer : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;
    // The composer is given this as a raw pointer, so it must live longer than sender. The
    // declaration order takes care of that on destruction, as members go in reverse order; open()
    // and cleanup() do it by hand.
    std::unique_ptr<MessageSenderController> controller;
    std::unique_ptr<MessageSender> sender;
    // Grows by one for each message that reaches the callback and is cleared before each test, so
    // its size is the number of messages sent in that test.
    QList<Sent> sent;
    QString cache;
    // Never set back, so each open() gets a page id of its own in this run: page1, page2 and so
    // on, also when one test opens two chats.
    int pages = 0;

    MessageSender::SendCallback recorder()
    {
        // The captured pointer lives in the closure, not in the coroutine's frame. The body never
        // suspends, so it is read while the closure is surely there; a co_await placed before the
        // use of sent would lose that guarantee.
        return [this](QVariantMap message, ImMessageAction::CustomerSend upload) -> QCoro::Task<> {
            sent << Sent { message, static_cast<bool>(upload) };
            co_return;
        };
    }

    // A composer under an open chat, as the chat page builds it.
    MessageSender *open(const QVariantMap &chat)
    {
        // The old composer goes first, because assigning the new controller below destroys the one
        // the old composer still points to.
        sender.reset();
        ChatLogic::init(QStringLiteral("page%1").arg(++pages), chat);
        controller = std::make_unique<MessageSenderController>();
        sender = std::make_unique<MessageSender>(controller.get(), recorder());
        // Only the width is fixed. The height stays as the composer chose it, which the tests
        // compare with kStartHeight.
        sender->resize(700, sender->height());
        sender->show();
        // A warning and not QVERIFY, since that macro returns without a value and so cannot be
        // used in a function that returns something. The test goes on and fails at its own checks.
        if (!QTest::qWaitForWindowExposed(sender.get()))
            qWarning("composer not exposed");
        return sender.get();
    }

    // Goes through sender, so it may be called only after open() and while the composer exists.
    QPlainTextEdit *editor() const { return sender->input()->editor(); }

    // Sets the length without writing content, so where the file system supports sparse files even
    // the 1 GB cases take little time and space. The name is relative to the cache folder, the
    // returned path is full, and it is returned even when making the file failed.
    QString sparseFile(const QString &name, qint64 size)
    {
        const QString path = cache + "/" + name;
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            qWarning("cannot make %s", qPrintable(path));
        return path;
    }

private slots:
    // Runs once, before the first test. Preferences and cache are pointed at scratch folders, so
    // the tests neither read nor change what belongs to the user running them.
    void initTestCase()
    {
        QuilFont::installAppFont();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_composer") + "/prefs.ini");
        cache = TestUtil::scratchDir("gui_composer_cache");
        ClientFolders::useFolders({ cache });
    }

    void init()
    {
        ui = std::make_unique<RecordingUi>();
        sent.clear();
        // Recent emoji are kept in the preferences and would carry over from one test to the next;
        // emojiGoesToTheCaret expects exactly one entry.
        LocalStorage::remove(EmojiBox::kRecentKey);
    }

    // Qt Test calls this after a failed test too, so the global hooks are put back here. The
    // composer goes before its controller and the recording ui last, so that it is still there
    // while the others are torn down.
    void cleanup()
    {
        sender.reset();
        controller.reset();
        ChatLogic::resetForTest();
        // The fake is a local variable of the test function and has ended by now, so the installed
        // pointer must not stay behind.
        ScreenCapturer::install(nullptr);
        // A test's reader may refer to that test's local variables, so it is dropped as well;
        // realVideoGetsItsDuration then runs without a test reader.
        VideoDuration::setReader({});
        ui.reset();
    }

    // Enter with any modifier sends the text exactly as typed and never breaks the line; an
    // empty field sends nothing; after a send the field is empty and keeps the focus.
    void enterSendsTheTextAsTyped()
    {
        open({ { "user_id", "7" }, { "title", "Ann" } });
        sender->activateWindow();
        // A widget has the keyboard focus only in the active window, so the focus checks below
        // mean nothing until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(sender.get()));
        QTRY_VERIFY(editor()->hasFocus());

        QTest::keyClick(editor(), Qt::Key_Return);
        QVERIFY(sent.isEmpty());
        QCOMPARE(editor()->toPlainText(), QString());

        // Two spaces are not an empty field: they go out untrimmed and are the first of the three
        // messages counted below.
        QTest::keyClicks(editor(), "  ");
        QTest::keyClick(editor(), Qt::Key_Return);
        QTest::keyClicks(editor(), "hi there");
        QTest::keyClick(editor(), Qt::Key_Return, Qt::ShiftModifier);
        editor()->setPlainText("line one\nline two"); // pasted line breaks stay
        QTest::keyClick(editor(), Qt::Key_Enter, Qt::ControlModifier);

        QCOMPARE(sent.size(), 3);
        // Compares the whole map, so an additional key in a text message would fail here too.
        QCOMPARE(sent[0].message,
            (QVariantMap { { "type", "text" }, { "data", "  " }, { "action", "send" } }));
        QCOMPARE(sent[1].message.value("data").toString(), "hi there");
        QCOMPARE(sent[2].message.value("data").toString(), "line one\nline two");
        QVERIFY(!sent[0].withUpload);
        QCOMPARE(editor()->toPlainText(), QString());
        QVERIFY(editor()->hasFocus());
        TestUtil::grab(sender.get(), "composer_one_to_one");
    }

    void fieldGrowsFromOneToTenLines()
    {
        open({ { "user_id", "7" } });
        // Makes the composer tall, so that the number of lines and not a lack of room decides how
        // far the field grows.
        sender->resize(700, 300);
        QCOMPARE(sender->input()->visibleLines(), 1);
        QStringList lines;
        for (int i = 0; i < 3; ++i)
            lines << "x";
        editor()->setPlainText(lines.join('\n'));
        QCOMPARE(sender->input()->visibleLines(), 3);
        // Twelve more on top of the three make 15 lines, past the limit, so the count must stop at
        // kMaxLines.
        for (int i = 0; i < 12; ++i)
            lines << "x";
        editor()->setPlainText(lines.join('\n'));
        QCOMPARE(sender->input()->visibleLines(), MessageInput::kMaxLines);
    }

    // Pasted text that wraps counts its wrapped lines: at the start height three of them show
    // whole, without scrolling; in the tallest composer the field stops at ten, then scrolls.
    void pastedTextGrowsTheFieldByItsWrappedLines()
    {
        open({ { "user_id", "7" } });
        QCOMPARE(sender->height(), MessageSender::kStartHeight);
        const QFontMetrics fm(editor()->font());
        // Words that fill a little under three widths of the field.
        QString text;
        // Adds words while the next one still fits under 2.6 field widths. In a field 500 pixels
        // wide the text ends just below 1300 pixels, which wraps to two full lines and a part of a
        // third. Measuring with the field's own font keeps this true for any font or width.
        while (fm.horizontalAdvance(text + " word") < editor()->viewport()->width() * 2.6)
            text += text.isEmpty() ? "word" : " word";
        // Goes through the clipboard and Ctrl+V, so the field's real paste path is tested and not
        // just setPlainText.
        QGuiApplication::clipboard()->setText(text);
        editor()->setFocus();
        QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(editor()->toPlainText(), text);
        QTRY_COMPARE(sender->input()->visibleLines(), 3);
        QTRY_VERIFY(editor()->height() >= 3 * fm.lineSpacing());
        QCOMPARE(editor()->verticalScrollBar()->maximum(), 0);
        QTRY_VERIFY(!editor()->verticalScrollBar()->isVisible());
        TestUtil::grab(sender.get(), "composer_three_wrapped_lines");

        // A negative step is a drag upwards. 200 is more than the composer may still grow, so it
        // ends at its upper limit of 300.
        sender->divider()->dragUpdate(-200);
        QCOMPARE(sender->height(), 300);
        editor()->selectAll();
        // Five copies of about 2.6 widths each come to nearly 13 widths, more than ten lines can
        // show. The selection made before lets the paste replace the old text instead of adding to
        // it.
        QGuiApplication::clipboard()->setText(
            text + " " + text + " " + text + " " + text + " " + text);
        QTest::keyClick(editor(), Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(sender->input()->visibleLines(), MessageInput::kMaxLines);
        QTRY_VERIFY(editor()->height() >= MessageInput::kMaxLines * fm.lineSpacing());
        // Together with the check above, the height lies between ten and eleven line spacings, so
        // that no part of an eleventh line's worth of room is given.
        QVERIFY(editor()->height() < (MessageInput::kMaxLines + 1) * fm.lineSpacing());
        QVERIFY(editor()->verticalScrollBar()->maximum() > 0);
        TestUtil::grab(sender.get(), "composer_ten_lines_then_scroll");
    }

    // Emoji in the field are drawn by the colour emoji face, digits still by the text face.
    void emojiInTheFieldAreInColour()
    {
        open({ { "user_id", "7" } });
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
        editor()->insertPlainText(emoji);
        const QImage shot = editor()->viewport()->grab().toImage();
        TestUtil::grab(sender.get(), "composer_emoji");
        QVERIFY2(TestUtil::vividPixels(shot, shot.rect()) > 20, "the emoji are not in colour");

        // Digits and the hash sign are also emoji characters in Unicode, as the base of keycaps,
        // so a colour face may well have glyphs for them. That makes them the right characters to
        // show that plain text does not slip into the emoji face.
        QTextLayout layout("07#" + emoji, editor()->font());
        // A text layout has no glyph runs until at least one line has been created, so without
        // these calls both lists would be empty.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Gives one entry for each glyph run, not for each character. A list of size 1 therefore
        // means that the whole range is drawn by a single face.
        const auto facesOf = [&](int from, int length) {
            QStringList faces;
            for (const QGlyphRun &run : layout.glyphRuns(from, length))
                faces << run.rawFont().familyName();
            return faces;
        };
        const QStringList colourFaces { "Segoe UI Emoji", "Apple Color Emoji", "Noto Color Emoji" };
        // Positions count UTF-16 units: the three text characters are 0 to 2 and the emoji begin
        // at 3. Their length is taken from size(), as each of them is more than one unit.
        const QStringList digits = facesOf(0, 3), pictures = facesOf(3, int(emoji.size()));
        QCOMPARE(digits.size(), 1);
        QVERIFY2(!colourFaces.contains(digits.first()), qPrintable(digits.first()));
        QCOMPARE(pictures.size(), 1);
        QVERIFY2(colourFaces.contains(pictures.first()), qPrintable(pictures.first()));
    }

    // The handle: up makes it taller, to 300 at most; down to 80 at least; a closed way ignores
    // further steps of that way.
    void handleResizesWithinLimits()
    {
        open({ { "user_id", "7" } });
        DragAbleDivider *handle = sender->divider();
        QCOMPARE(sender->height(), MessageSender::kStartHeight);
        // Steps are relative and positive means down, so they are taken off the height. The steps
        // of this test give 300 after clamping, 300 again for -40, 270 for +30, 80 for +500 (270 -
        // 500 lies far below the limit) and 80 again for +5.
        handle->dragUpdate(-200);
        QCOMPARE(sender->composerHeight(), 300);
        QCOMPARE(sender->height(), 300);
        QVERIFY(!sender->canGrow() && sender->canShrink());
        // The cursor's shape tells which ways are open: one shape at the upper limit, another at
        // 270, where both ways are open.
        QCOMPARE(handle->cursor().shape(), Qt::SplitVCursor);
        handle->dragUpdate(-40);
        QCOMPARE(sender->composerHeight(), 300);
        handle->dragUpdate(30);
        QCOMPARE(sender->composerHeight(), 270);
        QVERIFY(sender->canGrow() && sender->canShrink());
        QCOMPARE(handle->cursor().shape(), Qt::SizeVerCursor);
        handle->dragUpdate(500);
        QCOMPARE(sender->composerHeight(), 80);
        QVERIFY(sender->canGrow() && !sender->canShrink());
        handle->dragUpdate(5);
        QCOMPARE(sender->composerHeight(), 80);
    }

    void mutedBarRule_data()
    {
        QTest::addColumn<QVariantMap>("chat");
        QTest::addColumn<bool>("muted");
        // The base case, a plain member of a stopped group. Most rows copy it and change one key,
        // so a failing row points at the key that was misread.
        const QVariantMap group { { "group_id", "g1" }, { "stop_chat", true } };
        QTest::newRow("member of a stopped group") << group << true;
        auto withCreator = group;
        withCreator.insert("is_creator", true);
        QTest::newRow("creator") << withCreator << false;
        auto withAdmin = group;
        withAdmin.insert("is_admin", true);
        QTest::newRow("admin") << withAdmin << false;
        auto notStopped = group;
        notStopped.insert("stop_chat", false);
        QTest::newRow("speech allowed") << notStopped << false;
        auto asText = group;
        asText.insert("stop_chat", "true"); // a route's text is no truth value
        QTest::newRow("stop_chat as text") << asText << false;
        QTest::newRow("one to one")
            << QVariantMap { { "group_id", "" }, { "stop_chat", true } } << false;
        // A missing group id is not treated like an empty one: the empty string marks a one-to-one
        // chat and is never muted, while without the key stop_chat alone decides.
        QTest::newRow("no group id at all") << QVariantMap { { "stop_chat", true } } << true;
        // Keys present with the value false must count the same as keys that are absent.
        auto adminFalse = group;
        adminFalse.insert("is_admin", false);
        adminFalse.insert("is_creator", false);
        QTest::newRow("neither creator nor admin") << adminFalse << true;
    }

    // The rule is a static function of the chat's map, so no composer has to be opened.
    void mutedBarRule()
    {
        QFETCH(QVariantMap, chat);
        QFETCH(bool, muted);
        QCOMPARE(MessageSender::stopChat(chat), muted);
    }

    // A change of the chat's info switches between the bar and the composer at once.
    void mutedBarFollowsTheChatInfo()
    {
        open({ { "group_id", "g1" }, { "title", "Hikers" } });
        QVERIFY(!sender->isMuted());
        // This is a copy; changing it has no effect until setInfo hands it back. It is kept for
        // the second step, where is_admin joins a stop_chat that is still true, so the composer
        // returns because of the role and not because the group was opened again.
        QVariantMap info = ChatLogic::getLastChatInfo();
        info.insert("stop_chat", true);
        ChatLogic::setInfo(info);
        QVERIFY(sender->isMuted());
        QVERIFY(sender->mutedBar()->isVisible());
        QVERIFY(!sender->input()->isVisible());
        TestUtil::grab(sender.get(), "composer_muted");
        info.insert("is_admin", true);
        ChatLogic::setInfo(info);
        QVERIFY(!sender->isMuted());
        // The bar must leave no trace in the layout: the composer comes back at its start height.
        QCOMPARE(sender->height(), MessageSender::kStartHeight);
    }

    // Five tools in a one-to-one chat, three in a group; the call buttons reach the call
    // entry with the top chat and the kind of call.
    void toolsOfAChat()
    {
        QList<QPair<QVariantMap, bool>> calls;
        // callStarter() gives a reference to a function shared by the whole program, so assigning
        // to it replaces what the call buttons run.
        MessagePcTools::callStarter()
            = [&](const QVariantMap &chat, bool video) { calls << qMakePair(chat, video); };
        open({ { "user_id", "7" }, { "title", "Ann" } });
        QCOMPARE(sender->tools()->visibleTools().size(), 5);
        QTest::mouseClick(sender->tools()->voiceCall(), Qt::LeftButton);
        QTest::mouseClick(sender->tools()->videoCall(), Qt::LeftButton);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls[0].first.value("user_id").toString(), "7");
        QVERIFY(!calls[0].second);
        QVERIFY(calls[1].second);

        open({ { "group_id", "g1" }, { "title", "Hikers" } });
        QCOMPARE(sender->tools()->visibleTools().size(), 3);
        QVERIFY(!sender->tools()->voiceCall()->isVisible());
        TestUtil::grab(sender.get(), "composer_group");
        // The lambda refers to the local list by reference, so it has to be taken out while that
        // list still exists.
        MessagePcTools::callStarter() = {};
    }

    void emojiTableIsShipped()
    {
        const auto &cats = EmojiTable::categories();
        QCOMPARE(cats.size(), 9);
        QCOMPARE(cats.first().name, "Smileys & Emotion");
        QCOMPARE(cats.first().emoji.first().text, QString::fromUtf8("😀"));
        // Six are the plain hand and its five skin tones. Asking with a toned hand finds the same
        // family, with the plain one first; an emoji without tones gives an empty list and not a
        // list of itself.
        QCOMPARE(EmojiBox::variantsOf(QString::fromUtf8("👋")).size(), 6);
        QCOMPARE(
            EmojiBox::variantsOf(QString::fromUtf8("👋🏽")).first(), QString::fromUtf8("👋"));
        QVERIFY(EmojiBox::variantsOf(QString::fromUtf8("😀")).isEmpty());
        // No bare tone swatches among the emoji offered.
        QVERIFY(!EmojiTable::find(QString::fromUtf8("🏻")));
    }

    // Through the tool as a user does it: the picker opens on the smileys, a click puts the
    // emoji at the caret, the picker closes and the field has the focus again.
    void emojiGoesToTheCaret()
    {
        open({ { "user_id", "7" } });
        sender->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(sender.get()));
        editor()->setPlainText("abcd");
        // The focus elsewhere, so that the pick is seen to give it back.
        sender->tools()->setFocusPolicy(Qt::StrongFocus);
        sender->tools()->setFocus();
        QTextCursor c = editor()->textCursor();
        // Between b and c, so that an emoji put at the start or the end of the text would be
        // noticed.
        c.setPosition(2);
        editor()->setTextCursor(c);

        FaceTool *face = sender->tools()->faceTool();
        QTest::mouseClick(face, Qt::LeftButton);
        QTRY_VERIFY(face->emojiBox());
        EmojiBox *box = face->emojiBox();
        QTRY_VERIFY(box->isVisible());
        // Tab 0 holds the recent emoji, so 1 is the first category. The history is empty here, and
        // the picker must not open on an empty page.
        QCOMPARE(box->currentTab(), 1);
        QVERIFY(!box->showsNoHistory());
        TestUtil::grab(face->popup(), "emoji_picker");
        // Cells count from 0, so this is the second smiley. Picking another than the first shows
        // that the position of the click is used.
        QTest::mouseClick(box->grid(), Qt::LeftButton, {}, box->cellRect(1).center());
        const QString smile = QString::fromUtf8("😃");
        QCOMPARE(editor()->toPlainText(), "ab" + smile + "cd");
        // The caret counts UTF-16 units and this emoji takes two, so it stands at 2 + 2 = 4, just
        // before the c.
        QCOMPARE(editor()->textCursor().position(), 2 + smile.size());
        QTRY_VERIFY(!face->popup());
        // Asks which child holds the focus within the composer's window, which does not depend on
        // that window being active again already after the popup closed.
        QCOMPARE(sender->focusWidget(), editor());
        QCOMPARE(EmojiBox::recent(), QStringList { smile });

        // A selection is replaced, the caret after the emoji.
        editor()->selectAll();
        EmojiBox::insertInto(editor(), QString::fromUtf8("👍"));
        QCOMPARE(editor()->toPlainText(), QString::fromUtf8("👍"));
        QCOMPARE(editor()->textCursor().position(), QString::fromUtf8("👍").size());
    }

    // Skin tones on a right click; the chosen variant is what goes in.
    void skinTonesOnRightClick()
    {
        QPlainTextEdit field;
        int selected = 0;
        // Built without a composer: the picker needs only a field to write to and a callback to
        // run after a pick, which is counted here.
        EmojiBox box(
            &field, [&] { ++selected; }, Qt::white, Qt::white, 700);
        box.resize(375, 350);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        box.setCurrentTab(2); // People & Body, which opens with the waving hand
        // The index in shownEmoji() is also the cell's number in the grid, which is what cellRect
        // takes. A result of -1 would mean the hand is not on this tab.
        const int wave = box.shownEmoji().indexOf(QString::fromUtf8("👋"));
        QVERIFY(wave >= 0);
        QTest::mouseClick(box.grid(), Qt::RightButton, {}, box.cellRect(wave).center());
        QTRY_VERIFY(box.tonePopup() && box.tonePopup()->isVisible());
        const QString dark = QString::fromUtf8("👋🏿");
        // The variant is picked directly and not by a click in the popup, so the checks below
        // cover the insertion and the single callback, and the one above only that the popup
        // opens.
        box.pick(dark);
        QCOMPARE(field.toPlainText(), dark);
        QCOMPARE(selected, 1);
    }

    // The recent tab: "No history" at first, newest first, no repeats, at most 28, and kept in
    // the preferences so a new picker (a new run) shows them.
    void recentEmojiPersist()
    {
        QPlainTextEdit field;
        {
            EmojiBox box(&field, {}, Qt::white, Qt::white);
            box.setCurrentTab(0);
            QVERIFY(box.showsNoHistory());
            const auto &smileys = EmojiTable::categories().first().emoji;
            // Picks numbers 0 to 29, two more than the 28 kept, so 0 and 1 fall out. Picking 5
            // again then moves it to the front instead of adding it: the list reads 5, 29, 28 and
            // so on, still 28 long.
            for (int i = 0; i < 30; ++i)
                box.pick(smileys.at(i).text);
            box.pick(smileys.at(5).text);
        }
        LocalStorage::useSettingsFile(LocalStorage::settings().fileName()); // read back from disk
        // A second picker on the same field, made after the first has ended, so what it shows can
        // come only from the stored preferences.
        EmojiBox again(&field, {}, Qt::white, Qt::white);
        again.setCurrentTab(0);
        const auto &smileys = EmojiTable::categories().first().emoji;
        const QStringList shown = again.shownEmoji();
        QCOMPARE(shown.size(), EmojiBox::kRecentMax);
        QCOMPARE(shown.first(), smileys.at(5).text);
        QCOMPARE(shown.at(1), smileys.at(29).text);
        QCOMPARE(shown.count(smileys.at(5).text), 1);
        QVERIFY(!shown.contains(smileys.at(0).text)); // the oldest went
    }

    // Closing all (a select mode change) closes the picker and drops the focus.
    void closeAllClosesThePicker()
    {
        open({ { "user_id", "7" } });
        FaceTool *face = sender->tools()->faceTool();
        // Opened through the menu controller and not by a click, as only the closing is of
        // interest here.
        face->menuController()->showMenu();
        QTRY_VERIFY(face->popup() && face->popup()->isVisible());
        controller->closeAll();
        QTRY_VERIFY(!face->popup());
        QVERIFY(!editor()->hasFocus());
    }

    // Two different ways to back out: "cancelled" means the capture itself gave nothing, "confirm"
    // is the answer to the preview shown after a successful capture. When cancelled is true,
    // confirm is not used. The mode travels as an int and is turned back in captures().
    void captures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("region cancelled") << int(CaptureMode::region) << true << false;
        QTest::newRow("region, Cancel in the preview")
            << int(CaptureMode::region) << false << false;
        QTest::newRow("region sent") << int(CaptureMode::region) << false << true;
        QTest::newRow("window sent") << int(CaptureMode::window) << false << true;
        QTest::newRow("full screen sent") << int(CaptureMode::screen) << false << true;
        QTest::newRow("full screen cancelled") << int(CaptureMode::screen) << true << false;
    }

    // Region and window captures are sent as bytes (written to a cache copy); a full-screen
    // capture is the file of the cache's images folder, sent where it is.
    void captures()
    {
        QFETCH(int, mode);
        QFETCH(bool, cancelled);
        QFETCH(bool, confirm);
        const auto m = CaptureMode(mode);
        FakeCapturer fake;
        ScreenCapturer::install(&fake);
        const QByteArray shot = pngBytes(Qt::darkCyan);
        if (!cancelled)
            fake.answer = shot;
        open({ { "user_id", "7" } });
        // The task ends while the confirmation is still open. Nothing has been sent at that point;
        // pressConfirm or pressCancel below decides.
        TestUtil::wait(sender->tools()->capTool()->cap(m));

        QCOMPARE(fake.asked.size(), 1);
        const QString path = fake.asked.first().second;
        if (m == CaptureMode::screen) {
            QVERIFY(path.startsWith(cache + "/images/cap_"));
            QVERIFY(path.endsWith(".png"));
        } else {
            QVERIFY(path.isEmpty());
        }
        if (cancelled) {
            // Looks at all recorded dialogs and not just the open ones, so a dialog that was shown
            // and closed again would count too.
            QVERIFY(ui->dialogs.isEmpty());
            QVERIFY(sent.isEmpty());
            return;
        }
        QCOMPARE(ui->openDialogs().size(), 1);
        QCOMPARE(ui->topDialog()->options.title, "Tip");
        QCOMPARE(ui->topDialog()->options.confirmText, "Send");
        if (m == CaptureMode::region) {
            ui->topDialog()->options.contentWidget->resize(300, 200);
            TestUtil::grab(ui->topDialog()->options.contentWidget, "capture_preview");
        }
        // The preview is deleted before the dialog is answered, so the send below has to work from
        // the captured data and not from the widget.
        delete ui->topDialog()->options.contentWidget.data();
        if (!confirm) {
            ui->pressCancel();
            QVERIFY(sent.isEmpty());
            return;
        }
        ui->pressConfirm();
        QTRY_COMPARE(sent.size(), 1);
        QVERIFY(sent[0].withUpload);
        QCOMPARE(sent[0].message.value("type").toString(), "image");
        const QVariantMap content = contentOf(sent[0].message);
        const QString file = content.value("file").toString();
        if (m == CaptureMode::screen) {
            QCOMPARE(file, path);
        } else {
            QVERIFY2(QFileInfo(file).fileName().startsWith("cache_"), qPrintable(file));
            QCOMPARE(QFileInfo(file).absolutePath(), cache);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The very bytes of the capture must arrive: encoding the picture again could give a
        // different file even with the same pixels.
        QCOMPARE(f.readAll(), shot);
        QVERIFY(!ui->loadingVisible);
    }

    void captureNotSupportedSaysSo()
    {
        FakeCapturer fake;
        fake.supported = false;
        ScreenCapturer::install(&fake);
        open({ { "user_id", "7" } });
        TestUtil::wait(sender->tools()->capTool()->cap(CaptureMode::window));
        // The support check comes first: the capturer is never asked, and the user gets a message
        // instead of a capture that cannot work.
        QVERIFY(fake.asked.isEmpty());
        QCOMPARE(ui->dialogs.size(), 1);
        QCOMPARE(ui->dialogs[0].message, "Picking a window is not supported on this system");
    }

    void captureMenuEntries()
    {
        open({ { "user_id", "7" } });
        QStringList titles;
        for (const auto &e : sender->tools()->capTool()->menuEntries())
            titles << e->title.value_or(QString());
        QCOMPARE(
            titles, (QStringList { "Custom region", "Select window", "Full screen screenshot" }));
    }

    // Files dropped on the composer: one confirmation for all, "Send(n)", then one file message
    // per file with the type by MIME and the size text.
    void droppedFilesAreConfirmedAndSent()
    {
        open({ { "user_id", "7" }, { "title", "Ann" } });
        QFile pdf(cache + "/report.pdf");
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        // 1536 bytes are 1.5 times 1024, which must appear as "1.50KB" in the message.
        pdf.write(QByteArray(1536, 'p'));
        pdf.close();
        QImage(64, 48, QImage::Format_RGB32).save(cache + "/photo.png");

        // Aimed at the viewport, the innermost widget, where a real drop over the text would land.
        // The composer has to get the files even though the text field lies on top.
        dropOn(editor()->viewport(), { cache + "/report.pdf", cache + "/photo.png" });
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        RecordingUi::Dialog *d = ui->topDialog();
        QCOMPARE(d->options.confirmText, "Send(2)");
        QCOMPARE(qobject_cast<QLabel *>(d->options.titleWidget.data())->text(), "Send to:");
        auto *view = qobject_cast<SendConfirmView *>(d->options.contentWidget.data());
        QVERIFY(view);
        QCOMPARE(view->rowCount(), 2);
        TestUtil::grab(view, "send_confirm");
        // As with the capture preview, title and content are deleted before the answer, so the
        // messages must not depend on them.
        delete d->options.titleWidget.data();
        delete view;
        ui->pressConfirm();
        QTRY_COMPARE(sent.size(), 2);
        QCOMPARE(sent[0].message.value("type").toString(), "file");
        QCOMPARE(contentOf(sent[0].message),
            (QVariantMap { { "file", cache + "/report.pdf" }, { "name", "report.pdf" },
                { "size", "1.50KB" }, { "type", "file" } }));
        QCOMPARE(sent[1].message.value("type").toString(), "image");
        // The size of the encoded picture depends on the PNG writer, so the expected text is
        // worked out from the file and not written down as a constant.
        QCOMPARE(contentOf(sent[1].message).value("size").toString(),
            Global::getFileSizeName(QFileInfo(cache + "/photo.png").size()));
        QVERIFY(sent[0].withUpload && sent[1].withUpload);
        QVERIFY(!ui->loadingVisible);
    }

    // The file tool lets the user pick any number of files (nine caps nothing); all are listed.
    void fileToolPicksManyFiles()
    {
        PickingDialogs dialogs;
        FileDialogs::install(&dialogs);
        for (int i = 0; i < 12; ++i)
            dialogs.chosen << sparseFile(QStringLiteral("pick%1.txt").arg(i), 10);
        open({ { "user_id", "7" }, { "title", "Ann" } });
        QTest::mouseClick(sender->tools()->fileTool(), Qt::LeftButton);
        QTRY_COMPARE(ui->openDialogs().size(), 1);
        // The dialog has returned its files by now, so the fake is no longer needed and is taken
        // out before its checks.
        FileDialogs::install(nullptr);
        QCOMPARE(dialogs.asked, (QList<QPair<QString, bool>> { { "All Files (*)", true } }));
        QCOMPARE(ui->topDialog()->options.confirmText, "Send(12)");
        auto *view = qobject_cast<SendConfirmView *>(ui->topDialog()->options.contentWidget.data());
        QCOMPARE(view->rowCount(), 12);
        delete view;
        delete ui->topDialog()->options.titleWidget.data();
        ui->pressConfirm();
        QTRY_COMPARE(sent.size(), 12);

        // Cancelling the dialog sends nothing and asks nothing.
        dialogs.chosen.clear();
        FileDialogs::install(&dialogs);
        // Awaited directly instead of clicked: once the task has ended it is certain that no
        // dialog will follow, which a click could show only by waiting for some time.
        TestUtil::wait(sender->tools()->fileTool()->pickAndSend());
        FileDialogs::install(nullptr);
        // Closed dialogs stay in this list, so the 1 is the confirmation of the first pick and
        // nothing has joined it.
        QCOMPARE(ui->dialogs.size(), 1);
    }

    void sizeAndFolderRules_data()
    {
        QTest::addColumn<QList<qint64>>("sizes"); // -1: a folder
        QTest::addColumn<QString>("refusal");
        // The limit is inclusive: exactly kMaxFileSize bytes pass and one more is refused. The
        // small file before the large one in the next row shows that a single bad file refuses the
        // whole list.
        QTest::newRow("exactly 1 GB") << QList<qint64> { FileSendAction::kMaxFileSize } << "";
        QTest::newRow("one byte more") << QList<qint64> { 10, FileSendAction::kMaxFileSize + 1 }
                                       << "Sending files exceeding 1GB is not supported";
        QTest::newRow("a folder among three")
            << QList<qint64> { 10, -1, 20 } << "Currently not supported for sending folders";
        QTest::newRow("empty file") << QList<qint64> { 0 } << "";
    }

    // Refusals stop the whole drop before any confirmation; nothing is sent.
    void sizeAndFolderRules()
    {
        QFETCH(QList<qint64>, sizes);
        QFETCH(QString, refusal);
        QStringList files;
        for (int i = 0; i < sizes.size(); ++i) {
            // The row's name and the index keep the files apart, since all rows share the cache
            // folder.
            const QString name = QStringLiteral("f%1_%2").arg(QTest::currentDataTag()).arg(i);
            if (sizes[i] < 0) {
                QDir(cache).mkpath(name);
                files << cache + "/" + name;
            } else {
                files << sparseFile(name + ".bin", sizes[i]);
            }
        }
        // A controller that never had a composer is enough, as no row goes past the confirmation
        // to an actual send.
        MessageSenderController none;
        TestUtil::wait(FileSendAction::sendFiles(files, { { "title", "Ann" } }, &none));
        if (refusal.isEmpty()) {
            QCOMPARE(ui->openDialogs().size(), 1);
            QCOMPARE(
                ui->topDialog()->options.confirmText, QStringLiteral("Send(%1)").arg(sizes.size()));
            delete ui->topDialog()->options.contentWidget.data();
            delete ui->topDialog()->options.titleWidget.data();
        } else {
            QCOMPARE(ui->dialogs.size(), 1);
            QCOMPARE(ui->dialogs[0].message, refusal);
            QVERIFY(ui->dialogs[0].options.confirmText == "Confirm");
        }
        // Cleared after each row, as some of these files are 1 GB long and would stay in the
        // shared folder for the rest of the run.
        for (const QString &f : files)
            QFileInfo(f).isDir() ? QDir(f).removeRecursively() : QFile::remove(f);
    }

    // The files of one pick become messages in the pick's order, also when the first is a video
    // whose length is read before its message is made.
    void filesOfOnePickAreSentInThePicksOrder()
    {
        // Collects the completion callbacks instead of calling them, so the test decides when the
        // video's length becomes known and can look at the state before that.
        QList<std::function<void(std::optional<qint64>)>> lengths;
        VideoDuration::setReader(
            [&](const QString &, QObject *, std::function<void(std::optional<qint64>)> done) {
                lengths.append(std::move(done));
            });
        QFile video(cache + "/first.mp4");
        QVERIFY(video.open(QIODevice::WriteOnly));
        // The content is no video. The reader set above is the only one to look at it, and the
        // name alone makes it one.
        video.write("a video, as far as the name goes");
        video.close();
        const QStringList files { video.fileName(), sparseFile("second.bin", 10),
            sparseFile("third.bin", 20) };
        open({ { "user_id", "7" }, { "title", "Ann" } });
        TestUtil::wait(FileSendAction::sendFiles(files, { { "title", "Ann" } }, controller.get()));
        ui->pressConfirm();
        // Just one request for a length: the two .bin files are not videos and need none.
        QTRY_COMPARE(lengths.size(), 1);
        // The next files wait for the video's message.
        QCOMPARE(sent.size(), 0);
        lengths.first()(2000);
        QTRY_COMPARE(sent.size(), 3);
        QStringList names;
        for (const Sent &s : std::as_const(sent))
            names << contentOf(s.message).value("name").toString();
        QCOMPARE(names, (QStringList { "first.mp4", "second.bin", "third.bin" }));
    }

    // A real video gets its duration in whole seconds, rounded down.
    void realVideoGetsItsDuration()
    {
        // The clip is made on the spot with a command-line tool, and the test is skipped where
        // that is not installed, since the real player needs a file it can decode.
        const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
        if (gst.isEmpty())
            QSKIP("gst-launch-1.0 is not installed");
        const QString video = cache + "/clip.webm";
        // 25 frames at 10 per second: 2.5 s.
        QProcess p;
        p.start(gst,
            { "-q", "videotestsrc", "num-buffers=25", "!",
                "video/x-raw,framerate=10/1,width=64,height=48", "!", "vp8enc", "!", "webmmux", "!",
                "filesink", "location=" + video });
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        open({ { "user_id", "7" } });
        FileSendAction::SendOptions o;
        o.cache = false;
        o.name = "clip.webm";
        TestUtil::wait(FileSendAction::send(controller.get(), video, o));
        // Checked before the count, so that a failure reports the text of the toast and not merely
        // that nothing was sent.
        QVERIFY2(ui->toasts.isEmpty(), qPrintable(ui->toasts.join(", ")));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].message.value("type").toString(), "video");
        // 2.5 seconds tell rounding down from rounding to the nearest, which would give 3.
        QCOMPARE(contentOf(sent[0].message).value("time").toInt(), 2);
    }

    // A video the player never settles on ends as "Send failed" after the time-out, with the
    // overlay gone; nothing is sent.
    void videoDurationTimesOut()
    {
        VideoDuration::timeoutMs = 50;
        // Never calls its completion callback, so the time-out is the only way for the send to
        // end.
        VideoDuration::setReader([](const QString &, QObject *, auto) {});
        QFile f(cache + "/stuck.mp4");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not really a video");
        f.close();
        open({ { "user_id", "7" } });
        TestUtil::wait(FileSendAction::send(controller.get(), f.fileName(), {}));
        // Put back before the checks, because a failing QCOMPARE leaves the function at once and
        // the short limit would then apply to the tests after this one.
        VideoDuration::timeoutMs = 10'000;
        QCOMPARE(ui->toasts, QStringList { "Send failed" });
        QVERIFY(!ui->loadingVisible);
        QVERIFY(sent.isEmpty());
    }

    // The handle outlives its composer: a send begun before still reaches the same callback.
    void sendAfterTheComposerEnded()
    {
        open({ { "user_id", "7" } });
        // Only the composer ends; its controller lives on and still holds the callback it was
        // given.
        sender.reset();
        TestUtil::wait(controller->sendFileMessage("file", { { "file", "/x" } }));
        QCOMPARE(sent.size(), 1);
        // This controller never had a composer and so has no callback. Sending through it must end
        // quietly without a message, so the count stays at 1.
        MessageSenderController never;
        TestUtil::wait(never.sendFileMessage("file", { { "file", "/x" } }));
        QCOMPARE(sent.size(), 1);
    }
};

// Creates the application object and runs the private slots as tests, each slot named with _data
// supplying the rows for its namesake. The class with Q_OBJECT is defined in a .cpp, so the moc
// output has to be included at the end, after the class.
QTEST_MAIN(TestGuiComposer)
#include "tst_gui_composer.moc"
