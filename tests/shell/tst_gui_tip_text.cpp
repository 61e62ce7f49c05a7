// Tip lines as a chat shows them, and a click on a linked name opening its link through the router.
#include "foundation/app_router.h"
#include "shell/components/quil_font.h"
#include "shell/components/tip_text.h"
#include "support/test_util.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// Builds tip lines from small JSON documents, whose named placeholders are filled with plain or
// linked parameters, and checks what is shown and which link opens. Links go through the router's
// opener, which two tests replace with a lambda that records the address, so no browser starts.
// The opener is state shared by the whole process, so each of those tests installs its own before
// building a tip.
class TstGuiTipText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuilFont::installAppFont(); }
    // Drops the last recording lambda, which refers to a list local to its test.
    void cleanupTestCase() { AppRouter::setUrlOpener({}); }
    void tipsInAChat();
    void clickOpensLink();
    void newTextRebuilds();
};

void TstGuiTipText::tipsInAChat()
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette pal = page.palette();
    pal.setColor(QPalette::Window, QColor(0xFFF1F1F1));
    page.setPalette(pal);
    auto *col = new QVBoxLayout(&page);
    col->setSpacing(12);
    const TextStyle tip { 24, QColor(0xFF9E9E9E) };
    const QStringList docs {
        R"({"text":"%name% modified the group chat avatar","params":{"name":{"text":"林晓","link":"/pages/info?user_id=3"}}})",
        R"({"text":"%a% invited %b% and %c% to join the group chat","params":{"a":"Ann","b":{"text":"Bo","link":"/pages/info?user_id=5"},"c":"<b>Eve</b>"}})",
        R"({"text":"You recalled a message"})",
        R"(not a tip document at all)",
    };
    for (const QString &d : docs) {
        // Has to be registered before the widget is built, to be in place when the message is
        // logged. Qt also fails the test if the message never comes, so this checks the logging
        // too.
        if (d.startsWith("not"))
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("\\[tip\\] =========="));
        // The layout hands each tip to the page as its child, which lets findChildren reach it
        // below and deletes it with the page.
        col->addWidget(new TipText(d, tip));
    }
    col->addStretch();
    page.resize(360, 220);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const auto tips = page.findChildren<TipText *>();
    QCOMPARE(tips.size(), 4);
    // Markup inside a parameter must be escaped, so that the tags show as typed instead of making
    // the name bold.
    QVERIFY(tips[1]->label()->text().contains("&lt;b&gt;Eve&lt;/b&gt;"));
    TestUtil::grab(&page, "tip_text_chat");
    TestUtil::grabHiDpi(&page, "tip_text_chat");
}

void TstGuiTipText::clickOpensLink()
{
    QList<QUrl> opened;
    AppRouter::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    // The linked words look like an address but differ from the link itself, so the checks below
    // can tell which of the two is opened.
    TipText tip(
        R"({"text":"%who% shared a page","params":{"who":{"text":"https://evil.example","link":"https://docs.example/guide"}}})",
        TextStyle { 24, QColor(0xFF9E9E9E) });
    QSignalSpy spy(&tip, &TipText::linkActivated);
    tip.resize(320, 40);
    tip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tip));
    // Click the linked stretch: the first words of the centred line.
    QLabel *label = tip.label();
    const QFontMetrics fm(label->font());
    const int lineWidth
        = fm.horizontalAdvance(QStringLiteral("https://evil.example shared a page"));
    // The line is centred, so half the spare width is its left edge, and 10 more pixels land
    // inside the linked words. With a 320 pixel label and a 200 pixel line, that is 60 + 10 = 70.
    const QPoint at((label->width() - lineWidth) / 2 + 10, label->height() / 2);
    QTest::mouseClick(label, Qt::LeftButton, {}, at);
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("https://docs.example/guide"));
    QTRY_COMPARE(opened, QList<QUrl> { QUrl("https://docs.example/guide") });
}

// A row reused for another tip shows that tip, and the old tip's link no longer opens.
void TstGuiTipText::newTextRebuilds()
{
    QList<QUrl> opened;
    AppRouter::setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    TipText tip(
        R"({"text":"%who% shared a page","params":{"who":{"text":"Ann","link":"https://a.example"}}})",
        TextStyle { 24, QColor(0xFF9E9E9E) });
    // The linked name and the plain words after it.
    QCOMPARE(tip.pieces().size(), 2);
    tip.setText(R"({"text":"You recalled a message"})");
    QCOMPARE(tip.pieces(),
        (QList<TipPiece> { { QStringLiteral("You recalled a message"), false, {} } }));
    QVERIFY(!tip.label()->text().contains("Ann"));
    // Index 0 was the linked name before the text changed. It is now a plain piece with no link,
    // so activating it must leave the recorded list empty.
    tip.activatePiece(0);
    QCOMPARE(opened, QList<QUrl>());
}

QTEST_MAIN(TstGuiTipText)
#include "tst_gui_tip_text.moc"
