// The composer, the emoji picker and the send confirmation as the user sees them, in both
// languages, with the real dialogs over a window: their texts come from the catalogs, and the
// PNGs under test-output are there to be looked at.
#include "chat/composer/emoji_box.h"
#include "chat/composer/face_tool.h"
#include "chat/composer/message_pc_tools.h"
#include "chat/composer/message_sender.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_send_action.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/widget_ui.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_font.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

// Runs one scripted walk through the composer twice, once per locale row, and saves a picture at
// each stop. The walk goes from the bare composer to the emoji picker, the confirmation for two
// files and the muted bar of a group. Each run builds its own window, controller and sender, while
// the chat they work on is set through the static ChatLogic, so a chat is initialised before each
// sender is created. Translated texts are compared with the row's columns; layout is only captured
// in the pictures.
class TestGuiComposerLooks : public QObject {
    Q_OBJECT

    QString cache;

    // Searches the whole tree under root and skips hidden widgets of the same name, so a closed
    // dialog that still exists is not mistaken for the open one. Returns null when none is
    // showing.
    template<typename T = QWidget> T *visible(QWidget *root, const QString &name)
    {
        for (T *w : root->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QuilFont::installAppFont();
        LocalStorage::useSettingsFile(TestUtil::scratchDir("gui_composer_looks") + "/prefs.ini");
        cache = TestUtil::scratchDir("gui_composer_looks_cache");
        ClientFolders::useFolders({ cache });
        // With no slide, popups need no extra settling time before they are checked or grabbed.
        WidgetUi::popupSlideMs = 0;
    }

    void cleanupTestCase()
    {
        // The override is process-wide, so it is dropped first and the translation locale is then
        // synced again from what remains.
        overrideSystemLocaleForTesting(std::nullopt);
        syncIntlLocaleFromGlobal();
    }

    void inBothLanguages_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("sendTo");
        QTest::addColumn<QString>("send");
        QTest::addColumn<QString>("muted");
        QTest::addColumn<QString>("noHistory");
        // The count in the button text belongs to the test body, which offers two files; changing
        // that list means changing both rows.
        QTest::newRow("en_US") << "en_US"
                               << "Send to:"
                               << "Send(2)"
                               << "No speech allowed"
                               << "No history";
        QTest::newRow("zh_CN") << "zh_CN" << QString::fromUtf8("发送给：")
                               << QString::fromUtf8("发送(2)") << QString::fromUtf8("禁止发言")
                               << QString::fromUtf8("暂无历史记录");
    }

    void inBothLanguages()
    {
        QFETCH(QString, locale);
        QFETCH(QString, sendTo);
        QFETCH(QString, send);
        QFETCH(QString, muted);
        QFETCH(QString, noHistory);
        // The locale has to be in force before any widget is built, since the composer and dialogs
        // are created only after this.
        overrideSystemLocaleForTesting(QLocale(locale));
        syncIntlLocaleFromGlobal();
        // The recent tab must start empty, or the check for the no-history view would fail.
        LocalStorage::remove(EmojiBox::kRecentKey);

        // A page-like window: a list area over the composer.
        QWidget window;
        window.resize(760, 560);
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *list = new QLabel(QStringLiteral("…"), &window);
        list->setAlignment(Qt::AlignCenter);
        list->setStyleSheet(QStringLiteral("background: #FFFFFF; color: #BBBBBB;"));
        column->addWidget(list, 1);
        ChatLogic::init(QStringLiteral("looks"),
            { { "user_id", "7" }, { "title", QString::fromUtf8("Ann 安") } });
        MessageSenderController controller;
        // The callback finishes at once without sending, so no service is needed here.
        auto *sender = new MessageSender(
            &controller,
            [](QVariantMap, ImMessageAction::CustomerSend) -> QCoro::Task<> { co_return; },
            &window);
        column->addWidget(sender);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Stays alive to the end of the test; the confirmation is later looked for among this
        // window's children.
        WidgetUi ui(&window);
        TestUtil::grab(&window, "looks_composer_" + locale);

        // The picker on the empty recent tab, then on the smileys.
        FaceTool *face = sender->tools()->faceTool();
        face->menuController()->showMenu();
        // The first half guards the second: the box may not exist yet while the check is being
        // retried.
        QTRY_VERIFY(face->emojiBox() && face->emojiBox()->isVisible());
        face->emojiBox()->setCurrentTab(0);
        QVERIFY(face->emojiBox()->showsNoHistory());
        QCOMPARE(lg("No history"), noHistory);
        // Waits out the tab animation plus 50 ms, so the picture shows the tab at rest.
        QTest::qWait(EmojiBox::kTabAnimationMs + 50);
        TestUtil::grab(face->popup(), "looks_emoji_recent_" + locale);
        face->emojiBox()->setCurrentTab(1);
        QTest::qWait(EmojiBox::kTabAnimationMs + 50);
        TestUtil::grab(face->popup(), "looks_emoji_picker_" + locale);
        controller.closeAll();
        // Retried because the popup may go away only after events have run.
        QTRY_VERIFY(!face->popup());

        // The send confirmation of two files.
        QFile a(cache + "/quarterly report with a long name 2026.pdf");
        QVERIFY(a.open(QIODevice::WriteOnly));
        // 5 * 1024 * 1024 + 123 gives 5,243,003 bytes, just over 5 MiB, so the size shown is not a
        // round one.
        a.write(QByteArray(5 * 1024 * 1024 + 123, 'r'));
        a.close();
        QImage(320, 200, QImage::Format_RGB32).save(cache + "/photo.png");
        // This wait ends while the confirmation is still open; the lookup right after depends on
        // that.
        TestUtil::wait(FileSendAction::sendFiles(
            { a.fileName(), cache + "/photo.png" }, ChatLogic::getLastChatInfo(), &controller));
        QWidget *dialog = visible(&window, "uiDialog");
        QVERIFY(dialog);
        QCOMPARE(visible<QPushButton>(&window, "uiDialogConfirm")->text(), send);
        // The title label is found by its text, and hidden labels do not count.
        bool titled = false;
        for (QLabel *l : dialog->findChildren<QLabel *>())
            titled = titled || (l->isVisible() && l->text() == sendTo);
        QVERIFY(titled);
        QTest::qWait(50); // the list settles its scroll bar
        TestUtil::grab(&window, "looks_send_confirm_" + locale);
        QTest::mouseClick(visible<QPushButton>(&window, "uiDialogCancel"), Qt::LeftButton);

        // The muted bar of a group that stops its members.
        delete sender;
        ChatLogic::init(QStringLiteral("looks-group"),
            { { "group_id", "g1" }, { "title", "Hikers" }, { "stop_chat", true } });
        sender = new MessageSender(
            &controller,
            [](QVariantMap, ImMessageAction::CustomerSend) -> QCoro::Task<> { co_return; },
            &window);
        column->addWidget(sender);
        sender->show();
        QVERIFY(sender->isMuted());
        TestUtil::grab(&window, "looks_muted_" + locale);
        QCOMPARE(lg("No speech allowed"), muted);
        // The window owns the sender, but the controller was declared later and is destroyed
        // first. Deleting the sender here keeps it from outliving the controller it points to.
        delete sender;
        ChatLogic::resetForTest();
    }
};

QTEST_MAIN(TestGuiComposerLooks)
#include "tst_gui_composer_looks.moc"
