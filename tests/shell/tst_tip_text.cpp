// Tip documents: the pieces they become, plain text everywhere, and links routed by piece index.
#include "shell/components/tip_text.h"

#include <QLabel>
#include <QtTest>

Q_DECLARE_METATYPE(QList<TipPiece>)

namespace {
TipPiece plain(const QString &t)
{
    return { t, false, QString() };
}
// A filled placeholder is marked as a link even when it has no target, so isLink alone does not
// mean that a click opens something.
TipPiece linked(const QString &t, const QString &link = {})
{
    return { t, true, link };
}
} // namespace

namespace QTest {
// Lets QCOMPARE print the piece that differs, for example {Ann|1|/pages/info}. Qt Test frees the
// result with delete[], so it has to be a qstrdup copy.
template<> char *toString(const TipPiece &p)
{
    return qstrdup(
        QStringLiteral("{%1|%2|%3}").arg(p.text).arg(p.isLink).arg(p.link).toUtf8().constData());
}
} // namespace QTest

class TstTipText : public QObject {
    Q_OBJECT
private slots:
    void pieces_data();
    void pieces();
    void malformedLogs_data();
    void malformedLogs();
    void htmlIsEscaped();
    void linkRoutedByIndex();
    void newTextRebuilds();
};

// Each row pairs a JSON document with its exact piece list. Placeholders become linked pieces and
// the text between them plain ones, in document order, so a piece's position can later serve as
// its link number.
void TstTipText::pieces_data()
{
    QTest::addColumn<QString>("doc");
    QTest::addColumn<QList<TipPiece>>("expected");
    QTest::newRow("no placeholder")
        << R"({"text":"Group created"})" << QList<TipPiece> { plain("Group created") };
    QTest::newRow("plain text param")
        << R"({"text":"%name% modified the group chat avatar","params":{"name":"Ann"}})"
        << QList<TipPiece> { linked("Ann"), plain(" modified the group chat avatar") };
    QTest::newRow("param with link")
        << R"({"text":"%a% invited %b%","params":{"a":{"text":"Ann","link":"/pages/info?user_id=1"},"b":{"text":"Bo"}}})"
        << QList<TipPiece> { linked("Ann", "/pages/info?user_id=1"), plain(" invited "),
               linked("Bo") };
    // The empty linked piece is kept, not dropped, so the pieces after it keep their index: " y"
    // stays at 2.
    QTest::newRow("missing param is empty")
        << R"({"text":"x %gone% y","params":{}})"
        << QList<TipPiece> { plain("x "), linked(""), plain(" y") };
    QTest::newRow("number param is empty, not digits")
        << R"({"text":"%n% joined","params":{"n":42}})"
        << QList<TipPiece> { linked(""), plain(" joined") };
    // No plain pieces appear around a placeholder that fills the whole text; only linked pieces
    // may be empty.
    QTest::newRow("bool param is empty")
        << R"({"text":"%n%","params":{"n":true}})" << QList<TipPiece> { linked("") };
    // A name needs at least one character and may hold neither a hyphen nor spaces, so the whole
    // text stays one plain piece with its percent signs.
    QTest::newRow("not a placeholder: %% and %-% and % %")
        << R"({"text":"100%% done %-% a % b %"})"
        << QList<TipPiece> { plain("100%% done %-% a % b %") };
    QTest::newRow("params as a list counts as empty")
        << R"({"text":"%a%!","params":["x"]})" << QList<TipPiece> { linked(""), plain("!") };
    QTest::newRow("params as text counts as empty")
        << R"({"text":"%a%!","params":"x"})" << QList<TipPiece> { linked(""), plain("!") };
    // A missing text is no fault and gives an empty list. A text of the wrong type is one: see the
    // {"text":5} row of malformedLogs_data.
    QTest::newRow("absent text") << R"({"params":{"a":"x"}})" << QList<TipPiece> {};
    QTest::newRow("adjacent placeholders") << R"({"text":"%a%%b%","params":{"a":"1","b":"2"}})"
                                           << QList<TipPiece> { linked("1"), linked("2") };
    QTest::newRow("markup stays text")
        << R"({"text":"%a% left","params":{"a":"<b>Eve</b> & co"}})"
        << QList<TipPiece> { linked("<b>Eve</b> & co"), plain(" left") };
}

void TstTipText::pieces()
{
    QFETCH(QString, doc);
    QFETCH(QList<TipPiece>, expected);
    QCOMPARE(TipText::createTextList(doc), expected);
}

void TstTipText::malformedLogs_data()
{
    QTest::addColumn<QString>("doc");
    QTest::addColumn<QList<TipPiece>>("expected");
    // A document that cannot be read is shown to the user as it stands, in a single plain piece.
    QTest::newRow("not json") << "just words" << QList<TipPiece> { plain("just words") };
    QTest::newRow("not an object") << "[1,2]" << QList<TipPiece> { plain("[1,2]") };
    QTest::newRow("text not a text")
        << R"({"text":5})" << QList<TipPiece> { plain(R"({"text":5})") };
    // The pieces built before the fault stay, then the whole text.
    const QString badLink
        = R"({"text":"a %x% b %y%","params":{"x":"X","y":{"text":"Y","link":7}}})";
    // The fault appears only at y, after "a ", "X" and " b " have been built, so the full document
    // follows as the fourth piece.
    QTest::newRow("link not a text")
        << badLink << QList<TipPiece> { plain("a "), linked("X"), plain(" b "), plain(badLink) };
}

void TstTipText::malformedLogs()
{
    QFETCH(QString, doc);
    QFETCH(QList<TipPiece>, expected);
    // One console line, naming its source.
    QTest::ignoreMessage(QtInfoMsg,
        QRegularExpression(
            "^tip_text\\.cpp\\(\\d+\\)\\[[^]]+\\] \\[tip\\] ==========创建tip_text出错："));
    // The expected message must be registered before this call, and the test fails if it does not
    // arrive. The pattern leaves the source line number open, so moving code in tip_text.cpp does
    // not break it.
    QCOMPARE(TipText::createTextList(doc), expected);
}

void TstTipText::htmlIsEscaped()
{
    TipText tip(
        R"({"text":"%a% said <i>hi</i>","params":{"a":{"text":"<a href='evil'>x</a>","link":"/pages/info"}}})",
        TextStyle { 24, QColor(0xFF999999) });
    const QString html = tip.html();
    QVERIFY(!html.contains("<i>"));
    // Escaping turns the > into &gt;, so this exact sequence can only survive if the parameter's
    // own tag reached the label as markup.
    QVERIFY(!html.contains("evil'>"));
    QVERIFY(html.contains("&lt;i&gt;hi&lt;/i&gt;"));
    QVERIFY(html.contains("<a href=\"0\""));
    // The escaped tag starts with &lt;a and is not counted. The one real anchor is the label's
    // own, and it carries the piece index 0, not the target.
    QCOMPARE(html.count("<a "), 1);
}

void TstTipText::linkRoutedByIndex()
{
    // The peer wrote a link-like text; only the piece's own link is ever opened.
    TipText tip(
        R"({"text":"%a% and %b%","params":{"a":{"text":"https://evil.example","link":"/pages/info?user_id=7"},"b":"Bo"}})",
        TextStyle { 24, QColor(0xFF999999) });
    QSignalSpy spy(&tip, &TipText::linkActivated);
    emit tip.label()->linkActivated(QStringLiteral("0"));
    emit tip.label()->linkActivated(QStringLiteral("2")); // "Bo": no link
    emit tip.label()->linkActivated(QStringLiteral("https://evil.example"));
    // An index past the last piece must be ignored, not looked up.
    emit tip.label()->linkActivated(QStringLiteral("9"));
    QCOMPARE(spy.size(), 1);
    // The signal passes on the target stored in the piece, not the number the label reported.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/pages/info?user_id=7"));
}

void TstTipText::newTextRebuilds()
{
    TipText tip(
        R"({"text":"%a% joined","params":{"a":"Ann"}})", TextStyle { 24, QColor(0xFF999999) });
    QCOMPARE(tip.pieces().first().text, QStringLiteral("Ann"));
    tip.setText(R"({"text":"%a% left","params":{"a":"Bo"}})");
    // The old pieces are replaced, not added to. The extra parentheses keep the commas of the
    // braced list from splitting the macro's arguments.
    QCOMPARE(tip.pieces(), (QList<TipPiece> { linked("Bo"), plain(" left") }));
    QVERIFY(tip.label()->text().contains("Bo"));
    QVERIFY(!tip.label()->text().contains("Ann"));
}

// TipText builds a QLabel, and widgets need a QApplication to exist first.
QTEST_MAIN(TstTipText)
#include "tst_tip_text.moc"
