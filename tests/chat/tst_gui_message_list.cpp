// The message list on its own, over a chat's rows without the store: the model's order and
// row notices, the row layouts (sides, marks, notices, ticks), the viewport kept still when an
// older page arrives, one older-page request per gesture, read receipts of the visible rows, the
// mouse routed to the parts of a row, the message menu's entries, the recall rule, the bubble
// outline and the call record's texts.
#include "app/app_wiring.h"
#include "chat/bubbles/call_record_content.h"
#include "chat/bubbles/chat_bubble_clipper.h"
#include "chat/bubbles/notice_message.h"
#include "chat/bubbles/recall_rule.h"
#include "chat/bubbles/status_mark.h"
#include "chat/message_list/bubble_content.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_scroll.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/list_select_state.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/row_layout.h"
#include "chat/message_toolbar.h"
#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/local_storage.h"
#include "messaging/chat_message_rows.h"
#include "messaging/model/message_record.h"
#include "support/ink.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Stands in for the text content in these tests: wrapped plain text, and a record of the mouse.
class TestText : public BubbleContent {
public:
    // One entry per press, as "uuid@x,y". The object is shared by the cases of this class, so a
    // case that checks presses clears the list before it clicks.
    QStringList presses;
    // Measures the wrapped text at ctx.maxWidth. The height of 100000 is only a bound that short
    // test texts do not reach, so the width alone decides where lines break.
    QSize sizeFor(const QVariantMap &m, const BubbleContext &ctx) const override
    {
        QFont f;
        f.setPixelSize(14);
        return QFontMetrics(f)
            .boundingRect(
                QRect(0, 0, ctx.maxWidth, 100000), Qt::TextWordWrap, m.value("data").toString())
            .size();
    }
    void paint(
        QPainter &p, const QRect &rect, const QVariantMap &m, const BubbleContext &) const override
    {
        // Font and wrap flag must match sizeFor(), or the text would break differently from the
        // rectangle that was measured for it.
        QFont f;
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(QColor(0xFF222222));
        p.drawText(rect, Qt::TextWordWrap, m.value("data").toString());
    }
    // Takes the press by returning true. `pos` arrives relative to the content's top left corner:
    // a click 3 right of and 4 below that corner of row "in" is recorded as "in@3,4".
    bool mousePress(QMouseEvent *, QPoint pos, const QVariantMap &m, const BubbleContext &) override
    {
        presses
            << QStringLiteral("%1@%2,%3").arg(m.value("uuid").toString()).arg(pos.x()).arg(pos.y());
        return true;
    }
};

// A select state held in memory. Each change stores its values first and emits changed() last, so
// a listener that reads the state from the signal sees the new values.
class TestSelect : public ListSelectState {
public:
    bool openFlag = false;
    QVariantMap data;
    bool flag = false;
    bool isOpen() const override { return openFlag; }
    void open() override { openFlag = true, emit changed(); }
    void close() override { openFlag = false, emit changed(); }
    QVariantMap selectedData() const override { return data; }
    bool selectedFlag() const override { return flag; }
    // select() and cancelSelect() both keep the message they were given and differ only in the
    // flag, so a test can tell which message was touched last and in which direction.
    void select(const QVariantMap &m) override { data = m, flag = true, emit changed(); }
    void cancelSelect(const QVariantMap &m) override { data = m, flag = false, emit changed(); }
    void clearSelect() override { data = {}, flag = false, emit changed(); }
    // The delete step is dropped, as no case here carries out a deletion of selected messages.
    void setDeleteStep(std::function<QCoro::Task<>()>) override { }
};

// Builds a message of the chat with user "2". The sender follows from the action: "2" for a
// received message, empty for an own one. `status` is the stored number and is converted to the
// enum value that the rows hold; the cases below use 3 for a read message and 4 for a failed one.
QVariantMap msg(const QString &uuid, const QString &time, const QString &action = "receive",
    const QString &type = "text", const QString &data = "hello", int status = 2)
{
    return { { "uuid", uuid }, { "time", time }, { "action", action }, { "type", type },
        { "data", data }, { "user_id", "2" }, { "group_id", "" },
        { "send_user_id", action == "receive" ? "2" : "" },
        { "status", QVariant::fromValue(MessageRecord::statusFromStored(status)) } };
}

// `n` messages one minute apart ending at `end`, newest first (the rows' order).
QVariantList page(const QString &prefix, int n, const QDateTime &end, int lines = 1)
{
    QVariantList out;
    // Even numbers are received with stored status 3, odd ones sent with stored status 1. For
    // example page("a", 3, kEnd) gives a0 at 12:00, a1 at 11:59 and a2 at 11:58, so the highest
    // number is the oldest message.
    for (int i = 0; i < n; ++i) {
        // More lines make taller rows, which lets two pages differ in row height.
        const QString text = QStringList(lines, QStringLiteral("line of text")).join('\n');
        out.append(msg(QStringLiteral("%1%2").arg(prefix).arg(i),
            end.addSecs(-60 * i).toString("yyyy-MM-dd HH:mm:ss"), i % 2 ? "send" : "receive",
            "text", text, i % 2 ? 1 : 3));
    }
    return out;
}

// A fixed time, so that the order and the distances of the messages do not depend on the day the
// tests run.
const QDateTime kEnd(QDate(2024, 5, 2), QTime(12, 0, 0));

// A list with its rows and model, wired to record what it sends. The member order matters: the
// model is built on the rows and the view on the model, and they are destroyed in the reverse
// order.
struct ListFixture {
    ChatMessageRows rows;
    ChatMessageModel model { &rows };
    ChatMessageView view { &model };
    QList<QVariantMap> receipts;
    // The answer of windowShown; a test sets it to false to act as a hidden window without really
    // hiding the view.
    bool shown = true;

    ListFixture(int w = 420, int h = 320)
    {
        // Both hooks are set before the view is first shown, so that receipts caused by the first
        // layout are recorded too.
        view.windowShown = [this] { return shown; };
        view.sendReceipt = [this](const QVariantMap &m) { receipts.append(m); };
        view.resize(w, h);
    }
    void show()
    {
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        settle();
    }
    // Lays the rows out at once instead of waiting for the view's delayed layout, then runs the
    // events this has queued. Call it after a change to the rows and before reading geometry.
    void settle()
    {
        view.doItemsLayout();
        QCoreApplication::processEvents();
    }
    QScrollBar *bar() { return view.verticalScrollBar(); }
    // The rectangles are relative to the row's own top left corner. To click or to read pixels,
    // add the top left of visualRect() for the same row.
    const RowLayout &layoutOf(int row)
    {
        return view.messageDelegate()->layoutOf(model.index(row));
    }
    // Looks one pixel below the top edge, in the middle of the width, so it names the row that is
    // cut by or starts at the top of the viewport.
    QString topUuid()
    {
        return view.indexAt(QPoint(view.viewport()->width() / 2, 1))
            .data(ChatMessageModel::UuidRole)
            .toString();
    }
};

// Flattens the entries to strings with "-" for a separator, so one comparison covers the texts,
// their order and the places of the separators.
QStringList texts(const QList<MessageMenuEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << (e.action == MessageMenuEntry::Action::separator ? QStringLiteral("-") : e.text);
    return out;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a case from the slot
// of the same name ending in _data. The registry of bubble contents is shared by the cases, so one
// that changes it has to restore "text" before it ends.
class TestGuiMessageList : public QObject {
    Q_OBJECT

    std::shared_ptr<TestText> m_text;

private slots:
    void initTestCase()
    {
        // Set before the wiring is installed, so that settings read or written from there on use
        // the scratch file and not the user's own.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_message_list") + "/prefs.ini");
        AppWiring::install();
        // Menu entries, dialogs and call texts are compared with their English wording below.
        AppNotifier::instance().setLocaleValue("en_US");
        // One named font with a fixed pixel size keeps row heights and text widths from following
        // the desktop's default font.
        QFont f("DejaVu Sans");
        f.setPixelSize(13);
        QApplication::setFont(f);
        m_text = std::make_shared<TestText>();
        // Added after install(), so that nothing the wiring registers can take the place of the
        // test content for "text".
        BubbleContents::add("text", m_text);
    }

    void modelFollowsTheRowsInTimeOrder()
    {
        ChatMessageRows rows;
        ChatMessageModel model(&rows);
        // Checks the model's contract on its own at each change, for example that the announced
        // row ranges match the real row count, and reports a breach as a test failure.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The rows come newest first as a0, a1, a2; the model turns them round below its footer:
        // row 1 is a2, row 2 is a1, row 3 is a0.
        rows.replace(page("a", 3, kEnd));
        QCOMPARE(model.rowCount(), 4); // the footer, then oldest to newest
        QCOMPARE(model.index(1).data(ChatMessageModel::UuidRole).toString(), "a2");
        QCOMPARE(model.index(3).data(ChatMessageModel::UuidRole).toString(), "a0");

        // The spies start after replace(), so they count only what the following single changes
        // announce.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // b0 is at 11:00 and b1 at 10:59, both older than a2. They take rows 1 and 2, and a2 moves
        // from row 1 to row 3.
        rows.insertOlder(page("b", 2, kEnd.addSecs(-3600)));
        QCOMPARE(model.index(1).data(ChatMessageModel::UuidRole).toString(), "b1");
        QCOMPARE(model.index(3).data(ChatMessageModel::UuidRole).toString(), "a2");
        // The previously oldest row got a neighbour: its separator is asked again.
        QVERIFY(std::any_of(changed.cbegin(), changed.cend(),
            [](const QList<QVariant> &args) { return args.at(0).toModelIndex().row() == 3; }));

        rows.insertNewer({ msg("n1", kEnd.addSecs(60).toString("yyyy-MM-dd HH:mm:ss")) });
        QCOMPARE(
            model.index(model.rowCount() - 1).data(ChatMessageModel::UuidRole).toString(), "n1");

        // A patch has to raise the revision of its message by exactly one, so that anything keyed
        // by the revision can notice the change.
        const int before = model.revisionOf("a1");
        rows.patch("a1", { { "status", QVariant::fromValue(MessageStatus::read) } });
        QCOMPARE(model.revisionOf("a1"), before + 1);
        // The order is now footer, b1, b0, a2, a1, a0, n1, which puts a1 at row 4.
        QCOMPARE(model.rowOf("a1"), 4);

        rows.remove("a2");
        // Seven rows with the footer before the removal, six after it. An uuid that is gone is
        // reported as row -1.
        QCOMPARE(model.rowCount(), 6);
        QCOMPARE(model.rowOf("a2"), -1);
        // The changes above must be announced as inserts, updates and removals. A reset would make
        // an attached view drop its state, and with it the place the user is reading.
        QCOMPARE(reset.count(), 0);
    }

    // The limit of five minutes belongs to the shown side, and the distance counts in both
    // directions: a message stamped five minutes before its older neighbour gets a separator as
    // well.
    void separators_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("older");
        QTest::addColumn<bool>("shown");
        QTest::newRow("4:59 apart") << "2024-05-02 10:04:59"
                                    << "2024-05-02 10:00:00" << false;
        QTest::newRow("5:00 apart") << "2024-05-02 10:05:00"
                                    << "2024-05-02 10:00:00" << true;
        QTest::newRow("older one newer") << "2024-05-02 10:00:00"
                                         << "2024-05-02 10:05:00" << true;
        // The neighbour is stamped with the clock while the table is built, so a time read as
        // "now" lies only moments away, far under five minutes.
        QTest::newRow("unparsable counts as now")
            << "yesterday" << QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") << false;
    }

    void separators()
    {
        QFETCH(QString, time);
        QFETCH(QString, older);
        QFETCH(bool, shown);
        ChatMessageRows rows;
        ChatMessageModel model(&rows);
        // The list is newest first, so "old" becomes row 1 and "new" row 2. The separator of row 2
        // depends on the distance between the two.
        rows.replace({ msg("new", time), msg("old", older) });
        QVERIFY(model.separatorAt(1)); // the oldest loaded message always shows one
        QCOMPARE(model.separatorAt(2), shown);
    }

    // "No more" at the top of a chat read to its start is drawn about as large as the time
    // separators' text, not at half its size.
    void noMoreIsReadable()
    {
        ListFixture f;
        f.rows.replace({ msg("only", "2024-05-02 11:00:00") });
        f.model.setFooter({ true, false, false });
        f.show();
        const QRect footer = f.view.visualRect(f.model.index(0));
        // The layout's separator is relative to its row, while the footer rectangle and the
        // grabbed image are in viewport coordinates, so it is moved there first.
        const QRect separator
            = f.layoutOf(1).separator.translated(f.view.visualRect(f.model.index(1)).topLeft());
        const QImage shot = f.view.viewport()->grab().toImage();
        TestUtil::grab(&f.view, "message_list_no_more");
        const qreal noMore = TestUtil::inkHeight(shot, footer);
        const qreal time = TestUtil::inkHeight(shot, separator);
        // The check for `time > 0` keeps a missing separator from passing as 0 >= 0. With 10 px of
        // separator ink the footer text needs at least 6; at half size it would have about 5 and
        // fail.
        QVERIFY2(time > 0 && noMore >= 0.6 * time,
            qPrintable(QStringLiteral("No more %1 px, separator %2 px").arg(noMore).arg(time)));
    }

    void rowLayoutsBySideAndType()
    {
        ListFixture f;
        // Newest first and one second apart, so only the last one, "in", shows a time separator as
        // the oldest row. Its 200 words make the bubble wide enough for the width limits below to
        // matter.
        f.rows.replace({ msg("own-read", "2024-05-02 10:00:07", "send", "text", "hi", 3),
            msg("own-err", "2024-05-02 10:00:06", "send", "text", "hi", 4),
            msg("tip", "2024-05-02 10:00:05", "receive", "tip", "plain tip"),
            msg("doc", "2024-05-02 10:00:04", "receive", "doc", "{}"),
            msg("img", "2024-05-02 10:00:03", "receive", "image", "{}"),
            msg("call", "2024-05-02 10:00:02", "receive", "call", "{}"),
            msg("in", "2024-05-02 10:00:01", "receive", "text", QString("word ").repeated(200)) });
        f.show();
        const int w = f.view.viewport()->width();
        const RowLayout &in = f.layoutOf(f.model.rowOf("in"));
        QCOMPARE(in.kind, RowLayout::Kind::message);
        QVERIFY(!in.separator.isEmpty()); // the oldest row
        QVERIFY(in.avatar.right() < in.frame.left());
        QVERIFY(in.frame.width() <= RowLayout::d(650));
        // The text keeps at least d(30) free on both sides inside the frame, and the next check
        // fixes its distance from the frame's top at d(14).
        QVERIFY(in.content.width() <= in.frame.width() - 2 * RowLayout::d(30));
        QCOMPARE(in.content.top() - in.frame.top(), RowLayout::d(14));

        const RowLayout &own = f.layoutOf(f.model.rowOf("own-read"));
        QVERIFY(own.avatar.left() > own.frame.right());
        // The own avatar stands right of the bubble and keeps at least d(30) to the edge of the
        // viewport.
        QVERIFY(own.avatar.right() <= w - RowLayout::d(30));
        // Read and unread own messages: no mark, but the 30-high space left of the bubble.
        QCOMPARE(own.status_.width(), 0);
        // The space has no width but keeps its height and lines up with the bubble's lower edge,
        // so the height of the row is there to check even without a mark.
        QCOMPARE(own.status_.height(), RowLayout::d(30));
        QCOMPARE(own.status_.bottom(), own.frame.bottom());
        QVERIFY(own.separator.isEmpty());

        const RowLayout &err = f.layoutOf(f.model.rowOf("own-err"));
        // A failed message has a real mark, 18 wide, on the left of its bubble. This is the
        // rectangle that mouseGoesToTheRowsParts() clicks to resend.
        QCOMPARE(err.status_.width(), 18);
        QVERIFY(err.status_.right() < err.frame.left());

        QCOMPARE(f.layoutOf(f.model.rowOf("tip")).notice.kind, NoticeMessage::Kind::tip);
        // No content is registered for these two types, so they fall back to the notice for
        // unknown types, without an avatar.
        for (const char *uuid : { "doc", "call" }) {
            const RowLayout &l = f.layoutOf(f.model.rowOf(uuid));
            QCOMPARE(l.kind, RowLayout::Kind::notice);
            QCOMPARE(l.notice.kind, NoticeMessage::Kind::unknown);
            QVERIFY(l.avatar.isEmpty());
        }
        // The image's content is registered by the wiring: a message row.
        QVERIFY(BubbleContents::forType("image"));
        // What makes a message row is the registered type, not its data: an empty JSON object is
        // enough here.
        QCOMPARE(f.layoutOf(f.model.rowOf("img")).kind, RowLayout::Kind::message);
    }

    void selectModeTicksAllButNotices()
    {
        ListFixture f;
        TestSelect select;
        f.view.setSelectState(&select);
        // An "error" row is a pure notice and gets no tick. "shop" is an unknown type and is also
        // drawn as a notice, yet it is still a message and can be ticked.
        f.rows.replace({ msg("t", "2024-05-02 10:00:02", "send"),
            msg("err", "2024-05-02 10:00:01", "receive", "error", "Failed"),
            msg("u", "2024-05-02 10:00:00", "receive", "shop", "{}") });
        f.show();
        QVERIFY(f.layoutOf(f.model.rowOf("t")).tick.isEmpty());
        select.open();
        // Opening emits changed(), and the ticks change the geometry of the rows, so they are laid
        // out again and the layouts fetched anew before they are read.
        f.settle();
        const RowLayout &t = f.layoutOf(f.model.rowOf("t"));
        QVERIFY(!t.tick.isEmpty());
        // The separator's height is taken off because the tick is placed below it. Here "t" is one
        // second after its neighbour and has no separator.
        QCOMPARE(t.tick.top() - t.separator.height(), RowLayout::d(34.5));
        QVERIFY(f.layoutOf(f.model.rowOf("err")).tick.isEmpty());
        QVERIFY(!f.layoutOf(f.model.rowOf("u")).tick.isEmpty());

        // A tap anywhere on a row ticks it; the bubble takes no taps meanwhile.
        m_text->presses.clear();
        const QRect rect = f.view.visualRect(f.model.index(f.model.rowOf("t")));
        // The click lands on the middle of the bubble's content, where TestText would record a
        // press if the tap were passed on to it.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
            rect.topLeft() + f.layoutOf(f.model.rowOf("t")).content.center());
        QCOMPARE(select.data.value("uuid").toString(), "t");
        QVERIFY(select.flag);
        QVERIFY(m_text->presses.isEmpty());
        const QRect errRect = f.view.visualRect(f.model.index(f.model.rowOf("err")));
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, errRect.center());
        // The tap on the error row selects nothing, so the last message touched is still "t".
        QCOMPARE(select.data.value("uuid").toString(), "t");
    }

    // Rows added above move the scroll value, so the distance to the newest end is what must stay.
    // With 2000 px below the viewport's place and 4500 px added on top, the value has to grow by
    // 4500 while the 2000 remain.
    void olderPageKeepsTheViewportStill()
    {
        ListFixture f;
        f.rows.replace(page("a", 40, kEnd, 2));
        f.show();
        QCOMPARE(f.view.offsetFromNewest(), 0); // opened at the newest end
        // A third of the way down leaves rows both above and below the viewport, so a shift in
        // either direction would show.
        f.bar()->setValue(f.bar()->maximum() / 3);
        const int fromNewest = f.view.offsetFromNewest();
        const QString top = f.topUuid();
        const int max = f.bar()->maximum();
        // Three lines per message against two in the first page: assuming the height of the known
        // rows for the new ones would move the viewport.
        f.rows.insertOlder(page("b", 40, kEnd.addDays(-1), 3));
        f.settle();
        QVERIFY(f.bar()->maximum() > max);
        QCOMPARE(f.view.offsetFromNewest(), fromNewest);
        QCOMPARE(f.topUuid(), top);

        // New messages while the user reads older ones: the rows on screen stay.
        const int value = f.bar()->value();
        f.rows.insertNewer({ msg("n", kEnd.addSecs(30).toString("yyyy-MM-dd HH:mm:ss")) });
        f.settle();
        // Here it is the other way round: rows added below leave the scroll value alone, and the
        // distance to the newest end is what grows.
        QCOMPARE(f.bar()->value(), value);
        QCOMPARE(f.topUuid(), top);
    }

    // Whatever brings the list to the top asks for the older page, once per request: nothing
    // while one is in flight, again at once when it ended, also with the wheel turning on at the
    // top, where the list no longer moves.
    void olderPageAskedOncePerRequest()
    {
        ListFixture f;
        f.rows.replace(page("a", 40, kEnd, 2));
        f.show();
        bool inFlight = false;
        f.view.olderPageInFlight = [&] { return inFlight; };
        QSignalSpy wanted(&f.view, &ChatMessageView::olderPageWanted);
        // Runs directly when the signal is emitted, so the request counts as in flight before the
        // next scroll step is made.
        QObject::connect(&f.view, &ChatMessageView::olderPageWanted, [&] { inFlight = true; });
        // One wheel notch upwards, sent straight to the viewport. It is handled before sendEvent()
        // returns, so the counts can be compared right after it.
        const auto wheelUp = [&] {
            const QPoint at(f.view.viewport()->width() / 2, 10);
            QWheelEvent e(at, f.view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.view.viewport(), &e);
        };
        f.bar()->setValue(300);
        // An upward move that ends 60 above the lowest value is still too far from the top to ask;
        // the one ending at 10 is near enough.
        f.bar()->setValue(f.bar()->minimum() + 60);
        QCOMPARE(wanted.count(), 0);
        f.bar()->setValue(f.bar()->minimum() + 10);
        QCOMPARE(wanted.count(), 1);
        // Two more steps upwards and a wheel turn within the same request add nothing to the
        // count.
        f.bar()->setValue(f.bar()->minimum() + 5);
        f.bar()->setValue(f.bar()->minimum());
        wheelUp();
        QCOMPARE(wanted.count(), 1);
        // The page came with nothing new: the wheel at the top asks again.
        inFlight = false;
        // The bar is already at its minimum and does not change its value, so the request has to
        // come from the wheel event and not from a scroll notice.
        wheelUp();
        QCOMPARE(f.bar()->value(), f.bar()->minimum());
        QCOMPARE(wanted.count(), 2);
        // Moving down near the top asks for nothing.
        inFlight = false;
        // No request is in flight at this point, so only the direction of the move can hold back
        // the signal.
        f.bar()->setValue(f.bar()->minimum() + 20);
        QCOMPARE(wanted.count(), 2);
        // Nor does the wheel away from the top.
        f.bar()->setValue(300);
        // One notch up from 300 does not reach the zone near the top, and again no request in
        // flight could explain the silence.
        wheelUp();
        QCOMPARE(wanted.count(), 2);
    }

    // Page Up, Page Down, Home and End move the list; reaching the top by key asks as well.
    void keysMoveTheList()
    {
        ListFixture f;
        f.rows.replace(page("a", 40, kEnd, 2));
        f.show();
        // This fixture sets no olderPageInFlight, so nothing holds back a second request: Home
        // counts one, and Page Up at the top counts another.
        QSignalSpy wanted(&f.view, &ChatMessageView::olderPageWanted);
        QScrollBar *bar = f.bar();
        QCOMPARE(bar->value(), bar->maximum());
        // With a page step of 0 the comparison after Page Up would hold without the list having
        // moved.
        QVERIFY(bar->pageStep() > 0);
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QCOMPARE(bar->value(), bar->maximum() - bar->pageStep());
        QTest::keyClick(&f.view, Qt::Key_PageDown);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(&f.view, Qt::Key_Home);
        QCOMPARE(bar->value(), bar->minimum());
        QCOMPARE(wanted.count(), 1);
        // The list is already at the top and cannot move, so the key press itself has to ask for
        // the page.
        QTest::keyClick(&f.view, Qt::Key_PageUp);
        QCOMPARE(wanted.count(), 2);
        QTest::keyClick(&f.view, Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(wanted.count(), 2);
    }

    void receiptsForVisibleReceivedRows()
    {
        ListFixture f;
        // The page has sent and read messages mixed in. The loop turns them into unread received
        // ones, so that being out of sight is the only reason left for an old row to send no
        // receipt.
        QVariantList rows = page("old", 30, kEnd.addDays(-2), 3);
        for (auto &v : rows) {
            QVariantMap m = v.toMap();
            m["status"] = QVariant::fromValue(MessageStatus::unread);
            m["action"] = "receive";
            // toMap() gives a copy, so the changed map has to be written back into the list.
            v = m;
        }
        f.rows.replace(rows);
        f.rows.insertNewer({ msg("video", "2024-05-02 11:00:00", "receive", "video", "{}"),
            msg("call", "2024-05-02 11:00:01", "receive", "voice_call", "{\"type\":\"busy\"}"),
            msg("own", "2024-05-02 11:00:02", "send", "text", "mine", 2),
            msg("read", "2024-05-02 11:00:03", "receive", "text", "seen", 3),
            msg("text", "2024-05-02 11:00:04", "receive", "text", "new") });
        // Without a content for "voice_call" the row would be laid out as an unknown notice, so
        // the types are registered before the first layout.
        CallRecordContent::registerAll();
        f.show();
        QTRY_VERIFY(!f.receipts.isEmpty());
        QStringList sent;
        for (const auto &m : f.receipts)
            sent << m.value("uuid").toString();
        QVERIFY(sent.contains("text"));
        QVERIFY(sent.contains("call"));
        QVERIFY(!sent.contains("video")); // on play
        QVERIFY(!sent.contains("own") && !sent.contains("read"));
        // "old29" has the highest number of its page and is therefore the oldest row, at the very
        // top, while the list opens at the newest end.
        QVERIFY(!sent.contains("old29")); // far above the viewport
        const int count = f.receipts.size();
        // A repaint alone must not send anything; the short wait gives a receipt sent late the
        // time to show up in the count.
        f.view.viewport()->update();
        QTest::qWait(50);
        QCOMPARE(f.receipts.size(), count); // never from painting, and once per row

        // Scrolled up, the older rows shown send theirs; with the window hidden nothing goes.
        f.shown = false;
        f.bar()->setValue(f.bar()->minimum());
        QTest::qWait(50);
        QCOMPARE(f.receipts.size(), count);
        f.shown = true;
        // The extra pixel is needed: setting the bar to the value it already has emits nothing, so
        // the view would not look at its visible rows again.
        f.bar()->setValue(f.bar()->minimum() + 1);
        QTRY_VERIFY(f.receipts.size() > count);
        // Clears the whole registry and puts back only "text". The cases after this one must
        // register other types themselves, and the check of "image" in rowLayoutsBySideAndType()
        // has to run before it.
        BubbleContents::clearForTest();
        BubbleContents::add("text", m_text);
    }

    void mouseGoesToTheRowsParts()
    {
        ListFixture f;
        RecordingUi ui;
        f.rows.replace({ msg("err", "2024-05-02 10:00:01", "send", "text", "failed one", 4),
            msg("in", "2024-05-02 10:00:00", "receive", "text", "hello") });
        f.show();
        // Earlier cases share the same content object, so their presses are removed before the
        // exact comparison.
        m_text->presses.clear();
        const int inRow = f.model.rowOf("in");
        const RowLayout &in = f.layoutOf(inRow);
        const QPoint origin = f.view.visualRect(f.model.index(inRow)).topLeft();
        QTest::mouseClick(
            f.view.viewport(), Qt::LeftButton, {}, origin + in.content.topLeft() + QPoint(3, 4));
        QCOMPARE(m_text->presses, QStringList { "in@3,4" });

        const int errRow = f.model.rowOf("err");
        const RowLayout &err = f.layoutOf(errRow);
        // The click goes to the centre of the failed message's mark, left of the bubble, and must
        // open one sheet with resending as its single entry.
        QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
            f.view.visualRect(f.model.index(errRow)).topLeft() + err.status_.center());
        QCOMPARE(ui.sheets.size(), 1);
        QCOMPARE(ui.sheets.first().items.size(), 1);
        QCOMPARE(ui.sheets.first().items.first().title, "Resend message");
    }

    void callRecordTapCallsBack()
    {
        CallRecordContent::registerAll();
        QList<bool> calls;
        // The callback is a static hook that refers to the local list, so it is emptied again
        // before the list goes out of scope.
        CallRecordContent::callBack = [&](const QVariantMap &, bool video) { calls << video; };
        ListFixture f;
        f.rows.replace({ msg("v", "2024-05-02 10:00:01", "receive", "video_call",
                             R"({"type":"hang_up","seconds":3})"),
            msg("a", "2024-05-02 10:00:00", "send", "voice_call", R"({"type":"busy"})") });
        f.show();
        // The flag follows the type and not the direction: the received "video_call" gives true,
        // the sent "voice_call" false, in the order of the clicks.
        for (const char *uuid : { "v", "a" }) {
            const int row = f.model.rowOf(uuid);
            QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {},
                f.view.visualRect(f.model.index(row)).topLeft() + f.layoutOf(row).content.center());
        }
        QCOMPARE(calls, (QList<bool> { true, false }));
        CallRecordContent::callBack = {};
        BubbleContents::clearForTest();
        BubbleContents::add("text", m_text);
    }

    void paintedBubbles()
    {
        ListFixture f(420, 260);
        f.rows.replace({ msg("own", "2024-05-02 10:00:01", "send", "text", "a reply", 1),
            msg("in", "2024-05-02 10:00:00", "receive", "text", "a question") });
        f.show();
        const QImage img = f.view.viewport()->grab().toImage();
        // Takes a point relative to the row, as the layouts give it, and reads the grabbed
        // viewport at the matching place.
        const auto at = [&](const char *uuid, QPoint p) {
            const int row = f.model.rowOf(uuid);
            return img.pixel(f.view.visualRect(f.model.index(row)).topLeft() + p);
        };
        const RowLayout &in = f.layoutOf(f.model.rowOf("in"));
        const RowLayout &own = f.layoutOf(f.model.rowOf("own"));
        // The received nip points left at 17 below the top; the own nip right.
        QCOMPARE(at("in", in.frame.topLeft() + QPoint(2, 17)), 0xFFFFFFFFu);
        // The same column 15 px higher lies outside the outline, beside the nip, so the background
        // must show there.
        QVERIFY(at("in", in.frame.topLeft() + QPoint(2, 2)) != 0xFFFFFFFFu);
        QCOMPARE(at("own", QPoint(own.frame.right() - 2, own.frame.top() + 17)),
            AppTheme::current().primaryDark.rgba());
        // The own bubble has its nip on the right only, so its left side is filled close to the
        // edge at half height.
        QVERIFY(at("own", own.frame.topLeft() + QPoint(3, own.frame.height() / 2))
            == AppTheme::current().primaryDark.rgba());
        // Above the own nip the column at the right edge is background again, the mirror image of
        // the received bubble.
        QVERIFY(at("own", QPoint(own.frame.right() - 2, own.frame.top() + 2))
            != AppTheme::current().primaryDark.rgba());
    }

    void scrollHandleAnimatesToTheNewest()
    {
        ListFixture f;
        ChatMessageScroll scroll;
        // The handle has a position only while a view is attached; this is checked before
        // attaching, after it and after detaching.
        QVERIFY(!scroll.hasSinglePosition());
        scroll.attach(&f.view);
        QVERIFY(scroll.hasSinglePosition());
        f.rows.replace(page("a", 40, kEnd, 2));
        f.show();
        f.bar()->setValue(0);
        // The offset counts from the newest end, so the top of the list has a large offset and 0
        // is the goal of the animation.
        QVERIFY(scroll.offset() > 100);
        scroll.animateTo(0, std::chrono::milliseconds(100));
        // The animation needs the event loop to advance, so the value is polled instead of
        // compared at once.
        QTRY_COMPARE(scroll.offset(), 0.0);
        scroll.detach(&f.view);
        QVERIFY(!scroll.hasSinglePosition());
    }

    // Each row names a message, whether it may be recalled, whether its file is found on disk, and
    // the menu expected from these.
    void menuEntries_data()
    {
        QTest::addColumn<QVariantMap>("message");
        QTest::addColumn<bool>("recall");
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<QStringList>("entries");
        // Used for several types: the name is listed as an entry only for a "file" message, while
        // the image and sound menus leave it out.
        const QString file = R"({"file":"/d/a.png","name":"report.pdf"})";
        QTest::newRow("image on disk") << msg("i", "", "send", "image", file) << true << true
                                       << QStringList { "Forward", "Recall", "-", "Save",
                                              "Open the folder...", "-", "Delete", "Multiple" };
        // Without the file on disk only the entry for opening the folder goes; saving stays.
        QTest::newRow("image gone, not recallable")
            << msg("i", "", "receive", "image", file) << false << false
            << QStringList { "Forward", "-", "Save", "-", "Delete", "Multiple" };
        QTest::newRow("file shows its name")
            << msg("f", "", "receive", "file", file) << false << true
            << QStringList { "Forward", "-", "report.pdf", "Save", "Open the folder...", "-",
                   "Delete", "Multiple" };
        // When the data cannot be read, the group with the name and saving falls away together
        // with both separators around it.
        QTest::newRow("file content unreadable") << msg("f", "", "receive", "file",
            "not json") << false << true << QStringList { "Forward", "Delete", "Multiple" };
        QTest::newRow("voice") << msg("s", "", "send", "sound", file) << true << true
                               << QStringList { "Recall", "Delete", "Multiple" };
        // Recall is allowed by the flag here and still missing from the menu, so the type of the
        // message overrules it.
        QTest::newRow("call record") << msg("c", "", "send", "voice_call", "{}") << true << true
                                     << QStringList { "Delete", "Multiple" };
    }

    void menuEntries()
    {
        QFETCH(QVariantMap, message);
        QFETCH(bool, recall);
        QFETCH(bool, onDisk);
        QFETCH(QStringList, entries);
        // Plays the lookup of the local file: it hands back the path as it is, or nothing when the
        // file is meant to be gone.
        const auto resolve = [onDisk](const QString &p) -> std::optional<QString> {
            return onDisk ? std::optional<QString>(p) : std::nullopt;
        };
        QCOMPARE(texts(MessageToolbar::entries(
                     message, MessageToolbar::flagsFor(message, recall), resolve)),
            entries);
    }

    void menuActions()
    {
        RecordingUi ui;
        TestSelect select;
        const QVariantMap m = msg("i", "", "send", "image", R"({"file":"/d/a.png"})");
        const auto flags = MessageToolbar::flagsFor(m, true);
        // Recall and delete first ask for confirmation. Each dialog is cancelled before the next
        // action, so topDialog() is the one just opened and neither action is carried out.
        MessageToolbar::run(MessageMenuEntry::Action::recall, m, flags, &select);
        QCOMPARE(ui.topDialog()->message, "Are you sure to recall this message?");
        ui.pressCancel();
        MessageToolbar::run(MessageMenuEntry::Action::remove, m, flags, &select);
        QCOMPARE(ui.topDialog()->message, "Do you want to delete this message?");
        ui.pressCancel();
        // Needs no confirmation: it opens select mode and ticks the message the menu was opened
        // on.
        MessageToolbar::run(MessageMenuEntry::Action::multiple, m, flags, &select);
        QVERIFY(select.isOpen());
        QCOMPARE(select.data.value("uuid").toString(), "i");
        QVERIFY(select.flag);
    }

    void recallRule_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantMap>("top");
        QTest::addColumn<bool>("recall");
        const QVariantMap admin { { "chat_type", "group" }, { "is_admin", true } };
        QTest::newRow("own, any age") << "send" << QVariantMap() << true;
        QTest::newRow("received, one to one")
            << "receive" << QVariantMap { { "chat_type", "chat" } } << false;
        QTest::newRow("received, group admin") << "receive" << admin << true;
        QTest::newRow("received, group no admin")
            << "receive" << QVariantMap { { "chat_type", "group" } } << false;
        // A QVariant holding the text "true" converts to true, so a plain toBool() would let this
        // case through. Only a real boolean counts.
        QTest::newRow("admin as text does not count")
            << "receive" << QVariantMap { { "chat_type", "group" }, { "is_admin", "true" } }
            << false;
        // Being the creator gives no right by itself; the rule looks for is_admin.
        QTest::newRow("creator without is_admin")
            << "receive" << QVariantMap { { "chat_type", "group" }, { "is_creator", true } }
            << false;
    }

    void recallRule()
    {
        QFETCH(QString, action);
        QFETCH(QVariantMap, top);
        QFETCH(bool, recall);
        // The message holds nothing but its action, so neither its time nor its sender can take
        // part in the decision.
        QCOMPARE(RecallRule::canRecall({ { "action", action } }, top), recall);
    }

    // In a box of 100 by 40 the nip takes up a narrow column at one side with its tip at height
    // 17. Points in that column above or below the nip are outside the outline.
    void bubbleOutline()
    {
        const QSizeF size(100, 40);
        const QPainterPath own = ChatBubbleClipper { true }.getClip(size);
        const QPainterPath in = ChatBubbleClipper { false }.getClip(size);
        // The point at x 98.9 is just inside the tip on the right; x 96 at height 5 is further in
        // but above the nip, and so outside.
        QVERIFY(own.contains(QPointF(99.5 - 0.6, 17)));
        QVERIFY(!own.contains(QPointF(96, 5)));
        QVERIFY(own.contains(QPointF(1, 17))); // the left edge is the rectangle's
        QVERIFY(in.contains(QPointF(0.8, 17)));
        QVERIFY(!in.contains(QPointF(3, 5)));
        QVERIFY(!in.contains(QPointF(3, 30)));
        // The nip is part of the given size and does not stick out of it, so the caller need not
        // reserve extra room.
        QCOMPARE(own.boundingRect(), QRectF(0, 0, 100, 40));
        QCOMPARE(in.boundingRect(), QRectF(0, 0, 100, 40));
    }

    // The duration is minutes and seconds with two digits at least: 65 s is 1 * 60 + 5, so 01:05.
    // Minutes do not roll over into hours: 6000 s is 100:00.
    void callRecordTexts_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("text");
        QTest::newRow("hang up 65 s") << R"({"type":"hang_up","seconds":65})"
                                      << "Call duration 01:05";
        QTest::newRow("dropped at once") << R"({"type":"dropped","seconds":0})"
                                         << "Call dropped 00:00";
        QTest::newRow("long call") << R"({"type":"hang_up","seconds":6000})"
                                   << "Call duration 100:00";
        QTest::newRow("busy") << R"({"type":"busy","seconds":0})"
                              << "Busy line";
        // A type this code does not know and data that is not JSON both end in the same general
        // text instead of an empty one.
        QTest::newRow("newer ending") << R"({"type":"teleported","seconds":0})"
                                      << "Call failed";
        QTest::newRow("no json") << "garbage"
                                 << "Call failed";
    }

    void callRecordTexts()
    {
        QFETCH(QString, data);
        QFETCH(QString, text);
        QCOMPARE(CallRecordContent::textOf({ { "data", data } }), text);
    }

    // Progress is `send` divided by `total`, 50 / 100 = 0.5. A missing or zero total gives 0 and
    // no division by it.
    void uploadProgress_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<double>("progress");
        QTest::newRow("half") << R"({"file":"a","send":50,"total":100})" << 0.5;
        QTest::newRow("no total") << R"({"file":"a","send":50})" << 0.0;
        QTest::newRow("total 0") << R"({"file":"a","send":5,"total":0})" << 0.0;
        QTest::newRow("not json") << "x" << 0.0;
    }

    void uploadProgress()
    {
        QFETCH(QString, data);
        QFETCH(double, progress);
        QCOMPARE(MessageDelegate::uploadProgress({ { "data", data } }), progress);
    }

    void noticeColours()
    {
        // rgba() puts the alpha first: 0xB4 is 180 of 255, about 71 % opaque, and 0x0A of the
        // tip's ground is 10 of 255, about 4 %.
        QCOMPARE(NoticeMessage::groundOf(NoticeMessage::Kind::error).rgba(), 0xB4F44336u);
        QCOMPARE(NoticeMessage::groundOf(NoticeMessage::Kind::tip).rgba(), 0x0A000000u);
        QCOMPARE(NoticeMessage::textColorOf(NoticeMessage::Kind::tip).rgba(), 0xFF666666u);
        // The text "x" passed along is ignored for an unknown type; the fixed hint takes its
        // place.
        QCOMPARE(NoticeMessage::textOf(NoticeMessage::Kind::unknown, "x"),
            "Unsupported message type, please upgrade to a new version");
        // Service texts are never markup.
        const auto l = NoticeMessage::layout(NoticeMessage::Kind::error, "<b>x</b>", 300);
        // The tags come back as plain characters, so the text was not read as rich text.
        QCOMPARE(l.text->text(), "<b>x</b>");
    }

    // A name in a tip that holds a right-to-left override leaves the rest of the line in order.
    void aTipsNamesCannotReorderItsSentence()
    {
        const QJsonObject members { { "text", "Bob" }, { "link", "/pages/info?id=2" } };
        // U+202E turns the text after it right to left until it is closed or the paragraph ends.
        // Left unclosed in the name, it would also reverse the " invited ..." that follows.
        const QJsonObject params { { "name", QStringLiteral("Eve") + QChar(0x202E) },
            { "members", members } };
        const QString tip = QString::fromUtf8(QJsonDocument(
            QJsonObject { { "text", "%name% invited %members% to the group" },
                { "params", params } }).toJson(QJsonDocument::Compact));
        // A width of 2000 keeps the sentence on one line, as the positions below are read from the
        // first line only.
        const auto l = NoticeMessage::layout(NoticeMessage::Kind::tip, tip, 2000);
        const QString text = l.text->text();
        QCOMPARE(l.text->lineCount(), 1);
        const QTextLine line = l.text->lineAt(0);
        // The check starts right behind the name, since the characters of the name itself may be
        // reordered by its own mark.
        const int from = int(text.indexOf(QStringLiteral(" invited")));
        QVERIFY(from > 0);
        // Never leftwards (the isolate marks take no room), and onwards over the whole.
        for (int i = from + 1; i < text.size(); ++i)
            QVERIFY2(line.cursorToX(i) >= line.cursorToX(i - 1), qPrintable(QString::number(i)));
        // The loop would also pass if no character advanced at all, so the rest of the sentence
        // has to cover more than 50 px.
        QVERIFY(line.cursorToX(int(text.size())) > line.cursorToX(from) + 50);
        // The link still covers the name it opens.
        QCOMPARE(l.links.size(), 2);
        // Asks for "contains" and not for equality, because the range of the link may take in
        // isolate marks around the name.
        QVERIFY(text.mid(l.links.at(1).start, l.links.at(1).length).contains("Bob"));
        QCOMPARE(l.links.at(1).target, QStringLiteral("/pages/info?id=2"));
    }
};

// Creates the QApplication that the widgets need and runs the slots. The .moc file has to be
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestGuiMessageList)
#include "tst_gui_message_list.moc"
