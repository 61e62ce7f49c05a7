// The Contacts tab and the search page: grouping 5,000 contacts by pinyin initial (budget 20 ms);
// the first Contacts tab of a fresh process, before the pinyin transliterator is built, and one
// keystroke in the search page over 5,000 chats and 100,000 stored messages: the longest stretch
// the UI thread is busy, from opening the tab or the key to the last answer shown (budget one
// frame, 16 ms, in the worst repetition or keystroke; the record search itself runs on the
// database thread).
#include "app/app_wiring.h"
#include "contacts/contact_grouping.h"
#include "contacts/contact_list.h"
#include "contacts/contact_list_model.h"
#include "contacts/search_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "platform/pinyin.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/quil_font.h"
#include "support/budget.h"
#include "support/event_wait.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr int contactCount = 5000;
constexpr int chatCount = 5000;
constexpr int messageCount = 100000;
// A long friend list on the first Contacts tab; grouping one of 5,000 has its own budget.
constexpr int firstTabContacts = 1000;
constexpr char firstTabOption[] = "--first-contacts-tab";
constexpr int launchTimeoutMs = 60000;

// Common surnames and given-name characters: most names are Chinese, the rest Latin, digits and
// emoji, as a real friend list holds.
const char16_t *const surnames
    = u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏"
      u"魏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵"
      u"万钱严覃武戴莫孔向汤";
const char16_t *const given = u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚桂英华玉萍红玲兰飞鹏辉建"
                              u"国志宇浩然欣怡子轩梓涵一诺思远晨阳佳琪雨桐嘉怡俊杰雅静博文天佑";

QVariantList contacts(int count = contactCount)
{
    const QString s = QString::fromUtf16(surnames);
    const QString g = QString::fromUtf16(given);
    QVariantList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString name;
        switch (i % 10) {
        case 7:
            name = QStringLiteral("Friend %1").arg(i);
            break;
        case 8:
            name = QStringLiteral("%1 club").arg(i);
            break;
        case 9:
            name = QString::fromUtf8("😀 ") + QString::number(i);
            break;
        default:
            name = QString(s.at(i % s.size())) + g.at((i / 7) % g.size())
                + (i % 3 ? QString(g.at((i / 3) % g.size())) : QString());
        }
        list.append(QVariantMap { { "user_id", QString::number(i) }, { "name", name },
            { "username", QString() }, { "user_nick", QString() }, { "avatar", QString() },
            { "phone", QString() } });
    }
    return list;
}

void BM_GroupContacts5000(benchmark::State &state)
{
    const QVariantList list = contacts();
    for (auto _ : state) {
        auto sections = ContactGrouping::group(list);
        benchmark::DoNotOptimize(sections);
    }
}

// Runs the event loop until `done` holds, timing every slice between two turns of the loop:
// answers the longest, in nanoseconds. `start` is the first slice.
qint64 longestSliceUntil(const std::function<void()> &start, const std::function<bool()> &done)
{
    QElapsedTimer slice;
    slice.start();
    start();
    qint64 longest = slice.nsecsElapsed();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, slice.nsecsElapsed());
        if (done())
            loop.quit();
        slice.restart();
    });
    slice.restart();
    tick.start();
    loop.exec();
    return longest;
}

// In a process of its own (the transliterator is built once per process): a first window has
// been painted, as the sign-in page and the home tabs are before it; then the Contacts tab opens
// over the friends and its list fills. Prints the longest UI-thread slice and the time to the
// grouped list.
int firstContactsTab()
{
    // What the home tabs have loaded by then: the avatars' loader (and with it the network
    // client), the faces of plain and bold text.
    AvatarImageLoader::instance();
    QLabel warm(QString::fromUtf8("Corvalin 澄屿"));
    QLabel bold(QString::fromUtf8("Contacts 通讯录"));
    bold.setFont(QuilFont::make(16, QFont::Bold));
    warm.setFont(QuilFont::make(15));
    for (QLabel *l : { &warm, &bold }) {
        l->show();
        l->repaint();
    }
    QCoreApplication::processEvents();
    Global::contactList().set(contacts(firstTabContacts));
    // The tab's list alone: the page would ask the service for the friends again.
    std::unique_ptr<ContactList> list;
    QElapsedTimer settled;
    settled.start();
    const qint64 longest = longestSliceUntil(
        [&] {
            list = std::make_unique<ContactList>();
            list->resize(420, 800);
            list->show();
            list->view()->viewport()->repaint();
        },
        [&] {
            return list->model()->contactCount() == firstTabContacts
                || settled.elapsed() > launchTimeoutMs;
        });
    const qint64 filled = settled.nsecsElapsed();
    if (list->model()->contactCount() != firstTabContacts)
        return 1;
    list->view()->viewport()->repaint();
    std::printf("[first-tab] longest_ns=%lld filled_ns=%lld\n", longest, filled);
    return 0;
}

void BM_FirstContactsTab(benchmark::State &state)
{
    double filledMs = 0;
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(
            QCoreApplication::applicationFilePath(), { QString::fromLatin1(firstTabOption) });
        long long longest = 0;
        long long filled = 0;
        if (!child.waitForFinished(launchTimeoutMs + 5000) || child.exitCode() != 0
            || std::sscanf(child.readAllStandardOutput().constData(),
                   "[first-tab] longest_ns=%lld filled_ns=%lld", &longest, &filled)
                != 2) {
            state.SkipWithError("the first Contacts tab did not fill");
            return;
        }
        state.SetIterationTime(double(longest) / 1e9);
        filledMs += double(filled) / 1e6;
    }
    // When the grouped list is there, while the UI thread stays free.
    state.counters["filled_ms"] = benchmark::Counter(filledMs / double(state.iterations()));
}

QString timeText(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList columnsOf(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QLatin1String(n);
    return out;
}

QCoro::Task<> fillStore()
{
    // Built before the awaits: g++ 12 cannot keep braced lists of literals across them.
    const QStringList chatColumns
        = columnsOf({ "uuid", "user_id", "group_id", "title", "avatar", "time", "updated_at" });
    const QStringList messageColumns = columnsOf({ "uuid", "user_id", "group_id", "send_user_id",
        "content", "msg_type", "time", "created_at" });
    const QStringList contactColumns
        = columnsOf({ "user_id", "name", "username", "user_nick", "avatar", "phone" });
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    QList<DbValues> chats;
    for (int i = 0; i < chatCount; ++i) {
        const QString user = QStringLiteral("user%1").arg(i);
        const QString time = timeText(start.addSecs(i * 37));
        chats.append({ QStringLiteral("_") + user, user, QString(),
            QStringLiteral("Chat %1").arg(i), QString(), time, time });
    }
    co_await ImDb::insertRowsInto(QStringLiteral("chat_list"), chatColumns, chats);
    QList<DbValues> rows;
    rows.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const QString user = QStringLiteral("user%1").arg(i % chatCount);
        const QString time = timeText(start.addSecs(i));
        rows.append({ QStringLiteral("msg-%1").arg(i), user, QString(), i % 3 ? user : QString(),
            QStringLiteral("message %1: see you at the station at half past six").arg(i),
            QStringLiteral("text"), time, time });
    }
    co_await ImDb::insertRowsInto(QStringLiteral("message_list"), messageColumns, rows);
    QList<DbValues> friends;
    const QVariantList list = contacts();
    for (const QVariant &c : list) {
        const QVariantMap m = c.toMap();
        friends.append(
            { m.value("user_id"), m.value("name"), QString(), QString(), QString(), QString() });
    }
    co_await ImDb::insertRowsInto(QStringLiteral("contact"), contactColumns, friends);
}

// The keystroke's own handling, then every slice the event loop spends until the contact and
// record answers are shown: the figure is the longest of them.
void BM_SearchKeystroke(benchmark::State &state)
{
    SearchPage page;
    page.resize(600, 800);
    page.show();
    const QStringList texts { "s", "st", "sta", "stat", "stati", "statio", "station" };
    int step = 0;
    int applied = 0;
    QObject::connect(&page, &SearchPage::resultsChanged, [&] { ++applied; });
    double answerMs = 0;
    qint64 worst = 0;
    for (auto _ : state) {
        const QString text = texts.at(step++ % texts.size());
        applied = 0;
        QElapsedTimer whole;
        whole.start();
        // The first rebuild is the keystroke's; the contact and record answers add one each.
        const qint64 longest
            = longestSliceUntil([&] { page.typeText(text); }, [&] { return applied >= 3; });
        answerMs += whole.nsecsElapsed() / 1e6;
        state.SetIterationTime(double(longest) / 1e9);
        worst = std::max(worst, longest);
    }
    // How long the answers take on the database thread, while the UI stays free.
    state.counters["answers_ms"] = benchmark::Counter(answerMs / double(state.iterations()));
    // The budget holds for every keystroke, not only on average.
    state.counters["worst_ms"] = benchmark::Counter(worst / 1e6);
}

// From the first key to the chat records of the last text shown, the box cleared before: the
// whole word typed at once, or letter by letter with no turn of the event loop between the keys
// (a typist ahead of the answers). The superseded letters must cost nothing, so the two stay
// close.
void searchTyping(benchmark::State &state, bool letterByLetter)
{
    SearchPage page;
    page.resize(600, 800);
    page.show();
    const QString word = QStringLiteral("station");
    for (auto _ : state) {
        page.typeText(QString());
        // The answers still asked for the last run are in before the clock starts.
        Bench::await(ImDb::query("SELECT 1"));
        QCoreApplication::processEvents();
        if (!page.chatResults().isEmpty()) {
            state.SkipWithError("the cleared box still shows chat records");
            return;
        }
        QElapsedTimer whole;
        whole.start();
        for (qsizetype n = letterByLetter ? 1 : word.size(); n <= word.size(); ++n)
            page.typeText(word.left(n));
        longestSliceUntil([] {}, [&] { return !page.chatResults().isEmpty(); });
        state.SetIterationTime(double(whole.nsecsElapsed()) / 1e9);
    }
}

void BM_SearchWordAnswered(benchmark::State &state)
{
    searchTyping(state, false);
}

void BM_SearchLettersAnswered(benchmark::State &state)
{
    searchTyping(state, true);
}

BENCHMARK(BM_GroupContacts5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWordAnswered)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLettersAnswered)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
// A fresh process each: a few make the worst.
BENCHMARK(BM_FirstContactsTab)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ComputeStatistics("max", Budget::worst)
    ->Unit(benchmark::kMillisecond);
// Each keystroke waits for its answers; a fixed count keeps the run short.
BENCHMARK(BM_SearchKeystroke)
    ->UseManualTime()
    ->Iterations(21)
    ->ComputeStatistics("max", Budget::worst)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], firstTabOption) == 0) {
        AppWiring::install();
        AppRouter::setUp();
        return firstContactsTab();
    }
    QTemporaryDir dir;
    ImDb::useDirectory(dir.path());
    LocalStorage::useSettingsFile(dir.path() + "/prefs.ini");
    const QJsonObject record { { "user", QJsonObject { { "id", "bench" } } } };
    LocalStorage::save(
        "info", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    AppWiring::install();
    AppRouter::setUp();
    Bench::await(ImDb::open());
    Bench::await(fillStore());

    // The first grouping of the process builds the transliterator and meets every character for
    // the first time.
    QElapsedTimer cold;
    cold.start();
    Pinyin::shortPinyin(QString::fromUtf8("张"));
    Budget::note("building the pinyin transliterator (off the UI thread, or ahead of need): "
        + std::to_string(cold.nsecsElapsed() / 1000000.0).substr(0, 6) + " ms");
    cold.restart();
    benchmark::DoNotOptimize(ContactGrouping::group(contacts()));
    Budget::note("first grouping of 5,000 contacts in the process (cold pinyin): "
        + std::to_string(cold.nsecsElapsed() / 1000000.0).substr(0, 6) + " ms");

    Budget::timeUnder("grouping 5,000 contacts by initial", "BM_GroupContacts5000", 20ms);
    Budget::worstTimeUnder("first Contacts tab of a process over 1,000 friends, transliterator "
                           "not built: longest UI-thread stretch until the list is grouped",
        "BM_FirstContactsTab", 16ms);
    Budget::timeAtMost("search page: \"station\" typed letter by letter ahead of the answers, "
                       "against typed at once: time to its chat records",
        "BM_SearchLettersAnswered", "BM_SearchWordAnswered", 1.5);
    Budget::note("BM_FirstContactsTab filled_ms: when the grouped list is there");
    Budget::worstCounterUnder("search page over 5,000 chats and 100,000 messages: longest "
                              "UI-thread stretch of the worst keystroke",
        "BM_SearchKeystroke", "worst_ms", "ms", 16);
    return Budget::runAll(argc, argv);
}
