// The publish page, its mention text and the privacy page's values, without a service.
#include "chat/files/file_dialogs.h"
#include "foundation/app_notifier.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "moments/privacy/moment_privacy_friend_picker.h"
#include "moments/privacy/moment_privacy_page.h"
#include "moments/privacy/moment_privacy_pick_rows.h"
#include "moments/privacy/moment_privacy_values.h"
#include "moments/publish/moment_mention_sheet.h"
#include "moments/publish/moment_mention_text.h"
#include "moments/publish/moment_publish_page.h"
#include "shell/components/full_list_view.h"
#include "shell/components/input_field.h"
#include "shell/components/text_controller.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/shown_texts.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace {
// Answers each open-file dialog with the next list given.
class ScriptedDialogs : public FileDialogs {
public:
    // Taken from the front, one inner list for each dialog. A test sets them before the call that
    // opens the dialog.
    QList<QStringList> answers;
    // This list and the one below grow by one entry with each open-file call, so their length
    // tells how many dialogs were asked for.
    QStringList filters;
    QList<bool> many;
    // Records the call first, even when no answer is left. Without an answer it returns no files,
    // so an unexpected dialog cannot block a test but still shows up in the recorded counts.
    QStringList openFiles(const QString &filter, bool m) override
    {
        filters << filter;
        many << m;
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    }
    std::optional<QString> saveFile(const QString &) override { return std::nullopt; }
};

// Id and name are QVariants so that a test can mix numbers with text. The title goes in only when
// one is given: an empty QString is still a valid QVariant and makes the key, which is a different
// case from having no title at all.
QVariantMap contact(const QVariant &userId, const QVariant &name, const QVariant &title = {})
{
    QVariantMap c { { "user_id", userId }, { "name", name } };
    if (title.isValid())
        c.insert("title", title);
    return c;
}
} // namespace

// Drives the pages directly, with a recording UI for toasts and scripted answers in place of file
// dialogs. A test queues its answers, runs the page's coroutine to the end with TestUtil::wait()
// and then compares the page's state, the toasts and the dialogs asked for. Mention texts and
// privacy values are checked as plain functions and values, without a page. The two privacy page
// tests fill Global::userInfo() before they make the page, because it is the source of the values
// shown.
class TestGuiMomentPublish : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;
    // Installed by its address, so cleanupTestCase() has to take it out before this object is
    // destroyed.
    ScriptedDialogs dialogs;
    // Path of the one real picture file, used for all image choices; the video paths in the tests
    // are only strings.
    QString picture;

    // Finds the tiles by object name, so renaming them in the page breaks this count.
    int imageTiles(QWidget *page)
    {
        return int(page->findChildren<QWidget *>("momentPublishImage").size());
    }
    bool addTileShown(QWidget *page)
    {
        auto *t = page->findChild<QWidget *>("momentPublishAddTile");
        // isHidden() and not isVisible(): several tests never show the page, and a child of an
        // unshown page is not visible whatever its own state. A missing tile counts as not shown.
        return t && !t->isHidden();
    }

private slots:
    void initTestCase()
    {
        // Set before any page is made; the literal texts in the tests, such as "New moment",
        // depend on the language.
        AppNotifier::instance().setLocaleValue("en_US");
        ui = std::make_unique<RecordingUi>();
        FileDialogs::install(&dialogs);
        picture = TestUtil::scratchDir("moment_publish") + "/pic.png";
        QImage img(240, 160, QImage::Format_RGB32);
        // A new QImage has undefined pixels, so it is filled before it is saved.
        img.fill(QColor(0x4F, 0xC3, 0xF7));
        QVERIFY(img.save(picture));
    }

    void cleanupTestCase() { FileDialogs::install(nullptr); }

    // Runs before each test function and each data row. Toasts and dialog records are compared as
    // whole lists, and an answer left over from one row would be served to the next.
    void init()
    {
        ui->toasts.clear();
        dialogs.answers.clear();
        dialogs.filters.clear();
        dialogs.many.clear();
    }

    void mentionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("taps"); // keys in tap order
        QTest::addColumn<QString>("result");
        // The rows fix the blanks: one is put between text and mentions unless the text is empty
        // or already ends in one, and each mention brings its own trailing blank. With nothing
        // selected "hi" still becomes "hi ", while an empty text stays empty.
        QTest::newRow("hi with A and B") << "hi" << QStringList { "1", "2" } << "hi @A @B ";
        QTest::newRow("empty text") << "" << QStringList { "1", "2" } << "@A @B ";
        QTest::newRow("ends in a blank") << "hi " << QStringList { "1" } << "hi @A ";
        QTest::newRow("nothing selected") << "hi" << QStringList {} << "hi ";
        QTest::newRow("blank names") << "x" << QStringList { "3", "1" } << "x @A ";
        // Toggling 2, 1, 2, 2 gives [2], [2, 1], [1], [1, 2]: a contact ticked again goes to the
        // end, so the result is "@A @B ".
        QTest::newRow("B, A, B again") << "" << QStringList { "2", "1", "2", "2" } << "@A @B ";
        QTest::newRow("unknown key") << "" << QStringList { "9" } << "";
    }
    void mentionText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, taps);
        // One id is a number and one is text, yet both are matched by text keys. " B " is expected
        // without its blanks, and the third contact has neither a usable name nor a title, so
        // ticking it adds nothing.
        const QVariantList contacts { contact(1, "A"), contact("2", " B "),
            contact(3, "  ", QString("")) };
        QStringList selection;
        // Builds the selection by toggling, as taps would, so its order is the order of the taps
        // that remain.
        for (const QString &key : taps)
            MomentMention::toggle(selection, key);
        QTEST(MomentMention::textWithMentions(text, selection, contacts), "result");
    }

    // The key falls back from a null user_id to id, here 4, and is empty when there is neither.
    // The label falls back from the name to the title and then to the translated "User".
    void mentionKeysAndLabels()
    {
        QCOMPARE(
            MomentMention::contactKey({ { "user_id", QVariant() }, { "id", 4 } }), QString("4"));
        QCOMPARE(MomentMention::contactKey({ { "name", "x" } }), QString());
        QCOMPARE(MomentMention::contactLabel({ { "title", "T" } }), QString("T"));
        QCOMPARE(MomentMention::contactLabel({}), lg("User"));
    }

    // The sheet writes through the field and leaves the caret at the end; names stay plain text.
    void mentionSheetDone()
    {
        InputField::Options o;
        o.maxLines = 12;
        o.minLines = 8;
        InputField field("hint", o);
        field.controller()->setText("hi");
        const QVariantList contacts { contact(1, "<b>Ann</b>"), contact(2, "Bo"),
            QVariantMap { { "name", "no key" } } };
        auto *sheet = new MomentMentionSheet(contacts, &field);
        // Two rows for three contacts: the one without any id has no key to select it by and is
        // left out.
        QCOMPARE(sheet->findChildren<QWidget *>("momentMentionRow").size(), 2);
        // Contact 2 is ticked first, so Bo comes before Ann in the text although the contact list
        // has them the other way round.
        sheet->toggle("2");
        sheet->toggle("1");
        sheet->resize(420, 400);
        TestUtil::grab(sheet, "moment_mention_sheet");
        sheet->done();
        QCOMPARE(field.controller()->text(), QString("hi @Bo @<b>Ann</b> "));
        // The caret is checked only when the field is backed by a plain text edit; otherwise
        // textEdit() gives null and the text alone is compared.
        if (QPlainTextEdit *edit = field.textEdit())
            QCOMPARE(edit->textCursor().position(), int(field.controller()->text().size()));
        // Deleted while the field it was made with is still alive.
        delete sheet;
    }

    void sevenImagesThenFiveReturned()
    {
        MomentPublishPage page;
        page.resize(760, 900);
        // The same path many times over: duplicates are kept as entries of their own, so the
        // counts below are counts of choices, not of different files.
        dialogs.answers = { QStringList(7, picture), QStringList(5, picture) };
        TestUtil::wait(page.chooseImages());
        QCOMPARE(page.imagePaths().size(), 7);
        QVERIFY(addTileShown(&page));
        TestUtil::wait(page.chooseImages());
        // 7 + 5 would be 12; the list stops at 9 and the last three choices are dropped.
        QCOMPARE(page.imagePaths().size(), 9);
        QCOMPARE(imageTiles(&page), 9);
        QVERIFY(!addTileShown(&page));
        QCOMPARE(dialogs.many, (QList<bool> { true, true })); // asked for 9, then for 2
        // With nine entries the call ends in the toast instead of adding more.
        TestUtil::wait(page.chooseImages());
        QCOMPARE(ui->toasts, QStringList { lg("At most 9 images") });
        // Two tiles of one file: a close removes one entry.
        page.removeImage(picture);
        QCOMPARE(page.imagePaths().size(), 8);
        QVERIFY(addTileShown(&page));
    }

    // Each row brings the page into a starting state, tries one action and expects one toast.
    // Images and a video exclude each other, and submitting needs text or media.
    void exclusionToasts_data()
    {
        QTest::addColumn<int>("start"); // 0 nothing, 1 an image, 2 a video
        QTest::addColumn<int>("action"); // 0 add images, 1 add video, 2 submit
        QTest::addColumn<QString>("toast");
        QTest::newRow("images over a video") << 2 << 0 << "Remove video before adding images";
        QTest::newRow("video over images") << 1 << 1 << "Remove images before adding video";
        QTest::newRow("nothing to publish") << 0 << 2 << "Enter moment text or add media";
    }
    void exclusionToasts()
    {
        QFETCH(int, start);
        QFETCH(int, action);
        MomentPublishPage page;
        // Three blanks, not an empty text: the submit row shows that blanks alone do not count as
        // something to publish.
        page.textController()->setText("   ");
        if (start == 1) {
            dialogs.answers = { { picture } };
            TestUtil::wait(page.chooseImages());
        } else if (start == 2) {
            dialogs.answers = { { "C:\\clips\\trip.mp4" } };
            TestUtil::wait(page.pickVideo());
            // A chosen video also takes away the tile for adding images.
            QVERIFY(!addTileShown(&page));
        }
        // Taken after the setup, which may have opened a dialog of its own, so the comparison
        // below sees only the action under test.
        const auto asked = dialogs.filters.size();
        if (action == 0)
            TestUtil::wait(page.chooseImages());
        else if (action == 1)
            TestUtil::wait(page.pickVideo());
        else
            TestUtil::wait(page.submit());
        QCOMPARE(dialogs.filters.size(), asked); // no dialog opened
        // The column holds the lg() key, which is translated only here for the comparison.
        QFETCH(QString, toast);
        QCOMPARE(ui->toasts, QStringList { lg(toast) });
    }

    void videoTileNameAndReplace()
    {
        // The name starts after the last separator, be it a backslash or a slash, whatever
        // platform the test runs on. A path without one is returned whole.
        QCOMPARE(MomentPublishPage::fileNameOf("C:\\clips\\trip.mp4"), QString("trip.mp4"));
        QCOMPARE(MomentPublishPage::fileNameOf("/home/a/b.mp4"), QString("b.mp4"));
        QCOMPARE(MomentPublishPage::fileNameOf("plain.mp4"), QString("plain.mp4"));
        MomentPublishPage page;
        page.resize(760, 900);
        // The second pick is allowed while a video is already there and replaces it. That differs
        // from images, which add up.
        dialogs.answers = { { "/v/first.mp4" }, { "/v/second.mp4" } };
        TestUtil::wait(page.pickVideo());
        TestUtil::wait(page.pickVideo());
        QCOMPARE(page.videoPath(), QString("/v/second.mp4"));
        QCOMPARE(dialogs.filters.size(), 2);
        auto *name = page.findChild<QLabel *>("momentPublishVideoName");
        // The name is compared through the tooltip, which holds it without the directory.
        QCOMPARE(name->toolTip(), QString("second.mp4"));
        page.show();
        TestUtil::grab(&page, "moment_publish_video");
        // Removing the video lifts the exclusion, so images can be added again.
        page.removeVideo();
        QVERIFY(addTileShown(&page));
    }

    void pageWithImages()
    {
        MomentPublishPage page;
        page.resize(760, 900);
        page.textController()->setText("A walk by the lake @Bob ");
        // One answer with three paths: the tiles all come from a single dialog.
        dialogs.answers = { { picture, picture, picture } };
        TestUtil::wait(page.chooseImages());
        page.show();
        QCOMPARE(page.trailingText(), lg("Publish"));
        TestUtil::grab(&page, "moment_publish_images");
    }

    // --- the privacy page's values -----------------------------------------------------------

    void readingPrivacy_data()
    {
        // Kept as raw JSON so that the rows can tell a number from a text and a true from a "1",
        // just as parsed data does.
        QTest::addColumn<QByteArray>("privacy"); // the user info's moment_privacy, as JSON
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("strangers");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QStringList>("allow");
        // An absent map gives the defaults that the other rows fall back to: friends, all, no
        // strangers and a limit of 10.
        QTest::newRow("absent") << QByteArray() << "friends"
                                << "all" << false << qint64(10) << QStringList {};
        QTest::newRow("limit text 25") << QByteArray("{\"strangerLimit\":\"25\"}") << "friends"
                                       << "all" << false << qint64(25) << QStringList {};
        QTest::newRow("limit x") << QByteArray("{\"strangerLimit\":\"x\"}") << "friends"
                                 << "all" << false << qint64(10) << QStringList {};
        // Reading does not cap the limit: 80 stays 80 here, while savedStrangerCount() expects at
        // most 50 on saving.
        QTest::newRow("limit 80") << QByteArray("{\"strangerLimit\":80}") << "friends"
                                  << "all" << false << qint64(80) << QStringList {};
        // Numbers and texts both become text ids and the empty entry is dropped, so [5, "", "7"]
        // reads as 5 and 7.
        QTest::newRow("allow ids")
            << QByteArray("{\"allowUserIds\":[5,\"\",\"7\"],\"whoCanSee\":\"allow_list\"}")
            << "allow_list"
            << "all" << false << qint64(10) << QStringList { "5", "7" };
        // The text "1" is not taken as true; the next row shows that a JSON true is.
        QTest::newRow("strangers text 1")
            << QByteArray("{\"allowStrangers\":\"1\",\"friendViewRange\":\"3d\"}") << "friends"
            << "3d" << false << qint64(10) << QStringList {};
        // A whoCanSee that is none of the known choices is kept as it came, not replaced by the
        // default.
        QTest::newRow("strangers true")
            << QByteArray("{\"allowStrangers\":true,\"whoCanSee\":\"odd\"}") << "odd"
            << "all" << true << qint64(10) << QStringList {};
    }
    void readingPrivacy()
    {
        QFETCH(QByteArray, privacy);
        QVariantMap user { { "id", 1 } };
        // The absent row leaves the key out altogether instead of inserting an empty value.
        if (!privacy.isEmpty())
            user.insert("moment_privacy", QJsonDocument::fromJson(privacy).toVariant());
        MomentPrivacyValues v;
        v.readFromUser(user);
        QTEST(v.whoCanSee, "who");
        QTEST(v.friendViewRange, "range");
        QTEST(v.allowStrangers, "strangers");
        QTEST(v.strangerLimit, "limit");
        QTEST(v.allowUserIds, "allow");
    }

    // The typed text is trimmed and held between 1 and 50: "0" is saved as 1 and "999" as 50. A
    // text that is no number as a whole falls back to 10, so "7a" does not become 7.
    void savedStrangerCount_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("saved");
        QTest::newRow("blanks") << " 7 " << qint64(7);
        QTest::newRow("0") << "0" << qint64(1);
        QTest::newRow("999") << "999" << qint64(50);
        QTest::newRow("empty") << "" << qint64(10);
        QTest::newRow("not a number") << "7a" << qint64(10);
    }
    void savedStrangerCount()
    {
        QFETCH(QString, typed);
        QTEST(MomentPrivacyValues::savedStrangerLimit(typed), "saved");
    }

    void saveFormOrderAndLists()
    {
        MomentPrivacyValues v;
        v.whoCanSee = "friends";
        v.allowUserIds = { "5", "7" };
        // The limit comes in as an argument and not from the values object, which was left at its
        // default here.
        const Form f = v.form(50);
        // The form is walked in its own order, so the comparison below fixes the order of the
        // fields as well as their names.
        QStringList names, values;
        for (const auto &[n, val] : f) {
            names << n;
            values << val.toString();
        }
        QCOMPARE(names,
            (QStringList { "who_can_see", "friend_view_range", "allow_strangers", "stranger_limit",
                "allow_user_ids", "deny_user_ids" }));
        // A false goes as "0", a list as ids joined with commas and an empty list as an empty
        // text. The allowed ids are sent even though whoCanSee is friends and does not use them.
        QCOMPARE(values, (QStringList { "friends", "all", "0", "50", "5,7", "" }));
    }

    void emptyListRefusesToSave()
    {
        // Without a moment_privacy entry both id lists start empty, which is the state that must
        // not be saved for either choice.
        Global::userInfo().set({ { "id", 1 }, { "username", "a" } });
        MomentPrivacyPage page;
        page.setWhoCanSee("allow_list");
        TestUtil::wait(page.save());
        page.setWhoCanSee("deny_list");
        TestUtil::wait(page.save());
        QCOMPARE(ui->toasts,
            (QStringList { lg("Pick friends for allow list"), lg("Pick friends for deny list") }));
        // No loading sign was shown, so the save stopped at the check. init() does not empty this
        // list, so it also covers the tests that ran before.
        QVERIFY(ui->loadingShown.isEmpty());
    }

    void friendPickerOrderAndCancel()
    {
        // The ids come under user_id or userId, as number or text. The label falls back from name
        // to username and then to the id itself, so the third friend reads "9".
        const QVariantList friends { QVariantMap { { "user_id", 5 }, { "name", "Bob" } },
            QVariantMap { { "userId", "7" }, { "username", "carol" } },
            QVariantMap { { "user_id", 9 } } };
        MomentPrivacyFriendPicker picker("Pick", friends, { "5", "3" });
        QCOMPARE(MomentPrivacyFriendPicker::friendLabel(friends.at(1).toMap()), QString("carol"));
        QCOMPARE(MomentPrivacyFriendPicker::friendLabel(friends.at(2).toMap()), QString("9"));
        // From [5, 3] the taps give [5, 3, 7], then [3, 7], then [3, 7, 5]: unticking and ticking
        // again moves an id to the end.
        picker.toggle("7");
        picker.toggle("5");
        picker.toggle("5");
        // Fetched before done(): the copy shares its value with the picker, so it is filled in
        // afterwards. The first star reaches the shared value, the second the optional's content.
        const auto result = picker.result();
        picker.done();
        QCOMPARE(**result, (QStringList { "3", "7", "5" })); // an id of no friend stays
        MomentPrivacyFriendPicker other("Pick", {}, { "1" });
        // Without friends the picker shows a notice and makes no list view at all, so view() has
        // to be checked for null.
        QVERIFY(other.findChild<QWidget *>("momentPrivacyPickerEmpty"));
        QVERIFY(!other.view());
        other.cancel();
        // Cancel leaves the optional without a value, which a caller can tell apart from an empty
        // selection.
        QVERIFY(!other.result()->has_value());
    }

    // The friends are rows of one model: a tap on a row ticks or unticks it as one change of
    // that row, and the other rows, the order and the rows' count stay.
    void friendPickerTicksRowsInPlace()
    {
        QVariantList friends;
        // Friend i sits in row i - 1; the checks below go back from row to id by adding 1.
        for (int i = 1; i <= 30; ++i)
            friends.append(
                QVariantMap { { "user_id", i }, { "name", QString("Friend %1").arg(i) } });
        MomentPrivacyFriendPicker picker("Pick", friends, { "2" });
        picker.resize(520, 480);
        picker.show();
        MomentPrivacyPickModel *model = picker.model();
        QVERIFY(model);
        // Checks the model's own rules through all the changes below and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(
            model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        FullListView *view = picker.view();
        QCOMPARE(model->rowCount(), 30);
        QCOMPARE(model->index(1).data(MomentPrivacyPickModel::CheckedRole).toBool(), true);
        QCOMPARE(model->index(2).data(Qt::DisplayRole).toString(), QString("Friend 3"));
        // dataChanged is expected once for each tap; the other spies have to stay at zero, since a
        // reset or a new layout would rebuild more than the tapped row.
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
        // A real click in the middle of the row as the view has laid it out, so the picker has to
        // be shown and sized first.
        const auto tap = [&](int row) {
            QTest::mouseClick(
                view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(row)).center());
        };
        struct Step {
            int row;
            QStringList selection;
        };
        // The last row, far below the first screen, too: the view is as tall as all rows.
        for (const Step &step : { Step { 2, { "2", "3" } }, Step { 1, { "3" } },
                 Step { 29, { "3", "30" } }, Step { 2, { "30" } } }) {
            changed.clear();
            tap(step.row);
            QCOMPARE(picker.selection(), step.selection);
            QCOMPARE(changed.count(), 1);
            // The first two arguments of dataChanged are the corners of the changed range; both
            // lie in the tapped row, so the range is that one row.
            QCOMPARE(changed.at(0).at(0).toModelIndex().row(), step.row);
            QCOMPARE(changed.at(0).at(1).toModelIndex().row(), step.row);
            for (int r = 0; r < model->rowCount(); ++r)
                QCOMPARE(model->index(r).data(MomentPrivacyPickModel::CheckedRole).toBool(),
                    step.selection.contains(QString::number(r + 1)));
        }
        // Counts cannot be negative, so a sum of zero means that each of the four is zero.
        QCOMPARE(inserted.count() + removed.count() + resets.count() + layouts.count(), 0);
        QCOMPARE(model->rowCount(), 30);
        const auto result = picker.result();
        picker.done();
        QCOMPARE(**result, (QStringList { "30" }));
    }

    // The privacy page for both lists, the friend picker and the publish page, in both
    // languages: what each shows, for a person to look at too.
    void privacyPagesInBothLanguages()
    {
        // The texts expected in one language, in the order in which ShownTexts::of() returns them.
        struct Shown {
            QStringList allowList, denyList, picker, publish;
        };
        // Written out instead of taken from lg(), so a missing or changed translation fails the
        // test. The "10" is the default stranger limit, and the two crosses belong to the two
        // pictures chosen below.
        const QHash<QString, Shown> expected {
            { "en_US",
                { { "Moments privacy", "Selected friends only", "All", "10" },
                    { "Moments privacy", "Hide from selected friends", "All", "10" },
                    { "Cancel", "Choose friends who can see", "Done" },
                    { "New moment", "Publish", "What's on your mind", "@  Mention", "🎥  Add video",
                        "✕", "✕" } } },
            { "zh_CN",
                { { "朋友圈权限", "部分朋友可见", "全部", "10" },
                    { "朋友圈权限", "不给谁看", "全部", "10" },
                    { "取消", "选择可以看的朋友", "完成" },
                    { "发表朋友圈", "发表", "这一刻的想法...", "@  提醒谁看", "🎥  添加视频", "✕",
                        "✕" } } },
        };
        for (const char *locale : { "en_US", "zh_CN" }) {
            // Set before the widgets are made, so that they are built in this language.
            AppNotifier::instance().setLocaleValue(QString::fromLatin1(locale));
            const Shown &shown = expected.value(QString::fromLatin1(locale));
            for (const char *who : { "allow_list", "deny_list" }) {
                // Both id lists are filled whichever choice is tested, and strangers are allowed
                // without a limit, so the page has to show the default 10.
                Global::userInfo().set({ { "id", 1 }, { "username", "a" },
                    { "moment_privacy",
                        QVariantMap { { "whoCanSee", who },
                            { "allowUserIds", QVariantList { 5, 7 } },
                            { "denyUserIds", QVariantList { 9 } },
                            { "allowStrangers", true } } } });
                MomentPrivacyPage page;
                page.resize(760, 700);
                page.show();
                QVERIFY(
                    !TestUtil::grab(&page, QStringLiteral("moment_privacy_%1_%2").arg(who, locale))
                         .isEmpty());
                // who is a plain char pointer; wrapping both sides compares the characters and not
                // the addresses.
                QCOMPARE(ShownTexts::of(&page),
                    QLatin1String(who) == QLatin1String("allow_list") ? shown.allowList
                                                                      : shown.denyList);
            }
            // The argument of lg() is a key and not the visible title: in English it reads "Choose
            // friends who can see".
            MomentPrivacyFriendPicker picker(lg("Pick friends for allow list"),
                { QVariantMap { { "user_id", 5 }, { "name", "Bob" } },
                    QVariantMap { { "user_id", 7 }, { "name", "Carol" } } },
                { "7" });
            picker.resize(520, 480);
            QVERIFY(!TestUtil::grab(&picker, QStringLiteral("moment_privacy_picker_%1").arg(locale))
                         .isEmpty());
            // The friends' names are not among these texts; they are rows of the model and are
            // checked there.
            QCOMPARE(ShownTexts::of(&picker), shown.picker);
            // The rows: Bob without the mark, Carol with it.
            const MomentPrivacyPickModel *rows = picker.model();
            QCOMPARE(rows->rowCount(), 2);
            for (const auto &[row, name, on] :
                { std::tuple { 0, "Bob", false }, std::tuple { 1, "Carol", true } }) {
                QCOMPARE(rows->index(row).data(Qt::DisplayRole).toString(), QString(name));
                QCOMPARE(rows->index(row).data(MomentPrivacyPickModel::CheckedRole).toBool(), on);
            }
            MomentPublishPage publish;
            publish.resize(760, 900);
            dialogs.answers = { { picture, picture } };
            TestUtil::wait(publish.chooseImages());
            publish.show();
            QVERIFY(!TestUtil::grab(&publish, QStringLiteral("moment_publish_%1").arg(locale))
                         .isEmpty());
            QCOMPARE(ShownTexts::of(&publish), shown.publish);
        }
        // The language is shared by the whole run, so it goes back to the one set in
        // initTestCase().
        AppNotifier::instance().setLocaleValue("en_US");
    }
};

QTEST_MAIN(TestGuiMomentPublish)
#include "tst_gui_moment_publish.moc"
