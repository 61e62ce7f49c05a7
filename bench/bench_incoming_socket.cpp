// The incoming pipeline: the local service, on a thread of its own, pushes 10,000 chat messages
// over the IM socket to a signed-in client; the figure is the time until the messaging engine has
// stored them all. The floor is plain prepared statements writing the same rows (messages,
// chats, authors) in one transaction. Frames go once as plaintext (which the service may send), so
// the figure is the engine's own cost, and once encrypted as usual, whose floor adds the raw
// OpenSSL decryption of every frame (two RSA decryptions with the user's private key and one
// AES-CBC).
#include "app/app_wiring.h"
#include "support/budget.h"
#include "support/event_wait.h"
#include "support/incoming_floor.h"
#include "support/perf_window.h"
#include "support/service_thread.h"
#include "support/signed_in.h"

#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/quil_encrypt.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_batch.h"
#include "messaging/incoming_notifications.h"
#include "messaging/message_batcher.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/frame_codec.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "service/local_service.h"
#include "service/service_crypto.h"
#include "service/socket_server.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int messageCount = 10000;
constexpr int chats = 40;
// Ten minutes: a stalled run ends with an error message instead of hanging forever.
constexpr int waitMs = 600000;

// For setup and decryption failures, where no figure could be trusted. std::exit does not run the
// destructors of main's local objects.
[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "[bench] %s\n", what);
    std::exit(1);
}

// Spins the client's event loop until `done` holds; false after timeoutMs.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = waitMs)
{
    // The steady clock keeps the deadline independent of changes to the system time. The condition
    // is tested before the deadline, so one that already holds succeeds even with a timeout of
    // zero.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Runs the loop for about 2 ms between two looks at the condition, so the client's socket
        // and timers keep working on this thread. A measured time can therefore overshoot by
        // roughly that much, little against storing 10,000 messages.
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

using Bench::ServiceThread;

// This pointer and the two further down refer to objects local to main, which outlive the
// benchmark runs. The account fields are filled by signIn().
ServiceThread *serviceThread = nullptr;
qint64 aliceId = 0;
qint64 bobId = 0;
QString token;
QByteArray alicePublicPem;
QByteArray alicePrivatePem;
IncomingFloor *floorRows = nullptr;
Bench::PerfWindow *perfWindow = nullptr;

// The pushed messages: 40 chats, a quarter of them groups, short texts, increasing times.
QList<ServiceJson> inners()
{
    // Needs bobId, so signIn() has to come first.
    QList<ServiceJson> list;
    list.reserve(messageCount);
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0));
    for (int i = 0; i < messageCount; ++i) {
        const int chat = i % chats;
        const bool group = chat % 4 == 0;
        const std::string time
            = start.addSecs(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        ServiceJson d = ServiceJson::object();
        d["uuid"] = QStringLiteral("5f2b9c1e-7d4a-4c8e-9a1b-%1")
                        .arg(i, 12, 10, QLatin1Char('0'))
                        .toStdString();
        d["type"] = "text";
        d["data"] = QStringLiteral(
            "message %1: see you at the station at half past six, bring the tickets")
                        .arg(i)
                        .toStdString();
        // In a direct chat the sender is the chat itself, in a group one of seven members. Message
        // 45 is chat 5 and comes from bobId + 5; message 44 is group chat 4 and comes from bobId +
        // 2, as 44 % 7 is 2.
        const std::string sender = std::to_string(bobId + (group ? i % 7 : chat));
        d["user_id"] = group ? std::string() : sender;
        d["send_user_id"] = sender;
        d["group_id"] = group ? "group" + std::to_string(chat) : std::string();
        d["time"] = time;
        d["remind"] = true;
        ServiceJson user = ServiceJson::object();
        user["name"] = "member " + sender;
        user["avatar"] = "";
        d["user"] = user;
        // Only group messages carry a group object; direct ones leave the key out and have an
        // empty group_id.
        if (group) {
            ServiceJson g = ServiceJson::object();
            g["name"] = "group " + std::to_string(chat);
            g["avatar"] = "";
            d["group"] = g;
        }
        ServiceJson inner = ServiceJson::object();
        // The same name as the listener signIn() waits for.
        inner["flag"] = "chat";
        inner["data"] = d;
        inner["time"] = time;
        list.append(inner);
    }
    return list;
}

// prepareFrames() appends to these lists, the messages and the envelopes in one loop, so an index
// means the same message in each of them.
QList<QString> plainFrames;
QList<QString> encryptedFrames;
// The messages as the socket hands them to the engine.
QList<QVariantMap> messages;

// What one run saw: the stored messages of each batch.
QList<int> batchSizes;
// Raised by the batchHandled handler and set to zero at the start of each run; reaching
// messageCount is what stops the clock.
int storedMessages = 0;

// Every run pushes the same uuids, so the rows of the last run must go. The engine's lists in
// memory are cleared too, or they would still describe chats whose rows were just deleted.
void resetClientStore()
{
    for (const char *table : { "message_list", "chat_list", "chat_user", "group_chat_user" })
        Bench::await(ImDb::deleteWhere(QString::fromLatin1(table)));
    ImMessageAction::chatData().clear();
    ImMessageAction::recalledMessageIds().clear();
}

// The frames the client sent back (one acknowledgement per message), counted unread.
int serviceReceived()
{
    int n = 0;
    // The lambda writes to a local variable, so this relies on run() returning only after the
    // service thread has executed it.
    serviceThread->run([&] { n = serviceThread->service().socket().unreadCount(); });
    return n;
}

// One run: every frame pushed at once; the time until the last batch is stored.
std::optional<double> pushAndStore(const QList<QString> &frames, QString &error)
{
    resetClientStore();
    // Read before anything is pushed, as the unread count keeps growing from run to run.
    const int acknowledged = serviceReceived();
    batchSizes.clear();
    storedMessages = 0;
    perfWindow->begin();
    const auto start = std::chrono::steady_clock::now();
    // Posted, so this thread can go straight on to its event loop and receive while the service is
    // still pushing. The lambda holds the list by reference; the callers pass the global lists,
    // which stay alive and unchanged.
    serviceThread->post([&frames] {
        for (const QString &f : frames)
            serviceThread->service().socket().pushRaw(aliceId, f);
    });
    if (!waitUntil([] { return storedMessages >= messageCount; })) {
        error = QStringLiteral("only %1 of %2 messages were stored")
                    .arg(storedMessages)
                    .arg(messageCount);
        return std::nullopt;
    }
    // Taken before the row count and the wait for acknowledgements, which are checks and not part
    // of the figure.
    const auto end = std::chrono::steady_clock::now();
    perfWindow->end();
    // The batch sizes only say what the batcher handled. Counting the rows proves that every
    // message really reached the table.
    const int rows = Bench::await(ImDb::query("SELECT COUNT(*) AS n FROM message_list"))
                         .value(0)
                         .value("n")
                         .toInt();
    if (rows != messageCount) {
        error = QStringLiteral("%1 message rows stored, not %2").arg(rows).arg(messageCount);
        return std::nullopt;
    }
    // Every acknowledgement reaches the service before the next run, so runs do not overlap.
    if (!waitUntil([=] { return serviceReceived() >= acknowledged + messageCount; })) {
        error = QStringLiteral("the acknowledgements did not all arrive");
        return std::nullopt;
    }
    return std::chrono::duration<double>(end - start).count();
}

// The batches of the last run of each pipeline.
std::map<std::string, QString> batchNotes;

void noteBatches(const char *what)
{
    // Sorts a copy, so batchSizes keeps the order of arrival.
    QList<int> sizes = batchSizes;
    std::sort(sizes.begin(), sizes.end());
    if (sizes.isEmpty())
        return;
    // For an even count the median is the upper of the two middle sizes: 200 batches give index
    // 100, the 101st. Later repetitions overwrite the entry, so the last one is printed.
    batchNotes[what] = QStringLiteral("%1 batches, sizes min %2, median %3, max %4")
                           .arg(sizes.size())
                           .arg(sizes.first())
                           .arg(sizes.at(sizes.size() / 2))
                           .arg(sizes.last());
}

void measurePipeline(benchmark::State &state, const QList<QString> &frames, const char *what)
{
    for (auto _ : state) {
        QString error;
        // A failed run yields no time. The benchmark is then marked as an error and returns
        // without noting its batches.
        const std::optional<double> seconds = pushAndStore(frames, error);
        if (!seconds) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        // Manual timing, in seconds, so resetting the store and waiting for acknowledgements stay
        // out of the result.
        state.SetIterationTime(*seconds);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    noteBatches(what);
}

void BM_IncomingPlainFrames(benchmark::State &state)
{
    measurePipeline(state, plainFrames, "plaintext frames");
}

void BM_IncomingEncryptedFrames(benchmark::State &state)
{
    measurePipeline(state, encryptedFrames, "encrypted frames");
}

// ---- floors -----------------------------------------------------------------------------------

void BM_PlainPreparedSameRows(benchmark::State &state)
{
    for (auto _ : state) {
        // Emptied before the clock starts, as in the pipeline's runs.
        floorRows->clear();
        const auto start = std::chrono::steady_clock::now();
        floorRows->write(false);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// The raw OpenSSL work of reading one encrypted frame: Base64, two RSA decryptions, AES-CBC.
struct RawFrameDecrypter {
    // Parsed once and owned by this object. The worker threads share it, while each decryption
    // makes its own context.
    EVP_PKEY *key = nullptr;

    RawFrameDecrypter()
    {
        // The memory BIO reads the PEM bytes in place, without a copy; it is needed only until the
        // key is parsed.
        BIO *bio = BIO_new_mem_buf(alicePrivatePem.constData(), int(alicePrivatePem.size()));
        key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!key)
            die("the user's private key does not parse");
    }
    ~RawFrameDecrypter() { EVP_PKEY_free(key); }

    // EVP_DecodeBlock turns every 4 characters into 3 bytes and counts the padding as data, so the
    // padding is subtracted afterwards. "TWE=" decodes to 3 bytes, one '=' is found, and 2 bytes
    // remain.
    static std::string unbase64(const std::string &text)
    {
        std::string out(3 * text.size() / 4, '\0');
        const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
            reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
        if (n < 0)
            die("Base64");
        size_t pad = 0;
        // At most two '=' can end a Base64 text; the size test keeps the index valid for an empty
        // one.
        while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
            ++pad;
        out.resize(size_t(n) - pad);
        return out;
    }
    // Decrypts one Base64 field with the user's private key and PKCS#1 v1.5 padding; a failure at
    // any step ends the process.
    std::string rsa(const std::string &base64) const
    {
        const std::string in = unbase64(base64);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
        // 512 bytes is the modulus size of a 4096-bit key. outLen goes in as the room available
        // and comes back as the length of the plaintext.
        unsigned char out[512];
        size_t outLen = sizeof out;
        if (!ctx || EVP_PKEY_decrypt_init(ctx) != 1
            || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_decrypt(
                   ctx, out, &outLen, reinterpret_cast<const unsigned char *>(in.data()), in.size())
                != 1)
            die("RSA");
        EVP_PKEY_CTX_free(ctx);
        return std::string(reinterpret_cast<char *>(out), outLen);
    }
    // The key and IV each cost an RSA decryption, then they open the Base64 body with AES-256-CBC.
    // OpenSSL takes both as bare pointers and reads 32 and 16 bytes from them, so the decrypted
    // fields must have those lengths.
    std::string decrypt(const std::string &k, const std::string &i, const std::string &e) const
    {
        const std::string aesKey = rsa(k);
        const std::string iv = rsa(i);
        const std::string in = unbase64(e);
        // EVP_DecryptUpdate may write up to a block more than its input, hence the 16 extra bytes.
        std::string out(in.size() + 16, '\0');
        EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
        int len = 0;
        int last = 0;
        auto *o = reinterpret_cast<unsigned char *>(out.data());
        if (!ctx
            || EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                   reinterpret_cast<const unsigned char *>(aesKey.data()),
                   reinterpret_cast<const unsigned char *>(iv.data()))
                != 1
            || EVP_DecryptUpdate(
                   ctx, o, &len, reinterpret_cast<const unsigned char *>(in.data()), int(in.size()))
                != 1
            || EVP_DecryptFinal_ex(ctx, o + len, &last) != 1)
            die("AES");
        EVP_CIPHER_CTX_free(ctx);
        // The update call holds back the last block and the final call strips its padding. A
        // 48-byte body holding 37 bytes of text gives 32 and then 5.
        out.resize(size_t(len + last));
        return out;
    }
};

// The envelope's three fields, pulled out before the clock starts.
struct Envelope {
    // All three fields are still Base64 text, as in the frame; decoding them belongs to the
    // measured work.
    std::string key;
    std::string iv;
    std::string encrypted;
};
QList<Envelope> envelopes;

// The client reads frames on its codec's pool: the floor decrypts on as many threads.
void BM_DecryptAndPlainPreparedSameRows(benchmark::State &state)
{
    const RawFrameDecrypter decrypter;
    const int threads = FrameCodec::defaultThreadCount();
    for (auto _ : state) {
        floorRows->clear();
        const auto start = std::chrono::steady_clock::now();
        // One slot per thread, so the workers add up their sizes without a lock.
        std::vector<size_t> bytes(size_t(threads), 0);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&decrypter, &bytes, t, threads] {
                // Every thread takes each threads-th envelope from its own start: with 4 threads,
                // thread 1 reads 1, 5, 9 and so on. All envelopes are covered once, and the shares
                // differ by at most one.
                for (qsizetype i = t; i < envelopes.size(); i += threads) {
                    const Envelope &e = envelopes.at(i);
                    bytes[size_t(t)] += decrypter.decrypt(e.key, e.iv, e.encrypted).size();
                }
            });
        }
        // The rows are written only after all decryption is finished, so the two parts of this
        // floor add up and do not overlap.
        for (std::thread &w : workers)
            w.join();
        // Nothing else uses the decrypted sizes, so this keeps the compiler from dropping the
        // work.
        benchmark::DoNotOptimize(bytes);
        floorRows->write(false);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["threads"] = threads;
}

// Each run of the pipeline pushes 10,000 frames: a few runs make the median.
BENCHMARK(BM_IncomingPlainFrames)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
// One iteration per repetition, as in the pipeline it is compared with, so both sides are
// summarised over the same number of runs.
BENCHMARK(BM_PlainPreparedSameRows)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncomingEncryptedFrames)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptAndPlainPreparedSameRows)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

// Brings the client online and fills the account globals. prepareFrames() needs the ids, public
// key and token from here, and the raw decrypter needs the private key.
void signIn(const QString &dir)
{
    const Bench::SignedIn account = Bench::signIn(*serviceThread, dir, [] {
        SubscribeAction::init();
        AppWiring::installMessagingHooks();
        ImMessageAction::init();
        auto &sinks = IncomingNotifications::sinks();
        // The alerts go nowhere, so no tray, sound or banner work enters the figure.
        sinks.flickerTray = [] {};
        sinks.playMessage = [] {};
        sinks.shortVibrate = [] {};
        sinks.handToBanner = [](const QVariantMap &, const QVariantMap &) {};
        Global::appVisible = true;
    });
    aliceId = account.userId;
    bobId = account.peerId;
    token = account.token;
    alicePublicPem = account.publicPem;
    alicePrivatePem = account.privatePem;
    Bench::await(SocketService::startSocket());
    // Both ends must be ready before the first push: the service has to list the user as
    // subscribed, and the client needs an open socket with a chat listener. The service's state is
    // read on its own thread.
    const bool online = waitUntil(
        [] {
            bool subscribed = false;
            serviceThread->run(
                [&] { subscribed = serviceThread->service().socket().isSubscribed(aliceId); });
            return SocketService::isOpen() && subscribed
                && SocketService::hasMessageListener(QStringLiteral("chat"));
        },
        30000);
    if (!online)
        die("the client did not come online");
    // From here the service pushes and counts; reading the acknowledgements would cost it two
    // RSA decryptions each, on the thread that pushes.
    serviceThread->run([] { serviceThread->service().socket().setReadFrames(false); });
    // Counted as the engine's batcher finishes each batch; every pushed message is new.
    QObject::connect(
        &ImMessageAction::messageBatcher(), &MessageBatcher::batchHandled, [](int size) {
            // The sizes are kept one by one for the batch notes, and their sum ends the wait in
            // pushAndStore().
            batchSizes.append(size);
            storedMessages += size;
        });
}

// Does all JSON building and encryption before any benchmark starts, so the service only has to
// send finished strings.
void prepareFrames()
{
    const QList<ServiceJson> list = inners();
    for (const ServiceJson &inner : list) {
        const QByteArray json = QByteArray::fromStdString(inner.dump());
        plainFrames.append(QString::fromUtf8(json));
        const QByteArray outer = ServiceCrypto::encodeFrame(alicePublicPem, json, token, {});
        encryptedFrames.append(QString::fromUtf8(outer));
        // The encrypted frame is itself JSON; its three fields are taken out here so that the
        // floor's time holds no JSON parsing.
        const QJsonObject o = QJsonDocument::fromJson(outer).object();
        envelopes.append({ o.value(QLatin1String("key")).toString().toStdString(),
            o.value(QLatin1String("iv")).toString().toStdString(),
            o.value(QLatin1String("encrypted")).toString().toStdString() });
        // Only the inner "data" object is kept, without the flag and outer time. The floor builds
        // its rows from these maps, so it stores the same messages as the engine.
        messages.append(QJsonDocument::fromJson(json)
                            .object()
                            .value(QLatin1String("data"))
                            .toObject()
                            .toVariantMap());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Bench::PerfWindow perf;
    perfWindow = &perf;
    QTemporaryDir dir;
    // Declared after the temporary directory and so destroyed before it: the service is gone by
    // the time its data directory is removed.
    ServiceThread service;
    serviceThread = &service;
    LocalService::Options options;
    options.dataDir = dir.filePath(QStringLiteral("service"));
    // Only the socket is needed for pushing messages.
    options.http = false;
    service.start(options);
    signIn(dir.path());
    prepareFrames();
    // The floor writes into a file of the store's schema.
    const QString floorPath = dir.filePath(QStringLiteral("floor.db"));
    sqlite3 *db = nullptr;
    // sqlite3_open creates the file, and the store's own createTables() then gives it the schema.
    // This connection is closed before the floor opens its own.
    if (sqlite3_open(QFile::encodeName(floorPath).constData(), &db) != SQLITE_OK)
        die("no file for the floor");
    ImDb::createTables(db);
    sqlite3_close(db);
    // Must come after prepareFrames(), which fills the messages.
    IncomingFloor floor(messages, MessageBatcher::defaultMaxBatch);
    floor.open(floorPath);
    floorRows = &floor;

    Budget::rateAtLeast("10,000 plaintext chat frames over the socket until stored, against plain "
                        "prepared statements of the same rows",
        "BM_IncomingPlainFrames", "BM_PlainPreparedSameRows", 0.5);
    Budget::rateAtLeast("10,000 encrypted chat frames over the socket until stored, against raw "
                        "decryption plus plain prepared statements of the same rows",
        "BM_IncomingEncryptedFrames", "BM_DecryptAndPlainPreparedSameRows", 0.5);
    const int rc = Budget::runAll(argc, argv);
    // Printed after all runs, so the notes do not break up the benchmark table. A pipeline that
    // failed or was filtered out has no entry.
    for (const auto &[what, text] : batchNotes)
        std::printf("[bench] incoming batches, %s: %s\n", what.c_str(), qPrintable(text));
    // The client's socket is closed and the engine disposed of while the service and the
    // application object still exist.
    Bench::await(SocketService::close());
    ImMessageAction::dispose();
    return rc;
}
