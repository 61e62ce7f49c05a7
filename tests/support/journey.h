// Journey tests: what users do, end to end. The client of the test process runs the client's own
// start-up (window, routes, messaging, dialogs) and is driven through its shown widgets, the way a
// user drives it. Another user's client is a second process of the same test executable, started
// with --journey-peer, driven by one command per line on its standard input; it answers on its
// standard output. Both talk to the local service of the test process.
//
//   class TestGroupText : public QObject { ... private slots: void groupText() {
//       JourneyService svc;                              // the demo data set
//       JourneyPeer bob("bob");
//       QVERIFY2(bob.start() && bob.signIn("bob", "bob123"), qPrintable(bob.lastError()));
//       JourneyClient &alice = JourneyClient::instance();
//       QVERIFY(alice.signIn("alice", "alice123"));
//       QVERIFY(alice.openChat("Weekend hikers"));
//       ...
//   } };
//   JOURNEY_MAIN(TestGroupText)
#pragma once

#include "support/local_service_fixture.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <QtTest>

#include <functional>
#include <memory>
#include <stdexcept>

class ChatPage;
class JourneyClient;

namespace Journey {

// Runs the event loop until `done` holds; false when `timeoutMs` passed first.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

// A left click in the middle of `w` (or at `pos`), as a user taps it.
void tap(QWidget *w);
void tapAt(QWidget *w, const QPoint &pos);
// Focuses `w` and types `text` into it, key by key.
void typeText(QWidget *w, const QString &text);

// Whether `w` is on screen: shown, in a shown window.
bool isShown(const QWidget *w);

// The shown widgets of type T, in every top-level window.
template<typename T> QList<T *> shown()
{
    QList<T *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (auto *self = qobject_cast<T *>(top))
            found.append(self);
        for (T *w : top->findChildren<T *>())
            if (isShown(w))
                found.append(w);
    }
    return found;
}
template<typename T> T *shownOne()
{
    const auto all = shown<T>();
    return all.isEmpty() ? nullptr : all.first();
}

// A failed step of a journey; its text says what the user would have seen go wrong.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The main of a journey test executable.
template<typename TestObject> int main(int argc, char **argv);
int runPeer(const QString &name);
void prepareApplication(QApplication &app);

} // namespace Journey

// The local service with the demo data set (alice, bob, carol and dave, all friends, the groups
// "Weekend hikers" and "Book club", a few days of history), as the run command starts it.
class JourneyService : public LocalServiceFixture {
public:
    JourneyService();
    // The demo user of an account name; null when there is none.
    ServiceUser *user(const QString &account);
};

// The client of this process, driven through its window. One per process: the client keeps its
// state in statics.
class JourneyClient {
public:
    // Starts the client on first use: preferences and store in a folder of its own under the
    // build tree, alerts that would need a desktop (sound, tray flicker, banners) silenced, and the
    // start-up sequence run until the sign-in window shows.
    static JourneyClient &instance();
    // The name of this process's client ("me" in the test process, the peer's name in a peer).
    static QString name();

    QWidget *window() const;

    // Types the account and password into the sign-in page and taps the button; true once the
    // home shell shows and the socket is online.
    bool signIn(const QString &account, const QString &password);

    // The Message tab's rows as shown: title, time, prefix, preview, mark ("none", "sending",
    // "error"), badge ("none", "count", "dot"), badgeText, muted, pinned, and the summary's key and
    // raw status.
    QList<QVariantMap> chatRows() const;
    // The shown row of `title`; empty when none.
    QVariantMap chatRow(const QString &title) const;
    // Taps the row of `title` in the Message tab; true once its chat page shows.
    bool openChat(const QString &title);
    // The shown chat page; null when none.
    ChatPage *chatPage() const;
    // Types `text` into the open chat's composer and presses Enter; true once it shows in the list.
    bool sendText(const QString &text);
    // The open chat's loaded messages, oldest first: uuid, type, data, own and status (the
    // MessageStatus number its mark shows).
    QList<QVariantMap> shownMessages() const;

    // The store's rows of the chat of the shown row `title`, oldest first (message_list).
    QList<QVariantMap> storedMessages(const QString &title) const;
    // The store's chat_list row of the shown row `title`; empty when none.
    QVariantMap storedChatRow(const QString &title) const;

    // The window to PNG under the build tree; empty when no image was written.
    QString grab(const QString &name) const;

private:
    JourneyClient();
    QVariantMap shownRowSummary(const QString &title) const;
};

// Commands a peer answers. Tests add their own before their first peer starts, or at static
// initialisation, so that the peer process (the same executable) knows them too.
namespace JourneyCommands {
using Handler = std::function<QJsonValue(JourneyClient &, const QJsonObject &args)>;
void add(const QString &name, Handler handler);
} // namespace JourneyCommands

// Another user's client in its own process, started from this test executable.
class JourneyPeer {
public:
    explicit JourneyPeer(QString name);
    ~JourneyPeer();
    JourneyPeer(const JourneyPeer &) = delete;
    JourneyPeer &operator=(const JourneyPeer &) = delete;

    // Starts the process and waits for its sign-in window.
    bool start(int timeoutMs = 60000);
    // Quits the process and starts it again on the folders it had (its preferences and store):
    // the same installation, started anew.
    bool restart(int timeoutMs = 60000);
    // Kills the process at once, as a crash or a power cut would, and starts it again on its
    // folders.
    bool killAndStartAgain(int timeoutMs = 60000);
    // Runs one command in the peer; its result, or Undefined with lastError() set.
    QJsonValue call(const QString &command, const QJsonObject &args = {}, int timeoutMs = 60000);
    QString lastError() const { return m_error; }

    // The built-in commands, as JourneyClient's members of the same names.
    bool signIn(const QString &account, const QString &password);
    bool openChat(const QString &title);
    bool sendText(const QString &text);
    QVariantMap chatRow(const QString &title);
    QList<QVariantMap> shownMessages();
    QList<QVariantMap> storedMessages(const QString &title);
    QVariantMap storedChatRow(const QString &title);
    QString grab(const QString &name);
    // Polls `command` until `done` holds on its result (the peer's state moves on its own).
    bool waitFor(const QString &command, const QJsonObject &args,
        const std::function<bool(const QJsonValue &)> &done, int timeoutMs = 20000);

private:
    QString m_name;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_buffer;
    QHash<int, QJsonObject> m_replies;
    int m_nextId = 1;
    QString m_error;
    void readReplies();
    bool launch(bool again, int timeoutMs);
    void quit();
};

// Lists of maps to and from the wire of a peer.
QJsonValue journeyJson(const QList<QVariantMap> &rows);
QList<QVariantMap> journeyRows(const QJsonValue &value);

template<typename TestObject> int Journey::main(int argc, char **argv)
{
    QApplication app(argc, argv);
    prepareApplication(app);
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--journey-peer") == 0)
            return runPeer(QString::fromLocal8Bit(argv[i + 1]));
    TestObject test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#define JOURNEY_MAIN(TestObject)                                                                   \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        return Journey::main<TestObject>(argc, argv);                                              \
    }
