// The conversation list on its own: what each row shows (badges, sender prefix, status marks,
// times), the model's row changes under QAbstractItemModelTester, the painted badge colours, the
// row menu's entries, the minute refresh, the scroll hold, the empty state, the banner's preview,
// and pictures of the tab in both languages.
#include "app/app_wiring.h"
#include "chat/chat_item.h"
#include "chat/chat_item_delegate.h"
#include "chat/chat_list.h"
#include "chat/chat_list_menu.h"
#include "chat/chat_list_model.h"
#include "chat/index_page.h"
#include "chat/message_coming.h"
#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/message_record.h"
#include "support/coro_wait.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Checks the chat list from the bottom up: the parts computed for one row, the pixels painted from
// them, the model's row changes, then the live view and the whole tab. Most tests build summaries
// with chat(), which describes a plain received message, and override the fields under test. The
// tab pictures take the longer path, from rows stored in the scratch database to the loaded page.
// Tests share the locale, the global chat list and the signed-in user, so initTestCase sets them
// up and cleanup restores the first two. This fixed noon keeps texts such as "30 minutes ago"
// stable.
const QDateTime kNow(QDate(2024, 5, 2), QTime(12, 0, 0));

// Builds a received, read, unmuted text message from half past eleven, thirty minutes before kNow.
// The user id is the uuid without its first character, so "_7" belongs to user "7".
QVariantMap chat(const QString &uuid, const QString &title, QVariantMap more = {})
{
    QVariantMap m { { "uuid", uuid }, { "title", title }, { "user_id", uuid.mid(1) },
        { "group_id", "" }, { "content", "hello" }, { "msg_type", "text" },
        { "send_user_id", uuid.mid(1) }, { "time", "2024-05-02 11:30:00" }, { "count", 0 },
        { "unread", false }, { "remind", true }, { "is_top", false }, { "username", "" },
        { "status", QVariant::fromValue(MessageStatus::unread) } };
    // Overrides go in after the defaults, and insert replaces an existing key. A null QVariant
    // therefore replaces the default as well, which the emptied chat row relies on.
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QVariantList chats(const QList<QVariantMap> &maps)
{
    QVariantList out;
    for (const QVariantMap &m : maps)
        out.append(m);
    return out;
}

QStringList keysOf(const ChatListModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.keyAt(i);
    return out;
}

// A separator has no text to compare, so it becomes "-". The test of the real menu maps its
// actions the same way, which lets the two lists be compared directly.
QStringList titlesOf(const QList<ChatMenuEntry> &entries)
{
    QStringList out;
    for (const ChatMenuEntry &e : entries)
        out << (e.action == ChatMenuEntry::Action::separator ? QStringLiteral("-") : e.text);
    return out;
}

// Pixels of one colour where the badge stands: the right end of the content line.
int pixelsOf(const QImage &img, QRgb colour)
{
    // For the 300 pixel wide row this counts columns 255 to 289 in the lower half. The match is
    // exact, so edge pixels blended with the ground do not count, and callers compare with a lower
    // bound instead of a fixed number.
    int n = 0;
    for (int y = img.height() / 2; y < img.height(); ++y)
        for (int x = img.width() - 45; x < img.width() - 10; ++x)
            n += img.pixel(x, y) == colour;
    return n;
}

QImage paintRow(const QVariantMap &c, bool hovered = false, bool selected = false)
{
    // A new QImage holds undefined pixels, so it is filled before painting. The row height comes
    // from the delegate, which keeps the picture the same size as a row in the list.
    QImage img(300, ChatItemDelegate::rowHeight(), QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    ChatItemDelegate::paintRow(
        p, QRectF(img.rect()), c, ChatItem::of(c, kNow), hovered, selected, 0);
    return img;
}

// The tab as a person sees it, stored as the engine keeps it: a pinned group, unread chats, a
// muted one, an own message still sending, one that failed, and one marked unread.
void storeSampleTab()
{
    // The order here must match the order of the values in the lambda below: a shifted value would
    // land in the wrong column.
    const QStringList columns { "uuid", "user_id", "group_id", "title", "content", "msg_type",
        "send_user_id", "count", "time", "updated_at", "chat_type", "unread", "remind", "status",
        "is_top" };
    // One time fills both "time" and "updated_at". The chat type follows from the group id: an
    // empty string starts with the zero character, so the row counts as "chat", otherwise as
    // "group".
    auto row = [](const char *uuid, const char *user, const char *group, const char *title,
                   const char *content, const char *type, const char *sender, int count,
                   const char *time, int unread, int remind, int status, int top) {
        return DbValues { uuid, user, group, title, content, type, sender, count, time, time,
            *group ? "group" : "chat", unread, remind, status, top };
    };
    // An empty sender marks an own message: Erin's row has status 0 and is still sending, Frank's
    // has status 4 and failed. The rows are deliberately not in display order, so the order seen
    // in tabPictures has to come from the load.
    const QList<DbValues> rows {
        row("_2", "2", "", "Bob", "Are you coming tonight?", "text", "2", 150,
            "2024-05-02 09:05:00", 1, 1, 2, 0),
        row("_4", "4", "", "Erin", "On my way, see you at six", "text", "", 0,
            "2024-05-02 11:59:50", 0, 1, 0, 0),
        row("g1_", "", "g1", "Weekend hikers", "Trail map attached", "text", "9", 3,
            "2024-05-02 11:58:30", 1, 1, 2, 1),
        row("_3", "3", "", "Dave", "{}", "image", "3", 4, "2024-05-01 20:15:00", 1, 0, 2, 0),
        row("_5", "5", "", "Frank", "Did the upload work?", "text", "", 0, "2024-04-20 08:00:00", 0,
            1, 4, 0),
        row("_6", "6", "", "<b>Grace</b>", "<i>see you</i>", "text", "6", 0, "2023-12-31 23:00:00",
            1, 1, 2, 0),
    };
    // Each database call is waited for before the next starts. Both tables are emptied first
    // because tabPictures stores the sample once per language, and the second run would otherwise
    // meet the rows of the first.
    TestUtil::wait(ImDb::open());
    TestUtil::wait(ImDb::deleteWhere(QStringLiteral("chat_list")));
    TestUtil::wait(ImDb::deleteWhere(QStringLiteral("group_chat_user")));
    TestUtil::wait(ImDb::insertRowsInto(QStringLiteral("chat_list"), columns, rows));
    // Names user 9 in group g1. The hikers' last message comes from that user, which is where the
    // prefix "Carol: " in tabPictures comes from.
    TestUtil::wait(ImDb::insertRowsInto(QStringLiteral("group_chat_user"),
        { "flag", "group_id", "user_id", "name" }, { { "g1_9", "g1", "9", "Carol" } }));
}

} // namespace

class TestGuiChatList : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests. Preferences and database point to scratch places, so a run does
    // not touch the user's own. The locale is fixed because most expected texts are English.
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_chat_list") + "/prefs.ini");
        AppWiring::install();
        TestDb::useScratch(QStringLiteral("gui_chat_list"));
        TestDb::signInAs(QStringLiteral("1"));
        AppNotifier::instance().setLocaleValue("en_US");
    }

    // Runs after each test and each data row, even when a check failed and left the test early.
    // That is why tests that switch to Chinese do not switch back themselves.
    void cleanup()
    {
        AppNotifier::instance().setLocaleValue("en_US");
        Global::chatList().set({});
    }

    void rowParts_data()
    {
        using M = ChatItem::StatusMark;
        using B = ChatItem::Badge;
        // Each row lists just the fields that differ from chat(). Mark and badge are kept as int,
        // and rowParts casts the item's values the same way before it compares them.
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("mark");
        QTest::addColumn<int>("badge");
        QTest::addColumn<QString>("badgeText");
        QTest::addColumn<bool>("grey");
        QTest::addColumn<bool>("bell");
        const auto sending = QVariant::fromValue(MessageStatus::sending);
        const auto failed = QVariant::fromValue(MessageStatus::error);
        QTest::newRow("one unread")
            << QVariantMap { { "count", 1 } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::count) << "1" << false << false;
        QTest::newRow("99") << QVariantMap { { "count", 99 } } << "30 minutes ago"
                            << ""
                            << "hello" << int(M::none) << int(B::count) << "99" << false << false;
        // The text is capped at two digits: 99 is still written out, while 150 becomes "99+".
        QTest::newRow("150 reads 99+")
            << QVariantMap { { "count", 150 } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::count) << "99+" << false << false;
        // Muting changes the look and not the number: the 3 stays, the badge turns grey and the
        // bell appears.
        QTest::newRow("muted: grey badge and the bell")
            << QVariantMap { { "count", 3 }, { "remind", false } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::count) << "3" << true << true;
        // The unread flag matters here because the count is 0. The dot carries no text.
        QTest::newRow("marked unread: the red dot")
            << QVariantMap { { "count", 0 }, { "unread", true } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::dot) << "" << false << false;
        QTest::newRow("count that is no number")
            << QVariantMap { { "count", "lots" } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::none) << "" << false << false;
        // A fraction is not rounded or cut to 2: it is treated like text that is no number, and no
        // badge is shown.
        QTest::newRow("count that is no whole number")
            << QVariantMap { { "count", 2.5 } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::none) << "" << false << false;
        QTest::newRow("group member's name before the preview")
            << QVariantMap { { "group_id", "g" }, { "user_id", "" }, { "username", "Ann" } }
            << "30 minutes ago"
            << "Ann: "
            << "hello" << int(M::none) << int(B::none) << "" << false << false;
        // The empty sender makes the message an own one. While it is being sent, the word
        // "Sending" takes the place of the age; the failed message in the next row shows its age
        // again.
        QTest::newRow("own message sending")
            << QVariantMap { { "send_user_id", "" }, { "status", sending } } << "Sending"
            << ""
            << "hello" << int(M::sending) << int(B::none) << "" << false << false;
        QTest::newRow("own message failed")
            << QVariantMap { { "send_user_id", "" }, { "status", failed } } << "30 minutes ago"
            << ""
            << "hello" << int(M::error) << int(B::none) << "" << false << false;
        // The database stores the status as a number, so a plain 4 must give the same mark as
        // MessageStatus::error.
        QTest::newRow("stored status number")
            << QVariantMap { { "send_user_id", "" }, { "status", 4 } } << "30 minutes ago"
            << ""
            << "hello" << int(M::error) << int(B::none) << "" << false << false;
        // chat() fills in the sender, so this message counts as received, and its error status is
        // ignored.
        QTest::newRow("received: no mark whatever the status")
            << QVariantMap { { "status", failed } } << "30 minutes ago"
            << ""
            << "hello" << int(M::none) << int(B::none) << "" << false << false;
        QTest::newRow("tip: no mark")
            << QVariantMap { { "send_user_id", "" }, { "msg_type", "tip" }, { "status", failed } }
            << "30 minutes ago"
            << ""
            << "[Tip message]" << int(M::none) << int(B::none) << "" << false << false;
        QTest::newRow("image preview")
            << QVariantMap { { "msg_type", "image" } } << "30 minutes ago"
            << ""
            << "[Image]" << int(M::none) << int(B::none) << "" << false << false;
        // Null content and null time must give empty texts, not a placeholder or an invalid date.
        // With no status override, the own message gets no mark either.
        QTest::newRow("emptied chat") << QVariantMap { { "content", QVariant() },
            { "send_user_id", "" }, { "time", QVariant() } }
                                      << ""
                                      << ""
                                      << "" << int(M::none) << int(B::none) << "" << false << false;
        QTest::newRow("time that does not parse: blank")
            << QVariantMap { { "time", "yesterday, roughly" } } << ""
            << ""
            << "hello" << int(M::none) << int(B::none) << "" << false << false;
        // The tags come back unchanged and the line break becomes a space, so the preview stays on
        // one line.
        QTest::newRow("markup and breaks stay plain text")
            << QVariantMap { { "username", "<b>x</b>" }, { "group_id", "g" },
                   { "content", "<i>a</i>\nb" } }
            << "30 minutes ago"
            << "<b>x</b>: "
            << "<i>a</i> b" << int(M::none) << int(B::none) << "" << false << false;
        // One line shows far less: a megabyte is not walked on every paint.
        QTest::newRow("a huge text: its start only")
            << QVariantMap { { "content", QStringLiteral("ab\n").repeated(350'000) } }
            << "30 minutes ago"
            << "" << QStringLiteral("ab ").repeated(100) << int(M::none) << int(B::none) << ""
            << false << false;
    }

    void rowParts()
    {
        // The title carries markup in all rows and must come back letter for letter. In the huge
        // row, 350,000 repeats of three characters shrink to the first 300, with each break turned
        // into a space.
        QFETCH(QVariantMap, fields);
        const ChatItem item = ChatItem::of(chat("_7", "<b>Seven</b>", fields), kNow);
        QCOMPARE(item.title, QStringLiteral("<b>Seven</b>"));
        QTEST(item.time, "time");
        QTEST(item.senderPrefix, "prefix");
        QTEST(item.preview, "preview");
        QTEST(int(item.mark), "mark");
        QTEST(int(item.badge), "badge");
        QTEST(item.badgeText, "badgeText");
        QTEST(item.badgeMuted, "grey");
        QTEST(item.muted, "bell");
    }

    void chatKeyOfARow()
    {
        // The store's row id never stands in for the empty user id of a group row.
        QCOMPARE(ChatItem::chatKeyOf(
                     { { "id", 2 }, { "group_id", "g1" }, { "user_id", "" }, { "uuid", "g1_" } }),
            QStringLiteral("g1_"));
        QCOMPARE(ChatItem::chatKeyOf({ { "id", 2 }, { "group_id", "" }, { "user_id", "7" } }),
            QStringLiteral("_7"));
    }

    // The badge is red while the chat reminds, grey when it is muted; the dot is red.
    void badgesArePaintedInTheirColours()
    {
        const QRgb red = ChatItemDelegate::kBadgeRed;
        const QRgb grey = ChatItemDelegate::kBadgeGrey;
        // The four rows differ only in count, remind and unread, so a difference in badge pixels
        // comes from those fields. The last one has no badge and serves as the baseline.
        const QImage loud = paintRow(chat("_7", "Seven", { { "count", 3 } }));
        const QImage muted = paintRow(chat("_7", "Seven", { { "count", 3 }, { "remind", false } }));
        const QImage dot = paintRow(chat("_7", "Seven", { { "unread", true } }));
        const QImage none = paintRow(chat("_7", "Seven"));
        QVERIFY(pixelsOf(loud, red) > 40);
        QCOMPARE(pixelsOf(loud, grey), 0);
        QVERIFY(pixelsOf(muted, grey) > 40);
        // Counting the other colour as well rules out a badge painted in both, or a red one left
        // under the grey.
        QCOMPARE(pixelsOf(muted, red), 0);
        QVERIFY(pixelsOf(dot, red) > 20);
        // The dot must cover less than the badge. Without this check, an empty badge drawn at full
        // size would pass as a dot.
        QVERIFY(pixelsOf(dot, red) < pixelsOf(loud, red));
        QCOMPARE(pixelsOf(none, red), 0);
        // The grounds: pinned faint grey, hovered and selected the highlight.
        const QImage pinned = paintRow(chat("_7", "Seven", { { "is_top", true } }));
        // The point (2, 2) lies in the corner, clear of the row's content, so it shows the ground
        // alone.
        QCOMPARE(pinned.pixel(2, 2), ChatItemDelegate::kPinnedGround);
        QCOMPARE(none.pixel(2, 2), AppTheme::current().canvas.rgb());
        QCOMPARE(
            paintRow(chat("_7", "Seven"), true).pixel(2, 2), AppTheme::current().highlight.rgb());
        // The row is pinned and selected at once, and the highlight must win over the pinned grey.
        QCOMPARE(paintRow(chat("_7", "Seven", { { "is_top", true } }), false, true).pixel(2, 2),
            AppTheme::current().highlight.rgb());
    }

    // Refreshes arrive as row changes: no reset, moves keep the rows, only changed rows repaint.
    void modelAppliesRowChangesWithoutReset()
    {
        ChatListModel model;
        // The tester listens to the model's signals and checks that rows, indexes and
        // announcements agree. In this mode a broken rule fails the test.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spies are attached before the first list arrives and add up over the whole test
        // unless cleared. Later counts of moves and removals are therefore totals, not counts per
        // step.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        const QVariantMap a = chat("_a", "A"), b = chat("_b", "B"), c = chat("_c", "C"),
                          d = chat("_d", "D"), e = chat("_e", "E");
        model.setChats(chats({ a, b, c, d }));
        QCOMPARE(keysOf(model), (QStringList { "_a", "_b", "_c", "_d" }));
        // Four neighbouring rows arrive as one insertion, not four.
        QCOMPARE(inserted.count(), 1);
        // A persistent index follows its row as long as the model announces its changes correctly.
        // After a reset it would become invalid, and in a real view the selection and scroll
        // position would be lost too.
        const QPersistentModelIndex held = model.index(1); // "_b"

        // A new message in C: it moves to the top with its new count; nothing else repaints.
        changed.clear();
        // "_c" goes from row 2 to row 0, which pushes "_a" and "_b" down by one. This has to
        // arrive as a single move, with the held "_b" now at row 2.
        model.setChats(chats({ chat("_c", "C", { { "count", 1 } }), a, b, d }));
        QCOMPARE(keysOf(model), (QStringList { "_c", "_a", "_b", "_d" }));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(changed.count(), 1);
        // The one repaint belongs to row 0, where "_c" stands after its move, so the index refers
        // to the new order.
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 0);
        QCOMPARE(model.chatAt(0).value("count").toInt(), 1);
        QCOMPARE(held.row(), 2);

        // The same list again changes nothing.
        changed.clear();
        model.setChats(chats({ chat("_c", "C", { { "count", 1 } }), a, b, d }));
        QCOMPARE(changed.count(), 0);
        // Still the one move from the step before, since this spy was not cleared.
        QCOMPARE(moved.count(), 1);

        // Deleted chats go, a new one comes in at its place.
        model.setChats(chats({ e, chat("_c", "C", { { "count", 1 } }), b }));
        QCOMPARE(keysOf(model), (QStringList { "_e", "_c", "_b" }));
        QCOMPARE(removed.count(), 2); // "_a", then "_d": not neighbours
        // "_b" stays at row 2 although the list changed around it: "_a" above it went and "_e"
        // came in at the top.
        QCOMPARE(held.row(), 2);

        // A whole reversal of many rows is applied as one layout change, still no reset.
        QList<QVariantMap> many;
        for (int i = 0; i < 200; ++i)
            many.append(chat(QStringLiteral("_%1").arg(i), QStringLiteral("Chat %1").arg(i)));
        model.setChats(chats(many));
        const QPersistentModelIndex first = model.index(0);
        // Attached after the 200 chats are in, so it counts the reversal alone.
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        std::reverse(many.begin(), many.end());
        model.setChats(chats(many));
        QCOMPARE(layouts.count(), 1);
        QCOMPARE(model.keyAt(0), QStringLiteral("_199"));
        QCOMPARE(model.keyAt(199), QStringLiteral("_0"));
        // The index taken on "_0" at row 0 must end at row 199. A layout change has to carry
        // persistent indexes along, or they would point at other chats.
        QCOMPARE(first.row(), 199);

        // The shown maps handed back, one fewer: only that row goes.
        const QPersistentModelIndex kept = model.index(3); // "_196"
        // Rows 0, 2 and 3 hold "_199", "_197" and "_196". The chats left out of this list go, and
        // the index on "_196" slides from row 3 to row 2. The maps come from the model itself, so
        // it must cope with being handed its own data.
        const QVariantList shown { model.chatAt(0), model.chatAt(2), model.chatAt(3) };
        model.setChats(shown);
        QCOMPARE(keysOf(model), (QStringList { "_199", "_197", "_196" }));
        QCOMPARE(kept.row(), 2);
        QVERIFY(!first.isValid()); // "_0" is gone

        // The same summary twice still gives two rows of their own.
        model.setChats(chats({ a, a }));
        // Rows are matched by key from one list to the next, so keys must be unique. The second
        // "_a" gets a "#" appended instead of being merged with the first.
        QCOMPARE(keysOf(model), (QStringList { "_a", "_a#" }));

        // Summaries without a uuid are keyed by their index.
        model.setChats(chats({ QVariantMap { { "title", "no key" } }, a }));
        QCOMPARE(keysOf(model), (QStringList { "#0", "_a" }));
        // Checked last so that it covers every list applied above, including the reversal and the
        // duplicates.
        QCOMPARE(resets.count(), 0);
    }

    void localEditsOfTheShownList()
    {
        ChatListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChats(chats({ chat("_a", "A", { { "count", 5 } }), chat("_b", "B") }));
        // A patch writes the given fields into the stored map of that chat, so the row can change
        // at once, before the engine delivers a new list.
        model.patchChat("_a", { { "content", "" }, { "count", 0 } });
        QCOMPARE(model.chatAt(0).value("content").toString(), QString());
        QCOMPARE(ChatItem::countOf(model.chatAt(0)), 0);
        model.removeChat("_b");
        // An unknown key is ignored. The chat may already have gone with a newer list.
        model.removeChat("_none");
        QCOMPARE(keysOf(model), QStringList { "_a" });
        // The engine's next list replaces the edits.
        model.setChats(chats({ chat("_a", "A", { { "count", 5 } }), chat("_b", "B") }));
        QCOMPARE(ChatItem::countOf(model.chatAt(0)), 5);
        QCOMPARE(model.rowCount(), 2);
    }

    void rowMenuEntries_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("one to one")
            << QVariantMap {} << "en_US"
            << QStringList { "Top chat", "Message immunity", "View detailed information", "-",
                   "Mark as read", "Clear message", "Delete chat" };
        // Each field flips one entry: the pin turns the first into its opposite, the mute turns
        // the second, and the group id changes the wording of the third. The entries after the
        // separator stay the same.
        QTest::newRow("pinned muted group")
            << QVariantMap { { "is_top", true }, { "remind", false }, { "group_id", "g" } }
            << "en_US"
            << QStringList { "Cancel topping", "Allow message notifications",
                   "View group chat details", "-", "Mark as read", "Clear message", "Delete chat" };
        QTest::newRow("in Chinese") << QVariantMap {} << "zh_CN"
                                    << QStringList { "置顶聊天", "消息免打扰", "查看详细信息", "-",
                                           "标为已读", "清空记录", "删除聊天" };
    }

    void rowMenuEntries()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QString, locale);
        QFETCH(QStringList, titles);
        // The language has to be set before the entries are built, because their texts are taken
        // from it.
        AppNotifier::instance().setLocaleValue(locale);
        QCOMPARE(titlesOf(ChatListMenu::entries(chat("_7", "Seven", fields))), titles);
    }

    // The list shows the engine's order as it stands, opens the row menu on a right click, and
    // shows the empty state without rows.
    void listShowsTheEngineOrderAndItsMenu()
    {
        ChatList list;
        list.resize(275, 500);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // A list that was never given chats must already show the empty state, with nothing to
        // scroll.
        QVERIFY(list.isShowingEmptyState());
        QCOMPARE(list.verticalScrollBar()->maximum(), 0);
        TestUtil::grab(&list, "chat_list_empty");

        // Deliberately not in time order: the view never sorts.
        list.setChats(chats({ chat("_1", "Old but first", { { "time", "2020-01-01 10:00:00" } }),
            chat("_2", "Newer") }));
        QVERIFY(!list.isShowingEmptyState());
        QCOMPARE(keysOf(*list.chatModel()), (QStringList { "_1", "_2" }));

        // visualRect gives viewport coordinates. The event is therefore sent to the viewport and
        // not to the list, and the global position is mapped from the viewport as well.
        const QRect second = list.visualRect(list.chatModel()->index(1));
        QCOMPARE(second.height(), ChatItemDelegate::rowHeight());
        QContextMenuEvent event(QContextMenuEvent::Mouse, second.center(),
            list.viewport()->mapToGlobal(second.center()));
        // sendEvent returns after the event was handled, and the menu is read right after it. The
        // list must therefore open its menu without blocking, or this test would hang here.
        QApplication::sendEvent(list.viewport(), &event);
        QMenu *menu = list.openMenu();
        QVERIFY(menu);
        QStringList shown;
        for (QAction *a : menu->actions())
            shown << (a->isSeparator() ? QStringLiteral("-") : a->text());
        // The open menu must match the entries built for row 1, the clicked chat, separators
        // included.
        QCOMPARE(shown, titlesOf(ChatListMenu::entries(list.chatModel()->chatAt(1))));
        TestUtil::grab(menu, "chat_list_row_menu");
        menu->close();
    }

    void minuteRefresh_data()
    {
        QTest::addColumn<QTime>("now");
        QTest::addColumn<int>("waitMs");
        // The target is second 1 of the next minute. From 12:00:00 that is 12:01:01, so the wait
        // is 61 seconds and not 1.
        QTest::newRow("on the minute") << QTime(12, 0, 0) << 61000;
        QTest::newRow("at second 1") << QTime(12, 0, 1) << 60000;
        // Milliseconds count too: from 12:00:59.500 to 12:01:01 is 1500 ms.
        QTest::newRow("late in the minute") << QTime(12, 0, 59, 500) << 1500;
        // The target 00:00:01 lies on the next day, so the wait must not turn negative at
        // midnight.
        QTest::newRow("end of the day") << QTime(23, 59, 30) << 31000;
    }

    void minuteRefresh()
    {
        QFETCH(QTime, now);
        QFETCH(int, waitMs);
        QCOMPARE(ChatList::untilNextMinute(QDateTime(kNow.date(), now)).count(), waitMs);
    }

    // The timer is one-shot and armed again each time it fires; it rests while hidden.
    void minuteTimerRearmsAndRestsWhileHidden()
    {
        ChatList list;
        list.show();
        // Showing the list arms the timer, with no chats needed.
        QVERIFY(list.minuteTimer().isActive());
        QVERIFY(list.minuteTimer().isSingleShot());
        QSignalSpy refreshed(&list, &ChatList::timesRefreshed);
        // Shortens the wait so the test need not sit through a minute. It also leaves the interval
        // at 1 ms, so restarting the timer without a new interval would show up in the remaining
        // time below.
        list.minuteTimer().start(1);
        QTRY_COMPARE(refreshed.count(), 1);
        QVERIFY(list.minuteTimer().isActive());
        // Re-armed for the next minute's turn (which may be close), not for the test's 1 ms.
        const int left = list.minuteTimer().remainingTime();
        QVERIFY2(left > 1 && left <= 60000, qPrintable(QString::number(left)));
        list.hide();
        // A hidden list has no times on screen to renew, so the timer must stop. Showing it again
        // has to arm it, or the times would stand still from then on.
        QVERIFY(!list.minuteTimer().isActive());
        list.show();
        QVERIFY(list.minuteTimer().isActive());
    }

    // Scrolling holds the engine's chat-list reloads until the list has stood still a while.
    void scrollingHoldsTheEngineReloads()
    {
        // The idle time is shared by all lists, so the old value is kept and put back at the end.
        // The 50 ms make the waits below short.
        const int idle = ChatList::scrollIdleMs;
        ChatList::scrollIdleMs = 50;
        ChatList list;
        list.resize(275, 300);
        list.show();
        QList<QVariantMap> many;
        for (int i = 0; i < 100; ++i)
            many.append(chat(QStringLiteral("_%1").arg(i), QStringLiteral("Chat %1").arg(i)));
        list.setChats(chats(many));
        // The scroll range appears once the rows are laid out, which may take a turn of the event
        // loop. Without a range, setValue would not move anything.
        QTRY_VERIFY(list.verticalScrollBar()->maximum() > 0);
        // Filling the list is not scrolling, so it must not hold the engine back.
        QVERIFY(!ImMessageAction::refreshScheduler().isInteracting());
        list.verticalScrollBar()->setValue(200);
        QVERIFY(list.isInteracting());
        QVERIFY(ImMessageAction::refreshScheduler().isInteracting());
        QTest::qWait(30);
        // The second move comes 30 ms after the first and must start the idle time afresh. When
        // the check below runs, 60 ms have passed since the first move, longer than the 50 ms
        // allowed, but about 30 since this one.
        list.verticalScrollBar()->setValue(400); // still moving
        QTest::qWait(30);
        QVERIFY(list.isInteracting());
        QTRY_VERIFY(!list.isInteracting());
        // The list and the engine's scheduler keep separate states, so both must come to rest. If
        // the scheduler stayed busy, chat-list reloads would remain held.
        QTRY_VERIFY(!ImMessageAction::refreshScheduler().isInteracting());
        ChatList::scrollIdleMs = idle;
    }

    void bannerPreviewInTheCurrentLanguage()
    {
        const QVariantMap group { { "uuid", "g1_" }, { "group_id", "g1" }, { "title", "Hikers" } };
        // The preview depends on the kind of message, so the file name in the data must not appear
        // in it.
        const QVariantMap image { { "type", "image" }, { "data", "{\"file\":\"a.png\"}" } };
        QCOMPARE(MessageComing(group, image).heading(), QStringLiteral("Hikers"));
        QCOMPARE(MessageComing(group, image).preview(), QStringLiteral("[Image]"));
        // A new MessageComing is built after each switch, and the same message must then give the
        // Chinese text.
        AppNotifier::instance().setLocaleValue("zh_CN");
        QCOMPARE(MessageComing(group, image).preview(), QStringLiteral("[图片]"));
        // This message has no "type" key, so the kind has to be read from "msg_type".
        const QVariantMap untyped { { "msg_type", "sound" } };
        QCOMPARE(MessageComing(group, untyped).preview(), QStringLiteral("[语音]"));
    }

    // Pictures of the tab with pinned, muted, unread, sending and failed rows, in both languages.
    void tabPictures_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en_US") << "en_US";
        QTest::newRow("zh_CN") << "zh_CN";
    }

    void tabPictures()
    {
        QFETCH(QString, locale);
        // Language and rows must both be in place before the page is built, since the page loads
        // its list from the database.
        AppNotifier::instance().setLocaleValue(locale);
        storeSampleTab();
        IndexPage page;
        page.resize(275, 560);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The tab loads the engine's list: pinned first, then the newest.
        QTRY_COMPARE(keysOf(*page.chatList()->chatModel()),
            (QStringList { "g1_", "_4", "_2", "_3", "_5", "_6" }));
        // The stored chat holds just the sender's id 9. The name must have been looked up in the
        // group's member table during the load.
        QCOMPARE(ChatItem::of(page.chatList()->chatModel()->chatAt(0)).senderPrefix,
            QStringLiteral("Carol: "));
        QVERIFY(Global::homeShown);
        // The locale is part of the name, so the second language does not overwrite the pictures
        // of the first.
        const QString path = TestUtil::grab(&page, "message_tab_" + locale);
        QVERIFY(QFile::exists(path));
        TestUtil::grabHiDpi(&page, "message_tab_" + locale + "_hidpi");
    }
};

QTEST_MAIN(TestGuiChatList)
#include "tst_gui_chat_list.moc"
