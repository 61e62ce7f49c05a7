// The profile page and its editors against the local service: each change reaches the service
// and shows at once on the profile and the Me card; a refusal keeps the editor; the input rules
// of the user name and the bio; the phone row.
#include "account/me/field_editors.h"
#include "account/me/my_page.h"
#include "account/me/myinfo_page.h"
#include "foundation/api/index_api.h"
#include "foundation/global.h"
#include "foundation/l10n_localizations.h"
#include "foundation/local_storage.h"
#include "foundation/request.h"
#include "foundation/user_action.h"
#include "shell/components/input_field.h"
#include "shell/components/small_button.h"
#include "support/coro_wait.h"
#include "support/local_service_fixture.h"
#include "support/recording_ui.h"
#include "support/shown_texts.h"
#include "support/test_util.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
} // namespace

// The tests share one local service, one signed-in user and one recorder. A rename made by one
// test is still in force in the next, so tests read the present value first or set the user's
// fields themselves instead of counting on "alice".
class TestProfilePage : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    std::unique_ptr<RecordingUi> ui;
    qint64 aliceId = 0;

    LocalService &service() { return svc->service(); }

    // Goes from the newest popup to the oldest and passes over closed ones and views of another
    // type, as closed popups stay in the record until init() clears it. Returns null if nothing
    // fits; the caller does not own the view.
    template<typename T> T *topPopup()
    {
        for (auto it = ui->popups.rbegin(); it != ui->popups.rend(); ++it)
            if (it->open)
                if (auto *v = qobject_cast<T *>(it->view))
                    return v;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Comes first, so the settings used by everything below lie in a scratch directory and not
        // in those of the person running the test.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("profile") + "/prefs.ini");
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        // A failure here ends initTestCase(), and Qt Test then skips the tests instead of letting
        // each fail on a service that is not there.
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = service().addUser("alice", "alice123", "Alice").id;
        // Exists so that the name "bob" is taken when the refusal test asks for it.
        service().addUser("bob", "bob123", "Bob");
        ui = std::make_unique<RecordingUi>();
        // A real login against the local service. Its answer fills the user data that the pages
        // show and that the edits change, so the user must have been added before.
        const ResponseMap res = TestUtil::wait(IndexApi::postLogin("alice", "alice123"));
        TestUtil::wait(UserAction::update(res.data().toMap()));
    }

    // Runs before each test and each data row. With the lists empty, popups.last() is this test's
    // editor and a toast list can be compared as a whole. The signed-in user and the service's
    // accounts are left as they are.
    void init()
    {
        Request::resetForTest();
        ui->toasts.clear();
        ui->popups.clear();
        service().clearScripts();
    }

    // The row label both opens the editor and names the value on the page. The key is used twice
    // as well: as the field of the request and as the entry in the user data.
    void editorsReachTheServiceAndEveryView_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");
        QTest::newRow("name") << "Name"
                              << "user/update_name"
                              << "Alice W"
                              << "name";
        QTest::newRow("user name") << "ID"
                                   << "user/update_username"
                                   << "alice_w"
                                   << "username";
        QTest::newRow("home page") << "Home page"
                                   << "user/update_homepage"
                                   << "https://a.example"
                                   << "homepage";
    }

    void editorsReachTheServiceAndEveryView()
    {
        QFETCH(QString, row);
        QFETCH(QString, route);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        // Both pages are built before the edit and not told to refresh, so the comparisons below
        // show that they follow the change by themselves.
        MyinfoPage profile;
        MyPage me;
        profile.openEditor(row);
        auto *editor = topPopup<FieldEditorPage>();
        QVERIFY(editor);
        // With the old text selected, the first key replaces it; otherwise the typed text would be
        // added to the present value.
        editor->field()->lineEdit()->selectAll();
        QTest::keyClicks(editor->field()->lineEdit(), typed);
        // Submits with Return; the refusal test uses the Done button, so both ways are covered.
        QTest::keyClick(editor->field()->lineEdit(), Qt::Key_Return);
        // The editor closes once the service has accepted the value, so this one wait stands for
        // the whole round trip and the comparisons after it need none.
        QTRY_VERIFY(!ui->popups.last().open);
        QCOMPARE(service().lastRequest(route)->field(key), typed);
        QCOMPARE(profile.shown(row), typed);
        QCOMPARE(Global::userInfo().value().value(key).toString(), typed);
        // The Me card shows the name and the account but not the home page, so the third data row
        // is checked on the profile and in the user data alone. For "alice_w" the account line
        // reads "Account：alice_w".
        if (key == "name")
            QCOMPARE(me.nameText(), typed);
        if (key == "username")
            QCOMPARE(me.accountText(), "Account：" + typed);
    }

    void refusedUsernameKeepsTheEditor()
    {
        MyinfoPage profile;
        // Read from the page and not written out, as the earlier test has renamed the user.
        const QString before = profile.shown("ID");
        profile.openEditor("ID");
        auto *editor = topPopup<FieldEditorPage>();
        editor->field()->lineEdit()->selectAll();
        QTest::keyClicks(editor->field()->lineEdit(), "bob");
        click(editor->doneButton());
        // Comparing the whole list also shows that the refusal gives one toast and not several.
        QTRY_COMPARE(ui->toasts, (QStringList { "The username is already taken" }));
        // After the refusal the editor is still open with the typed text in it, ready to be
        // corrected, while the profile keeps the old value.
        QVERIFY(ui->popups.last().open);
        QCOMPARE(editor->value(), QStringLiteral("bob"));
        QCOMPARE(profile.shown("ID"), before);
    }

    // ASCII letters in both cases, digits and the underscore stay. Other characters are dropped
    // one by one, without refusing the rest: "名a字" leaves "a".
    void usernameFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letters, digits, underscore") << "ab_C9"
                                                     << "ab_C9";
        QTest::newRow("blank and hyphen") << "a b-c"
                                          << "abc";
        QTest::newRow("Chinese") << "名a字"
                                 << "a";
    }

    void usernameFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        EditUsernamePage editor { QString() };
        // The string arrives in a single change, so the filter has to take characters out of its
        // middle: "a b-c" becomes "abc".
        editor.field()->lineEdit()->insert(typed); // as typing or a paste does
        QCOMPARE(editor.field()->text(), kept);
        QCOMPARE(editor.value(), kept);
    }

    // The limit is 50 visible characters. An emoji counts as one although it takes two UTF-16
    // units, so 49 letters and an emoji make 50 while the QString holds 51. A line break counts
    // too: "one", the break, "two" and "!" give 3 + 1 + 3 + 1 = 8.
    void bioLimit_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("length");
        QTest::newRow("the 51st refused") << QString(50, 'a') << "b" << 50;
        QTest::newRow("emoji count once") << QString(49, 'a') << "😀" << 50;
        QTest::newRow("line breaks kept") << "one\ntwo"
                                          << "!" << 8;
    }

    void bioLimit()
    {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(int, length);
        EditBioPage editor { start };
        editor.show();
        QPlainTextEdit *edit = editor.field()->textEdit();
        QVERIFY(edit);
        // Text goes in at the cursor, which stands at the start of a fresh edit. Without the move
        // the new character would land before the text and the startsWith check would fail.
        edit->moveCursor(QTextCursor::End);
        edit->insertPlainText(typed);
        QCOMPARE(EditBioPage::visibleLength(editor.field()->text()), length);
        // At the limit the new character is what gets refused; the text that was there is not
        // shortened to make room.
        QVERIFY(editor.field()->text().startsWith(start));
    }

    // A missing or blank number gives an empty text, without a bare country code. A number without
    // "country_num" gets +86, so "138" becomes "+86 138".
    void phoneText_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << QVariantMap {} << "";
        QTest::newRow("blank") << QVariantMap { { "phone", "  " } } << "";
        QTest::newRow("no country") << QVariantMap { { "phone", "138" } } << "+86 138";
        QTest::newRow("Hong Kong")
            << QVariantMap { { "phone", "5123" }, { "country_num", "852" } } << "+852 5123";
    }

    void phoneText()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, shown);
        QCOMPARE(MyinfoPage::phoneText(user), shown);
    }

    // The page and each row's editor, in both languages: every text in the page's language but
    // the user's own name and id.
    void pagesInBothLanguages()
    {
        // A user with nothing but a name and an id.
        const QVariantMap before = UserAction::info();
        QVariantMap user = before;
        const QString name = QStringLiteral("Alice"), id = QStringLiteral("alice");
        // insert() with a map overwrites the keys that exist, so values left by earlier tests,
        // such as the name "Alice W", give way. The emptied fields make the page show its
        // placeholder texts.
        user.insert({ { "name", name }, { "username", id }, { "phone", "" }, { "homepage", "" },
            { "bio", "" } });
        QVERIFY(TestUtil::wait(UserAction::updateData(user)));
        struct Shown {
            QStringList page;
            QList<QStringList> editors; // Name, ID, Home page, Bio
        };
        // The order matters: the page's texts run from top to bottom, and the editors follow the
        // order of the row loop below, which takes them by index. Name and ID editors show the
        // current value, the other two their hint.
        const QHash<QString, Shown> expected {
            { "zh_CN",
                { { "我的信息", name, id, "未绑定手机号", "暂无个人主页", "暂无个性签名" },
                    { { "设置名字", name }, { "设置用户名", id }, { "设置个人主页", "请输入网址" },
                        { "设置个性签名", "请输入个性签名" } } } },
            { "en_US",
                { { "My info", name, id, "Phone number not bound", "No home page", "No Bio" },
                    { { "Set Name", name }, { "Set username", id },
                        { "Set home page", "Please enter a website address" },
                        { "Set Bio", "Please enter a bio" } } } },
        };
        for (const char *locale : { "zh_CN", "en_US" }) {
            // Loaded before the page and its editors are built, so their texts are made in this
            // language. The loop ends with English loaded.
            QuilLocalizations::load(QLocale(QString::fromLatin1(locale)));
            const Shown &shown = expected.value(QString::fromLatin1(locale));
            MyinfoPage profile;
            profile.resize(420, 700);
            profile.show();
            QVERIFY(!TestUtil::grab(&profile, QStringLiteral("profile_") + locale).isEmpty());
            QCOMPARE(ShownTexts::of(&profile), shown.page);
            int i = 0;
            for (const char *row : { "Name", "ID", "Home page", "Bio" }) {
                profile.openEditor(row);
                QWidget *editor = topPopup<FieldEditorPage>();
                editor->resize(375, 400);
                editor->show();
                QVERIFY(!TestUtil::grab(editor,
                    QStringLiteral("editor_%1_%2").arg(QString(row).replace(' ', '_'), locale))
                             .isEmpty());
                // The index moves on with each row, so a row added to the loop needs an entry at
                // the same place in both languages.
                QCOMPARE(ShownTexts::of(editor), shown.editors.at(i++));
                // Marks the popup closed before the next row opens its own, so that one editor is
                // open at a time.
                UI::closePopup(editor);
            }
        }
        // Puts back the user data saved at the start, so the emptied fields do not stay with the
        // signed-in user.
        QVERIFY(TestUtil::wait(UserAction::updateData(before)));
    }
};

QTEST_MAIN(TestProfilePage)
#include "tst_gui_profile_page.moc"
