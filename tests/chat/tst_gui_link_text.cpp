// The painted message text in a small host that lays out a few rows as the message list does:
// coloured links, the window's one selection, link taps and the text menu per message kind.
#include "chat/message_list/bubble_content.h"
#include "chat/message_list/row_state_store.h"
#include "chat/select/chat_message_controller.h"
#include "chat/text/link_text.h"
#include "chat/text/quil_selectable_text.h"
#include "chat/text/text_contents.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/text_selection_owner.h"
#include "messaging/im_message_action.h"
#include "shell/components/context_menu.h"
#include "shell/components/quil_menu_widget.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QPainter>
#include <QtTest>

namespace {

// The gap and the left margin belong to no row, so a press at (2, 2) hits the host but none of its
// contents.
constexpr int kRowGap = 12;
constexpr int kLeft = 8;

// Lays out one content per message, top to bottom, and hands it paint, mouse, keys and menus.
class TestHost : public QWidget, public BubbleHost {
public:
    // rect is in host coordinates and is empty until relayout() fills it. own feeds the
    // BubbleContext; it is separate from the message's "own" key, which the recall rule of this
    // test reads.
    struct Row {
        QVariantMap message;
        QRect rect;
        bool own = false;
    };

    explicit TestHost(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        // Without tracking, Qt drops moves made with no button held, and the cursor checks would
        // never see a hover.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }

    void addRow(const QString &uuid, const QString &text, bool own = false)
    {
        rows.append({ { { "uuid", uuid }, { "type", "text" }, { "data", text }, { "user_id", "7" },
                          { "group_id", "" } },
            {}, own });
        // Laying out again moves the rows into place and resizes the host. Pointers from rowAt()
        // or rowOf() taken before an append must not be used after it.
        relayout();
    }

    // Built anew for each call, so a changed maxWidth takes effect at once. What has to last
    // between calls lives in store, which the rows share and which is reached by uuid.
    BubbleContext ctx(const Row &row)
    {
        BubbleContext c;
        c.uuid = row.message.value("uuid").toString();
        c.own = row.own;
        c.scale = 0.5;
        c.maxWidth = maxWidth;
        c.state = &store;
        c.host = this;
        return c;
    }
    BubbleContent *content(const Row &row)
    {
        return BubbleContents::forType(row.message.value("type").toString());
    }
    // Stacks the rows: the first starts at y 12, and each next one starts 12 below the bottom of
    // the one before. With maxWidth 300 the host becomes 300 + 2 * 8 = 316 wide. Rectangles are
    // changed in place, so row pointers survive this.
    void relayout()
    {
        int y = kRowGap;
        for (Row &row : rows) {
            const QSize s = content(row)->sizeFor(row.message, ctx(row));
            row.rect = QRect(QPoint(kLeft, y), s);
            y += s.height() + kRowGap;
        }
        resize(maxWidth + 2 * kLeft, y);
        update();
    }
    // Returns null in the gaps and margins; the event handlers treat that as a miss. The pointer
    // goes into rows and is not the caller's to delete.
    Row *rowAt(QPoint pos)
    {
        for (Row &row : rows)
            if (row.rect.contains(pos))
                return &row;
        return nullptr;
    }
    Row *rowOf(const QString &uuid)
    {
        for (Row &row : rows)
            if (row.message.value("uuid").toString() == uuid)
                return &row;
        return nullptr;
    }
    // A point in the row's text box, as the host's coordinates.
    QPoint at(int row, QPoint inText) const { return rows.at(row).rect.topLeft() + inText; }

    // Counts the requests by uuid, so a test can show that a row was told to repaint, for instance
    // when it lost the selection. The repaint itself covers the whole host.
    void updateRow(const QString &uuid) override
    {
        ++updates[uuid];
        update();
    }
    // A row that changes height moves those below it, so the whole stack is laid out again.
    void relayoutRow(const QString &) override { relayout(); }
    void animateRow(const QString &) override { }
    QWidget *hostWidget() override { return this; }

    QList<Row> rows;
    RowStateStore store;
    int maxWidth = 300;
    QHash<QString, int> updates;
    // Holds no value until a row has answered a context menu request; a menu without entries is
    // still a value.
    std::optional<QuilMenuEntries> lastMenu;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFFF5F5F5));
        for (const Row &row : std::as_const(rows)) {
            p.fillRect(row.rect, Qt::white);
            content(row)->paint(p, row.rect, row.message, ctx(row));
        }
    }
    // Remembers the pressed row by uuid, or an empty string when the press missed. Positions are
    // handed on relative to the row's top left corner, as in the other handlers.
    void mousePressEvent(QMouseEvent *e) override
    {
        m_grab = rowAt(e->pos()) ? rowAt(e->pos())->message.value("uuid").toString() : QString();
        if (Row *row = rowOf(m_grab))
            content(*row)->mousePress(e, e->pos() - row->rect.topLeft(), row->message, ctx(*row));
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // While a row is grabbed it receives the moves even when the pointer is outside it, with
        // coordinates that may be negative. That is what lets a drag run past the box to the ends
        // of the text. The cursor is only set when nothing is grabbed.
        if (Row *row = m_grab.isEmpty() ? nullptr : rowOf(m_grab)) {
            content(*row)->mouseMove(e, e->pos() - row->rect.topLeft(), row->message, ctx(*row));
            return;
        }
        Row *row = rowAt(e->pos());
        const auto shape = row
            ? content(*row)->cursorAt(e->pos() - row->rect.topLeft(), row->message, ctx(*row))
            : std::nullopt;
        setCursor(shape.value_or(Qt::ArrowCursor));
    }
    // The release goes to the row that took the press, wherever the pointer is by now, and only
    // then is the grab dropped.
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (Row *row = rowOf(m_grab))
            content(*row)->mouseRelease(e, e->pos() - row->rect.topLeft(), row->message, ctx(*row));
        m_grab.clear();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (Row *row = rowAt(e->pos()))
            content(*row)->mouseDoubleClick(
                e, e->pos() - row->rect.topLeft(), row->message, ctx(*row));
    }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        // Cleared first, so a right click beside the rows cannot leave the menu of an earlier
        // click to be checked.
        lastMenu.reset();
        if (Row *row = rowAt(e->pos()))
            lastMenu = content(*row)->contextMenu(
                e->pos() - row->rect.topLeft(), row->message, ctx(*row));
    }
    // Keys go to the row that holds the selection, not to the one under the pointer. With no
    // selection, or a key the content doesn't take, the event falls through to QWidget.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (Row *row = rowOf(TextSelectionOwner::instance().key()))
            if (content(*row)->keyPress(e, row->message, ctx(*row)))
                return;
        QWidget::keyPressEvent(e);
    }

private:
    QString m_grab;
};

// Has to match the font the text is painted in, because the tests turn character positions into
// click points with it.
QFont textFont()
{
    QFont f;
    f.setPixelSize(14);
    return f;
}

// The x of a text position on the first line.
int xOf(const QString &text, int position)
{
    // Measures the text in front of the position, so it is right only while that position sits on
    // the first line. Position 0 gives 0.
    return QFontMetrics(textFont()).horizontalAdvance(text.left(position));
}

// An entry without a title adds an empty string, so the list keeps its length and order.
QStringList titles(const QuilMenuEntries &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << e->title.value_or(QString());
    return out;
}

// The entry still belongs to the list, so the list must outlive the pointer. Null means no such
// title; callers use the result unchecked and so rely on the entry being there.
QuilMenuElement *entry(const QuilMenuEntries &entries, const QString &title)
{
    for (const auto &e : entries)
        if (e->title == title)
            return e.get();
    return nullptr;
}

// The context menu event is sent by hand between press and release, so the content has handled the
// press before it is asked for its menu. Pending events are run at the end to let deferred work
// finish.
void rightClick(QWidget *w, QPoint pos)
{
    QTest::mousePress(w, Qt::RightButton, {}, pos);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &menu);
    QTest::mouseRelease(w, Qt::RightButton, {}, pos);
    QCoreApplication::processEvents();
}

// A move with no button held, as the pointer passes over.
void hover(QWidget *w, QPoint pos)
{
    // sendEvent delivers the move at once, so the cursor can be read right after the call.
    QMouseEvent move(
        QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// The stop halfway gives the content a move with the button held before the end point is reached,
// as a real drag would.
void drag(QWidget *w, QPoint from, QPoint to)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
}

// Counts pixels whose red, green and blue are each less than 40 away from c, which allows for
// smoothed glyph edges. A wanted red of 180 accepts 141 to 219. The area's last row and column are
// included.
int countNear(const QImage &img, const QRect &area, QColor c)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (qAbs(p.red() - c.red()) < 40 && qAbs(p.green() - c.green()) < 40
                && qAbs(p.blue() - c.blue()) < 40)
                ++n;
        }
    return n;
}

// The tests use positions in this string: "hello " is 0 to 5, "@bob" 6 to 9, "see" 11 to 13, and
// the link starts at 15. Changing the text means changing those numbers.
const QString kLinkRow = QStringLiteral("hello @bob see http://a.com/x and more");

} // namespace

class TestGuiLinkText : public QObject {
    Q_OBJECT

    TestHost *m_host = nullptr;
    // This list and the next are filled by the hooks set in initTestCase() and emptied by init(),
    // so each case sees only its own taps and forwards.
    QList<QUrl> m_opened;
    QList<QVariantMap> m_forwarded;

private slots:
    // Registers the text contents on an emptied registry, then replaces the ways out of the
    // window: links and forwards are recorded here instead of opening a browser or a picker.
    void initTestCase()
    {
        BubbleContents::clearForTest();
        TextContents::registerAll();
        AppRouter::setUrlOpener([this](const QUrl &u) {
            m_opened << u;
            return true;
        });
        // The message is taken by value, so the coroutine frame has its own copy.
        ImMessageAction::setForwardPicker([this](QVariantMap m) -> QCoro::Task<> {
            m_forwarded << m;
            co_return;
        });
        // Looks at the message's "own" key, which addRow() doesn't write; init() adds it to row 1
        // by hand.
        LinkText::canRecall = [](const QVariantMap &m) { return m.value("own").toBool(); };
    }

    // Selection and multi-select state live outside the host, so both are reset before a new one
    // is built. The rows are 0 "a" received with links, 1 "b" own, and 2 "c" long enough to wrap.
    void init()
    {
        Global::hideTextToolbar();
        ChatMessageController::resetForTest();
        m_opened.clear();
        m_forwarded.clear();
        m_host = new TestHost;
        m_host->addRow("a", kLinkRow);
        m_host->addRow("b", QStringLiteral("second text, two words"), true);
        m_host->addRow("c",
            QStringLiteral("a long text that wraps over several lines of the bubble because "
                           "it is much wider than the box, in any face of the stack"));
        m_host->rows[1].message.insert("own", true);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }
    void cleanup()
    {
        delete m_host;
        m_host = nullptr;
        Global::hideTextToolbar();
    }

    void laysOutAndWrapsWithinTheWidth()
    {
        const auto &rows = m_host->rows;
        QVERIFY(rows[2].rect.width() <= m_host->maxWidth);
        // Three lines at least, less two pixels for rounding.
        QVERIFY(rows[2].rect.height() >= 3 * QFontMetrics(textFont()).height() - 2);
        QCOMPARE(rows[1].rect.height(), qCeil(QFontMetricsF(textFont()).height()));
        // The box may be wider than the measured text through rounding, hence the margin of 1.5
        // pixels.
        QVERIFY(qAbs(rows[1].rect.width()
                    - QFontMetricsF(textFont()).horizontalAdvance("second text, two words"))
            < 1.5);
        // A narrower view lays the same row out again.
        const int tall = rows[0].rect.height();
        m_host->maxWidth = 120;
        m_host->relayout();
        QVERIFY(m_host->rows[0].rect.height() > tall);
        // Laying out a second time must reuse the state kept for each uuid; three rows still mean
        // three entries.
        QCOMPARE(m_host->store.rowCount(), 3);
    }

    void linksAndMentionsAreColouredAndSelectionPainted()
    {
        const QRect row = m_host->rows[0].rect;
        const QColor link = QColor::fromRgba(PaintedText::kLinkColor);
        QImage img = m_host->grab().toImage();
        // The mention covers positions 6 up to 10, and the plain "hello " ends where it starts.
        // The first stretch must contain link colour and the second none at all.
        const int mentionX = xOf(kLinkRow, 6);
        const int mentionEnd = xOf(kLinkRow, 10);
        const int plainEnd = xOf(kLinkRow, 6);
        QVERIFY(
            countNear(img,
                QRect(row.left() + mentionX, row.top(), mentionEnd - mentionX, row.height()), link)
            > 5);
        QCOMPARE(countNear(img, QRect(row.left(), row.top(), plainEnd, row.height()), link), 0);

        m_host->setFocus();
        // The click puts the caret in row "a"; without it the host would have no row to pass
        // Ctrl+A to.
        QTest::mouseClick(m_host, Qt::LeftButton, {}, m_host->at(0, { 2, 5 }));
        QTest::keyClick(m_host, Qt::Key_A, Qt::ControlModifier);
        img = m_host->grab().toImage();
        // Looks for the selection colour behind the plain text, where the link colour can't be
        // mistaken for it.
        QVERIFY(countNear(img, QRect(row.left(), row.top(), plainEnd, row.height()),
                    QColor(0xB4, 0xE2, 0xC8))
            > 20);
        TestUtil::grab(m_host, "link_text_selected");
    }

    void dragSelectsARangeAndCtrlCCopiesIt()
    {
        m_host->setFocus();
        const int h = 5;
        // The extra pixel lands just right of each boundary, so the drag runs from position 11 to
        // 14 and selects "see". A height of 5 stays within the first line.
        drag(m_host, m_host->at(0, { xOf(kLinkRow, 11) + 1, h }),
            m_host->at(0, { xOf(kLinkRow, 14) + 1, h }));
        const auto &owner = TextSelectionOwner::instance();
        QCOMPARE(owner.key(), QStringLiteral("a"));
        QCOMPARE(kLinkRow.mid(owner.start(), owner.end() - owner.start()), QStringLiteral("see"));
        QTest::keyClick(m_host, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("see"));
        // Dragging backwards selects the same way; beyond the box runs to the text's ends.
        drag(m_host, m_host->at(0, { xOf(kLinkRow, 5), h }), m_host->at(0, { 2, -40 }));
        // The drag began at 5 and ended above the box, yet start and end come out in ascending
        // order: 0 and 5, which is "hello".
        QCOMPARE(owner.start(), 0);
        QCOMPARE(owner.end(), 5);
    }

    void doubleClickSelectsAWordAndCtrlASelectsAll()
    {
        m_host->setFocus();
        const QString text = QStringLiteral("second text, two words");
        // Position 8 is inside "text", which covers 7 to 10, so the word boundaries on both sides
        // have to be found.
        QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(1, { xOf(text, 8), 5 }));
        const auto &owner = TextSelectionOwner::instance();
        QCOMPARE(owner.key(), QStringLiteral("b"));
        QCOMPARE(text.mid(owner.start(), owner.end() - owner.start()), QStringLiteral("text"));
        QTest::keyClick(m_host, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(owner.start(), 0);
        QCOMPARE(owner.end(), int(text.size()));
    }

    // One selection in the window: another row, another view, a press beside the text, a
    // press elsewhere and any pop menu each end it.
    void oneSelectionAtATime()
    {
        auto &owner = TextSelectionOwner::instance();
        // Puts the selection back on row "a" before each way of losing it, so each step starts
        // with something to lose.
        auto selectRowA = [&] {
            QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(0, { 3, 5 }));
            QCOMPARE(owner.key(), QStringLiteral("a"));
        };
        selectRowA();
        // Counters are emptied after selecting, so the count checked below can only come from
        // losing the selection.
        m_host->updates.clear();
        QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(1, { 3, 5 }));
        QCOMPARE(owner.key(), QStringLiteral("b"));
        QVERIFY(m_host->updates.value("a") > 0);

        // The second host reuses the uuid "a" on purpose: the uuid alone can't tell the two views
        // apart, so the owner's host is compared as well.
        TestHost other;
        other.addRow("a", QStringLiteral("same uuid in another view"));
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTest::mouseDClick(&other, Qt::LeftButton, {}, other.at(0, { 3, 5 }));
        QCOMPARE(owner.host(), &other);
        QVERIFY(!owner.holds("b"));

        selectRowA();
        // (2, 2) is in the margin, so no content sees this press and the selection has to be ended
        // from elsewhere. That may happen a little later, hence the wait.
        QTest::mouseClick(m_host, Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(QTest::qWaitFor([&] { return owner.key().isEmpty(); }));

        selectRowA();
        QTest::mouseClick(&other, Qt::LeftButton, {}, QPoint(1, 1));
        QVERIFY(QTest::qWaitFor([&] { return owner.key().isEmpty(); }));

        selectRowA();
        m_host->updates.clear();
        // Here the selection must be gone when the call returns, so nothing is polled.
        Global::hideTextToolbar();
        QVERIFY(owner.key().isEmpty());
        QVERIFY(m_host->updates.value("a") > 0);
    }

    // The four rows are a full link, a bare www address, a link with the client's own scheme and a
    // mention, each taking a different route when tapped.
    void linkTapsRouteByTheElement()
    {
        TestHost host;
        host.addRow("l", QStringLiteral("go http://a.com/x now"));
        host.addRow("w", QStringLiteral("www.b.org"));
        host.addRow("o", QStringLiteral("morvane://chat/1"));
        host.addRow("m", QStringLiteral("@bob"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QString first = QStringLiteral("go http://a.com/x now");
        // The link covers positions 3 to 16 of the text, so 6 is well inside it, and x 2 in the
        // hover below is on the plain "go".
        const QPoint onLink = host.at(0, { xOf(first, 6), 5 });
        hover(&host, onLink);
        QCOMPARE(host.cursor().shape(), Qt::PointingHandCursor);
        hover(&host, host.at(0, { 2, 5 }));
        QCOMPARE(host.cursor().shape(), Qt::IBeamCursor);

        QTest::mouseClick(&host, Qt::LeftButton, {}, onLink);
        QTest::mouseClick(&host, Qt::LeftButton, {}, host.at(1, { 5, 5 }));
        QTest::mouseClick(&host, Qt::LeftButton, {}, host.at(3, { 5, 5 }));
        // Leaves time for an open that is deferred, which matters most where the check is that
        // nothing was opened.
        QTest::qWait(10);
        QCOMPARE(m_opened, QList<QUrl>({ QUrl("http://a.com/x"), QUrl("http://www.b.org") }));

        // A drag that starts on a link selects and opens nothing.
        m_opened.clear();
        // Both ends, 6 and 14, lie on the link, so only the movement tells this from a tap.
        drag(&host, onLink, host.at(0, { xOf(first, 14), 5 }));
        QTest::qWait(10);
        QVERIFY(m_opened.isEmpty());

        // Nothing routes a made-up element, and the client's own kinds never reach the browser.
        RecordingUi ui;
        for (const char *target : { "alert:Hacked", "out:http://e.vil", "/chat?x=1" })
            LinkText::openLink({ LinkElement::Kind::link, QString::fromLatin1(target), {}, {} });
        QTest::qWait(10);
        QVERIFY(ui.dialogs.isEmpty());
        QVERIFY(AppRouter::pathList().isEmpty());
        // Row 2 carries the client's own scheme: tapping it must neither reach the opener nor
        // raise a dialog.
        QTest::mouseClick(&host, Qt::LeftButton, {}, host.at(2, { 5, 5 }));
        QTest::qWait(10);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(ui.dialogs.isEmpty());
    }

    void textMenuPerMessageKind_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<QStringList>("expected");
        // Recall is the one difference between the two lists. "Select all" is inserted at index 1,
        // right after Copy, and is expected only when part of the text is selected.
        const QStringList all { "Copy", "Forward", "Delete", "QR code", "Multiple" };
        const QStringList own { "Copy", "Forward", "Recall", "Delete", "QR code", "Multiple" };
        QTest::newRow("received, whole text") << 0 << false << all;
        QTest::newRow("own, whole text") << 1 << false << own;
        QStringList partial = own;
        partial.insert(1, "Select all");
        QTest::newRow("own, part selected") << 1 << true << partial;
    }
    void textMenuPerMessageKind()
    {
        QFETCH(int, row);
        QFETCH(bool, partial);
        QFETCH(QStringList, expected);
        // The double click selects "second", so the right click finds a partial selection. Without
        // it, the right click selects the whole text and "Select all" has no place in the menu.
        if (partial)
            QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(row, { 3, 5 }));
        rightClick(m_host, m_host->at(row, { 3, 5 }));
        QVERIFY(m_host->lastMenu.has_value());
        QCOMPARE(titles(*m_host->lastMenu), expected);
    }

    void menuActionsUseTheSelection()
    {
        RecordingUi ui;
        const QString text = QStringLiteral("second text, two words");
        // Unfocused: a right click selects the whole text.
        rightClick(m_host, m_host->at(1, { xOf(text, 8), 5 }));
        auto &owner = TextSelectionOwner::instance();
        QCOMPARE(owner.start(), 0);
        QCOMPARE(owner.end(), int(text.size()));

        QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(1, { xOf(text, 8), 5 }));
        rightClick(m_host, m_host->at(1, { xOf(text, 8), 5 }));
        // Focused: the word stays selected.
        QCOMPARE(text.mid(owner.start(), owner.end() - owner.start()), QStringLiteral("text"));
        // A copy, so the entries stay valid for entry() whatever happens to lastMenu. Its actions
        // are run one after another below, and the order matters: "Select all" changes what later
        // ones would take.
        const QuilMenuEntries menu = *m_host->lastMenu;
        {
            // Built only for the screenshot; the block ends before any action is tapped.
            ContextMenu shown;
            shown.entries = menu;
            std::unique_ptr<QWidget> view(shown.build());
            view->show();
            TestUtil::grab(view.get(), "text_menu");
        }

        entry(menu, "Copy")->onTap();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("text"));
        // The forward runs as a coroutine, so its arrival is polled. The forwarded message carries
        // the selected word in place of the full text.
        entry(menu, "Forward")->onTap();
        QTRY_COMPARE(m_forwarded.size(), 1);
        QCOMPARE(m_forwarded[0].value("data").toString(), QStringLiteral("text"));
        QCOMPARE(m_forwarded[0].value("type").toString(), QStringLiteral("text"));

        entry(menu, "Select all")->onTap();
        QCOMPARE(owner.key(), QStringLiteral("b"));
        QCOMPARE(owner.end() - owner.start(), int(text.size()));

        entry(menu, "Delete")->onTap();
        QCOMPARE(ui.dialogs.size(), 1);
        QCOMPARE(ui.dialogs[0].message, QStringLiteral("Do you want to delete this message?"));
        // Cancelled, so the message is neither deleted here nor recalled below, and the later
        // actions still have it.
        ui.pressCancel();
        entry(menu, "Recall")->onTap();
        QCOMPARE(ui.dialogs.size(), 2);
        QCOMPARE(ui.dialogs[1].message, QStringLiteral("Are you sure to recall this message?"));
        ui.pressCancel();

        entry(menu, "Multiple")->onTap();
        // A controller created only now sees the selection that the menu made, so this state is
        // shared between instances. The stored item nests the message under "data", hence the two
        // lookups.
        ChatMessageController c;
        QVERIFY(c.selectEnabled());
        QVERIFY(c.isSelected("b"));
        QCOMPARE(c.selectedCount(), 1);
        QCOMPARE(c.selectedItem().value("data").toMap().value("data").toString(), text);
    }

    // A click leaves only a caret: the menu keeps it, and forwards the empty selection.
    void caretOnlyForwardsNothing()
    {
        QTest::mouseClick(m_host, Qt::LeftButton, {}, m_host->at(1, { 20, 5 }));
        rightClick(m_host, m_host->at(1, { 20, 5 }));
        const auto &owner = TextSelectionOwner::instance();
        QCOMPARE(owner.key(), QStringLiteral("b"));
        // Start and end are equal but the row still holds the selection, so the right click treats
        // it as focused and doesn't select everything.
        QVERIFY(owner.collapsed());
        QVERIFY(titles(*m_host->lastMenu).contains("Select all"));
        entry(*m_host->lastMenu, "Forward")->onTap();
        QTRY_COMPARE(m_forwarded.size(), 1);
        QCOMPARE(m_forwarded[0].value("data").toString(), QString());
    }

    void markupIsShownAsPlainText()
    {
        TestHost host;
        const QString markup = QStringLiteral("<b>bold</b> &amp; <i>x</i>");
        host.addRow("h", markup);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The width matches the raw string with its tags and "&amp;", so none of it was
        // interpreted as markup.
        QVERIFY(
            qAbs(host.rows[0].rect.width() - QFontMetricsF(textFont()).horizontalAdvance(markup))
            < 1.5);
        rightClick(&host, host.at(0, { 3, 5 }));
        entry(*host.lastMenu, "Copy")->onTap();
        QCOMPARE(QGuiApplication::clipboard()->text(), markup);
    }

    // The widget form: the same selection rules, and it shares the window's one selection.
    // A text of any size leaves the bubble a few screens tall: what is shown is cut, with "…",
    // and Copy, Forward and Multiple of all of it take the whole text.
    void hugeTextsAreShownCutAndTakenWhole_data()
    {
        QTest::addColumn<QString>("text");
        QString words;
        // Each word carries the length so far, giving "word0 word6 word12 " and so on until a
        // million characters are reached.
        while (words.size() < 1'000'000)
            words += QStringLiteral("word%1 ").arg(words.size());
        QTest::newRow("1 MB of words") << words;
        QTest::newRow("100,000 short lines") << QStringLiteral("line\n").repeated(100'000);
        // The cut falls inside a surrogate pair and leaves it whole.
        QTest::newRow("astral characters")
            << QString(1, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(5000);
    }

    void hugeTextsAreShownCutAndTakenWhole()
    {
        QFETCH(QString, text);
        RecordingUi ui;
        m_host->addRow("big", text);
        // A reference into the host's rows, good only because no row is added after this point.
        const TestHost::Row &row = *m_host->rowOf("big");
        // A line of the layout, rounded up as the bubble's lines are.
        const int line = qCeil(QFontMetricsF(textFont()).lineSpacing()) + 1;
        // Two lines of slack above the number of shown lines; what counts is that the height
        // doesn't grow with the text.
        QVERIFY2(row.rect.height() <= (LinkText::kShownLines + 2) * line,
            qPrintable(QString::number(row.rect.height())));
        // The shown text must be an unchanged beginning of the original plus one ellipsis
        // character, which chopped(1) takes off again.
        const QString shown = LinkText::shownText(text);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QVERIFY(text.startsWith(shown.chopped(1)));
        // Checks the last unit before the ellipsis. In the astral text the leading "x" puts the
        // first half of each pair at an odd index, so a cut to an even length would end on a lone
        // half.
        QVERIFY(!shown.at(shown.size() - 2).isHighSurrogate());
        TestUtil::grab(m_host, "link_text_huge");

        // The menu of an unfocused text selects it all: that is the whole text.
        const QPoint inside = m_host->at(3, { 3, 5 });
        rightClick(m_host, inside);
        const QuilMenuEntries menu = *m_host->lastMenu;
        entry(menu, "Copy")->onTap();
        QCOMPARE(QGuiApplication::clipboard()->text().size(), text.size());
        QVERIFY(QGuiApplication::clipboard()->text() == text);
        entry(menu, "Forward")->onTap();
        QTRY_COMPARE(m_forwarded.size(), 1);
        QVERIFY(m_forwarded[0].value("data").toString() == text);
        entry(menu, "Multiple")->onTap();
        ChatMessageController c;
        QVERIFY(c.selectedItem().value("data").toMap().value("data").toString() == text);
        // So does Ctrl+A, Ctrl+C; a part selected by hand is that part.
        QGuiApplication::clipboard()->clear();
        QTest::mouseDClick(m_host, Qt::LeftButton, {}, inside);
        QTest::keyClick(m_host, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_host, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QGuiApplication::clipboard()->text() == text);
        QTest::mouseDClick(m_host, Qt::LeftButton, {}, inside);
        QTest::keyClick(m_host, Qt::Key_C, Qt::ControlModifier);
        // A double click takes a word, such as "word0" or "line", so a short result shows that
        // Copy didn't fall back to the whole text.
        QVERIFY(QGuiApplication::clipboard()->text().size() < 20);
    }

    void selectableTextWidget()
    {
        QWidget page;
        page.resize(300, 120);
        // The page is the parent and deletes the widget.
        auto *text = new QuilSelectableText(
            MyUrlLinkifier::elementsOf(QStringLiteral("plain words http://a.com")), &page);
        text->setGeometry(0, 60, 300, text->heightForWidth(300));
        QStringList seen;
        // Records what is selected at the moment the menu is asked for, and returns no entries.
        // seen is captured by reference, so it has to stay in scope as long as right clicks are
        // made.
        text->setMenuBuilder([&seen](QuilSelectableText *t) {
            seen << t->selectedText();
            return QuilMenuEntries();
        });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString s = text->text();

        // Position 7 is inside "words", which covers 6 to 10; further down, 14 is inside the link
        // that starts at 12.
        QTest::mouseDClick(text, Qt::LeftButton, {}, QPoint(xOf(s, 7), 5));
        QCOMPARE(text->selectedText(), QStringLiteral("words"));
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(text->selectedText(), s);
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), s);

        drag(text, QPoint(1, 5), QPoint(xOf(s, 5), 5));
        QCOMPARE(text->selectedText(), QStringLiteral("plain"));
        rightClick(text, QPoint(3, 5));
        QCOMPARE(seen, QStringList({ "plain" }));

        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(xOf(s, 14), 5));
        QTest::qWait(10);
        QCOMPARE(m_opened, QList<QUrl>({ QUrl("http://a.com") }));

        // Selecting in the list takes the selection from the widget.
        QTest::mouseDClick(m_host, Qt::LeftButton, {}, m_host->at(0, { 3, 5 }));
        // The widget and the list share one owner, so selecting in the list leaves the widget with
        // no selection and an empty selectedText().
        QVERIFY(!text->hasSelectionFocus());
        QCOMPARE(text->selectedText(), QString());
        rightClick(text, QPoint(3, 5));
        // The widget no longer has the selection, so a right click selects the whole text before
        // the builder runs, as in the list.
        QCOMPARE(seen.last(), s);
        TestUtil::grab(&page, "quil_selectable_text");
    }
};

QTEST_MAIN(TestGuiLinkText)
#include "tst_gui_link_text.moc"
