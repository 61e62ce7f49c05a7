// The input field (hint, clear button, password eye, lines, length, shared text) and the search
// row.
#include "foundation/my_navigator.h"
#include "foundation/units.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/text_controller.h"
#include "support/test_util.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

// Drives a text input field and a search row with synthetic key, mouse and input-method events,
// then checks what the callbacks, the text controller and the visible buttons report. A test fills
// an Options value, builds the widget from it, and compares the widget's own text with that of the
// inner line edit or text edit, since the two must stay in step. The slots share no widgets; what
// they share is static state set once in initTestCase, which Qt Test runs first. The last slot
// mainly produces pictures of the styles side by side.
class TstGuiInputs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QuilFont::installAppFont();
        // A static value, so it holds for the navigator built later in searchCancelPopsPage.
        MyNavigator::cupertinoDurationMs = 0;
    }
    void typingAndClear();
    void passwordField();
    void maxLength();
    void sharedController();
    // Qt Test pairs this with buttonAlignment by the _data suffix: it fills the table first, then
    // the test runs once per row.
    void buttonAlignment_data();
    void buttonAlignment();
    void singleLineMode();
    void formatters();
    void searchBox();
    void searchCancelPopsPage();
    void gallery();
};

void TstGuiInputs::typingAndClear()
{
    // Declared before the field because the callbacks hold references to both lists; locals are
    // destroyed in reverse order, so the field goes first.
    QStringList changed, submitted;
    InputField::Options o;
    o.onChanged = [&](const QString &t) { changed << t; };
    o.onSubmitted = [&](const QString &t) { submitted << t; };
    InputField f(QStringLiteral("Account"), o);
    f.resize(300, 40);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(!f.clearVisible());
    QTest::keyClicks(f.lineEdit(), QStringLiteral("neo"));
    // keyClicks sends one key at a time, and the callback gets the whole text so far, not the new
    // letter.
    QCOMPARE(changed, (QStringList { "n", "ne", "neo" }));
    QVERIFY(f.clearVisible());
    QVERIFY(f.clearButton()->isVisible());
    QCOMPARE(f.controller()->text(), QStringLiteral("neo"));
    QTest::keyClick(f.lineEdit(), Qt::Key_Return);
    QCOMPARE(submitted, QStringList { "neo" });
    QTest::mouseClick(f.clearButton(), Qt::LeftButton);
    QCOMPARE(changed.last(), QString());
    // Three letters plus one clear make 4. A fifth entry would mean that the clear was reported
    // twice, by the button and by the edit it empties.
    QCOMPARE(changed.size(), 4); // "" once
    // Still the one entry from Return: clearing does not count as submitting.
    QCOMPARE(submitted.size(), 1);
    QVERIFY(f.lineEdit()->text().isEmpty());
    QVERIFY(!f.clearButton()->isVisible());
}

void TstGuiInputs::passwordField()
{
    InputField::Options o;
    o.obscureText = true;
    // Starts with text, so that the missing clear button below is due to the password mode and not
    // to an empty field.
    o.text = QStringLiteral("secret");
    InputField f(QStringLiteral("Password"), o);
    f.show();
    QVERIFY(!f.clearVisible()); // never for a password
    QVERIFY(f.eyeVisible());
    QVERIFY(f.isTextHidden());
    QCOMPARE(f.eyeAsset(), QStringLiteral("assets/images/hide.png"));
    QCOMPARE(f.lineEdit()->echoMode(), QLineEdit::Password);
    // One click must switch three things together: the hidden flag, the eye picture and the echo
    // mode of the line edit.
    QTest::mouseClick(f.eyeButton(), Qt::LeftButton);
    QVERIFY(!f.isTextHidden());
    QCOMPARE(f.eyeAsset(), QStringLiteral("assets/images/show.png"));
    QCOMPARE(f.lineEdit()->echoMode(), QLineEdit::Normal);
}

void TstGuiInputs::maxLength()
{
    InputField::Options o;
    o.maxLength = 11;
    InputField phone(QStringLiteral("Phone"), o);
    phone.show();
    QTest::keyClicks(phone.lineEdit(), QStringLiteral("1380013800099"));
    // Thirteen digits were typed against a limit of 11, so the closing "99" is dropped.
    QCOMPARE(phone.text(), QStringLiteral("13800138000"));
    // With several lines the typing goes to a QPlainTextEdit, which has no length limit of its own
    // as QLineEdit has, so the field must enforce it: "abcdef" stops at "abcd".
    o.maxLines = 5;
    o.maxLength = 4;
    InputField multi(QStringLiteral("Bio"), o);
    multi.show();
    QTest::keyClicks(multi.textEdit(), QStringLiteral("abcdef"));
    QCOMPARE(multi.text(), QStringLiteral("abcd"));
}

void TstGuiInputs::sharedController()
{
    // Lives outside the inner block so that it outlasts the field that listens to it.
    TextController shared(QStringLiteral("old"));
    InputField::Options o;
    o.controller = &shared;
    o.text = QStringLiteral("start");
    int changes = 0;
    o.onChanged = [&](const QString &) { ++changes; };
    {
        InputField f(QStringLiteral("Name"), o);
        f.show();
        QCOMPARE(shared.text(), QStringLiteral("start")); // `text` replaces what it held
        QVERIFY(f.clearVisible());
        shared.setText(QString()); // the caller empties it from code
        QVERIFY(!f.clearVisible());
        QVERIFY(f.lineEdit()->text().isEmpty());
        shared.setText(QStringLiteral("again"));
        QCOMPARE(f.lineEdit()->text(), QStringLiteral("again"));
        // The start text and both setText calls reached the line edit, yet none of them ran
        // onChanged.
        QCOMPARE(changes, 0); // code changes are not edits
    }
    // A listener left behind by the field would run here on a destroyed object.
    shared.setText(QStringLiteral("after")); // the field is gone and no longer listens
    QCOMPARE(shared.text(), QStringLiteral("after"));
}

void TstGuiInputs::buttonAlignment_data()
{
    // Column names and types must match the QFETCH lines; the alignment travels as int and is cast
    // on both sides.
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("alignment");
    // 0 stands for "no limit" in this table only; the test turns it into an empty optional.
    QTest::newRow("unlimited") << 0 << int(Qt::AlignTop);
    QTest::newRow("5 lines") << 5 << int(Qt::AlignTop);
    // 3 lines still centre the buttons and 5 put them at the top; the table leaves 4 open.
    QTest::newRow("3 lines") << 3 << int(Qt::AlignVCenter);
    QTest::newRow("1 line") << 1 << int(Qt::AlignVCenter);
}

void TstGuiInputs::buttonAlignment()
{
    QFETCH(int, maxLines);
    QFETCH(int, alignment);
    InputField::Options o;
    o.maxLines = maxLines ? std::optional<int>(maxLines) : std::nullopt;
    InputField f(QStringLiteral("Text"), o);
    QCOMPARE(int(f.buttonAlignment()), alignment);
}

void TstGuiInputs::singleLineMode()
{
    InputField single(QStringLiteral("One"));
    QVERIFY(single.isSingleLine());
    // Read without showing the field, so the height must already be set by the constructor.
    QCOMPARE(single.lineEdit()->height(), ri(42));
    InputField::Options o;
    // Giving minLines at all, even as 1, takes the field out of single-line mode, and the line
    // edit then loses its 42 height.
    o.minLines = 1;
    InputField notSingle(QStringLiteral("One too"), o);
    QVERIFY(!notSingle.isSingleLine());
    QVERIFY(notSingle.lineEdit()->height() < ri(42));
}

void TstGuiInputs::formatters()
{
    InputField::Options o;
    o.inputFormatters = { [](const QString &t) {
        QString digits;
        // isDigit accepts decimal digits of other scripts too, not just 0 to 9.
        for (QChar c : t)
            if (c.isDigit())
                digits += c;
        return digits;
    } };
    InputField f(QStringLiteral("Code"), o);
    f.show();
    QTest::keyClicks(f.lineEdit(), QStringLiteral("1a2b3"));
    // Typing "1a2b3" goes "1", "1" (a dropped), "12", "12" (b dropped), "123".
    QCOMPARE(f.text(), QStringLiteral("123"));
    QCOMPARE(f.lineEdit()->text(), QStringLiteral("123"));
}

void TstGuiInputs::searchBox()
{
    QStringList changed, submitted;
    QuilSearchBox box(
        [&](const QString &t) { changed << t; }, [&](const QString &t) { submitted << t; });
    box.resize(360, 60);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.field()->hintText(), QStringLiteral("Search"));
    QVERIFY(box.cancelLabel());
    // The right margin exists only beside the cancel label; the plain box below has none.
    QCOMPARE(box.boxMargin(), QMarginsF(0, 0, 15, 0));
    // Chinese arrives through the input method.
    QInputMethodEvent commit;
    // The text comes as one commit, so onChanged runs once, and the Return after it adds only to
    // the submitted list.
    commit.setCommitString(QStringLiteral("群"));
    QApplication::sendEvent(box.field()->lineEdit(), &commit);
    QTest::keyClick(box.field()->lineEdit(), Qt::Key_Return);
    QCOMPARE(changed, QStringList { QStringLiteral("群") });
    QCOMPARE(submitted, QStringList { QStringLiteral("群") });
    TestUtil::grab(&box, "search_box_typed");

    QuilSearchBox::Options o;
    o.showCancel = false;
    QuilSearchBox plain([](const QString &) {}, [](const QString &) {}, o);
    QVERIFY(!plain.cancelLabel());
    QCOMPARE(plain.boxMargin(), QMarginsF());
}

void TstGuiInputs::searchCancelPopsPage()
{
    MyNavigator nav;
    nav.resize(360, 300);
    nav.show();
    // A page has to lie below the search page, or the pop would have nothing to return to.
    nav.push(new QLabel(QStringLiteral("Below")), QStringLiteral("/a"), RouteTransition::none);
    auto *page = new QWidget;
    auto *col = new QVBoxLayout(page);
    // No callback is given for cancel: the row itself has to reach the navigator that holds its
    // page.
    auto *box = new QuilSearchBox([](const QString &) {}, [](const QString &) {});
    col->addWidget(box);
    col->addStretch();
    nav.push(page, QStringLiteral("/pages/search_user"), RouteTransition::none);
    QTRY_VERIFY(box->isVisible());
    QTest::mouseClick(box->cancelLabel(), Qt::LeftButton);
    // Two pages were pushed, so one pop leaves 1. The box belonged to the popped page and is not
    // touched again.
    QTRY_COMPARE(nav.depth(), 1);
}

void TstGuiInputs::gallery()
{
    // Root of all the widgets below: adding them to layouts makes them its children, so they are
    // deleted with it.
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(0xFFF6F6F6));
    page.setPalette(pal);
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(8);
    QuilSearchBox::Options so;
    so.keyword = QStringLiteral("产品 design");
    col->addWidget(new QuilSearchBox([](const QString &) {}, [](const QString &) {}, so));
    col->addWidget(new QuilSearchBox([](const QString &) {}, [](const QString &) {}));

    // Puts each field on a white strip, so that its own look can be told from the grey page.
    auto field = [&](const QString &hint, InputField::Options o) {
        auto *holder = new QWidget;
        holder->setAutoFillBackground(true);
        QPalette p = holder->palette();
        p.setColor(QPalette::Window, Qt::white);
        holder->setPalette(p);
        auto *l = new QVBoxLayout(holder);
        l->setContentsMargins(ri(30), ri(12), ri(30), ri(12));
        l->addWidget(new InputField(hint, o));
        col->addWidget(holder);
    };
    field(QStringLiteral("Enter account"), {});
    InputField::Options filled;
    filled.text = QStringLiteral("lin.xiao@corvalin.example");
    field(QStringLiteral("Email"), filled);
    InputField::Options pw;
    pw.obscureText = true;
    pw.text = QStringLiteral("hunter22");
    field(QStringLiteral("Password"), pw);
    InputField::Options multi;
    multi.maxLines = 4;
    // The text has two lines, fewer than this minimum, so the picture shows the field held open at
    // three.
    multi.minLines = 3;
    multi.text = QStringLiteral("个性签名：写点什么吧\nSecond line");
    field(QStringLiteral("Bio"), multi);
    col->addStretch();
    page.resize(380, 420);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    TestUtil::grab(&page, "inputs_gallery");
    TestUtil::grabHiDpi(&page, "inputs_gallery");
}

// Supplies main with a QApplication. The moc include after it is needed because the Q_OBJECT class
// is declared in a .cpp file.
QTEST_MAIN(TstGuiInputs)
#include "tst_gui_inputs.moc"
