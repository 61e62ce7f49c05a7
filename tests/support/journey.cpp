/*
 * Drives the real client through its widgets, in this process and in peer processes started from
 * the same executable. JourneyClient clicks, types and reads models and database for the one
 * client of its process. JourneyPeer::call() writes a JSON line to a peer's stdin; runPeer() looks
 * the command up in the shared table, runs it on its own JourneyClient and prints a marked reply,
 * which readReplies() files by id for call() to collect. Waits keep the event loop running, since
 * client and pipes depend on it.
 */
#include "support/journey.h"

#include "account/pages/login_page.h"
#include "app/app_start.h"
#include "chat/bubbles/status_mark.h"
#include "chat/chat_item.h"
#include "chat/chat_list.h"
#include "chat/chat_list_model.h"
#include "chat/chat_page.h"
#include "chat/composer/message_input.h"
#include "chat/composer/message_sender.h"
#include "chat/index_page.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/message_list.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/local_storage.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"
#include "shell/app_window_listener.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/pc_page_header.h"
#include "shell/tab_page.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

namespace {

// Set for a peer started again: it keeps the folders of its earlier run.
constexpr const char *kAgain = "CORVALIN_JOURNEY_PEER_AGAIN";

// A folder of this test executable's client `name` under the build tree: emptied, or as the
// earlier run left it.
QString peerFolder(const QString &name, bool keep)
{
    // Executable and client name together keep folders apart: a test program `chat_test` with
    // client `bob` gets `chat_test_bob`.
    const QString base
        = QFileInfo(QCoreApplication::applicationFilePath()).baseName() + QLatin1Char('_') + name;
    return keep ? TestUtil::keptScratchDir(base) : TestUtil::scratchDir(base);
}

// Returned by reference so runPeer() can set it. That has to happen before the first
// JourneyClient::instance(), whose constructor derives its folders from the name.
QString &processName()
{
    static QString name = QStringLiteral("me");
    return name;
}

QHash<QString, JourneyCommands::Handler> &commands()
{
    // Created on first use, so a command can be added at any point, even during static
    // initialisation.
    static QHash<QString, JourneyCommands::Handler> table;
    return table;
}

// States are given as words because rows may travel to another process as JSON and are compared
// there as text.
QString markName(ChatItem::StatusMark mark)
{
    switch (mark) {
    case ChatItem::StatusMark::sending:
        return QStringLiteral("sending");
    case ChatItem::StatusMark::error:
        return QStringLiteral("error");
    case ChatItem::StatusMark::none:
        break;
    }
    return QStringLiteral("none");
}

QString badgeName(ChatItem::Badge badge)
{
    switch (badge) {
    case ChatItem::Badge::count:
        return QStringLiteral("count");
    case ChatItem::Badge::dot:
        return QStringLiteral("dot");
    case ChatItem::Badge::none:
        break;
    }
    return QStringLiteral("none");
}

// Null until an index page with a chat list is on screen. Look it up afresh for each step rather
// than keeping it, as the pages can change while the event loop runs.
ChatList *shownChatList()
{
    for (IndexPage *page : Journey::shown<IndexPage>())
        if (page->chatList())
            return page->chatList();
    return nullptr;
}

QString text(const QJsonObject &args, const char *key)
{
    // A missing or non-text argument comes out as an empty string.
    return args.value(QLatin1String(key)).toString();
}

void installBuiltInCommands()
{
    // Both runPeer() and the JourneyPeer constructor call this. Without the guard, a later call
    // would put the built-in handlers back over a test's own handler of the same name.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Turns a false step into an exception, so the reply carries a reason that ends up in the
    // peer's error text instead of a bare false.
    auto boolean = [](bool ok, const char *what) {
        if (!ok)
            throw Journey::Failure(what);
        return QJsonValue(true);
    };
    JourneyCommands::add(
        QStringLiteral("signIn"), [boolean](JourneyClient &c, const QJsonObject &a) {
            return boolean(
                c.signIn(text(a, "account"), text(a, "password")), "sign-in did not reach home");
        });
    JourneyCommands::add(
        QStringLiteral("openChat"), [boolean](JourneyClient &c, const QJsonObject &a) {
            return boolean(c.openChat(text(a, "title")), "the chat did not open");
        });
    JourneyCommands::add(
        QStringLiteral("sendText"), [boolean](JourneyClient &c, const QJsonObject &a) {
            return boolean(c.sendText(text(a, "text")), "the text did not show in the chat");
        });
    // The reading commands do not fail when nothing is found: they answer with an empty object or
    // list, which a polling caller can simply ask for again.
    JourneyCommands::add(QStringLiteral("chatRow"), [](JourneyClient &c, const QJsonObject &a) {
        return QJsonValue(QJsonObject::fromVariantMap(c.chatRow(text(a, "title"))));
    });
    JourneyCommands::add(QStringLiteral("chatRows"),
        [](JourneyClient &c, const QJsonObject &) { return journeyJson(c.chatRows()); });
    JourneyCommands::add(QStringLiteral("shownMessages"),
        [](JourneyClient &c, const QJsonObject &) { return journeyJson(c.shownMessages()); });
    JourneyCommands::add(
        QStringLiteral("storedMessages"), [](JourneyClient &c, const QJsonObject &a) {
            return journeyJson(c.storedMessages(text(a, "title")));
        });
    JourneyCommands::add(
        QStringLiteral("storedChatRow"), [](JourneyClient &c, const QJsonObject &a) {
            return QJsonValue(QJsonObject::fromVariantMap(c.storedChatRow(text(a, "title"))));
        });
    JourneyCommands::add(QStringLiteral("grab"),
        [](JourneyClient &c, const QJsonObject &a) { return QJsonValue(c.grab(text(a, "name"))); });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Steps

bool Journey::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Events are processed between checks, so the client under test goes on working while the test
    // waits.
    return QTest::qWaitFor(done, timeoutMs);
}

bool Journey::isShown(const QWidget *w)
{
    return w && w->isVisible() && w->window() && w->window()->isVisible();
}

void Journey::tap(QWidget *w)
{
    // Positions are relative to the widget: one of 80 by 30 is clicked at (40, 15).
    tapAt(w, QPoint(w->width() / 2, w->height() / 2));
}

void Journey::tapAt(QWidget *w, const QPoint &pos)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, pos);
}

void Journey::typeText(QWidget *w, const QString &text)
{
    // Keys go in at the cursor and leave existing text in place, so callers clear a field first
    // where that matters.
    w->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(w, text);
}

void Journey::prepareApplication(QApplication &app)
{
    // As the client's own main names itself, so paths and settings are its own.
    app.setApplicationName(QStringLiteral("corvalin"));
    app.setOrganizationName(QStringLiteral("Corvalin"));
    QuilFont::installAppFont();
}

// ---------------------------------------------------------------------------------------------
// The service

JourneyService::JourneyService()
    : LocalServiceFixture([] {
        // The options must be complete before the base class is built; the constructor's body
        // would be too late to set them.
        LocalService::Options options;
        options.demo = true;
        return options;
    }())
{
}

ServiceUser *JourneyService::user(const QString &account)
{
    return service().store().userByLogin(account);
}

// ---------------------------------------------------------------------------------------------
// The client of this process

QString JourneyClient::name()
{
    return processName();
}

JourneyClient::JourneyClient()
{
    // Per test executable: journeys run side by side, and each scratch folder starts empty, but
    // for a peer started again on its own folders.
    const QString dir = peerFolder(name(), qEnvironmentVariableIsSet(kAgain));
    // Settings, database folder and silenced alerts have to be in place before startUp(), or the
    // client would start on its usual storage.
    LocalStorage::useSettingsFile(dir + QStringLiteral("/prefs.ini"));
    ImDb::useDirectory(dir + QStringLiteral("/db"));
    TestUtil::silenceIncomingAlerts();
    static ImApp *root = nullptr;
    // Blocks with the event loop running until start-up has ended, and rethrows what it raised.
    TestUtil::wait(AppStart::startUp(root));
    // A missing page is a warning here, not a failure; signIn() waits for the page again and
    // returns false if it stays away.
    if (!Journey::waitFor([] { return Journey::shownOne<LoginPage>() != nullptr; }))
        qWarning("[journey] the sign-in page did not show");
}

JourneyClient &JourneyClient::instance()
{
    // Built on the first call and kept until the process ends, so all steps in a process act on
    // the same client and its stored data.
    static JourneyClient client;
    return client;
}

QWidget *JourneyClient::window() const
{
    return AppWindowListener::getInstance().windowManager().window();
}

// Goes through three stages: the sign-in page, the home page with a login, and the finished first
// load with the header online. Returns false as soon as one of them times out.
bool JourneyClient::signIn(const QString &account, const QString &password)
{
    using namespace Journey;
    LoginPage *login = nullptr;
    if (!waitFor([&] { return (login = shownOne<LoginPage>()) != nullptr; }))
        return false;
    // Cleared first, since a remembered account or an earlier attempt would otherwise be joined
    // with the typed text.
    login->accountField()->lineEdit()->clear();
    typeText(login->accountField()->lineEdit(), account);
    login->passwordField()->lineEdit()->clear();
    typeText(login->passwordField()->lineEdit(), password);
    tap(login->loginButton());
    // A client under the sanitizers on a loaded machine, with a backlog to take in, can take
    // a while to come online.
    constexpr int kSignInMs = 60000;
    TabPage *home = nullptr;
    if (!waitFor([&] { return (home = shownOne<TabPage>()) != nullptr && Global::isLogin(); },
            kSignInMs))
        return false;
    // The home page can show before its data is ready. Steps that follow need the first load done
    // and the connection up, so both are awaited.
    return waitFor(
        [&] {
            return UserAction::initDone && home->header()
                && home->header()->statusText() == QStringLiteral("Online");
        },
        kSignInMs);
}

// Reads the model through ChatItem, so texts, badges and marks are in display form, while key and
// status come from the underlying data. The list is empty when no chat list is shown.
QList<QVariantMap> JourneyClient::chatRows() const
{
    QList<QVariantMap> rows;
    ChatList *list = shownChatList();
    if (!list)
        return rows;
    ChatListModel *model = list->chatModel();
    for (int i = 0; i < model->rowCount(); ++i) {
        const QVariantMap chat = model->chatAt(i);
        const ChatItem item = ChatItem::of(chat);
        rows.append({ { QStringLiteral("title"), item.title },
            { QStringLiteral("time"), item.time }, { QStringLiteral("prefix"), item.senderPrefix },
            { QStringLiteral("preview"), item.preview },
            { QStringLiteral("mark"), markName(item.mark) },
            { QStringLiteral("badge"), badgeName(item.badge) },
            { QStringLiteral("badgeText"), item.badgeText },
            { QStringLiteral("muted"), item.muted }, { QStringLiteral("pinned"), item.pinned },
            { QStringLiteral("key"), model->keyAt(i) },
            { QStringLiteral("status"), chat.value(QStringLiteral("status")) } });
    }
    return rows;
}

// Takes the topmost row with exactly this title. An empty map means that no such row is shown.
QVariantMap JourneyClient::chatRow(const QString &title) const
{
    for (const QVariantMap &row : chatRows())
        if (row.value(QStringLiteral("title")).toString() == title)
            return row;
    return {};
}

// Gives the model's own map instead of the display form, because the database lookups need its
// `group_id`, `user_id` and `uuid`.
QVariantMap JourneyClient::shownRowSummary(const QString &title) const
{
    ChatList *list = shownChatList();
    if (!list)
        return {};
    for (int i = 0; i < list->chatModel()->rowCount(); ++i) {
        const QVariantMap chat = list->chatModel()->chatAt(i);
        if (ChatItem::of(chat).title == title)
            return chat;
    }
    return {};
}

bool JourneyClient::openChat(const QString &title)
{
    using namespace Journey;
    ChatList *list = nullptr;
    int row = -1;
    // List and row are looked up again on each check, as the list may be rebuilt or reordered
    // while waiting. Both are set from the same pass when it succeeds.
    const bool found = waitFor([&] {
        list = shownChatList();
        if (!list)
            return false;
        for (int i = 0; i < list->chatModel()->rowCount(); ++i)
            if (ChatItem::of(list->chatModel()->chatAt(i)).title == title) {
                row = i;
                return true;
            }
        return false;
    });
    if (!found)
        return false;
    const QModelIndex index = list->model()->index(row, 0);
    // A row outside the visible part would have its centre outside the viewport, and the click
    // would miss it.
    list->scrollTo(index);
    // Item views take mouse events on their viewport, and visualRect() is in the viewport's
    // coordinates.
    tapAt(list->viewport(), list->visualRect(index).center());
    // The title is compared by its beginning, so a page title with something added after the
    // chat's name still counts. Waiting for the first load lets the next step read messages.
    return waitFor([&] {
        ChatPage *page = chatPage();
        return page && page->titleText().startsWith(title) && !page->messageList()->isFirstLoad();
    });
}

ChatPage *JourneyClient::chatPage() const
{
    return Journey::shownOne<ChatPage>();
}

// Types into the composer and presses Return as a user would. True means that an own message with
// this text is in the open chat, not that the service has accepted it; the row's status tells
// about that.
bool JourneyClient::sendText(const QString &text)
{
    ChatPage *page = chatPage();
    if (!page)
        return false;
    auto *sender = page->findChild<MessageSender *>();
    if (!sender || !sender->input())
        return false;
    QPlainTextEdit *editor = sender->input()->editor();
    Journey::typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return Journey::waitFor([&] {
        const auto shownNow = shownMessages();
        return std::any_of(shownNow.begin(), shownNow.end(), [&](const QVariantMap &m) {
            return m.value(QStringLiteral("own")).toBool()
                && m.value(QStringLiteral("data")).toString() == text;
        });
    });
}

QList<QVariantMap> JourneyClient::shownMessages() const
{
    QList<QVariantMap> messages;
    ChatPage *page = chatPage();
    if (!page || !page->messageList())
        return messages;
    ChatMessageModel *model = page->messageList()->model();
    // Messages take rows 1 to messageCount() of the model: with 3 messages, rows 1, 2 and 3 are
    // read and row 0 is skipped.
    for (int row = 1; row <= model->messageCount(); ++row) {
        const QVariantMap m = model->messageAt(row);
        messages.append({ { QStringLiteral("uuid"), m.value(QStringLiteral("uuid")) },
            { QStringLiteral("type"), m.value(QStringLiteral("type")) },
            { QStringLiteral("data"), m.value(QStringLiteral("data")) },
            { QStringLiteral("own"), model->index(row, 0).data(ChatMessageModel::OwnRole) },
            { QStringLiteral("status"), int(StatusMark::statusOf(m)) } });
    }
    return messages;
}

// Reads what the database holds for a chat, which must be in the shown list because its ids come
// from there. An unknown title gives an empty list.
QList<QVariantMap> JourneyClient::storedMessages(const QString &title) const
{
    const QVariantMap chat = shownRowSummary(title);
    if (chat.isEmpty())
        return {};
    // A group is found by its group id alone. For a direct chat, rows with a group id are
    // excluded, so group messages under the same user_id do not mix in.
    const QString groupId = chat.value(QStringLiteral("group_id")).toString();
    if (!groupId.isEmpty())
        return TestUtil::wait(ImDb::query(
            "SELECT * FROM message_list WHERE group_id = ? ORDER BY id", dbArgs(groupId)));
    return TestUtil::wait(ImDb::query(
        "SELECT * FROM message_list WHERE (group_id IS NULL OR group_id = '') AND user_id = ? "
        "ORDER BY id",
        dbArgs(chat.value(QStringLiteral("user_id")).toString())));
}

QVariantMap JourneyClient::storedChatRow(const QString &title) const
{
    const QVariantMap chat = shownRowSummary(title);
    // The shown row's uuid is the key, so the stored row can be compared with what the list
    // displays for the same chat.
    const QString uuid = chat.value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty())
        return {};
    const DbRows rows
        = TestUtil::wait(ImDb::query("SELECT * FROM chat_list WHERE uuid = ?", dbArgs(uuid)));
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

QString JourneyClient::grab(const QString &name) const
{
    return TestUtil::grab(window(), name);
}

// ---------------------------------------------------------------------------------------------
// Commands and peers

void JourneyCommands::add(const QString &name, Handler handler)
{
    // A handler added under an existing name replaces the earlier one. A peer looks in its own
    // process's table, so its own commands must be added there before it serves them.
    commands().insert(name, std::move(handler));
}

// Counterpart of journeyRows(). Values pass through JSON, so an int may come back as another
// numeric type; compare by value.
QJsonValue journeyJson(const QList<QVariantMap> &rows)
{
    QJsonArray array;
    for (const QVariantMap &row : rows)
        array.append(QJsonObject::fromVariantMap(row));
    return array;
}

// Anything but an array, including the undefined result of a failed call, gives an empty list.
QList<QVariantMap> journeyRows(const QJsonValue &value)
{
    QList<QVariantMap> rows;
    for (const QJsonValue &row : value.toArray())
        rows.append(row.toObject().toVariantMap());
    return rows;
}

namespace {

void writeLine(const QJsonObject &reply)
{
    // The mark lets the reader tell replies from other output on stdout. Compact JSON contains no
    // line breaks, so one reply is exactly one line.
    const QByteArray line
        = "@journey " + QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Stdout to a pipe is buffered in blocks; without the flush the reply could stay here while
    // the test waits.
    fflush(stdout);
}

} // namespace

int Journey::runPeer(const QString &name)
{
    processName() = name;
    installBuiltInCommands();
    JourneyClient &client = JourneyClient::instance();
    // Has no id, so readReplies() files it under 0, where launch() looks for it.
    writeLine({ { QStringLiteral("ready"), true } });

    // Keeps an unfinished line between reads: a request may arrive in two pieces, or several in
    // one chunk.
    QByteArray pending;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input, when the other side has closed the pipe. Leaving then keeps
        // the peer from outliving its test.
        if (n <= 0) {
            QCoreApplication::exit(0); // the test ended
            return;
        }
        pending.append(chunk, qsizetype(n));
        int end;
        while ((end = int(pending.indexOf('\n'))) >= 0) {
            // A line that is not valid JSON becomes an empty object and is answered as an unknown
            // command.
            const QJsonObject request = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString command = request.value(QStringLiteral("cmd")).toString();
            QJsonObject reply { { QStringLiteral("id"), request.value(QStringLiteral("id")) } };
            if (command == QStringLiteral("quit")) {
                // Answered before exiting so the caller need not wait out its time limit. The
                // reply has no `ok`, which call() allows for this command.
                writeLine(reply);
                QCoreApplication::exit(0);
                return;
            }
            // One command at a time: a command waits with the event loop running.
            notifier.setEnabled(false);
            // An exception fails this one command; the peer then serves the next.
            try {
                const auto handler = commands().value(command);
                if (!handler)
                    throw Failure("unknown command " + command.toStdString());
                reply.insert(QStringLiteral("result"),
                    handler(client, request.value(QStringLiteral("args")).toObject()));
                reply.insert(QStringLiteral("ok"), true);
            } catch (const std::exception &e) {
                reply.insert(QStringLiteral("ok"), false);
                reply.insert(QStringLiteral("error"), QString::fromUtf8(e.what()));
            }
            // Input that came in meanwhile is still in the pipe and activates the notifier again.
            // Further lines already in `pending` are handled by this loop.
            notifier.setEnabled(true);
            writeLine(reply);
        }
    });
    return QCoreApplication::exec();
}

JourneyPeer::JourneyPeer(QString name)
    : m_name(std::move(name))
{
    installBuiltInCommands();
}

JourneyPeer::~JourneyPeer()
{
    quit();
}

// Asks first, so the client can end in order, and kills if it does not. With all limits used up
// this takes 10 + 10 + 5 seconds. It does nothing for a peer that was not started or has ended.
void JourneyPeer::quit()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    call(QStringLiteral("quit"), {}, 10000);
    if (!Journey::waitFor([&] { return m_process->state() == QProcess::NotRunning; }, 10000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool JourneyPeer::start(int timeoutMs)
{
    // A first start empties the peer's folders; restart() and killAndStartAgain() keep them, so
    // the client finds its earlier settings and database.
    return launch(false, timeoutMs);
}

bool JourneyPeer::restart(int timeoutMs)
{
    quit();
    return launch(true, timeoutMs);
}

// Skips the orderly quit, so the client gets no chance to write anything out, as after a crash.
// The new run has to cope with whatever is on disk.
bool JourneyPeer::killAndStartAgain(int timeoutMs)
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    return launch(true, timeoutMs);
}

bool JourneyPeer::launch(bool again, int timeoutMs)
{
    // Replacing the process object also drops its signal connections, as that object is their
    // context.
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QCoreApplication::applicationFilePath());
    m_process->setArguments({ QStringLiteral("--journey-peer"), m_name });
    // Its own desktop folders, so nothing of the test process's client is shared.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Holds the desktop folders; the client's settings and database have a folder of their own.
    // Both follow `again`: this one directly, the other through the variable set below.
    const QString home = peerFolder(QStringLiteral("home_") + m_name, again);
    for (const char *var : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.insert(QString::fromLatin1(var), home + QLatin1Char('/') + QString::fromLatin1(var));
    if (again)
        env.insert(QString::fromLatin1(kAgain), QStringLiteral("1"));
    else
        env.remove(QString::fromLatin1(kAgain));
    // The variable is removed on a first start because the copied environment may already contain
    // it, and the peer would then keep old folders.
    m_process->setProcessEnvironment(env);
    // Stdout carries the replies, so stderr must stay apart from it.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setReadChannel(QProcess::StandardOutput);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
        [this] { readReplies(); });
    // Passes the peer's messages on with its name in front, so that output of several peers can be
    // told apart.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(), [this] {
        const QByteArray err = m_process->readAllStandardError();
        for (const QByteArray &line : err.split('\n'))
            if (!line.isEmpty())
                fprintf(stderr, "[%s] %s\n", qPrintable(m_name), line.constData());
    });
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("the peer process did not start: ") + m_process->errorString();
        return false;
    }
    const bool ready = Journey::waitFor(
        [&] { return m_replies.contains(0) || m_process->state() == QProcess::NotRunning; },
        timeoutMs);
    if (!ready || !m_replies.contains(0)) {
        m_error = QStringLiteral("the peer's window did not show");
        return false;
    }
    return true;
}

void JourneyPeer::readReplies()
{
    // Output arrives in arbitrary pieces; an unfinished line stays in m_buffer until its end comes
    // in.
    m_buffer.append(m_process->readAllStandardOutput());
    int end;
    while ((end = int(m_buffer.indexOf('\n'))) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (!line.startsWith("@journey "))
            continue;
        // 9 is the length of the mark with its space.
        const QJsonObject reply = QJsonDocument::fromJson(line.mid(9)).object();
        m_replies.insert(reply.value(QStringLiteral("id")).toInt(0), reply);
    }
}

// Sends one command and waits for the reply with its id. Undefined means failure, with the reason
// in m_error until the next call clears it; false, null or an empty object are real results.
QJsonValue JourneyPeer::call(const QString &command, const QJsonObject &args, int timeoutMs)
{
    m_error.clear();
    if (!m_process || m_process->state() != QProcess::Running) {
        m_error = QStringLiteral("the peer is not running");
        return QJsonValue::Undefined;
    }
    // A reply that comes after its call timed out stays under its own id, so a later call cannot
    // take it for its own.
    const int id = m_nextId++;
    const QJsonObject request { { QStringLiteral("id"), id }, { QStringLiteral("cmd"), command },
        { QStringLiteral("args"), args } };
    m_process->write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    // The wait also ends when the process stops, so a crashed peer does not use up the whole time
    // limit.
    const bool answered = Journey::waitFor(
        [&] { return m_replies.contains(id) || m_process->state() != QProcess::Running; },
        timeoutMs);
    if (!answered || !m_replies.contains(id)) {
        m_error = m_name + QStringLiteral(": no answer to ") + command;
        return QJsonValue::Undefined;
    }
    const QJsonObject reply = m_replies.take(id);
    if (!reply.value(QStringLiteral("ok")).toBool() && command != QStringLiteral("quit")) {
        m_error = m_name + QStringLiteral(": ") + command + QStringLiteral(": ")
            + reply.value(QStringLiteral("error")).toString();
        return QJsonValue::Undefined;
    }
    return reply.value(QStringLiteral("result"));
}

bool JourneyPeer::signIn(const QString &account, const QString &password)
{
    // The peer itself may wait twice for 60 seconds, 120 in all. The limit of 150 leaves room for
    // the sign-in page and typing, so the peer's own reason arrives before this side gives up.
    return call(QStringLiteral("signIn"),
        { { QStringLiteral("account"), account }, { QStringLiteral("password"), password } },
        150000)
        .toBool();
}

bool JourneyPeer::openChat(const QString &title)
{
    // Undefined turns into false here, so a failed step and a lost peer look alike; m_error tells
    // them apart.
    return call(QStringLiteral("openChat"), { { QStringLiteral("title"), title } }).toBool();
}

bool JourneyPeer::sendText(const QString &text)
{
    return call(QStringLiteral("sendText"), { { QStringLiteral("text"), text } }).toBool();
}

QVariantMap JourneyPeer::chatRow(const QString &title)
{
    // A failed call and an absent row both give an empty map.
    return call(QStringLiteral("chatRow"), { { QStringLiteral("title"), title } })
        .toObject()
        .toVariantMap();
}

QList<QVariantMap> JourneyPeer::shownMessages()
{
    return journeyRows(call(QStringLiteral("shownMessages")));
}

QList<QVariantMap> JourneyPeer::storedMessages(const QString &title)
{
    return journeyRows(
        call(QStringLiteral("storedMessages"), { { QStringLiteral("title"), title } }));
}

QVariantMap JourneyPeer::storedChatRow(const QString &title)
{
    return call(QStringLiteral("storedChatRow"), { { QStringLiteral("title"), title } })
        .toObject()
        .toVariantMap();
}

QString JourneyPeer::grab(const QString &name)
{
    return call(QStringLiteral("grab"), { { QStringLiteral("name"), name } }).toString();
}

// Asks the peer again and again until `done` accepts a result. Failed calls are not passed to
// `done` and do not end the wait while the peer runs. With a limit of 0 nothing is asked.
bool JourneyPeer::waitFor(const QString &command, const QJsonObject &args,
    const std::function<bool(const QJsonValue &)> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A call gets what is left of the limit: after 4990 of 5000 ms the next one has 10 ms, and at
    // least 1.
    while (!deadline.hasExpired()) {
        const QJsonValue result
            = call(command, args, int(qMax<qint64>(1, deadline.remainingTime())));
        if (!result.isUndefined() && done(result))
            return true;
        if (m_process->state() != QProcess::Running)
            return false;
        QTest::qWait(50); // the peer's state moves on its own; ask again shortly
    }
    return false;
}
