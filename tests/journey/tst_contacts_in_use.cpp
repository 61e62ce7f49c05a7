// Alice uses her contacts while Bob, in a client of his own, changes their friendship: her open
// chat settings follow when she comes back to them; the contact picker lists each person once,
// under her own name for them; the floating letter header at the end of a long contact list
// names the section on top.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "account/qr/my_qr_page.h"
#include "chat/chat_page.h"
#include "contacts/contact_list.h"
#include "contacts/contact_list_model.h"
#include "contacts/contact_select_page.h"
#include "contacts/group/group_chat_info_page.h"
#include "contacts/group/group_qr_page.h"
#include "contacts/index_bar.h"
#include "contacts/profile/chat_info_page.h"
#include "foundation/app_router.h"
#include "foundation/my_navigator.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/quil_menu_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/quil_switch.h"
#include "shell/components/small_button.h"
#include "shell/pc_page_header.h"

#include <QListView>
#include <QScrollBar>
#include <QtTest>

namespace {

// Taps the tab bar's item of that index (0 messages, 1 contacts).
void tapTab(int index)
{
    JourneyChat::tapNamed(QStringLiteral("tabItem%1").arg(index));
}

// The settings page of the open one-to-one chat, opened by the header's more button, once the
// peer's flags arrived.
ChatInfoPage *openChatSettings(JourneyClient &client)
{
    if (auto *open = Journey::shownOne<ChatInfoPage>())
        return open;
    ChatPage *page = client.chatPage();
    auto *more = page ? page->findChild<QWidget *>(QStringLiteral("chatMore")) : nullptr;
    if (!more)
        return nullptr;
    Journey::tap(more);
    ChatInfoPage *settings = nullptr;
    Journey::waitFor([&] {
        settings = Journey::shownOne<ChatInfoPage>();
        return settings && settings->info().value("is_friend").metaType().id() == QMetaType::Bool;
    });
    return settings && settings->info().value("is_friend").metaType().id() == QMetaType::Bool
        ? settings
        : nullptr;
}

// The user turns to another program's window and then back to the client's.
void leaveAndComeBack(QWidget *window)
{
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Another program"));
    elsewhere.resize(300, 200);
    elsewhere.show();
    elsewhere.activateWindow();
    if (!Journey::waitFor([&] { return !window->isActiveWindow(); }))
        throw Journey::Failure("the client's window stayed active");
    elsewhere.hide();
    window->activateWindow();
    if (!Journey::waitFor([&] { return window->isActiveWindow(); }))
        throw Journey::Failure("the client's window did not become active again");
}

// Bob's side: the "Add as contact" switch of his open chat's settings, as he taps it.
const bool commands = [] {
    JourneyCommands::add(
        QStringLiteral("switchFriend"), [](JourneyClient &c, const QJsonObject &a) {
            ChatInfoPage *settings = openChatSettings(c);
            if (!settings)
                throw Journey::Failure("the chat settings did not show");
            const bool on = a.value("on").toBool();
            if (settings->friendSwitch()->value() != on)
                Journey::tap(settings->friendSwitch()->toggle());
            if (!Journey::waitFor([&] { return settings->info().value("is_friend") == on; }))
                throw Journey::Failure("the switch did not move");
            return QJsonValue(true);
        });
    return true;
}();

} // namespace

class TestContactsInUse : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;
    qint64 aliceId = 0, bobId = 0;

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = svc->user("alice")->id;
        bobId = svc->user("bob")->id;
        ServiceStore &store = svc->service().store();
        store.friendLink(aliceId, bobId).remarkName = QStringLiteral("Bob Z");
        // Enough friends for a list that scrolls past the window.
        const QStringList names { "Abel", "Amos", "Brenda", "Cyril", "Edna", "Elmer", "Fay",
            "Floyd", "Gus", "Hazel", "Ida", "Ivan", "Jude", "Kurt", "Lena", "Lyle", "Mona", "Ned",
            "Opal", "Otto", "Pearl", "Rex", "Ruth", "Sid", "Tess", "Vera", "Wade", "Zora" };
        for (const QString &name : names) {
            ServiceUser &u = svc->service().addUser(name.toLower(), name.toLower() + "123", name);
            store.makeFriends(aliceId, u.id);
        }

        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void cleanupTestCase() { bob.reset(); }

    // Bob deletes Alice and adds her again from his chat settings; hers, open all the while, show
    // each change once she comes back to her window.
    void chatSettingsFollowTheFriendship()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat("Bob Z"));
        ChatInfoPage *settings = openChatSettings(alice);
        QVERIFY(settings);
        QVERIFY(settings->friendSwitch()->value());

        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));
        QVERIFY2(
            bob->call("switchFriend", { { "on", false } }).toBool(), qPrintable(bob->lastError()));
        QVERIFY(!svc->service().store().friendLink(aliceId, bobId).isFriend);
        leaveAndComeBack(alice.window());
        QTRY_VERIFY_WITH_TIMEOUT(!settings->friendSwitch()->value(), 20000);
        // The picture once the knob has come to rest.
        QTRY_COMPARE(settings->friendSwitch()->toggle()->position(), 0.0);
        QVERIFY(!alice.grab("journey_in_use_settings_deleted").isEmpty());

        QVERIFY2(
            bob->call("switchFriend", { { "on", true } }).toBool(), qPrintable(bob->lastError()));
        leaveAndComeBack(alice.window());
        QTRY_VERIFY_WITH_TIMEOUT(settings->friendSwitch()->value(), 20000);
        QVERIFY(!alice.grab("journey_in_use_settings_added").isEmpty());
    }

    // "Create group chat" from the user menu: each person one row, under Alice's name for them.
    void pickerListsEachPersonOnceUnderHerName()
    {
        JourneyClient &alice = JourneyClient::instance();
        auto *header = Journey::shownOne<PcPageHeader>();
        QVERIFY(header);
        QTRY_VERIFY(header->userMenu()->hasAnchor());
        Journey::tap(header->userMenu());
        QTRY_VERIFY(qobject_cast<QuilMenuWidget *>(openQuilMenuView()));
        // The rows: "My info", "Create group chat", "Add friend", "Logout".
        const auto rows = qobject_cast<QuilMenuWidget *>(openQuilMenuView())
                              ->content()
                              ->findChildren<HoverBg *>();
        QCOMPARE(rows.size(), 4);
        HoverBg *create = rows.at(1);
        Journey::tap(create);
        ContactSelectPage *picker = nullptr;
        QVERIFY(Journey::waitFor([&] {
            picker = Journey::shownOne<ContactSelectPage>();
            return picker && picker->candidates().size() > 3;
        }));

        QStringList ids, names;
        for (int row = 1; row <= picker->candidates().size(); ++row) {
            ids << picker->candidates().at(row - 1).toMap().value("user_id").toString();
            names << picker->list()->model()->index(row, 0).data().toString();
        }
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        const int bobRow = int(ids.indexOf(QString::number(bobId)));
        QVERIFY(bobRow >= 0);
        QCOMPARE(names.at(bobRow), QStringLiteral("Bob Z"));
        QVERIFY(names.contains("Carol") && names.contains("Zora"));
        // The picture once the popup has slid in whole.
        QTRY_VERIFY(picker->mapTo(picker->window(), QPoint(0, picker->height())).y()
            <= picker->window()->height());
        QVERIFY(!alice.grab("journey_in_use_picker").isEmpty());
        Journey::tap(picker->cancelButton());
        QTRY_VERIFY(!Journey::shownOne<ContactSelectPage>());
    }

    // Inviting to "Weekend hikers": the people already in it show a greyed tick and take no tap,
    // so only someone new can be picked, and is invited.
    void invitePickerMarksTheMembers()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat("Weekend hikers"));
        ChatPage *page = alice.chatPage();
        auto *more = page ? page->findChild<QWidget *>(QStringLiteral("chatMore")) : nullptr;
        QVERIFY(more);
        Journey::tap(more);
        QWidget *add = nullptr;
        QVERIFY(Journey::waitFor([&] {
            auto *details = Journey::shownOne<GroupChatInfoPage>();
            add = details ? details->findChild<QWidget *>(QStringLiteral("addMemberCell"))
                          : nullptr;
            return add && Journey::isShown(add);
        }));
        Journey::tap(add);
        ContactSelectPage *picker = nullptr;
        QVERIFY(Journey::waitFor([&] {
            picker = Journey::shownOne<ContactSelectPage>();
            return picker && picker->candidates().size() > 3;
        }));
        auto rowOf = [&](const QString &name) {
            for (int row = 1; row <= picker->candidates().size(); ++row)
                if (picker->list()->model()->index(row, 0).data().toString() == name)
                    return row;
            return -1;
        };
        const int bobRow = rowOf("Bob Z"), carolRow = rowOf("Carol"), abelRow = rowOf("Abel");
        QVERIFY(bobRow > 0 && carolRow > 0 && abelRow > 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            picker->isMemberRow(bobRow) && picker->isMemberRow(carolRow), 20000);
        QVERIFY(!picker->isMemberRow(abelRow));
        QVERIFY(!alice.grab("journey_in_use_invite_marks").isEmpty());

        picker->tapRow(bobRow);
        QVERIFY(picker->selection().isEmpty());
        QVERIFY(picker->doneButton()->options().disable);
        picker->tapRow(abelRow);
        QCOMPARE(picker->selection().size(), 1);
        Journey::tap(picker->doneButton());
        const qint64 abelId = svc->user("abel")->id;
        ServiceStore &store = svc->service().store();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &g : store.groups())
                    if (g->title == "Weekend hikers")
                        return g->member(abelId) != nullptr;
                return false;
            }(),
            20000);
    }

    // Alice's own card and her group's card, opened by taps, link to the service this client
    // talks to (its port is picked per run), so a scan of them reaches that service.
    void ownCardsNameTheServiceInUse()
    {
        JourneyClient &alice = JourneyClient::instance();
        const QString cards = svc->baseUrl().toString() + "/qr/";
        JourneyChat::tapNamed(QStringLiteral("meButton"));
        JourneyChat::tapNamed(QStringLiteral("myQr"));
        MyQRPage *mine = nullptr;
        QVERIFY(Journey::waitFor([&] { return (mine = Journey::shownOne<MyQRPage>()); }));
        QTRY_COMPARE(mine->card()->codeView()->text(), cards + "u/" + QString::number(aliceId));
        // The picture once the page is on top of the right pane, in place.
        const auto inPlace = [](QWidget *page) {
            MyNavigator *pane = AppRouter::innerNavigator();
            return pane && pane->topPage() == page && Journey::isShown(page)
                && page->mapTo(page->window(), QPoint()).x()
                == pane->mapTo(pane->window(), QPoint()).x();
        };
        QTRY_VERIFY(inPlace(mine));
        QVERIFY(!alice.grab("journey_in_use_own_card").isEmpty());

        QVERIFY(alice.openChat("Weekend hikers"));
        ChatPage *page = alice.chatPage();
        auto *more = page ? page->findChild<QWidget *>(QStringLiteral("chatMore")) : nullptr;
        QVERIFY(more);
        Journey::tap(more);
        JourneyChat::tapNamed(QStringLiteral("groupQrCell"));
        GroupQRPage *group = nullptr;
        QVERIFY(Journey::waitFor([&] { return (group = Journey::shownOne<GroupQRPage>()); }));
        QString groupId;
        for (const auto &g : svc->service().store().groups())
            if (g->title == "Weekend hikers")
                groupId = g->id;
        QVERIFY(!groupId.isEmpty());
        QTRY_COMPARE(group->card()->codeView()->text(), cards + "g/" + groupId);
        QTRY_VERIFY(inPlace(group));
        QVERIFY(!alice.grab("journey_in_use_group_card").isEmpty());
    }

    // Alice taps the last letters of the index: the list cannot raise their few rows to the top,
    // and the floating header names the section that is on top.
    void letterHeaderAtTheEndOfTheList()
    {
        JourneyClient &alice = JourneyClient::instance();
        tapTab(1);
        ContactList *list = nullptr;
        QVERIFY(Journey::waitFor([&] {
            list = Journey::shownOne<ContactList>();
            return list && list->indexLetters().contains("Z");
        }));
        IndexBar *bar = list->indexBar();
        const int last = int(list->indexLetters().size());
        Journey::tapAt(bar, bar->rowRect(last).center().toPoint());
        QScrollBar *scroll = list->view()->verticalScrollBar();
        QVERIFY(scroll->maximum() > 0);
        QTRY_COMPARE(scroll->value(), scroll->maximum());
        const int onTop = list->model()->itemOfRow(list->view()->indexAt(QPoint(1, 0)).row());
        QVERIFY(onTop >= 1 && onTop < last);
        QCOMPARE(list->floatingLetter(), list->indexLetters().at(onTop - 1));
        // Another letter near the end, where the list cannot move any more.
        Journey::tapAt(bar, bar->rowRect(last - 1).center().toPoint());
        QCOMPARE(scroll->value(), scroll->maximum());
        QCOMPARE(list->floatingLetter(), list->indexLetters().at(onTop - 1));
        QVERIFY(!alice.grab("journey_in_use_letter_header").isEmpty());
        tapTab(0);
    }
};

JOURNEY_MAIN(TestContactsInUse)
#include "tst_contacts_in_use.moc"
