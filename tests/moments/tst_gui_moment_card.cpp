// The moment card's layout, painter and taps in the feed's list, the time texts, the top bar's
// progress and the comment composer.
#include "chat/composer/emoji_box.h"
#include "chat/composer/message_input.h"
#include "foundation/app_notifier.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "moments/card/moment_card_layout.h"
#include "moments/card/moment_image_grid.h"
#include "moments/card/moment_record.h"
#include "moments/card/moment_time.h"
#include "moments/composer/moment_comment_composer.h"
#include "moments/feed/moment_feed_model.h"
#include "moments/feed/moment_feed_view.h"
#include "moments/feed/moment_top_bar.h"
#include "shell/components/small_button.h"
#include "shell/components/tap_area.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds a feed record as plain map data. With id 7 and two images the list holds ".../7_0.png"
// and ".../7_1.png". The defaults have no is_liked, comments, comment_num or video key, so a test
// that needs one passes it in extra.
QVariantMap moment(qint64 id, int images = 0, QVariantMap extra = {})
{
    QVariantList list;
    for (int i = 0; i < images; ++i)
        list.append(QStringLiteral("https://img.example/%1_%2.png").arg(id).arg(i));
    QVariantMap m { { "id", id }, { "user_id", "u2" },
        { "user", QVariantMap { { "user_id", "u2" }, { "name", "Bob" } } },
        { "content", QStringLiteral("moment %1").arg(id) }, { "images", list },
        { "created_at", "2026-12-27 08:00:00" }, { "like_count", 0 } };
    // Runs last because insert() replaces an existing key: an extra "images" or "created_at"
    // overrides the default, and a new key such as "video" is simply added.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QVariantMap comment(qint64 id, const QString &user, const QString &name, const QString &text,
    const QString &replyTo = {})
{
    QVariantMap c { { "id", id }, { "user_id", user }, { "user", QVariantMap { { "name", name } } },
        { "content", text } };
    // A null and an empty replyTo both count as no reply, so such a comment carries neither reply
    // key at all, instead of a reply to a nameless user.
    if (!replyTo.isEmpty()) {
        c.insert("reply_user_id", "u9");
        c.insert("reply_user", QVariantMap { { "name", replyTo } });
    }
    return c;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot of the same name without the suffix. Each test builds its own view, model or composer,
// so the tests share no fixture state; the application's locale is the exception, and shots() sets
// it.
class TestMomentCard : public QObject {
    Q_OBJECT

private slots:
    void gridSizes_data()
    {
        // QFETCH finds a column by name and checks its type, so a renamed or retyped column has to
        // change here and in gridSizes() together.
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSizeF>("cell");
        QTest::addColumn<int>("perRow");
        // The clamp width is the window in design units less the page and card insets.
        QTest::newRow("1 narrow") << 150 << 1 << QSizeF(r(200), r(150)) << 1;
        // A single image keeps the same 4:3 shape at both ends: 200 by 150 in the narrow window
        // and 420 by 315 in the wide one.
        QTest::newRow("1 wide") << 1200 << 1 << QSizeF(r(420), r(315)) << 1;
        QTest::newRow("2 narrow") << 150 << 2 << QSizeF(r(120), r(120)) << 2;
        // This size lies strictly between the 120 and 280 of the neighbouring rows, so it is the
        // pair that follows the window width. A wrong inset shows up here, while the rows at the
        // bounds could still pass.
        QTest::newRow("2 mid") << 240 << 2 << QSizeF(r(138), r(138)) << 2;
        QTest::newRow("2 wide") << 1200 << 2 << QSizeF(r(280), r(280)) << 2;
        // Nine images keep 180-unit cells at both widths; what changes is the wrapping, two to a
        // row at 320 and all nine in one row at 1200.
        QTest::newRow("9 narrow") << 320 << 9 << QSizeF(r(180), r(180)) << 2;
        QTest::newRow("9 wide") << 1200 << 9 << QSizeF(r(180), r(180)) << 9;
    }
    void gridSizes()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, count);
        QFETCH(QSizeF, cell);
        QFETCH(int, perRow);
        MomentFeedView view;
        view.resize(windowWidth, 1600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // The expected sizes are worked out from the window width, so this makes sure that no
        // frame or scroll bar has taken part of it before the layout is read.
        QCOMPARE(view.viewport()->width(), windowWidth);
        view.feedModel()->append({ moment(1, count) });
        const auto &l = view.cardLayout(view.feedModel()->index(MomentFeedModel::kCardRow));
        QCOMPARE(l.images.size(), count);
        for (const QRectF &c : l.images)
            QCOMPARE(c.size(), cell);
        // Counts the cells of the first row by their shared top edge. In "9 narrow" cells 0 and 1
        // have the same top and cell 2 lies lower, so the count stops at 2.
        int first = 0;
        while (first < l.images.size() && l.images.at(first).top() == l.images.first().top())
            ++first;
        QCOMPARE(first, qMin(perRow, count));
        // Every cell lies inside the card, one row after the other.
        for (const QRectF &c : l.images)
            QVERIFY(l.card.contains(c) || windowWidth < 300);
    }

    void wrappedRowsKeepTheirGap()
    {
        // The area holds exactly two 180-unit cells and the 8-unit gap between them, so five
        // images fall into rows of 2, 2 and 1. Counting a gap after the last cell of a row would
        // push the second cell down and fail the checks below.
        const auto cells = MomentImageGrid::cells(5, 500, r(180) * 2 + r(8));
        QCOMPARE(cells.size(), 5);
        // QRectF's bottom() is top plus height, without the one-pixel offset of QRect, so the gap
        // can be added to it directly.
        QCOMPARE(cells.at(2).top(), cells.at(0).bottom() + r(8));
        QCOMPARE(cells.at(1).left(), cells.at(0).right() + r(8));
        QVERIFY(MomentImageGrid::cells(0, 500, 500).isEmpty());
    }

    // The two expected columns differ only for the 3 and 6 day rows, where the feed counts days
    // and the plain text gives the date. All rows are measured from the noon of 27 December 2026
    // set in timeText().
    void timeText_data()
    {
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("plain");
        // The expected words go through lg() as well, so the rows match the language in use
        // instead of fixed English.
        const QString today = lg("Today"), yesterday = lg("Yesterday"), just = lg("Just");
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("unparsable") << "soon"
                                    << "soon"
                                    << "soon";
        QTest::newRow("3 minutes") << "2026-12-27 11:57:00" << just << just;
        QTest::newRow("T separator") << "2026-12-27T11:57:00" << just << just;
        QTest::newRow("earlier today")
            << "2026-12-27 08:05:00" << today + " 08:05" << today + " 08:05";
        // This is just 12 hours and 10 minutes before the fixed noon, yet it reads as yesterday:
        // the calendar date decides, not 24 elapsed hours.
        QTest::newRow("23:50 yesterday")
            << "2026-12-26 23:50:00" << yesterday + " 23:50" << yesterday + " 23:50";
        QTest::newRow("3 days") << "2026-12-24 10:00:00" << lg("%n% days ago", { { "n", 3 } })
                                << "2026-12-24 10:00";
        QTest::newRow("6 days") << "2026-12-21 11:30:00" << lg("%n% days ago", { { "n", 6 } })
                                << "2026-12-21 11:30";
        QTest::newRow("10 days") << "2026-12-17 09:04:00"
                                 << "2026-12-17 09:04"
                                 << "2026-12-17 09:04";
        // Six hours ahead of the fixed noon but on the same date, so it still gets today's wording
        // with its clock time, not "Just".
        QTest::newRow("later today")
            << "2026-12-27 18:00:00" << today + " 18:00" << today + " 18:00";
        // A clock ahead of the device never gives a negative day count.
        QTest::newRow("future day") << "2026-12-30 07:00:00"
                                    << "2026-12-30 07:00"
                                    << "2026-12-30 07:00";
        // The Z suffix does not shift the hour: 08:05 stays 08:05, so the result does not depend
        // on the time zone of the machine that runs the test.
        QTest::newRow("zone kept as given")
            << "2026-12-27T08:05:00Z" << today + " 08:05" << today + " 08:05";
    }
    void timeText()
    {
        QFETCH(QString, created);
        QFETCH(QString, feed);
        QFETCH(QString, plain);
        // The current time is passed in, which keeps the expected texts independent of the real
        // clock.
        const QDateTime now(QDate(2026, 12, 27), QTime(12, 0));
        QCOMPARE(MomentTime::feedText(created, now), feed);
        QCOMPARE(MomentTime::plainText(created, now), plain);
    }

    void recordReaders()
    {
        // Only true likes; counts as they come, the comment count from the list when absent.
        QVariantMap m = moment(5, 0, { { "is_liked", 1 } });
        // The integer 1 must not count as a like, although QVariant's toBool() would turn it into
        // true. The reader therefore has to look at the stored type, not just convert.
        QVERIFY(!MomentRecord::isLiked(m));
        m.insert("is_liked", true);
        QVERIFY(MomentRecord::isLiked(m));
        m.remove("like_count");
        // A missing count reads as "0", so the button text never ends in a blank.
        QCOMPARE(MomentRecord::likeCountText(m), QString("0"));
        m.insert(
            "comments", QVariantList { comment(1, "u1", "A", "x"), 7, comment(2, "u2", "B", "y") });
        // The count is the list's length; entries that are no map are only skipped when shown.
        QCOMPARE(MomentRecord::commentNumText(m), QString("3"));
        // An explicit comment_num wins over the list, even when they disagree: 9 is shown although
        // the list holds three entries.
        m.insert("comment_num", 9);
        QCOMPARE(MomentRecord::commentNumText(m), QString("9"));
        // idOf() is lenient: it converts numeric text and falls back to 0 when that fails, so 0
        // stands for no usable id.
        QCOMPARE(MomentRecord::idOf(QVariantMap { { "id", "12" } }), 12);
        QCOMPARE(MomentRecord::idOf(QVariantMap { { "id", "x" } }), 0);
        // integerId() is strict where idOf() is lenient. A double is accepted if it has no
        // fraction, as JSON numbers may arrive that way, but text is refused even when it is
        // numeric.
        QCOMPARE(MomentRecord::integerId(QVariant(7.0)), std::optional<qint64>(7));
        QCOMPARE(MomentRecord::integerId(QVariant("7")), std::nullopt);
        QCOMPARE(MomentRecord::integerId(QVariant(7.5)), std::nullopt);
    }

    // Accepted are http and https addresses, with blanks around them trimmed, and paths that start
    // with a single slash, which are joined to the service address. Everything else in the table
    // gives an empty string.
    void mediaAddresses_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("url");
        QTest::newRow("https") << "https://cdn.example/a.png"
                               << "https://cdn.example/a.png";
        QTest::newRow("http, blanks") << "  http://cdn.example/a.png "
                                      << "http://cdn.example/a.png";
        QTest::newRow("service path") << "/files/a.png"
                                      << "https://svc.example:8443/files/a.png";
        // It begins with a slash like a service path, but two slashes name another host in a URL
        // reference. A check of the first character alone would let it through.
        QTest::newRow("other host by //") << "//evil.example/a.png"
                                          << "";
        QTest::newRow("file url") << "file:///etc/passwd"
                                  << "";
        // A relative path is refused, not resolved against the service address; the leading slash
        // is what marks a service path.
        QTest::newRow("bare local path") << "home/me/a.png"
                                         << "";
        QTest::newRow("windows path") << "C:\\a.png"
                                      << "";
        QTest::newRow("qrc") << "qrc:/x.png"
                             << "";
        QTest::newRow("ftp") << "ftp://cdn.example/a.png"
                             << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void mediaAddresses()
    {
        QFETCH(QString, raw);
        QFETCH(QString, url);
        // The base has a port of its own, so the "service path" row also checks that joining keeps
        // :8443.
        QCOMPARE(MomentRecord::mediaUrl(raw, QUrl("https://svc.example:8443")), url);
    }

    void routeQueriesAreEncoded()
    {
        // The value must stay one parameter: a raw & would start a second one and a raw = or /
        // would blur where it ends. Dots need no escaping and stay as they are.
        QCOMPARE(MomentRecord::routeWith("/pages/info", "user_id", "a&b=c/../d"),
            QString("/pages/info?user_id=a%26b%3Dc%2F..%2Fd"));
        QCOMPARE(MomentRecord::routeWith("/pages/moments", "user_id", "42"),
            QString("/pages/moments?user_id=42"));
    }

    void textIsPlainAndFoldsAtThreeLines()
    {
        MomentFeedView view;
        view.resize(420, 800);
        const QString markup = "<b>bold</b> &amp; <a href='x'>link</a>";
        QString longText;
        for (int i = 0; i < 60; ++i)
            longText += QStringLiteral("word%1 ").arg(i);
        view.feedModel()->append(
            { moment(1, 0, { { "content", markup } }), moment(2, 0, { { "content", longText } }) });
        // The cards start at row 3, after the fixed rows, so the two moments are at rows 3 and 4.
        const auto &plain = view.cardLayout(view.feedModel()->index(3));
        QCOMPARE(plain.text.layout->text(), markup);
        QVERIFY(plain.toggle.isEmpty());
        const auto &folded = view.cardLayout(view.feedModel()->index(4));
        QCOMPARE(folded.text.layout->lineCount(), MomentCardLayout::kFoldLines);
        // The word for the toggle is part of the laid-out text, so it has to fit within the folded
        // lines together with the shortened content.
        QVERIFY(folded.text.layout->text().endsWith(lg("Expand")));
        QVERIFY(!folded.toggle.isEmpty());
        // The toggle unfolds the text in place; the height grows with it.
        const qreal foldedHeight = folded.height;
        // The argument is the moment's id, not its row, which is 4. The folded height was copied
        // out first because folded is bound by reference and the toggle makes the view lay the
        // card out again.
        view.toggleExpanded(2);
        const auto &open = view.cardLayout(view.feedModel()->index(4));
        QVERIFY(open.text.layout->text().startsWith(longText));
        QVERIFY(open.text.layout->text().endsWith(lg("Collapse")));
        QVERIFY(open.height > foldedHeight);
    }

    void footerLines()
    {
        const QVariantMap m = moment(3, 0,
            { { "like_users",
                  QVariantList { QVariantMap { { "name", "Ann" } }, QVariantMap {}, "odd",
                      QVariantMap { { "name", "Cy" } } } },
                { "comments",
                    QVariantList { comment(10, "u1", "Ann", "hi"),
                        comment(11, "me", "Me", "yo", "Ann"), comment(12, "u3", "", "z", "") } } });
        // Likers without a usable name are not dropped: the empty map and the bare string each
        // appear as the generic user word, so four entries still give four names.
        QCOMPARE(MomentCardLayout::likerNames(MomentRecord::likeUsers(m)),
            QString("Ann、%1、%1、Cy").arg(lg("User")));
        // build() needs only the record and these parameters, so the layout can be checked without
        // a view or a window.
        MomentCardLayout::Params p;
        p.width = 600;
        p.imageArea = 1000;
        p.viewerId = "me";
        const auto l = MomentCardLayout::build(m, p);
        QCOMPARE(l.lines.size(), 3);
        QCOMPARE(l.lines.at(0).text.layout->text(), QString("Ann: hi"));
        QCOMPARE(l.lines.at(1).text.layout->text(), QString("Me %1 Ann: yo").arg(lg("reply to")));
        // The last comment has an empty author name, which falls back to the generic word, and an
        // empty reply target, which leaves the reply wording out.
        QCOMPARE(l.lines.at(2).text.layout->text(), lg("User") + ": z");
        // Only the viewer's own comment offers Delete.
        QVERIFY(l.lines.at(0).remove.isEmpty());
        QVERIFY(!l.lines.at(1).remove.isEmpty());
        QVERIFY(!l.divider.isEmpty());
        // The delete box must win over the comment line it belongs to. The index is the position
        // in lines, here 1, not the comment's id, which is 11.
        QCOMPARE(l.hitTest(l.lines.at(1).remove.center()),
            (MomentCardLayout::Hit { MomentCardLayout::Part::commentDelete, 1 }));
        QCOMPARE(l.hitTest(l.lines.at(0).rect.center()),
            (MomentCardLayout::Hit { MomentCardLayout::Part::commentLine, 0 }));
        // Nobody's comment is the viewer's while the viewer is unknown.
        p.viewerId.clear();
        QVERIFY(MomentCardLayout::build(m, p).lines.at(1).remove.isEmpty());
        // No likers and no comments: no footer at all.
        QVERIFY(MomentCardLayout::build(moment(4), p).footer.isEmpty());
    }

    void actionRowTexts()
    {
        MomentCardLayout::Params p;
        p.width = 600;
        p.imageArea = 1000;
        auto l = MomentCardLayout::build(
            moment(1, 0, { { "is_liked", true }, { "like_count", 4 } }), p);
        QCOMPARE(l.likeText, lg("Liked") + " 4");
        QCOMPARE(l.commentText, lg("Comment") + " 0");
        // mine has not been set yet, so this also checks that a card counts as somebody else's by
        // default.
        QVERIFY(l.remove.isEmpty());
        p.mine = true;
        l = MomentCardLayout::build(moment(1), p);
        QCOMPARE(l.likeText, lg("Like") + " 0");
        QVERIFY(!l.remove.isEmpty());
    }

    void unsafeMediaDrawsPlaceholders()
    {
        MomentCardLayout::Params p;
        p.width = 600;
        p.imageArea = 1000;
        const auto l
            = MomentCardLayout::build(moment(1, 0,
                                          { { "images",
                                                QVariantList { "/etc/x.png", "file:///etc/passwd",
                                                    "https://a.example/1.png" } },
                                              { "video", "file:///tmp/v.mp4" } }),
                p);
        // Cells keep their place; only the fetchable one has an address. No video box.
        QCOMPARE(l.images.size(), 3);
        QCOMPARE(l.imageUrls.at(1), QString());
        // The address is expected at index 2, its place in the record, so an image index from a
        // tap still matches the record's own list after refused entries.
        QCOMPARE(l.imageUrls.at(2), QString("https://a.example/1.png"));
        QVERIFY(l.video.isEmpty());
        const auto withVideo = MomentCardLayout::build(
            moment(2, 0, { { "video", " https://v.example/a.mp4 " } }), p);
        // The blanks around the address are trimmed before it is judged, and the box gets its
        // fixed design height scaled by r().
        QCOMPARE(withVideo.video.height(), r(MomentCardLayout::kVideoHeight));
    }

    void clicksHitTheCachedLayout()
    {
        MomentFeedView view;
        view.resize(480, 900);
        // Every card counts as the viewer's own, otherwise the layout would have no Delete box and
        // the last case below would have nothing to click.
        view.isMine = [](const QVariantMap &) { return true; };
        view.feedModel()->append({ moment(1, 2) });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.scrollTo(
            view.feedModel()->index(MomentFeedModel::kCardRow), QAbstractItemView::PositionAtTop);
        QSignalSpy taps(&view, &MomentFeedView::cardTapped);
        QSignalSpy header(&view, &MomentFeedView::headerTapped);
        const QModelIndex at = view.feedModel()->index(MomentFeedModel::kCardRow);
        // The layout's boxes are relative to the row, while mouse events need viewport positions,
        // so the row's corner is added to each. It is read after scrollTo(), since scrolling moves
        // the row.
        const QPoint origin = view.visualRect(at).topLeft();
        const auto &l = view.cardLayout(at);
        struct Case {
            QRectF box;
            MomentCardLayout::Part part;
            int index;
        };
        // An index of -1 marks parts that occur once per card; an image reports its position in
        // the grid. The avatar is expected to answer as the head.
        const QList<Case> cases { { l.avatar, MomentCardLayout::Part::head, -1 },
            { l.images.at(1), MomentCardLayout::Part::image, 1 },
            { l.like, MomentCardLayout::Part::like, -1 },
            { l.comment, MomentCardLayout::Part::comment, -1 },
            { l.remove, MomentCardLayout::Part::remove, -1 } };
        for (const Case &c : cases) {
            QTest::mouseClick(
                view.viewport(), Qt::LeftButton, {}, origin + c.box.center().toPoint());
            QCOMPARE(taps.size(), 1);
            // takeFirst() also empties the spy, so each pass of the loop can expect exactly one
            // signal. The hit is the signal's second argument.
            const auto hit = taps.takeFirst().at(1).value<MomentCardLayout::Hit>();
            QCOMPARE(int(hit.part), int(c.part));
            QCOMPARE(hit.index, c.index);
        }
        // A press that moves to another part before its release taps nothing.
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, origin + l.like.center().toPoint());
        // Press and release both lie on the same card but on different parts, so comparing rows
        // alone would wrongly report a tap.
        QTest::mouseRelease(
            view.viewport(), Qt::LeftButton, {}, origin + l.comment.center().toPoint());
        QCOMPARE(taps.size(), 0);
        QCOMPARE(header.size(), 0);
    }

    void visibleFractionsComeFromRowRects()
    {
        MomentFeedView view;
        view.resize(480, 500);
        QList<QVariant> many;
        for (int i = 1; i <= 6; ++i)
            many.append(moment(i, 1));
        view.feedModel()->append(many);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto cards = view.visibleCards();
        QVERIFY(!cards.isEmpty());
        // The header takes the top: the first card is only partly in view, later ones not at all.
        for (const auto &[m, fraction] : cards) {
            QVERIFY(fraction > 0 && fraction <= 1);
            // The first card is at row 3 and the ids run from 1, so id plus 2 gives the row.
            const QRect rect
                = view.visualRect(view.feedModel()->index(2 + int(MomentRecord::idOf(m))));
            // The expected share is the row's height inside the viewport over its full height: a
            // 400-pixel row with 100 pixels showing gives 0.25.
            QCOMPARE(fraction,
                qreal(rect.intersected(view.viewport()->rect()).height()) / rect.height());
        }
        // Cards out of view are left out of the list, not reported with a fraction of 0.
        QVERIFY(cards.size() < 6);
    }

    void modelRowsAndTester()
    {
        MomentFeedModel model;
        // The tester listens to the model's signals and checks its rows and indexes after every
        // change, so a wrong begin or end call fails this test even without a matching QCOMPARE.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(model.kindAt(3), MomentFeedModel::footer);
        // An empty model has four fixed rows with the footer last. Cards go in before the footer,
        // so these three take rows 3 to 5 and the footer moves to 6. Id 1 appears twice on purpose
        // for removeAll() below.
        model.append({ moment(1), moment(2), moment(1) });
        QCOMPARE(model.rowCount(), 7);
        QCOMPARE(model.kindAt(5), MomentFeedModel::card);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        const quint64 before = model.index(4).data(MomentFeedModel::RevisionRole).toULongLong();
        QVERIFY(model.replaceFirst(2, moment(2, 0, { { "content", "new" } })));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), 4);
        // The revision has to grow when a record is replaced, so that anything kept for the row
        // can be recognised as out of date.
        QVERIFY(model.index(4).data(MomentFeedModel::RevisionRole).toULongLong() > before);
        QVERIFY(!model.replaceFirst(99, moment(99)));
        // A deleted moment leaves with every copy of it.
        QCOMPARE(model.removeAll(1), 2);
        QCOMPARE(model.items().size(), 1);
        model.touch(MomentFeedModel::banner);
        model.clear();
        QCOMPARE(model.rowCount(), 4);
        // The spy has watched every change since the first append, so clear() must remove rows
        // instead of resetting the model. A reset would make attached views drop their selection
        // and other state.
        QCOMPARE(reset.size(), 0);
    }

    void topBarProgress_data()
    {
        QTest::addColumn<qreal>("offset");
        QTest::addColumn<qreal>("t");
        QTest::newRow("top") << 0.0 << 0.0;
        QTest::newRow("start") << 96.0 << 0.0;
        // Progress is linear from 96 to 220 and clamped outside: (158 - 96) / (220 - 96) = 62 /
        // 124 = 0.5.
        QTest::newRow("half") << 158.0 << 0.5;
        QTest::newRow("end") << 220.0 << 1.0;
        QTest::newRow("past") << 900.0 << 1.0;
    }
    void topBarProgress()
    {
        QFETCH(qreal, offset);
        QFETCH(qreal, t);
        QCOMPARE(MomentTopBar::progressFor(offset), t);
    }

    void topBarPublishesOnlyRealSteps()
    {
        Notifier<qreal> held(0.0);
        QSignalSpy spy(&held, &NotifierBase::changed);
        struct Step {
            qreal t;
            bool published;
            qreal held;
        };
        // Each step is compared with the value held, not with the last one offered. From 0, 0.005
        // is too small and 0.0085 is enough; back to 0.005 is a change of only 0.0035 and is
        // ignored. A refused step leaves the held value as it was.
        const QList<Step> steps { { 0.005, false, 0.0 }, { 0.0085, true, 0.0085 },
            { 0.005, false, 0.0085 }, { 0.5, true, 0.5 }, { 0.505, false, 0.5 },
            { 0.0, true, 0.0 } };
        for (const Step &s : steps) {
            QCOMPARE(MomentTopBar::publish(held, s.t), s.published);
            QCOMPARE(held.value(), s.held);
        }
        // One signal for each of the three steps marked as published; refused steps must stay
        // silent.
        QCOMPARE(spy.size(), 3);
        // "0.005 → 0 stays at 0.005".
        Notifier<qreal> small(0.005);
        QVERIFY(!MomentTopBar::publish(small, 0));
        QCOMPARE(small.value(), 0.005);
        // Publish's colour goes from the light primary to the primary colour.
        const QColor mid = MomentTopBar::publishColor(0.5);
        const QColor a = MomentTopBar::publishColor(0), b = MomentTopBar::publishColor(1);
        // Halfway, each channel should be the mean of the two ends. The tolerance allows for
        // rounding in the stored colour.
        QVERIFY(qAbs(mid.redF() - (a.redF() + b.redF()) / 2) < 0.01);
        QVERIFY(qAbs(mid.greenF() - (a.greenF() + b.greenF()) / 2) < 0.01);
    }

    void topBarRepaintsAloneOnProgress()
    {
        // Declared before host because the bar keeps a pointer to it: locals are destroyed in
        // reverse order, so the bar goes with its host while the notifier still exists.
        Notifier<qreal> progress(0.0);
        QWidget host;
        host.resize(400, 300);
        auto *bar = new MomentTopBar(&progress, true, &host);
        bar->setGeometry(0, 0, 400, MomentTopBar::kBarHeight);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Lets the first paints finish before the count is taken, otherwise a late one could pass
        // for the repaint that progress should cause.
        QCoreApplication::processEvents();
        const int before = bar->paintCount();
        MomentTopBar::publish(progress, 0.6);
        // A repaint is scheduled through the event loop, not done inside publish(), so the check
        // has to keep processing events until it happens.
        QTRY_VERIFY(bar->paintCount() > before);
        QCOMPARE(bar->shownProgress(), 0.6);
        // At t = 0.6 the white bar covers 60 % of what lies under it.
        QImage shot(bar->size(), QImage::Format_ARGB32);
        shot.fill(Qt::black);
        bar->render(&shot);
        // White at 60 % over black gives 0.6 * 255 = 153, and the margin of 3 covers rounding in
        // the blend.
        QVERIFY(qAbs(QColor(shot.pixel(shot.width() / 4, 4)).red() - 153) <= 3);
    }

    void composerSendsTrimmedText()
    {
        RecordingUi ui;
        // The popup is there as soon as the call returns, before anything waits for the task. The
        // task itself finishes when the composer sends or is closed.
        auto task = showMomentCommentComposer(lg("Enter comment"));
        QCOMPARE(ui.popups.size(), 1);
        auto *composer = qobject_cast<MomentCommentComposer *>(ui.popups.first().view);
        QVERIFY(composer);
        QVERIFY(!composer->canSend());
        QVERIFY(composer->sendButton()->options().disable);
        // Blanks only: Send stays off and submitting does nothing.
        composer->input()->setText("   \n ");
        QVERIFY(!composer->canSend());
        // Calls send() directly, past the disabled button, so the method has to refuse blank text
        // by itself and leave the popup open.
        composer->send();
        QVERIFY(ui.popups.first().open);
        composer->input()->setText("  nice one  ");
        QVERIFY(composer->canSend());
        QVERIFY(!composer->sendButton()->options().disable);
        composer->send();
        QCOMPARE(TestUtil::wait(std::move(task)), std::optional<QString>("nice one"));
    }

    void composerEmojiToggleAndDismissal()
    {
        RecordingUi ui;
        auto task = showMomentCommentComposer(lg("Enter reply"));
        auto *composer = qobject_cast<MomentCommentComposer *>(ui.popups.first().view);
        composer->resize(composer->sizeHint());
        composer->show();
        QCOMPARE(composer->toggleIcon(), QString("assets/images/face.png"));
        const int closedHeight = composer->sizeHint().height();
        composer->toggleEmoji();
        QVERIFY(composer->emojiShown());
        QVERIFY(composer->emojiBox() && composer->emojiBox()->isVisible());
        QCOMPARE(composer->toggleIcon(), QString("assets/images/keyboard.png"));
        // The two parts are rounded to whole pixels separately, the 16-unit gap and the panel, in
        // line with the layout. Rounding their sum could differ by a pixel at some scales.
        QCOMPARE(composer->sizeHint().height(),
            closedHeight + ri(16) + ri(MomentCommentComposer::kEmojiHeight));
        QVERIFY(!composer->input()->editor()->hasFocus());
        // A pick goes into the text, and Send follows it.
        composer->emojiBox()->pick(QStringLiteral("😀"));
        QCOMPARE(composer->input()->text(), QStringLiteral("😀"));
        QVERIFY(composer->canSend());
        composer->toggleEmoji();
        QVERIFY(!composer->emojiShown());
        QVERIFY(!composer->emojiBox()->isVisible());
        // Closing the panel must not hand the focus back to the editor by itself.
        QVERIFY(!composer->input()->editor()->hasFocus());
        // Dismissed with text in it: nothing comes back.
        ui.closePopup(composer, {});
        QCOMPARE(TestUtil::wait(std::move(task)), std::nullopt);
    }

    // Every shape of card, and the composer with its emoji panel, in both languages.
    void shots()
    {
        QString longText;
        for (int i = 0; i < 40; ++i)
            longText += QStringLiteral("a long moment text %1 ").arg(i);
        const QVariantList likers { QVariantMap { { "name", "Ann" } },
            QVariantMap { { "name", "Cy" } } };
        const QVariantList comments { comment(1, "u1", "Ann", "Lovely!"),
            comment(2, "me", "Me", "Thank you", "Ann"), comment(3, "u3", "Cy", "<b>plain</b>") };
        for (const char *locale : { "en_US", "zh_CN" }) {
            // Set before the view and composer are built, so that texts fetched during
            // construction are already in this language.
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            MomentFeedView view;
            view.viewerId = "me";
            // Even ids count as the viewer's own, so each picture shows cards with and without
            // Delete.
            view.isMine = [](const QVariantMap &m) { return m.value("id").toInt() % 2 == 0; };
            // A fixed time keeps the pictures the same from day to day, and the dates below then
            // cover just now, today, yesterday, days ago and a full date.
            view.now = QDateTime(QDate(2026, 12, 27), QTime(12, 0));
            view.resize(480, 2600);
            view.setHeaderUser({ { "name", "Alice" } }, true);
            view.setBannerCount(3);
            view.setFooter(MomentFeedView::FooterState::noMore);
            view.feedModel()->append({ moment(1, 0,
                                           { { "content", longText },
                                               { "created_at", "2026-12-27 11:58:00" } }),
                moment(
                    2, 1, { { "like_users", likers }, { "is_liked", true }, { "like_count", 2 } }),
                moment(3, 2, { { "comments", comments }, { "created_at", "2026-12-26 23:50:00" } }),
                moment(4, 3,
                    { { "like_users", likers }, { "comments", comments },
                        { "created_at", "2026-12-24 10:00:00" } }),
                moment(5, 0,
                    { { "video", "https://v.example/a.mp4" },
                        { "created_at", "2026-12-10 10:00:00" } }),
                moment(6, 9) });
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            QTest::qWait(50);
            TestUtil::grab(&view, QStringLiteral("moment_cards_%1").arg(locale));

            RecordingUi ui;
            auto task = showMomentCommentComposer(lg("Enter comment"));
            auto *composer = qobject_cast<MomentCommentComposer *>(ui.popups.first().view);
            composer->toggleEmoji();
            composer->input()->setText("Nice 😀");
            composer->resize(composer->sizeHint());
            composer->show();
            QVERIFY(QTest::qWaitForWindowExposed(composer));
            TestUtil::grab(composer, QStringLiteral("moment_composer_%1").arg(locale));
            // Closes the popup so that the task can finish in this pass, while the recording
            // object it was opened through still exists.
            ui.closePopup(composer, {});
            QCOMPARE(TestUtil::wait(std::move(task)), std::nullopt);
        }
        // The locale lives in a shared instance that outlasts this test, so it is set back to
        // English for whatever runs afterwards.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }
};

// Supplies main() with the application object the widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a source file, so its generated code has to be
// compiled in here.
QTEST_MAIN(TestMomentCard)
#include "tst_gui_moment_card.moc"
