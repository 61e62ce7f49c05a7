// Select mode: ticks and counts through the process-wide state, the select bar's delete after
// confirmation, and chat pages that replace one another without taking each other's listeners.
#include "chat/select/chat_message_controller.h"
#include "chat/select/message_select_tool.h"
#include "foundation/local_storage.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/socket/socket_service.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QToolButton>
#include <QtTest>

namespace {

// What a chat page and its message list register: a listener that writes the ticks into the
// chat's messages, and the delete of the ticked ones.
class FakePage : public QObject {
public:
    explicit FakePage(QString chatKey)
        : chatKey(std::move(chatKey))
    {
        ChatMessageController c;
        c.addListener(this, [this] {
            ++heard;
            ChatMessageController::writeTicks(this->chatKey);
        });
        c.setDeleteCallback(this, [key = this->chatKey]() -> QCoro::Task<> {
            co_await ChatLogic::deleteSelectedMessage(key);
        });
    }
    ~FakePage() override { ChatMessageController().clearListener(this); }

    QStringList ticked() const
    {
        QStringList out;
        for (const QVariant &m : ChatLogic::getMessageList(chatKey).value())
            if (m.toMap().value("selected").toBool())
                out << m.toMap().value("uuid").toString();
        return out;
    }
    QStringList shown() const
    {
        QStringList out;
        for (const QVariant &m : ChatLogic::getMessageList(chatKey).value())
            out << m.toMap().value("uuid").toString();
        return out;
    }

    QString chatKey;
    int heard = 0;
};

QVariantMap message(const char *uuid)
{
    return { { "uuid", uuid }, { "type", "text" }, { "data", QString("text ") + uuid },
        { "user_id", "7" }, { "group_id", "" }, { "action", "receive" } };
}

void openChat(const QString &pageKey, const QString &userId, const QStringList &uuids)
{
    const QVariantMap chat { { "user_id", userId }, { "group_id", "" } };
    ChatLogic::init(pageKey, chat);
    QVariantList list;
    for (const QString &u : uuids)
        list << message(u.toLatin1().constData());
    ChatLogic::setMessageList(ChatLogic::getUUID(chat), list);
}

} // namespace

class TestGuiSelectMode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_select_mode") + "/prefs.ini");
        SocketService::setClosedByUser(true);
        TestDb::useScratch(QStringLiteral("gui_select_mode"));
        TestDb::signInAs(QStringLiteral("5"));
        TestUtil::wait(ImDb::open());
    }

    void init()
    {
        ChatLogic::resetForTest();
        ChatMessageController::resetForTest();
        openChat("page-a", "7", { "m1", "m2", "m3", "m4" });
    }

    // Each change notifies once, also with the same content; the flag notifies only on change.
    void changesNotifyOncePerChange()
    {
        ChatMessageController c;
        QObject owner;
        QStringList order;
        c.addListener(&owner, [&] { order << "first"; });
        c.addListener(&owner, [&] { order << "second"; });
        c.openSelectControl();
        c.openSelectControl();
        QCOMPARE(order, QStringList({ "first", "second" }));
        order.clear();
        c.select(message("m1"));
        c.select(message("m1"));
        QCOMPARE(order.size(), 4);
        QCOMPARE(c.selectedItem().value("selected").toBool(), true);
        QCOMPARE(c.selectedItem().value("data").toMap().value("uuid").toString(), "m1");
        c.clearSelect();
        QVERIFY(c.selectedItem().value("data").isNull());
        QCOMPARE(c.selectedItem().value("selected").toBool(), false);
        order.clear();
        c.closeSelectControl();
        c.closeSelectControl();
        QCOMPARE(order.size(), 2);
        // A listener ends with its owner.
        {
            QObject shortLived;
            c.addListener(&shortLived, [&] { order << "gone"; });
        }
        order.clear();
        c.openSelectControl();
        QCOMPARE(order, QStringList({ "first", "second" }));
    }

    void ticksCountAndDeleteAfterConfirm()
    {
        RecordingUi ui;
        FakePage page("_7");
        ChatMessageController c;
        c.openSelectControl();
        c.select(message("m1"));
        QCOMPARE(page.ticked(), QStringList({ "m1" }));
        c.select(message("m2"));
        c.select(message("m3"));
        c.cancelSelect(message("m2"));
        QCOMPARE(c.selectedCount(), 2);
        QCOMPARE(page.ticked(), QStringList({ "m1", "m3" }));
        c.select(message("m2"));
        QCOMPARE(c.selectedCount(), 3);
        QVERIFY(c.isSelected("m2"));
        QVERIFY(!c.isSelected("m4"));

        MessageSelectTool bar;
        bar.resize(400, 60);
        bar.show();
        TestUtil::grab(&bar, "message_select_tool");
        bar.deleteButton()->click();
        QCOMPARE(ui.sheets.size(), 1);
        QCOMPARE(ui.sheets[0].items.size(), 1);
        QCOMPARE(ui.sheets[0].items[0].title, QStringLiteral("Confirm delete"));

        // "Cancel" in the sheet keeps select mode and its ticks.
        ui.cancelSheet();
        QVERIFY(c.selectEnabled());
        QCOMPARE(page.ticked(), QStringList({ "m1", "m2", "m3" }));

        bar.deleteButton()->click();
        ui.chooseSheetItem(0);
        QVERIFY(!c.selectEnabled());
        QCOMPARE(page.shown(), QStringList({ "m4" }));
        QCOMPARE(c.selectedCount(), 0);
        QVERIFY(ui.toasts.isEmpty());
    }

    void cancelUnticksAndReopeningStartsAfresh()
    {
        FakePage page("_7");
        ChatMessageController c;
        c.openSelectControl();
        c.select(message("m1"));
        c.select(message("m3"));
        c.closeSelectControl();
        c.clearSelect();
        QVERIFY(page.ticked().isEmpty());
        c.openSelectControl();
        c.select(message("m2"));
        QCOMPARE(page.ticked(), QStringList({ "m2" }));
        QCOMPARE(c.selectedUuids(), QSet<QString>({ "m2" }));
    }

    // A chat page that replaces another: the old one goes after the new one started, and takes
    // neither the new page's listeners nor its delete, nor closes its select mode.
    void replacingAPageKeepsTheNewPagesSelection()
    {
        RecordingUi ui;
        auto *oldPage = new FakePage("_7");
        openChat("page-b", "8", { "n1", "n2", "n3" });
        FakePage newPage("_8");
        ChatMessageController c;
        c.openSelectControl();
        c.select(message("n1"));
        // The old page is disposed now, while the new page already shows.
        ChatMessageController().clearListener(oldPage);
        const int oldHeard = oldPage->heard;
        QVERIFY(c.selectEnabled());
        c.select(message("n2"));
        QCOMPARE(newPage.ticked(), QStringList({ "n1", "n2" }));
        QCOMPARE(oldPage->heard, oldHeard);
        delete oldPage;

        c.doDelete();
        ui.chooseSheetItem(0);
        QCOMPARE(newPage.shown(), QStringList({ "n3" }));
        QVERIFY(!c.selectEnabled());

        // The page shown going away closes select mode, and the next page opens normal.
        c.openSelectControl();
        c.clearListener(&newPage);
        QVERIFY(!c.selectEnabled());
    }

    void confirmWithoutADeleteOnlyCloses()
    {
        RecordingUi ui;
        ChatMessageController c;
        c.openSelectControl();
        c.select(message("m1"));
        c.doDelete();
        ui.chooseSheetItem(0);
        QVERIFY(!c.selectEnabled());
        QCOMPARE(ChatLogic::getMessageList("_7").value().size(), 4);
    }
};

QTEST_MAIN(TestGuiSelectMode)
#include "tst_gui_select_mode.moc"
