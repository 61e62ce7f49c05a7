// Alice has the client twice on this machine, each with its own preferences: two installations.
// One started again keeps its row on the devices page, neither signs the other out, and the
// page's "Delete" signs out the other one only.
#include "support/journey.h"

#include "account/devices/devices_page.h"
#include "account/pages/login_page.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/user_action.h"
#include "service/socket_server.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"
#include "support/journey_chat_steps.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

// Whether this process's client is signed in, or shows the sign-in page.
const bool commands = [] {
    // Registered while the namespace's constants are initialised, so the command is known before
    // main() starts. The test asks the laptop for it by name.
    JourneyCommands::add(QStringLiteral("signedIn"), [](JourneyClient &, const QJsonObject &) {
        return QJsonValue(Global::isLogin() && !Journey::shownOne<LoginPage>());
    });
    return true;
}();

// Reads the service's own store, so the tests compare what the service holds and not what a client
// believes. One token stands for one session.
QStringList tokensOf(JourneyService &svc, qint64 userId)
{
    QStringList tokens;
    for (const ServiceSession *s : svc.service().store().sessionsOf(userId))
        tokens << s->token;
    return tokens;
}

// Looks through the shown cells again on each try, as the page may still be opening, and gives
// false if no match appears in time. The title goes through lg() because the cells carry
// translated text.
bool tapCell(const QString &title)
{
    ListCell *found = nullptr;
    if (!Journey::waitFor([&] {
            for (ListCell *c : Journey::shown<ListCell>())
                if (c->title() == lg(title))
                    found = c;
            return found != nullptr;
        }))
        return false;
    Journey::tap(found->row());
    return true;
}

// Null while there is no inner navigator or while another page is on top, so it can be polled
// until the page opens.
DevicesPage *devicesPage()
{
    MyNavigator *pane = AppRouter::innerNavigator();
    return pane ? qobject_cast<DevicesPage *>(pane->topPage()) : nullptr;
}

} // namespace

class TestAccountDeviceRows : public QObject {
    Q_OBJECT

private slots:
    void oneRowPerInstallation()
    {
        JourneyService svc;
        QVERIFY2(svc.isStarted(), qPrintable(svc.errorString()));
        const qint64 alice = svc.user("alice")->id;

        JourneyPeer laptop("laptop");
        QVERIFY2(
            laptop.start() && laptop.signIn("alice", "alice123"), qPrintable(laptop.lastError()));
        const QStringList firstRun = tokensOf(svc, alice);
        QCOMPARE(firstRun.size(), 1);
        // Quit and started again in the same preferences: the same device, signed in anew.
        QVERIFY2(
            laptop.restart() && laptop.signIn("alice", "alice123"), qPrintable(laptop.lastError()));
        const QStringList again = tokensOf(svc, alice);
        QCOMPARE(again.size(), 1);
        // Still one session but with a new token: the second sign-in replaced the first one's
        // session and did not add a row.
        QVERIFY(again != firstRun);
        const QString laptopToken = again.first();

        // This process's client, with preferences of its own: a second device beside the first.
        JourneyClient &me = JourneyClient::instance();
        QVERIFY(me.signIn("alice", "alice123"));
        // A missing token becomes an empty string, which the check against the service's tokens
        // below then rejects.
        const QString mine = UserAction::token().value_or(QString());
        QCOMPARE(tokensOf(svc, alice).size(), 2);
        QVERIFY(tokensOf(svc, alice).contains(laptopToken));
        QVERIFY(tokensOf(svc, alice).contains(mine));
        QVERIFY(laptop.call("signedIn").toBool());
        // The laptop connects in its own time. Its connection is awaited before the page is
        // opened, since the page is expected to show both devices as online.
        QVERIFY(Journey::waitFor(
            [&] { return svc.service().socket().hasSessionConnection(laptopToken); }));

        QWidget *meButton = me.window()->findChild<QWidget *>("meButton");
        QVERIFY(meButton);
        Journey::tap(meButton);
        QVERIFY(tapCell("General settings"));
        QVERIFY(tapCell("Logged in device management"));
        QVERIFY(Journey::waitFor([] { return devicesPage() != nullptr; }));
        DevicesPage *page = devicesPage();
        QVERIFY(Journey::waitFor([&] { return page->online().size() == 2; }));
        QVERIFY(page->offline().isEmpty());
        QWidget *onlineCard = page->findChild<QWidget *>("onlineCard");
        QVERIFY(onlineCard);
        const auto rows = onlineCard->findChildren<ListCell *>("deviceRow");
        QCOMPARE(rows.size(), 2);
        // Both installations run on this machine and so report the same device name; the titles
        // cannot tell the rows apart.
        const QString name = Global::systemInfo().value("device_name").toString();
        for (ListCell *row : rows)
            QCOMPARE(row->title(), name);
        me.grab("devices_two_installations");

        // The laptop's row (the one with a menu) is deleted from here: it alone is signed out.
        QuilPopMenu *menu = onlineCard->findChild<QuilPopMenu *>();
        QVERIFY(menu);
        const QPoint at = menu->rect().center();
        // A context menu event carries the point twice, in the widget's coordinates and in the
        // screen's, and is sent straight to the row's menu widget.
        QContextMenuEvent right(QContextMenuEvent::Mouse, at, menu->mapToGlobal(at));
        QApplication::sendEvent(menu, &right);
        QMenu *shown = nullptr;
        // The assignment inside the condition keeps the menu that ended the wait, for use in the
        // checks and the click below.
        QVERIFY(Journey::waitFor([&] { return (shown = Journey::shownOne<QMenu>()) != nullptr; }));
        QCOMPARE(shown->actions().size(), 1);
        QCOMPARE(shown->actions().at(0)->text(), lg("Delete"));
        // An action is not a widget, so the click goes to the menu at the centre of the rectangle
        // the action occupies.
        QTest::mouseClick(
            shown, Qt::LeftButton, {}, shown->actionGeometry(shown->actions().at(0)).center());
        // Choosing "Delete" opens a confirmation, and the removal goes ahead once it is accepted.
        JourneyChat::tapButton<QPushButton>(QStringLiteral("uiDialogConfirm"));
        // The laptop learns of the removal asynchronously, so its answer is polled until it
        // reports being signed out.
        QVERIFY2(laptop.waitFor("signedIn", {}, [](const QJsonValue &v) { return !v.toBool(); }),
            qPrintable(laptop.lastError()));
        QVERIFY(Journey::waitFor([&] { return page->online().size() == 1; }));
        // Compares the whole list: the laptop's token is gone and this client's own is the one
        // left, unchanged.
        QCOMPARE(tokensOf(svc, alice), QStringList { mine });
        QVERIFY(Global::isLogin());
        laptop.grab("devices_removed_laptop");
        me.grab("devices_after_removal");
    }
};

JOURNEY_MAIN(TestAccountDeviceRows)
#include "tst_account_device_rows.moc"
