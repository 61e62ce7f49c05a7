// The moments feed over 500 moments of every shape: one scrolled frame of the list painted, and a
// scroll step over the cover that moves the top bar's progress. The moments' pictures are real
// files (photos of 4000×3000, screen shots), decoded while the frames are measured. The frame has
// a budget of 4 ms;
// the step must repaint the bar and measure no card again (the list keeps its layout).
#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/local_storage.h"
#include "foundation/units.h"
#include "moments/feed/moment_feed_view.h"
#include "moments/feed/moment_top_bar.h"
#include "moments/feed/moments_page.h"
#include "support/budget.h"
#include "support/pictures.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

constexpr int momentCount = 500;
MomentsPage *page = nullptr;
QStringList pictures;

QVariantList moments()
{
    QVariantList out;
    QString longText;
    for (int i = 0; i < 80; ++i)
        longText += QStringLiteral("a longer moment text %1 ").arg(i);
    for (int i = 0; i < momentCount; ++i) {
        const int shape = i % 8;
        const int images[] = { 0, 1, 2, 3, 9, 0, 0, 4 };
        QVariantList list;
        for (int n = 0; n < images[shape]; ++n)
            list.append(pictures.value((i + n) % qMax<qsizetype>(1, pictures.size())));
        QVariantList likers;
        QVariantList comments;
        for (int n = 0; n < i % 5; ++n) {
            likers.append(QVariantMap { { "id", n }, { "user_id", QString::number(n) },
                { "name", QStringLiteral("Liker %1").arg(n) } });
            comments.append(QVariantMap { { "id", i * 10 + n }, { "user_id", QString::number(n) },
                { "user", QVariantMap { { "name", QStringLiteral("User %1").arg(n) } } },
                { "reply_user_id", n % 2 ? "7" : "" },
                { "reply_user", QVariantMap { { "name", "Seven" } } },
                { "content", QStringLiteral("comment %1 on moment %2").arg(n).arg(i) } });
        }
        out.append(QVariantMap { { "id", momentCount - i }, { "user_id", QString::number(i % 7) },
            { "user",
                QVariantMap { { "user_id", QString::number(i % 7) },
                    { "name", QStringLiteral("Author %1").arg(i % 7) } } },
            { "content", shape == 6 ? longText : QStringLiteral("moment %1").arg(i) },
            { "images", list }, { "video", shape == 5 ? "https://video.invalid/v.mp4" : "" },
            { "created_at", "2026-12-20 10:00:00" }, { "like_count", likers.size() },
            { "like_users", likers }, { "comments", comments } });
    }
    return out;
}

void BM_MomentFeedScrolledFrame(benchmark::State &state)
{
    MomentFeedView *view = page->view();
    QScrollBar *bar = view->verticalScrollBar();
    const int step = 40;
    int value = bar->maximum() / 2;
    for (auto _ : state) {
        value = value + step > bar->maximum() ? ri(600) : value + step;
        bar->setValue(value);
        view->viewport()->repaint();
    }
}

// Counts the paints a widget receives and the tallest area one of them covered.
class PaintCounter : public QObject {
public:
    int paints = 0;
    int tallest = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            tallest
                = qMax(tallest, static_cast<QPaintEvent *>(e)->region().boundingRect().height());
        }
        return false;
    }
};

// One step of the progress over the cover (the page's scroll handler, then the event loop that
// paints what the step asked for). The bar repaints; the list is only recomposed under the
// translucent bar (never taller than the bar), and no card is measured again.
void BM_MomentTopBarStep(benchmark::State &state)
{
    MomentFeedView *view = page->view();
    MomentTopBar *topBar = page->topBar();
    PaintCounter list;
    view->viewport()->installEventFilter(&list);
    QCoreApplication::processEvents();
    list.paints = 0;
    list.tallest = 0;
    const int measuredBefore = view->layoutsMeasured();
    const int paintsBefore = topBar->paintCount();
    // Offsets 96..220 design units move the progress; each step is 4 design units.
    int offset = 96;
    qint64 steps = 0;
    for (auto _ : state) {
        offset = offset + 4 > 220 ? 96 : offset + 4;
        page->onScrolled(ri(offset));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ++steps;
    }
    view->viewport()->removeEventFilter(&list);
    const double n = double(qMax<qint64>(1, steps));
    state.counters["bar paints per step"] = double(topBar->paintCount() - paintsBefore) / n;
    state.counters["list px under bar"] = double(list.tallest);
    state.counters["cards measured"] = double(view->layoutsMeasured() - measuredBefore);
    if (view->layoutsMeasured() != measuredBefore)
        state.SkipWithError("a progress step measured cards again");
    if (list.tallest > topBar->height())
        state.SkipWithError("a progress step repainted the list beyond the bar");
}

} // namespace

BENCHMARK(BM_MomentFeedScrolledFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MomentTopBarStep)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    LocalStorage::useSettingsFile(dir.path() + "/prefs.ini");
    pictures = Bench::makePictures(dir.path(), 6, 4);
    AppWiring::install();
    AppRouter::setUp();
    // Nobody is signed in and no service answers: the first load fails at once, then the feed
    // gets its moments directly.
    page = new MomentsPage(std::nullopt);
    page->resize(480, 900);
    page->show();
    for (int i = 0; i < 200 && page->isLoading(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    page->view()->feedModel()->append(moments());
    page->view()->doItemsLayout();
    // Every card measured once, as a user scrolling the whole feed would have done.
    QScrollBar *bar = page->view()->verticalScrollBar();
    for (int v = 0; v <= bar->maximum(); v += 400) {
        bar->setValue(v);
        page->view()->viewport()->repaint();
    }
    QCoreApplication::processEvents();

    Budget::timeUnder(
        "Moments feed over 500 moments: one scrolled frame", "BM_MomentFeedScrolledFrame", 4ms);
    Budget::timeUnder(
        "Moments feed: a progress step of the top bar, to its repaint", "BM_MomentTopBarStep", 4ms);
    Budget::note(
        "BM_MomentTopBarStep: a step repaints the bar; the list is recomposed only under it "
        "('list px under bar' <= the bar's 44 px) and 'cards measured' stays 0 (the run "
        "fails otherwise)");
    const int code = Budget::runAll(argc, argv);
    delete page;
    return code;
}
