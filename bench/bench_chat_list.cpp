// The chat list and the open chat's pages: queryChatList over 5,000 chats publishing a changed
// list; the Message tab's refresh when one shown row changed, from the reload to the repainted
// list; one scrolled frame of that list; and one page of 40 messages from a chat of 100,000, at
// the newest end and deep in the history. Each has a fixed budget (one frame for the list and its
// refresh, 4 ms for a scrolled frame, 5 ms for a page).
#include "app/app_wiring.h"
#include "chat/chat_list.h"
#include "chat/chat_list_model.h"
#include "chat/index_page.h"
#include "foundation/app_router.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "support/budget.h"
#include "support/event_wait.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace std::chrono_literals;

namespace {

constexpr int chatCount = 5000;
constexpr int messageCount = 100000;
const QString bigChatUser = QStringLiteral("peer-big");

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString ChatKey(const QString &group, const QString &user)
{
    return group + QLatin1Char('_') + user;
}

// 5,000 conversations, a quarter of them groups whose last author is a member; a tenth pinned.
QCoro::Task<> fillChats()
{
    QList<DbValues> chats;
    QList<DbValues> members;
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < chatCount; ++i) {
        const bool group = i % 4 == 0;
        const QString user = group ? QString() : QStringLiteral("user%1").arg(i);
        const QString groupId = group ? QStringLiteral("group%1").arg(i) : QString();
        const QString sender = group ? QStringLiteral("member%1").arg(i % 50) : user;
        const QString time = timeText(start.addSecs(i * 37));
        chats.append({ ChatKey(groupId, user), user, groupId, QStringLiteral("Chat %1").arg(i),
            QStringLiteral("https://example.invalid/a/%1.png").arg(i),
            QStringLiteral("see you at the station at half past six, bring the tickets %1").arg(i),
            QStringLiteral("text"), sender, i % 7, time, time, group ? "group" : "chat",
            QStringLiteral("receive"), i % 7 ? 1 : 0, i % 9 ? 1 : 0, 2, i % 10 == 0 ? 1 : 0 });
        if (group)
            members.append({ groupId + "_" + sender, groupId, sender,
                QStringLiteral("Member %1").arg(i % 50), QString() });
    }
    QStringList columns { "uuid", "user_id", "group_id", "title", "avatar", "content", "msg_type",
        "send_user_id", "count", "time", "updated_at", "chat_type", "action", "unread", "remind",
        "status", "is_top" };
    co_await ImDb::insertRowsInto(QStringLiteral("chat_list"), columns, chats);
    QStringList memberColumns { "flag", "group_id", "user_id", "name", "avatar" };
    co_await ImDb::insertRowsInto(QStringLiteral("group_chat_user"), memberColumns, members);
}

// 100,000 messages of one chat, one a second, both directions.
QCoro::Task<> fillMessages()
{
    QList<DbValues> rows;
    rows.reserve(messageCount);
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    for (int i = 0; i < messageCount; ++i) {
        const bool own = i % 3 == 0;
        const QString time = timeText(start.addSecs(i));
        rows.append({ i + 1, QStringLiteral("msg-%1").arg(i), bigChatUser, QString(),
            own ? QString() : bigChatUser,
            QStringLiteral("message %1: see you at the station at half past six").arg(i),
            QStringLiteral("text"), own ? "send" : "receive", 3, time, time });
    }
    QStringList columns { "server_id", "uuid", "user_id", "group_id", "send_user_id", "content",
        "msg_type", "action", "status", "time", "created_at" };
    co_await ImDb::insertRowsInto(QStringLiteral("message_list"), columns, rows);
    // Messages of other chats around it, as a real store holds.
    QList<DbValues> others;
    for (int i = 0; i < 20000; ++i) {
        const QString time = timeText(start.addSecs(i * 5));
        others.append({ 0, QStringLiteral("other-%1").arg(i), QStringLiteral("user%1").arg(i % 300),
            QString(), QStringLiteral("user%1").arg(i % 300), QStringLiteral("hello"),
            QStringLiteral("text"), "receive", 3, time, time });
    }
    co_await ImDb::insertRowsInto(QStringLiteral("message_list"), columns, others);
}

int published = 0;

void BM_QueryChatList5000Changed(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One chat's unread count moves, so the list differs and is published.
        QVariantMap changed { { "count", ++n } };
        Bench::await(ImDb::update(QStringLiteral("chat_list"), changed, "uuid = ?", { "_user1" }));
        state.ResumeTiming();
        Bench::await(ImMessageAction::queryChatList());
    }
    if (published < int(state.iterations()))
        state.SkipWithError("the changed list was not published");
}

void BM_QueryChatList5000Unchanged(benchmark::State &state)
{
    for (auto _ : state)
        Bench::await(ImMessageAction::queryChatList());
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

IndexPage *tab = nullptr;
PaintCounter *tabPaints = nullptr;

// Until no chat-list load is pending or running: a load of the engine's own would publish the
// timed change before the timed load does.
void settleChatList()
{
    ChatListRefreshScheduler &scheduler = ImMessageAction::refreshScheduler();
    while (scheduler.isArmed() || scheduler.isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

// The shown Message tab over the 5,000 chats, made once.
void ensureTab()
{
    if (tab)
        return;
    tab = new IndexPage;
    tab->resize(275, 600);
    tab->show();
    tabPaints = new PaintCounter;
    tab->chatList()->viewport()->installEventFilter(tabPaints);
    Bench::await(ImMessageAction::queryChatList());
    while (tab->chatList()->model()->rowCount() < chatCount)
        QCoreApplication::processEvents();
    settleChatList();
}

// The top row (the newest pinned chat, in view) gets a new count; the timed part is the reload,
// the publish, the model's row change and the repaint it asks for.
void BM_ChatListRefreshToRepaint(benchmark::State &state)
{
    ensureTab();
    ChatList *list = tab->chatList();
    list->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    const QString top = list->model()->index(0, 0).data(ChatListModel::KeyRole).toString();
    static int n = 0; // the benchmark runs more than once: each run goes on counting
    for (auto _ : state) {
        state.PauseTiming();
        QVariantMap changed { { "count", 1000 + ++n } };
        Bench::await(ImDb::update(QStringLiteral("chat_list"), changed, "uuid = ?", { top }));
        settleChatList();
        const int before = tabPaints->paints;
        state.ResumeTiming();
        Bench::await(ImMessageAction::queryChatList());
        while (tabPaints->paints == before)
            QCoreApplication::processEvents();
    }
    if (list->model()->index(0, 0).data(ChatListModel::KeyRole).toString() != top)
        state.SkipWithError("the changed row left the top");
}

// The part of the refresh after the engine's load: the published list with one row changed, the
// model's row change and the repaint.
void BM_ChatListPublishToRepaint(benchmark::State &state)
{
    ensureTab();
    ChatList *list = tab->chatList();
    list->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    static int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QVariantList next = Global::chatList().value();
        QVariantMap first = next.first().toMap();
        first.insert(QStringLiteral("count"), 5000 + ++n);
        next[0] = first;
        QCoreApplication::processEvents();
        const int before = tabPaints->paints;
        state.ResumeTiming();
        Global::chatList().set(std::move(next));
        while (tabPaints->paints == before)
            QCoreApplication::processEvents();
    }
}

// One frame of the scrolled list: a step of a third of a row, and the whole view painted.
void BM_ChatListScrolledFrame(benchmark::State &state)
{
    ensureTab();
    ChatList *list = tab->chatList();
    QScrollBar *bar = list->verticalScrollBar();
    const int step = qMax(1, bar->singleStep() * 2 / 3);
    int value = bar->maximum() / 2;
    for (auto _ : state) {
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        list->viewport()->repaint();
    }
    // The scroll hold the steps set ends before the next benchmark.
    ImMessageAction::setChatListInteracting(false);
}

const QVariantMap bigChat { { "user_id", bigChatUser }, { "group_id", "" } };

void BM_MessagePageNewest(benchmark::State &state)
{
    for (auto _ : state) {
        const QVariantList page = Bench::await(ImMessageAction::queryMessageList(bigChat, {}, 40));
        if (page.size() != 40)
            state.SkipWithError("no full page");
    }
}

void BM_MessagePageDeep(benchmark::State &state)
{
    // The oldest message shown is 1,000 from the start of the chat's history.
    const QVariantList loaded = Bench::await(ImMessageAction::queryMessageList(bigChat, {}, 1));
    QVariantMap reference = loaded.value(0).toMap();
    const QDateTime start(QDate(2023, 1, 1), QTime(8, 0));
    reference.insert("uuid", QStringLiteral("msg-1000"));
    reference.insert("time", timeText(start.addSecs(1000)));
    reference.insert("id", 1001);
    const QVariantList shown { reference };
    for (auto _ : state) {
        const QVariantList page
            = Bench::await(ImMessageAction::queryMessageList(bigChat, shown, 40));
        if (page.size() != 40
            || page.first().toMap().value("uuid").toString() != QStringLiteral("msg-999"))
            state.SkipWithError("not the page below the reference");
    }
}

BENCHMARK(BM_QueryChatList5000Changed)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryChatList5000Unchanged)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListRefreshToRepaint)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListPublishToRepaint)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChatListScrolledFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePageNewest)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessagePageDeep)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Nothing is shown: a machine without a display runs it as well.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ImDb::useDirectory(dir.path());
    LocalStorage::useSettingsFile(dir.path() + "/prefs.ini");
    const QJsonObject record { { "user", QJsonObject { { "id", "bench" } } } };
    LocalStorage::save(
        "info", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    AppWiring::install();
    AppRouter::setUp();
    Bench::await(ImDb::open());
    Bench::await(fillChats());
    Bench::await(fillMessages());
    QObject::connect(&Global::chatList(), &NotifierBase::changed, [] { ++published; });

    Budget::timeUnder("queryChatList over 5,000 chats, publishing the changed list",
        "BM_QueryChatList5000Changed", 16ms);
    Budget::timeUnder("Message tab over 5,000 chats: one changed row, reload to repaint",
        "BM_ChatListRefreshToRepaint", 16ms);
    Budget::timeUnder(
        "Message tab over 5,000 chats: one scrolled frame", "BM_ChatListScrolledFrame", 4ms);
    Budget::timeUnder(
        "one page of 40 messages, newest, from a chat of 100,000", "BM_MessagePageNewest", 5ms);
    Budget::timeUnder(
        "one page of 40 messages, deep in a chat of 100,000", "BM_MessagePageDeep", 5ms);
    Budget::note("BM_QueryChatList5000Unchanged: the same load when nothing shown changed");
    Budget::note("BM_ChatListPublishToRepaint: the Message tab's share of the refresh (the "
                 "published list to the repaint)");
    return Budget::runAll(argc, argv);
}
