// The in-app banner: slide-in, countdown, replacement, the serialised queue and the gestures.
#include "shell/in_app_notification.h"
#include "support/test_util.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

using namespace std::chrono_literals;

namespace {

// Exercises one banner host per test, from the slide-in through countdown, replacement and
// gestures to removal. init() builds a window with a page inside the host, and card() supplies the
// button used as banner content. Show and dismiss requests are QCoro tasks: waiting for a show
// returns once the banner is placed, so tests poll fullyShown() before acting on a resting banner.
// The slide duration is static and shared, so init() shortens it and cleanup() puts it back.
QPushButton *card(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setFixedSize(300, 60);
    b->setStyleSheet(QStringLiteral("background: white; border-radius: 12px; border: 1px solid "
                                    "#E2E2E2; font-size: 16px;"));
    return b;
}

} // namespace

class TestInAppNotification : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Owned by the window through its layout, so it dangles between cleanup() and the next init().
    InAppNotification *host = nullptr;

    // Banners on screen: frames that are shown and not on their way out.
    int visibleBanners() const
    {
        int n = 0;
        // Walks the widget tree rather than asking banner(), so a frame that the host has lost
        // track of is counted too. The page is a child as well and has to be left out.
        for (QObject *o : host->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (w && w != host->contentView() && w->isVisible())
                ++n;
        }
        return n;
    }
    bool fullyShown() const
    {
        // The null check comes first, as the last test reads through the pointer.
        return host->banner() && host->showProgress() == 1.0 && host->banner()->y() == 0;
    }

private slots:
    void init()
    {
        InAppNotification::slideDuration = 40ms;
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        host = new InAppNotification;
        auto *page = new QLabel(QStringLiteral("page"));
        page->setAlignment(Qt::AlignCenter);
        page->setStyleSheet(QStringLiteral("background: #F6F6F6;"));
        host->setContentView(page);
        layout->addWidget(host);
        window->resize(600, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup()
    {
        window.reset();
        InAppNotification::slideDuration = 350ms;
    }

    void slidesInThenCountsDownFromTheEndOfTheSlide()
    {
        QCOMPARE(InAppNotification::root(), host);
        int dismissed = 0;
        QElapsedTimer clock;
        // Returns before the slide has run, which lets the next checks see the starting position.
        QCoro::waitFor(
            host->showBanner(card(QStringLiteral("hello")), 150ms, [&] { ++dismissed; }));
        // Placed, above the window, not yet counting.
        QVERIFY(host->banner());
        QCOMPARE(host->bannerHeight(), 60);
        // bottom() is top + height - 1, so a 60 px banner at y -60 ends at -1, wholly out of
        // sight.
        QVERIFY(host->banner()->geometry().bottom() < 0);
        QVERIFY(!host->isCountingDown());

        QElapsedTimer guard;
        guard.start();
        // Steps of 1 ms start the clock close to the start of the countdown; a coarse poll would
        // eat into the 150 ms measured below. The guard ends the loop if counting never starts.
        while (!host->isCountingDown() && guard.elapsed() < 2000)
            QTest::qWait(1);
        clock.start();
        QVERIFY(fullyShown()); // counting starts once the slide-in is over
        // The frame takes the full window width, although the card in it is fixed at 300.
        QCOMPARE(host->banner()->geometry(), QRect(0, 0, 600, 60));
        TestUtil::grab(window.get(), QStringLiteral("in_app_banner_shown"));

        QTRY_COMPARE(dismissed, 1);
        // 10 ms of slack, because the clock starts slightly after the countdown does.
        QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(!host->banner());
        QCOMPARE(dismissed, 1);
        QTRY_COMPARE(visibleBanners(), 0);
    }

    void zeroDurationStaysUntilDismissed()
    {
        int dismissed = 0;
        // The page serves as context here: the host is found from a widget inside it. Further
        // down, the host itself is passed.
        QCoro::waitFor(InAppNotification::show(
            card(QStringLiteral("call")), host->contentView(), 0ms, [&] { ++dismissed; }));
        QTRY_VERIFY(fullyShown());
        QTest::qWait(150);
        QVERIFY(host->banner());
        QVERIFY(!host->isCountingDown());

        QCoro::waitFor(InAppNotification::dismiss(host->contentView()));
        QCOMPARE(dismissed, 1);
        QVERIFY(!host->banner());

        // Nothing shown: no callback, nothing breaks.
        QCoro::waitFor(InAppNotification::dismiss(host));
        QCOMPARE(dismissed, 1);
    }

    void newBannerSendsTheOldOneAwayFirst()
    {
        int aGone = 0, bGone = 0;
        QCoro::waitFor(host->showBanner(card(QStringLiteral("A")), 0ms, [&] { ++aGone; }));
        QTRY_VERIFY(fullyShown());
        // A QPointer turns null if the old frame is deleted, so the comparison below never uses a
        // dangling address.
        QPointer<QWidget> first = host->banner();

        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(host->showBanner(card(QStringLiteral("B")), 0ms, [&] { ++bGone; }));
        // The wait includes the 40 ms slide-out of A; 30 leaves room for timer tolerance.
        QVERIFY(clock.elapsed() >= 30); // A slid out first
        QCOMPARE(aGone, 1);
        QCOMPARE(bGone, 0);
        QVERIFY(host->banner() != first);
        QTRY_VERIFY(fullyShown());
        QTRY_COMPARE(visibleBanners(), 1);
        QCOMPARE(aGone, 1);
    }

    // Two banners asked for together (a message and a call) while another slides out: each
    // request waits for the one before, and nothing is left on screen without an owner.
    void requestsTogetherAreSerialised()
    {
        int cGone = 0, aGone = 0, bGone = 0;
        QCoro::waitFor(host->showBanner(card(QStringLiteral("C")), 0ms, [&] { ++cGone; }));
        QTRY_VERIFY(fullyShown());

        auto a = host->showBanner(card(QStringLiteral("A")), 0ms, [&] { ++aGone; });
        // Asked for without waiting for A. C leaves, A is placed, then A is sent away for B, so
        // waiting for b alone must also find a finished and A's callback run.
        auto b = host->showBanner(card(QStringLiteral("B")), 0ms, [&] { ++bGone; });
        QCoro::waitFor(std::move(b));
        QVERIFY(a.isReady());
        QCOMPARE(cGone, 1);
        QCOMPARE(aGone, 1);
        QCOMPARE(bGone, 0);
        QTRY_VERIFY(fullyShown());
        QTRY_COMPARE(visibleBanners(), 1);
        QCOMPARE(qobject_cast<QPushButton *>(host->banner()->findChild<QPushButton *>())->text(),
            QStringLiteral("B"));

        // A show and a dismissal asked together: the dismissal takes the banner just shown.
        auto c = host->showBanner(card(QStringLiteral("D")), 0ms);
        // Queued behind the show of D: B leaves first, which brings bGone to 1, then D is placed
        // and dismissed.
        auto d = InAppNotification::dismiss(host);
        QCoro::waitFor(std::move(d));
        QCOMPARE(bGone, 1);
        QVERIFY(!host->banner());
        QTest::qWait(100);
        QCOMPARE(visibleBanners(), 0);
    }

    // A dismissal asked for from inside onDismiss aims at the banner going away, not the next.
    void dismissInsideOnDismissKeepsTheNextBanner()
    {
        // If the inner dismissal were queued like an ordinary one, it would run after B had been
        // placed and take B away.
        QCoro::waitFor(host->showBanner(
            card(QStringLiteral("A")), 0ms, [this] { InAppNotification::dismiss(host); }));
        QTRY_VERIFY(fullyShown());
        QCoro::waitFor(host->showBanner(card(QStringLiteral("B")), 0ms));
        QTRY_VERIFY(fullyShown());
        // Longer than two 40 ms slides, so a late dismissal would have shown its effect by now.
        QTest::qWait(100);
        QVERIFY(host->banner());
        QCOMPARE(visibleBanners(), 1);
    }

    void pressStopsTheCountdownAndTapsReachTheContent()
    {
        int clicks = 0;
        auto *content = card(QStringLiteral("tap"));
        connect(content, &QPushButton::clicked, this, [&] { ++clicks; });
        QCoro::waitFor(host->showBanner(content, 120ms));
        QTRY_VERIFY(host->isCountingDown());
        QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(clicks, 1);
        QVERIFY(!host->isCountingDown());
        // More than twice the 120 ms duration: the countdown is stopped for good, not just
        // restarted by the press.
        QTest::qWait(250);
        QVERIFY(host->banner());
    }

    // The rows lie on both sides of each limit. With a 60 px banner in a 600 px window, -0.3 is 18
    // px up and comes back while -0.6 is 36 px and leaves; sideways, 60 px comes back and 150 px
    // leaves.
    void gestures_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<qreal>("drag"); // fraction of the banner height / window width
        QTest::addColumn<qreal>("velocity"); // px/s
        QTest::addColumn<bool>("gone");

        QTest::newRow("pulled down stays") << true << 0.8 << 0.0 << false;
        QTest::newRow("pushed up 30% comes back") << true << -0.3 << 0.0 << false;
        QTest::newRow("pushed up 60% leaves") << true << -0.6 << 0.0 << true;
        QTest::newRow("small upward fling leaves") << true << -0.05 << -200.0 << true;
        QTest::newRow("downward fling stays") << true << 0.0 << 900.0 << false;
        QTest::newRow("sideways 10% comes back") << false << 0.1 << 0.0 << false;
        QTest::newRow("sideways 25% right leaves") << false << 0.25 << 0.0 << true;
        QTest::newRow("sideways 25% left leaves") << false << -0.25 << 0.0 << true;
        QTest::newRow("sideways slow fling stays") << false << 0.05 << 300.0 << false;
        QTest::newRow("sideways fast fling leaves") << false << 0.05 << 700.0 << true;
        // With no offset, only the velocity can send the banner away.
        QTest::newRow("fling without offset leaves") << false << 0.0 << 1200.0 << true;
    }
    void gestures()
    {
        QFETCH(bool, vertical);
        QFETCH(qreal, drag);
        QFETCH(qreal, velocity);
        QFETCH(bool, gone);

        int dismissed = 0;
        // Zero duration means no countdown, so only the gesture can remove the banner.
        QCoro::waitFor(
            host->showBanner(card(QStringLiteral("drag me")), 0ms, [&] { ++dismissed; }));
        QTRY_VERIFY(fullyShown());
        const int h = host->bannerHeight();
        const int w = host->width();
        qreal lowestX = 0, highestX = 0;

        if (vertical) {
            // The resting position equals the banner height. A pull of 0.8 * 60 = 48 px down must
            // therefore leave it at 60 at most.
            host->onVerticalDragUpdate(drag * h);
            QVERIFY(host->currentVerticalPosition() <= h); // never below its resting place
            QCoro::waitFor(host->onVerticalDragEnd(velocity));
        } else {
            host->onHorizontalDragUpdate(drag * w);
            QCOMPARE(host->currentHorizontalPosition(), drag * w);
            // Not awaited in one go, because the loop has to sample positions while the banner is
            // still moving.
            auto end = host->onHorizontalDragEnd(velocity);
            while (!end.isReady()) {
                lowestX = std::min(lowestX, host->currentHorizontalPosition());
                highestX = std::max(highestX, host->currentHorizontalPosition());
                QTest::qWait(5);
            }
        }
        if (gone) {
            QTRY_VERIFY(!host->banner());
            QCOMPARE(dismissed, 1);
            // The banner must leave the way it was dragged: from 0.25 * 600 = 150 it has to pass
            // beyond 150, not cross back over the page. Rows with zero drag have no side to
            // compare.
            if (!vertical && drag > 0)
                QVERIFY(highestX > drag * w);
            if (!vertical && drag < 0)
                QVERIFY(lowestX < drag * w);
        } else {
            // Leaves time for the slide back, so the checks see the resting state.
            QTest::qWait(100);
            QVERIFY(host->banner());
            QCOMPARE(dismissed, 0);
            QCOMPARE(host->currentVerticalPosition(), qreal(h));
            QCOMPARE(host->currentHorizontalPosition(), 0.0);
            QCOMPARE(host->banner()->geometry(), QRect(0, 0, w, h));
        }
    }

    void mouseSwipeSendsItAway()
    {
        int clicks = 0;
        auto *content = card(QStringLiteral("swipe"));
        connect(content, &QPushButton::clicked, this, [&] { ++clicks; });
        QCoro::waitFor(host->showBanner(content, 0ms));
        QTRY_VERIFY(fullyShown());
        QPointer<QWidget> banner = host->banner();
        QTest::mousePress(content, Qt::LeftButton, {}, QPoint(20, 30));
        for (int x = 40; x <= 260; x += 20)
            QTest::mouseMove(content, QPoint(x, 30), 10);
        QVERIFY(host->currentHorizontalPosition() > 100);
        // The release is inside the 300 px wide button, where an ordinary press and release would
        // count as a click.
        QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(260, 30), 10);
        QTRY_VERIFY(!host->banner());
        QCOMPARE(clicks, 0); // a drag is no tap
    }

    void contextWithoutHostFails()
    {
        QWidget stray;
        QPointer<QWidget> content = card(QStringLiteral("x"));
        bool threw = false;
        // The coroutine reaches its captures through the lambda object, so the lambda is a named
        // local that outlives the task.
        auto attempt = [&]() -> QCoro::Task<> {
            try {
                // The stray widget has no host above it. The error surfaces at co_await, so the
                // try block has to be inside the coroutine.
                co_await InAppNotification::show(content, &stray, 1s);
            } catch (const std::logic_error &) {
                threw = true;
            }
        };
        auto task = attempt();
        QTRY_VERIFY(task.isReady());
        QVERIFY(threw);
        // A failed show still takes ownership of the content and deletes it; the QPointer reveals
        // that.
        QVERIFY(!content);
        QVERIFY(!host->banner());
    }
};

QTEST_MAIN(TestInAppNotification)
#include "tst_gui_in_app_notification.moc"
