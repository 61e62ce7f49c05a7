// Forwarding: the chat picker lists chats and contacts once each, searches and ticks; the forward
// dialog previews the message as the bubbles draw it, sends it and the extra text to every chosen
// chat, then both close.
#include "app/app_wiring.h"
#include "chat/chat_select_page.h"
#include "chat/media/file_card_widget.h"
#include "chat/media/message_image.h"
#include "chat/send_message_page.h"
#include "foundation/app_notifier.h"
#include "foundation/local_storage.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/messaging_hooks.h"
#include "messaging/socket/socket_service.h"
#include "shell/components/input_field.h"
#include "shell/components/map_rows.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_db.h"
#include "support/test_util.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QtTest>

namespace {

// Blocks the test on the coroutine and hands back its result. The task is moved in, so a task kept
// in a variable has to be passed with std::move and can't be awaited twice.
template<typename T> T await(QCoro::Task<T> task)
{
    return TestUtil::wait(std::move(task));
}

// A picker row as it shows, and where a tap on it lands.
int checkOf(const ChatSelectPage &picker, int row)
{
    // Reads the tick from the model, not from pixels, and as an int, so callers compare it with
    // int(MapRow::Check::...).
    return picker.model()->index(row).data(MapRowModel::CheckRole).toInt();
}

// visualRect answers in viewport coordinates, so a click on this point must go to
// picker.view()->viewport(), not to the view or the picker.
QPoint rowCenter(const ChatSelectPage &picker, int row)
{
    return picker.view()->visualRect(picker.model()->index(row)).center();
}

} // namespace

class TestGuiForward : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Settings go to a scratch file before any later step, so that nothing below reads or
        // writes the real preferences.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_forward") + "/prefs.ini");
        SocketService::setClosedByUser(true);
        // One step of one millisecond keeps the wait in a send negligible; the socket is marked as
        // closed by the user just above, so the sends here run without a connection.
        SocketService::sendWaitSteps = 1;
        SocketService::sendWaitStepMs = 1;
        MessagingHooks::reset();
        AppWiring::install();
        // The scratch database is chosen and user 5 signed in before open(), so that open() works
        // with both.
        TestDb::useScratch(QStringLiteral("gui_forward"));
        TestDb::signInAs(QStringLiteral("5"));
        await(ImDb::open());
        // A friend with a chat is listed once, as the chat; one without is listed by name.
        for (const char *id : { "7", "8" })
            await(ImDb::insert(QStringLiteral("contact"),
                { { "user_id", id },
                    { "name", QString::fromLatin1(id) == "7" ? "Seven" : "Eight" } }));
    }

    // Each case starts from the same two chats: a forward of an earlier case moves them, and
    // sends in the same second or in two give them another order.
    void init()
    {
        // Messages go too, so a case that reads message_list back finds just its own sends.
        await(ImDb::query("DELETE FROM message_list"));
        await(ImDb::query("DELETE FROM chat_list"));
        // The uuid in these rows is the group id, an underscore and the user id, with the side
        // that doesn't apply left empty: "_7" for the friend, "g1_" for the group. The times are a
        // day apart, which makes Seven the newer chat.
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "_7" }, { "user_id", "7" }, { "group_id", "" }, { "title", "Seven" },
                { "updated_at", "2024-05-02 10:00:00" } }));
        await(ImDb::insert(QStringLiteral("chat_list"),
            { { "uuid", "g1_" }, { "user_id", "" }, { "group_id", "g1" }, { "title", "Team" },
                { "updated_at", "2024-05-01 10:00:00" } }));
    }

    // Drives the whole path from forward() through picker and dialog to the rows in message_list,
    // with RecordingUi standing in for the screen.
    void forwardsToEveryChosenChat()
    {
        RecordingUi ui;
        // The task is kept and not awaited here: it runs on while the test works the picker, and
        // waiting now would block before anyone could choose a chat.
        auto task = ImMessageAction::forward(
            { { "type", "text" }, { "data", "meet at six" }, { "send_user_id", "9" } });
        QTRY_COMPARE(ui.popups.size(), 1);
        auto *picker = qobject_cast<ChatSelectPage *>(ui.popups.first().view);
        QVERIFY(picker);
        // The entries arrive after the picker is created, hence the polling; the same wait comes
        // before any row is chosen in the other cases.
        QTRY_COMPARE(picker->entries().size(), 3);
        QStringList titles;
        for (const QVariant &e : picker->entries())
            titles << e.toMap().value("title").toString();
        // The newer chat comes first, then the older one, then the contact that has no chat. Seven
        // appears once although it is both a chat and a contact.
        QCOMPARE(titles, QStringList({ "Seven", "Team", "Eight" }));

        picker->setMultiSelect(true);
        picker->chooseRow(0);
        picker->chooseRow(1);
        QCOMPARE(picker->doneButton()->text(), QStringLiteral("Done(2)"));
        TestUtil::grab(picker, "forward_picker");
        // Confirming must open the dialog synchronously, since the next check does not poll. The
        // picker remains as popup 0 and the dialog becomes popup 1.
        picker->confirmSelection();
        QCOMPARE(ui.popups.size(), 2);
        QVERIFY(!ui.popups.at(1).barrierDismissible);
        auto *dialog = qobject_cast<SendMessagePage *>(ui.popups.at(1).view);
        QVERIFY(dialog);
        TestUtil::grab(dialog, "forward_dialog");
        dialog->setExtraText("see you");
        // Waiting for send() to end is what makes the query below see the finished rows.
        await(dialog->send());
        // Ordering by id gives the order of insertion, so the comparison also fixes the order of
        // sending.
        const DbRows sent
            = await(ImDb::query("SELECT user_id, group_id, content FROM message_list ORDER BY id"));
        QStringList got;
        for (const DbRow &r : sent)
            got << r.value("user_id").toString() + "|" + r.value("group_id").toString() + "|"
                    + r.value("content").toString();
        // Each string is user|group|content. Two chats times two texts give four rows: chat by
        // chat, and in each chat the message before the extra text.
        QCOMPARE(
            got, QStringList({ "7||meet at six", "7||see you", "|g1|meet at six", "|g1|see you" }));
        // RecordingUi keeps closed popups in its list and only clears their open flag, so indexes
        // 0 and 1 stay usable here.
        QVERIFY(!ui.popups.at(0).open && !ui.popups.at(1).open);
        QCOMPARE(ui.toasts.value(0), QStringLiteral("Send successfully"));
        await(std::move(task));
    }
    // Builds the picker directly with a callback instead of going through forward(), so what it
    // hands over can be read from picked. picked is captured by reference and declared first, so
    // it outlives the picker.
    void pickerModesAndSearch()
    {
        RecordingUi ui;
        QVariantList picked;
        ChatSelectPage picker([&](const QVariantList &chats) { picked = chats; });
        picker.resize(400, 600);
        // The picker has to be laid out at a real size, or rowCenter() would have no row
        // rectangles to aim at.
        picker.show();
        QTRY_COMPARE(picker.entries().size(), 3);
        QCOMPARE(picker.leftText()->text(), QStringLiteral("Close"));
        QCOMPARE(checkOf(picker, 0), int(MapRow::Check::none));

        // Outside multi-select a tap hands over that entry alone, and the picker stays.
        QTest::mouseClick(picker.view()->viewport(), Qt::LeftButton, {}, rowCenter(picker, 1));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first().toMap().value("group_id").toString(), QStringLiteral("g1"));
        QCOMPARE(picked.first().toMap().value("uuid").toString(), QStringLiteral("g1_"));
        // Emptied so that the titles checked after confirmSelection() can only come from that
        // call.
        picked.clear();

        // Multi-select: ticks in tap order, a second tap unticks, Done is off while none.
        picker.setMultiSelect(true);
        QCOMPARE(picker.leftText()->text(), QStringLiteral("Cancel"));
        QVERIFY(picker.doneButton()->options().disable);
        QCOMPARE(checkOf(picker, 2), int(MapRow::Check::off));
        // A tick repaints its row alone.
        QSignalSpy changed(picker.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(picker.model(), &QAbstractItemModel::modelReset);
        // Taps tick row 2, then row 0, then row 1, and the last one unticks row 1. That leaves two
        // ticks but four changes, so dataChanged must fire four times.
        for (const int row : { 2, 0, 1, 1 })
            QTest::mouseClick(
                picker.view()->viewport(), Qt::LeftButton, {}, rowCenter(picker, row));
        QCOMPARE(checkOf(picker, 2), int(MapRow::Check::on));
        QCOMPARE(checkOf(picker, 1), int(MapRow::Check::off));
        QCOMPARE(changed.count(), 4);
        // Arguments 0 and 1 of dataChanged are the first and last index of the changed range; both
        // being row 2 shows that the range is one row.
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 2);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(picker.doneButton()->text(), QStringLiteral("Done(2)"));
        QVERIFY(!picker.doneButton()->options().disable);
        picker.confirmSelection();
        QStringList titles;
        for (const QVariant &e : picked)
            titles << e.toMap().value("title").toString();
        // Eight is row 2 but was tapped first, so it comes before Seven: the order handed over is
        // that of the taps, not of the list.
        QCOMPARE(titles, QStringList({ "Eight", "Seven" }));
        // Cancel leaves multi-select and forgets the ticks.
        picker.tapLeft();
        QVERIFY(!picker.isMultiSelect());
        picker.setMultiSelect(true);
        QVERIFY(picker.selection().isEmpty());
        QCOMPARE(picker.doneButton()->text(), QStringLiteral("Done"));
        // Leaves one tick in place, so that the empty selection checked after the search proves
        // something was cleared.
        picker.chooseRow(0);

        // The search box replaces the placeholder; each change reloads and empties the ticks.
        picker.enterSearchMode();
        QVERIFY(picker.isSearchMode());
        QVERIFY(picker.searchBox());
        // The spy is set up before the typing, or a reload started by the first key could be
        // missed.
        QSignalSpy loaded(&picker, &ChatSelectPage::entriesLoaded);
        QTest::keyClicks(picker.searchBox()->field()->lineEdit(), QStringLiteral("ei"));
        QTRY_VERIFY(!loaded.isEmpty());
        // Two keys can cause two reloads, so the count is polled until the result for the full
        // "ei" is in. It matches "Eight" in spite of the capital, and neither "Seven" nor "Team".
        QTRY_COMPARE(picker.entries().size(), 1);
        QCOMPARE(
            picker.entries().first().toMap().value("title").toString(), QStringLiteral("Eight"));
        QVERIFY(picker.selection().isEmpty());
        TestUtil::grab(&picker, "forward_picker_search");
        // Not closed by anything above; Close outside multi-select closes it.
        picker.tapLeft();
        picker.tapLeft();
    }

    // The image row needs a file that really loads, so a 320 by 200 picture is written to the
    // scratch directory and the message states the same size. The text is repeated four times to
    // press against the height limit. The shot column only names the screenshots.
    void previewsByType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("shot");
        const QString dir = TestUtil::scratchDir("gui_forward_media");
        QImage img(320, 200, QImage::Format_RGB32);
        img.fill(QColor(0xFF3A7BD5));
        const QString png = dir + "/sea.png";
        img.save(png);
        QTest::newRow("text") << "text"
                              << QStringLiteral("A long note about the harbour, the boats and the "
                                                "market on the quay. ")
                                     .repeated(4)
                              << "text";
        QTest::newRow("image")
            << "image" << QStringLiteral("{\"file\":\"%1\",\"width\":320,\"height\":200}").arg(png)
            << "image";
        QTest::newRow("file") << "file"
                              << QStringLiteral("{\"file\":\"https://files.example/a/report.pdf\","
                                                "\"size\":\"2.1MB\"}")
                              << "file";
    }
    void previewsByType()
    {
        QFETCH(QString, type);
        QFETCH(QString, data);
        QFETCH(QString, shot);
        const QVariantList chats { QVariantMap {
                                       { "uuid", "_7" }, { "user_id", "7" }, { "title", "Seven" } },
            QVariantMap { { "uuid", "g1_" }, { "group_id", "g1" }, { "title", "Team" } } };
        // Each type is shown in both languages, so that a screenshot of either can be compared.
        // The locale is set before the dialog is built.
        for (const char *locale : { "en_US", "zh_CN" }) {
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            SendMessagePage dialog(
                chats, { { "type", type }, { "data", data } }, QString(), false, {});
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            // The image is looked for inside the preview, while a file's preview is itself the
            // card, hence findChild here and inherits below.
            if (type == "image")
                QVERIFY(dialog.preview()->findChild<MessageImage *>());
            if (type == "file") {
                QVERIFY(dialog.preview()->inherits("FileCardWidget"));
            }
            // Gives a preview that fails late time to report it; checking cannotSend() at once
            // could pass too early.
            QTest::qWait(50);
            QVERIFY(!dialog.cannotSend());
            QVERIFY(dialog.preview()->height() <= 200);
            TestUtil::grab(&dialog, QStringLiteral("forward_dialog_%1_%2").arg(shot, locale));
        }
        // The notifier is shared by the whole process, and other cases compare English labels.
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }

    // A preview that fails to load must stop send() before it does anything: no row is written and
    // no loading indicator appears, just a dialog with the reason.
    void aBrokenPreviewBlocksSending()
    {
        RecordingUi ui;
        SendMessagePage dialog({ QVariantMap { { "uuid", "_7" }, { "user_id", "7" } } },
            { { "type", "image" }, { "data", R"({"file":"/nowhere/gone.png"})" } }, QString(),
            false, {});
        dialog.show();
        // The failure shows up only after the load has been tried, so the flag is polled. Calling
        // send() sooner would test the wrong state.
        QTRY_VERIFY(dialog.cannotSend());
        const int before = await(ImDb::query("SELECT id FROM message_list")).size();
        await(dialog.send());
        QCOMPARE(ui.dialogs.value(0).message, QStringLiteral("This message cannot be send"));
        QCOMPARE(await(ImDb::query("SELECT id FROM message_list")).size(), before);
        QVERIFY(ui.loadingShown.isEmpty());
    }

    void cancelClosesOnlyTheDialog()
    {
        RecordingUi ui;
        auto task = ImMessageAction::forward({ { "type", "text" }, { "data", "hello" } });
        QTRY_COMPARE(ui.popups.size(), 1);
        auto *picker = qobject_cast<ChatSelectPage *>(ui.popups.first().view);
        QTRY_COMPARE(picker->entries().size(), 3);
        // The picker is not in multi-select here, so choosing a row opens the dialog for that chat
        // without a confirm step.
        picker->chooseRow(0);
        QCOMPARE(ui.popups.size(), 2);
        auto *dialog = qobject_cast<SendMessagePage *>(ui.popups.at(1).view);
        // A real mouse click needs a visible window, so the test shows the dialog itself.
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QVERIFY(!ui.popups.at(1).open);
        QVERIFY(ui.popups.at(0).open);
        // Cancel left the picker open. Closing it ends the forward, so the task can be awaited to
        // its end.
        picker->tapLeft();
        QVERIFY(!ui.popups.at(0).open);
        await(std::move(task));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestGuiForward)
#include "tst_gui_forward.moc"
