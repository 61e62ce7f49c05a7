// Alice, in her own window on the demo data: the service pages reached by tapping the paths the
// service gives (a tip of her group, the notices, the work screen), the web engine's cost at the
// first web page, the licence and privacy pages of the service in use, a change of language with
// pages open, and a session ended from another device told on the sign-in page.
#include "support/journey.h"

#include "account/notify/notice_delegate.h"
#include "account/notify/system_notify_page.h"
#include "account/pages/login_page.h"
#include "account/settings/language_page.h"
#include "account/web/pc_web_page.h"
#include "account/web/web_view_page.h"
#include "account/work/quick_service_page.h"
#include "account/work/smart_screen_page.h"
#include "account/work/wallet_page.h"
#include "account/work/work_card.h"
#include "chat/bubbles/notice_message.h"
#include "chat/chat_page.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_list.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/user_action.h"
#include "shell/bottom_nav_bar.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_menu_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "support/journey_chat_steps.h"
#include "support/log_recorder.h"
#include "support/stale_texts.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimer>
#include <QtTest>

#include <optional>

#include <unistd.h>

// The engine's own code frees some objects with a sized delete of another type.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace {

// Before the application exists: the engine's sandbox cannot hold a process run as root, so it is
// turned off here, as a user running the client as root must do himself.
const bool webEngineSettings = [] {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    return true;
}();

MyNavigator *pane()
{
    return AppRouter::innerNavigator();
}

template<typename T> T *onTop()
{
    return pane() ? qobject_cast<T *>(pane()->topPage()) : nullptr;
}

void back()
{
    const int depth = pane()->depth();
    pane()->maybePop();
    Journey::waitFor([&] { return pane()->depth() == depth - 1; });
}

// The shown list row titled `title` (as looked up); null when none.
ListCell *cell(const QString &title)
{
    for (ListCell *c : Journey::shown<ListCell>())
        if (c->title() == lg(title))
            return c;
    return nullptr;
}

// Taps the shown row `title` of a list.
bool tapCell(const QString &title)
{
    if (!Journey::waitFor([&] { return cell(title) != nullptr; }))
        return false;
    Journey::tap(cell(title)->row());
    return true;
}

// Taps the further link `title` of a notice on the notices page, scrolled into sight first.
bool tapNoticeLink(const QString &title)
{
    const auto list = [] {
        SystemNotifyPage *page = onTop<SystemNotifyPage>();
        return page && page->listView() && page->model()->rowCount() > 0 ? page : nullptr;
    };
    if (!Journey::waitFor([&] { return list() != nullptr; }))
        return false;
    SystemNotifyPage *page = list();
    FullListView *view = page->listView();
    auto *delegate = static_cast<NoticeDelegate *>(view->itemDelegate());
    for (int row = 0; row < page->model()->rowCount(); ++row) {
        const QModelIndex index = page->model()->index(row, 0);
        for (const NoticeCard::Text &t : delegate->card(index).texts) {
            if (t.name != QLatin1String("noticeLinkTitle") || t.text != title)
                continue;
            const QPoint at = view->visualRect(index).topLeft() + t.rect.center();
            const QPoint inBody = view->viewport()->mapTo(page->body(), at);
            page->scrollArea()->ensureVisible(inBody.x(), inBody.y());
            Journey::tapAt(view->viewport(), at);
            return true;
        }
    }
    return false;
}

WorkCard *tool(const QString &title)
{
    for (WorkCard *card : Journey::shown<WorkCard>())
        if (card->findChild<QLabel *>("workTitle")->text() == title)
            return card;
    return nullptr;
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngine");
}

} // namespace

class TestAccountPages : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    QStringList opened;

    JourneyClient &alice() { return JourneyClient::instance(); }

    // Taps a link of the group's tip where it shows in the link colour: the first link from
    // the left, or the last one; true once the page of `path` is on top.
    bool tapTipLink(const QString &path, bool last = false)
    {
        ChatPage *chat = alice().chatPage();
        if (!chat)
            return false;
        ChatMessageView *view = chat->messageList()->view();
        ChatMessageModel *model = chat->messageList()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->messageAt(row).value("type").toString() != QLatin1String("tip"))
                continue;
            const QModelIndex index = model->index(row);
            view->scrollTo(index);
            const QRect box = view->visualRect(index);
            const QImage shot = view->viewport()->grab(box).toImage();
            const QColor link = QColor::fromRgba(NoticeMessage::kLinkColor);
            std::optional<QPoint> at;
            for (int x = 0; x < shot.width(); ++x) {
                for (int y = 0; y < shot.height(); ++y) {
                    const QColor c = shot.pixelColor(x, y);
                    const int off = qAbs(c.red() - link.red()) + qAbs(c.green() - link.green())
                        + qAbs(c.blue() - link.blue());
                    if (off < 60 && (!at || last))
                        at = QPoint(x, y);
                }
            }
            if (!at)
                return false;
            Journey::tapAt(view->viewport(), box.topLeft() + *at);
            return Journey::waitFor([&] { return pane()->topName().section('?', 0, 0) == path; });
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        LogRecorder::install();
        LogRecorder::take();
        AppRouter::setUrlOpener([this](const QUrl &u) {
            opened << u.toString();
            return true;
        });
        QVERIFY(alice().signIn("alice", "alice123"));
        // A start and a sign-in where nothing is wrong leave the terminal alone: no 401 of the
        // start's look for a session, no lifecycle trace in Chinese.
        static const QRegularExpression han(QStringLiteral("\\p{Han}"));
        for (const QString &line : LogRecorder::take())
            QVERIFY2(!line.contains("401") && !han.match(line).hasMatch(), qPrintable(line));
    }

    void cleanupTestCase() { AppRouter::setUrlOpener({}); }

    // From the group's tip to the notices and the work screen, and from there to the web view,
    // the desktop web page, the wallet and quick service: each by a tap.
    void servicePagesFromTheDemoData()
    {
        QVERIFY(alice().openChat("Weekend hikers"));
        QVERIFY(tapTipLink("/pages/system_notify"));
        QVERIFY(Journey::waitFor([] { return onTop<SystemNotifyPage>() != nullptr; }));
        alice().grab("service_pages_notices");
        back();
        QVERIFY(tapTipLink("/pages/smart_screen", true));
        QVERIFY(Journey::waitFor([] { return onTop<SmartScreenPage>() != nullptr; }));
        back();
        QVERIFY(tapTipLink("/pages/system_notify"));
        QVERIFY(tapNoticeLink("Work screen")); // a further link of a notice
        QVERIFY(Journey::waitFor([] { return onTop<SmartScreenPage>() != nullptr; }));
        QVERIFY(Journey::waitFor([] { return tool("Wallet") != nullptr; }));
        alice().grab("service_pages_work_screen");

        struct Step {
            const char *tool;
            std::function<bool()> arrived;
        };
        const QList<Step> steps {
            { "Desktop page", [] { return onTop<PcWebPage>() != nullptr; } },
            { "Wallet", [] { return onTop<WalletPage>() != nullptr; } },
            { "Quick service", [] { return onTop<QuickServicePage>() != nullptr; } },
        };
        for (const Step &step : steps) {
            QVERIFY2(tool(step.tool), step.tool);
            Journey::tap(tool(step.tool)->button());
            QVERIFY2(Journey::waitFor(step.arrived), step.tool);
            alice().grab(QStringLiteral("service_pages_") + step.tool);
            back();
            QVERIFY(Journey::waitFor([] { return tool("Wallet") != nullptr; }));
        }

        // The web engine comes into the process with the first web page, not before.
        QVERIFY(!engineMapped());
        const qint64 before = residentKiB();
        Journey::tap(tool("Team page")->button());
        QVERIFY(Journey::waitFor([] { return onTop<WebViewPage>() != nullptr; }));
        QVERIFY(Journey::waitFor([] { return onTop<WebViewPage>()->progress() >= 1.0; }, 60000));
        QVERIFY(engineMapped());
        const qint64 after = residentKiB();
        qInfo("resident memory: %lld KiB before the first web page, %lld KiB after it (+%lld)",
            before, after, after - before);
        alice().grab("service_pages_web_view");
        back();
        back();
        back();
    }

    // The licence and privacy rows lead to the pages of the service this client talks to.
    void legalPagesOfTheService()
    {
        QWidget *me = alice().window()->findChild<QWidget *>("meButton");
        QVERIFY(me);
        Journey::tap(me);
        QVERIFY(tapCell("General settings"));
        opened.clear();
        QVERIFY(tapCell("User agreement"));
        QVERIFY(tapCell("Privacy policy"));
        QCOMPARE(opened,
            (QStringList { svc->baseUrl().toString() + "/license.html",
                svc->baseUrl().toString() + "/privacy.html" }));
        QNetworkAccessManager nam;
        for (const QString &url : std::as_const(opened)) {
            QNetworkRequest req { QUrl(url) };
            req.setSslConfiguration(svc->sslConfiguration());
            std::unique_ptr<QNetworkReply> reply(nam.get(req));
            QVERIFY(Journey::waitFor([&] { return reply->isFinished(); }));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        }
    }

    // On the language page, with Me and the settings under it and a chat under those: every
    // text of the window follows each switch.
    void languageWithPagesOpen()
    {
        QVERIFY(tapCell("Language"));
        QVERIFY(Journey::waitFor([] { return onTop<LanguagePage>() != nullptr; }));
        const QStringList routes = pane()->routeNames();
        // Names and the work tools' titles are the service's own texts.
        const QStringList data { "Alice", "Bob", "Carol", "Dave", "Weekend hikers", "Book club",
            "张伟", "李娜", "王芳", "Amy", "8 Ball" };
        for (const auto &[row, locale] : { std::pair { 0, QStringLiteral("zh_CN") },
                 std::pair { 1, QStringLiteral("en_US") } }) {
            auto *page = onTop<LanguagePage>();
            QVERIFY(Journey::waitFor([&] { return page->rows().size() == 3; }));
            Journey::tap(page->rows().at(row).first->row());
            QVERIFY(Journey::waitFor([&] { return LanguagePage::currentChoice() == locale; }));
            QCOMPARE(pane()->routeNames(), routes);
            QCOMPARE(StaleTexts::of(alice().window(), locale, data).join(" | "), QString());
            alice().grab("language_" + locale);
        }
        while (pane()->depth() > 1)
            back();
    }

    // Another device of Alice's signs this one out: the sign-in page says why, and only once.
    void signedOutFromAnotherDevice()
    {
        const QString token = UserAction::token().value_or(QString());
        qint64 mine = 0;
        for (const ServiceSession *s : svc->service().store().sessionsOf(svc->user("alice")->id))
            if (s->token == token)
                mine = s->id;
        QVERIFY(mine > 0);
        svc->callAs(svc->user("alice")->id, "DELETE", "user/devices/" + QString::number(mine));
        QVERIFY(Journey::waitFor([] { return Journey::shownOne<LoginPage>() != nullptr; }));
        LoginPage *login = Journey::shownOne<LoginPage>();
        QVERIFY(login->notice());
        QCOMPARE(login->notice()->text(), lg(AppRouter::sessionEndedNotice));
        QVERIFY(Journey::isShown(login->notice()));
        alice().grab("signed_out_from_another_device");
        QVERIFY(alice().signIn("alice", "alice123"));
    }

    // Her own sign-out from the header's menu while the Contacts tab's list is on its way. The
    // service has signed the session out and refuses the list before the sign-out's own answer
    // is back (held here, as on a slow line): that 401 is no session ended elsewhere, and the
    // sign-in page never says so.
    void signOutWithARequestOnItsWay()
    {
        svc->service().script("GET", "friend/list", ServiceReply::notLoggedIn().after(300), 1);
        svc->service().script("GET", "user/logout", ServiceReply::ok().after(900), 1);
        auto *bar = Journey::shownOne<BottomNavBar>();
        QVERIFY(bar);
        int contacts = -1;
        for (int i = 0; i < bar->items().size(); ++i)
            if (bar->items().at(i).title == lg("Contacts"))
                contacts = i;
        QVERIFY(contacts >= 0);
        const auto asked = svc->service().requestsTo("friend/list").size();
        Journey::tap(bar->itemView(contacts));
        QVERIFY(Journey::waitFor(
            [&] { return svc->service().requestsTo("friend/list").size() > asked; }));

        QuilPopMenu *avatar = nullptr;
        QVERIFY(Journey::waitFor([&] {
            avatar = nullptr;
            for (QuilPopMenu *w : Journey::shown<QuilPopMenu>())
                if (w->objectName() == QLatin1String("userMenu") && w->hasAnchor())
                    avatar = w;
            return avatar != nullptr;
        }));
        Journey::tap(avatar);
        // The menu's last row signs out.
        HoverBg *logout = nullptr;
        QVERIFY(Journey::waitFor([&] {
            auto *view = qobject_cast<QuilMenuWidget *>(openQuilMenuView());
            const auto rows
                = view ? view->content()->findChildren<HoverBg *>() : QList<HoverBg *>();
            logout = rows.isEmpty() || !Journey::isShown(rows.last()) ? nullptr : rows.last();
            return logout != nullptr;
        }));
        Journey::tap(logout);
        // Whatever sign-in page shows from here on, and what its notice says.
        QStringList notices;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            for (LoginPage *page : Journey::shown<LoginPage>())
                if (page->notice() && Journey::isShown(page->notice())
                    && !notices.contains(page->notice()->text()))
                    notices << page->notice()->text();
        });
        watch.start(5);
        JourneyChat::tapButton<QPushButton>(QStringLiteral("uiDialogConfirm"));

        QVERIFY(Journey::waitFor([] { return LogRecorder::mentions("friend/list 401"); }));
        QVERIFY(Journey::waitFor([] { return Journey::shownOne<LoginPage>() != nullptr; }));
        QVERIFY(Journey::waitFor([] { return !UserAction::isSigningOut(); }));
        QTest::qWait(200);
        watch.stop();
        QCOMPARE(notices, QStringList());
        QCOMPARE(Journey::shown<LoginPage>().size(), 1);
        QVERIFY(!Global::isLogin());
        alice().grab("signed_out_with_a_request_on_its_way");
        QVERIFY(alice().signIn("alice", "alice123"));
    }
};

JOURNEY_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
