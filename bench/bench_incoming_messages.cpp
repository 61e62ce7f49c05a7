// Incoming messages through the messaging engine (its batcher, then per batch: duplicate check,
// summaries, authors, the five batched writes, alerts) against plain prepared statements writing
// the same rows in one transaction.
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "support/budget.h"
#include "support/event_wait.h"
#include "support/incoming_floor.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int messageCount = 10000;

// Received messages as the socket hands them over: 40 chats, a quarter of them groups, the
// author as JSON text, increasing times.
const QList<QVariantMap> &incoming()
{
    static const QList<QVariantMap> list = [] {
        QList<QVariantMap> out;
        out.reserve(messageCount);
        const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
        for (int i = 0; i < messageCount; ++i) {
            const int chat = i % 40;
            const bool group = chat % 4 == 0;
            const QString sender = group ? QStringLiteral("member%1").arg(i % 7)
                                         : QStringLiteral("user%1").arg(chat);
            out.append({
                { "uuid",
                    QStringLiteral("5f2b9c1e-7d4a-4c8e-9a1b-%1").arg(i, 12, 10, QLatin1Char('0')) },
                { "user_id", group ? QString() : sender },
                { "group_id", group ? QStringLiteral("group%1").arg(chat) : QString() },
                { "send_user_id", sender },
                { "type", "text" },
                { "data",
                    QStringLiteral("message %1: see you at the station at half past six").arg(i) },
                { "time", start.addSecs(i).toString("yyyy-MM-dd HH:mm:ss") },
                { "user", QStringLiteral("{\"name\":\"%1\",\"avatar\":\"a.png\"}").arg(sender) },
                { "remind", true },
            });
        }
        return out;
    }();
    return list;
}

// Every message handed to the engine's batcher at once, as a burst from the socket; done when
// the batcher has written the last batch.
void storeAll()
{
    for (const QVariantMap &m : incoming())
        ImMessageAction::enqueueIncomingMessage(m);
    const MessageBatcher &batcher = ImMessageAction::messageBatcher();
    while (batcher.pendingCount() > 0 || batcher.isFlushing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

QCoro::Task<> clearAll()
{
    for (const char *table : { "message_list", "chat_list", "chat_user", "group_chat_user" })
        co_await ImDb::deleteWhere(QString::fromLatin1(table));
    ImMessageAction::chatData().clear();
    ImMessageAction::storedAuthors().clear();
}

void signInAs(const QString &id)
{
    const QJsonObject record { { "user", QJsonObject { { "id", id } } } };
    LocalStorage::save(
        "info", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
}

IncomingFloor *floorRows = nullptr;

void BM_EngineIncomingBatches(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Bench::await(clearAll());
        state.ResumeTiming();
        storeAll();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// perBatch: commits where each of the engine's batches ends; otherwise once at the end.
void runFloor(benchmark::State &state, bool perBatch)
{
    for (auto _ : state) {
        state.PauseTiming();
        floorRows->clear();
        state.ResumeTiming();
        floorRows->write(perBatch);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

BENCHMARK(BM_EngineIncomingBatches)->UseRealTime()->Unit(benchmark::kMillisecond);
void BM_PlainPreparedSameRows(benchmark::State &state)
{
    runFloor(state, false);
}

void BM_PlainPreparedSameRowsPerBatch(benchmark::State &state)
{
    runFloor(state, true);
}

BENCHMARK(BM_PlainPreparedSameRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPreparedSameRowsPerBatch)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    ImDb::useDirectory(dir.path());
    // No tray or sound in a benchmark: the alerts go nowhere.
    auto &sinks = IncomingNotifications::sinks();
    sinks.flickerTray = [] {};
    sinks.playMessage = [] {};
    sinks.shortVibrate = [] {};
    sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
    signInAs(QStringLiteral("floor"));
    Bench::await(ImDb::open());
    IncomingFloor floor(incoming(), MessageBatcher::defaultMaxBatch);
    floor.open(ImDb::initDatabase());
    floorRows = &floor;
    signInAs(QStringLiteral("figure"));
    Bench::await(ImDb::open());

    Budget::rateAtLeast("10,000 incoming messages in batches of 50 through the messaging engine",
        "BM_EngineIncomingBatches", "BM_PlainPreparedSameRows", 0.5);
    // The same, against a floor that commits where the engine's batches must (each of the five
    // writes of a batch in its own transaction): what the engine adds on top of SQLite.
    Budget::rateAtLeast("the engine against the same rows committed batch by batch",
        "BM_EngineIncomingBatches", "BM_PlainPreparedSameRowsPerBatch", 0.5);
    return Budget::runAll(argc, argv);
}
