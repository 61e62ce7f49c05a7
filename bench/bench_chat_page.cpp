// The chat page over a chat of 100,000 stored messages: opening it to its newest page, painted,
// with the local service (on a thread of its own, holding the same history) answering the
// history sync that the open makes; one scrolled frame of mixed bubbles; an older page of 40
// inserted above the viewport and the viewport put back where it was (and, noted beside it, the
// same with the frame painted); and the resident memory after scrolling 2,000 loaded messages to
// the top and back. The image messages show real files: photos of 4000×3000 (JPEG) and screen
// shots (PNG), decoded while the frames are measured. Budgets: 50 ms for the slowest open, 4 ms,
// 8 ms and 30 MiB (with every picture on the way decoded).
#include "app/app_wiring.h"
#include "chat/chat_page.h"
#include "chat/media/media_image_loader.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_list.h"
#include "foundation/app_router.h"
#include "messaging/chat_logic.h"
#include "messaging/chat_message_rows.h"
#include "messaging/db/im_db.h"
#include "messaging/model/message_record.h"
#include "messaging/socket/socket_service.h"
#include "support/budget.h"
#include "support/event_wait.h"
#include "support/pictures.h"
#include "support/process_memory.h"
#include "support/signed_in.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

constexpr int messageCount = 100000;
// The peer's user id on the service, once signed in.
QString peer;
Bench::ServiceThread *serviceThread = nullptr;
const QDateTime kStart(QDate(2023, 1, 1), QTime(8, 0));

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A mix as a real chat holds: mostly texts on both sides, some long, media, call records and
// notices.
struct Sample {
    QString type;
    QString content;
};

// The picture files the image messages show, made at start.
QStringList pictures;

Sample sampleOf(int i)
{
    static const QString media
        = QStringLiteral(R"({"file":"/nowhere/p%1.png","name":"report %1.pdf","size":40960})");
    switch (i % 12) {
    case 3:
        return { QStringLiteral("image"),
            QStringLiteral(R"({"file":"%1","name":"picture %2","size":2048000})")
                .arg(pictures.value((i / 12) % qMax<qsizetype>(1, pictures.size())))
                .arg(i) };
    case 5:
        return { QStringLiteral("file"), media.arg(i) };
    case 7:
        return { QStringLiteral("voice_call"),
            QStringLiteral(R"({"type":"hang_up","seconds":65})") };
    case 9:
        return { QStringLiteral("text"),
            QStringLiteral(
                "a longer message %1 that wraps over a few lines of the bubble, as people "
                "write when they explain where to meet and when the train leaves")
                .arg(i) };
    case 11:
        return { QStringLiteral("tip"),
            QStringLiteral(
                R"({"text":"%name% created a group chat","params":{"name":{"text":"Bob"}}})") };
    default:
        return { QStringLiteral("text"),
            QStringLiteral("message %1: see you at the station").arg(i) };
    }
}

QVariantMap messageMap(const QString &uuid, int i)
{
    const Sample s = sampleOf(i);
    const bool own = i % 3 == 0;
    return { { "uuid", uuid }, { "user_id", peer }, { "group_id", "" },
        { "send_user_id", own ? QString() : peer }, { "data", s.content }, { "type", s.type },
        { "action", own ? "send" : "receive" },
        { "status", QVariant::fromValue(own ? MessageStatus::finish : MessageStatus::read) },
        { "time", timeText(kStart.addSecs(i * 90)) } };
}

QCoro::Task<> fillMessages()
{
    QList<DbValues> rows;
    rows.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const Sample s = sampleOf(i);
        const bool own = i % 3 == 0;
        const QString time = timeText(kStart.addSecs(i * 90));
        rows.append({ i + 1, QStringLiteral("msg-%1").arg(i), peer, QString(),
            own ? QString() : peer, s.content, s.type, own ? "send" : "receive", 3, time, time });
    }
    const QStringList columns { "server_id", "uuid", "user_id", "group_id", "send_user_id",
        "content", "msg_type", "action", "status", "time", "created_at" };
    co_await ImDb::insertRowsInto(QStringLiteral("message_list"), columns, rows);
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The service's copy of the same history, ids as the client stored them.
void fillService(qint64 self, qint64 other)
{
    serviceThread->run([&] {
        ServiceStore &store = serviceThread->service().store();
        for (int i = 0; i < messageCount; ++i) {
            const Sample s = sampleOf(i);
            const bool own = i % 3 == 0;
            ServiceMessage m;
            m.uuid = QStringLiteral("msg-%1").arg(i);
            m.from = own ? self : other;
            m.to = own ? other : self;
            m.data = ServiceJson::object();
            m.data["type"] = s.type.toStdString();
            m.data["data"] = s.content.toStdString();
            m.time = timeText(kStart.addSecs(i * 90));
            m.readBy = { self, other };
            store.addMessage(std::move(m));
        }
    });
}

int historyRequests()
{
    int n = 0;
    serviceThread->run([&] {
        n = int(serviceThread->service().requestsTo(QStringLiteral("chat/message")).size());
    });
    return n;
}

QVariantMap pageParams()
{
    return { { "user_id", QStringList { peer } }, { "group_id", QStringList { QString() } },
        { "name", QStringList { QStringLiteral("Bob") } } };
}

// From the route's page to the newest page of 40 painted and the service's history page, which
// the open asks for, stored and shown. The budget holds for every open.
void BM_OpenChatNewestPage(benchmark::State &state)
{
    qint64 worst = 0;
    double paintedMs = 0;
    for (auto _ : state) {
        const int asked = historyRequests();
        QElapsedTimer clock;
        clock.start();
        auto *page = new ChatPage(pageParams());
        page->resize(720, 900);
        page->show();
        MessageList *list = page->messageList();
        PaintCounter counter;
        list->view()->viewport()->installEventFilter(&counter);
        bool synced = false;
        QObject::connect(list, &MessageList::firstLoadEnded, [&] { synced = true; });
        qint64 painted = -1;
        while (!synced || painted < 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (list->model()->messageCount() >= ChatLogic::pageSize && counter.paints == 0)
                list->view()->viewport()->repaint();
            if (painted < 0 && counter.paints > 0
                && list->model()->messageCount() >= ChatLogic::pageSize)
                painted = clock.nsecsElapsed();
        }
        // What the sync changed is painted too.
        list->view()->viewport()->repaint();
        const qint64 elapsed = clock.nsecsElapsed();
        state.SetIterationTime(double(elapsed) / 1e9);
        worst = std::max(worst, elapsed);
        paintedMs += double(painted) / 1e6;
        delete page;
        QCoreApplication::processEvents();
        if (historyRequests() != asked + 1) {
            state.SkipWithError("the open did not ask the service for its history page once");
            return;
        }
    }
    state.counters["worst_ms"] = benchmark::Counter(double(worst) / 1e6);
    // The newest stored page alone, before the service's page is in.
    state.counters["painted_ms"] = benchmark::Counter(paintedMs / double(state.iterations()));
}

// A list of loaded rows in its own view, sized as the page's.
struct LoadedList {
    ChatMessageRows rows;
    ChatMessageModel model { &rows };
    ChatMessageView view { &model };

    explicit LoadedList(int loaded)
    {
        view.sendReceipt = [](const QVariantMap &) {};
        view.resize(720, 800);
        rows.replace(newest(loaded));
        view.show();
        view.doItemsLayout();
        QCoreApplication::processEvents();
    }
    static QVariantList newest(int n)
    {
        QVariantList out;
        for (int i = 0; i < n; ++i)
            out.append(messageMap(
                QStringLiteral("msg-%1").arg(messageCount - 1 - i), messageCount - 1 - i));
        return out;
    }
};

// One frame scrolled by a third of a row's height, the whole viewport painted.
void BM_ScrolledFrameMixed(benchmark::State &state)
{
    LoadedList list(400);
    QScrollBar *bar = list.view.verticalScrollBar();
    int value = bar->maximum() / 2;
    for (auto _ : state) {
        value = value + 20 > bar->maximum() ? 0 : value + 20;
        bar->setValue(value);
        list.view.viewport()->repaint();
    }
}

// An older page of 40 inserted above a viewport in the middle of 400 rows: laid out and the
// viewport back where it was; with `paint`, the frame painted as well.
void olderPageInsert(benchmark::State &state, bool paint)
{
    LoadedList list(400);
    QScrollBar *bar = list.view.verticalScrollBar();
    int older = messageCount - 401;
    for (auto _ : state) {
        state.PauseTiming();
        list.rows.replace(LoadedList::newest(400));
        list.view.doItemsLayout();
        bar->setValue(bar->maximum() / 2);
        const int fromNewest = list.view.offsetFromNewest();
        QVariantList page;
        for (int i = 0; i < 40; ++i, --older)
            page.append(messageMap(QStringLiteral("older-%1").arg(older), older));
        if (older < 1000)
            older = messageCount - 401;
        state.ResumeTiming();
        list.rows.insertOlder(page);
        list.view.doItemsLayout();
        if (paint)
            list.view.viewport()->repaint();
        if (list.view.offsetFromNewest() != fromNewest)
            state.SkipWithError("the viewport moved");
    }
}

void BM_OlderPageInsertAnchored(benchmark::State &state)
{
    olderPageInsert(state, false);
}

void BM_OlderPageInsertAnchoredPainted(benchmark::State &state)
{
    olderPageInsert(state, true);
}

BENCHMARK(BM_OpenChatNewestPage)
    ->UseManualTime()
    ->Iterations(20)
    ->ComputeStatistics("max", Budget::worst)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrolledFrameMixed)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OlderPageInsertAnchored)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OlderPageInsertAnchoredPainted)->UseRealTime()->Unit(benchmark::kMillisecond);

// Resident memory grown by scrolling 2,000 loaded messages to the top and back, painting each
// step; checked once, outside the timed runs.
int memoryCheck()
{
    LoadedList list(2000);
    QScrollBar *bar = list.view.verticalScrollBar();
    bar->setValue(bar->maximum());
    list.view.viewport()->repaint();
    const qint64 before = Bench::residentKiB();
    for (int v = bar->maximum(); v > 0; v -= 200) {
        bar->setValue(v);
        list.view.viewport()->repaint();
    }
    for (int v = 0; v < bar->maximum(); v += 200) {
        bar->setValue(v);
        list.view.viewport()->repaint();
    }
    // Every picture asked for on the way is decoded and scaled before the figure is read.
    while (MediaImageLoader::instance().isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    list.view.viewport()->repaint();
    QCoreApplication::processEvents();
    const double grownMiB = (Bench::residentKiB() - before) / 1024.0;
    const bool ok = grownMiB < 30;
    std::printf("[bench] resident memory grown by scrolling 2,000 loaded messages to the top and "
                "back: figure %.1f MiB, floor none, budget < 30.0 MiB: %s\n",
        grownMiB, ok ? "ok" : "OVER BUDGET");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    pictures = Bench::makePictures(dir.path(), 6, 4);
    Bench::ServiceThread service;
    serviceThread = &service;
    LocalService::Options options;
    options.dataDir = dir.filePath(QStringLiteral("service"));
    options.http = false;
    service.start(options);
    // The history comes over REST; no socket.
    SocketService::setClosedByUser(true);
    const Bench::SignedIn account = Bench::signIn(service, dir.path());
    AppWiring::install();
    AppRouter::setUp();
    peer = QString::number(account.peerId);
    fillService(account.userId, account.peerId);
    Bench::await(fillMessages());

    Budget::worstCounterUnder("open a chat of 100,000 messages to its newest page, painted, with "
                              "the service's history page stored and shown: the slowest open",
        "BM_OpenChatNewestPage", "worst_ms", "ms", 50);
    Budget::note("BM_OpenChatNewestPage painted_ms: the newest stored page painted, before the "
                 "service's page is in");
    Budget::timeUnder("one scrolled frame of mixed bubbles", "BM_ScrolledFrameMixed", 4ms);
    Budget::timeUnder(
        "an older page of 40 inserted and re-anchored", "BM_OlderPageInsertAnchored", 8ms);
    Budget::note("BM_OlderPageInsertAnchoredPainted: the same with the frame painted after it");
    const int memory = memoryCheck();
    const int timed = Budget::runAll(argc, argv);
    return timed || memory;
}
