// Forwarding through the plain pickers: the chat picker lists chats and contacts once each, the
// forward dialog sends the message and the extra text to every chosen chat, then both close.
#include "app/app_wiring.h"
#include "chat/chat_select_page.h"
#include "chat/send_message_page.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QListWidget>
#include <QPushButton>
#include <QtTest>

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

} // namespace

class TestGuiForward : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_forward") + "/prefs.ini");
        SocketService::setClosedByUser(true);
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
        MessagingHooks::reset();
        AppWiring::install();
        TestDb::useScratch(QStringLiteral("gui_forward"));
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "_7" }, { "user_id", "7" }, { "group_id", "" }, { "title", "Seven" },
                { "updated_at", "2024-05-02 10:00:00" } }));
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "g1_" }, { "user_id", "" }, { "group_id", "g1" }, { "title", "Team" },
                { "updated_at", "2024-05-01 10:00:00" } }));
        // A friend with a chat is listed once, as the chat; one without is listed by name.
        for (const char *id : { "7", "8" })
            await(ImDb::insert(QStringLiteral("contact"),
                { { "user_id", id },
                    { "name", QString::fromLatin1(id) == "7" ? "Seven" : "Eight" } }));
    }

    void forwardsToEveryChosenChat()
    {
        RecordingUi ui;
        auto task = ImMessageAction::forward(
            { { "type", "text" }, { "data", "meet at six" }, { "send_user_id", "9" } });
        QTRY_COMPARE(ui.popups.size(), 1);
        auto *picker = qobject_cast<ChatSelectPage *>(ui.popups.first().view);
        QVERIFY(picker);
        QTRY_COMPARE(picker->entries().size(), 3);
        QStringList titles;
        for (const QVariant &e : picker->entries())
            titles << e.toMap().value("title").toString();
        QCOMPARE(titles, QStringList({ "Seven", "Team", "Eight" }));

        picker->setMultiSelect(true);
        picker->chooseRow(0);
        picker->chooseRow(1);
        auto *done = picker->findChildren<QPushButton *>().last();
        QCOMPARE(done->text(), QStringLiteral("Done(2)"));
        TestUtil::grab(picker, "forward_picker");
        picker->confirmSelection();
        QCOMPARE(ui.popups.size(), 2);
        QVERIFY(!ui.popups.at(1).barrierDismissible);
        auto *dialog = qobject_cast<SendMessagePage *>(ui.popups.at(1).view);
        QVERIFY(dialog);
        TestUtil::grab(dialog, "forward_dialog");
        dialog->setExtraText("see you");
        await(dialog->send());
        const DbRows sent
            = await(ImDb::query("SELECT user_id, group_id, content FROM message_list ORDER BY id"));
        QStringList got;
        for (const DbRow &r : sent)
            got << r.value("user_id").toString() + "|" + r.value("group_id").toString() + "|"
                    + r.value("content").toString();
        QCOMPARE(
            got, QStringList({ "7||meet at six", "7||see you", "|g1|meet at six", "|g1|see you" }));
        QVERIFY(!ui.popups.at(0).open && !ui.popups.at(1).open);
        QCOMPARE(ui.toasts.value(0), QStringLiteral("Send successfully"));
        await(std::move(task));
    }
};

QTEST_MAIN(TestGuiForward)
#include "tst_gui_forward.moc"
