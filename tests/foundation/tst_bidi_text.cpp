// Names and texts drawn as directional isolates: whatever they hold, what is drawn after them
// keeps its order, and the ellipsis of a cut stays at the end.
#include "foundation/bidi_text.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextLayout>
#include <QtTest>

namespace {

// Whether the cursor positions [from, to] of `text`, laid out as one left-to-right line, run
// from left to right.
bool runsLeftToRight(const QString &text, int from, int to)
{
    QTextLayout layout(text, QFont());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    for (int i = from + 1; i <= to; ++i) {
        if (line.cursorToX(i) <= line.cursorToX(i - 1))
            return false;
    }
    return true;
}

const QString after = QStringLiteral(": and then this");

} // namespace

class TestBidiText : public QObject {
    Q_OBJECT

private slots:
    void whatFollowsKeepsItsOrder_data()
    {
        QTest::addColumn<QString>("inside");
        // Whether, drawn bare, it reorders what follows (the fault the isolate mends).
        QTest::addColumn<bool>("leaksBare");
        QTest::newRow("right-to-left override") << QStringLiteral("Eve\u202E") << true;
        QTest::newRow("right-to-left embedding") << QStringLiteral("\u202Bab") << false;
        QTest::newRow("right-to-left isolate left open") << QStringLiteral("\u2067ab") << false;
        QTest::newRow("override then Hebrew")
            << QStringLiteral("\u202Eabc \u05E9\u05DC\u05D5\u05DD") << true;
        // The colon after a right-to-left name is taken into it.
        QTest::newRow("Hebrew name") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD") << true;
        QTest::newRow("pop without a push") << QStringLiteral("ab\u202C\u2069") << false;
        QTest::newRow("plain") << QStringLiteral("Bob") << false;
    }

    void whatFollowsKeepsItsOrder()
    {
        QFETCH(QString, inside);
        QFETCH(bool, leaksBare);
        // The positions inside `after`, past its first character.
        const auto check = [](const QString &head) {
            const QString drawn = head + after;
            const int from = int(head.size()) + 1;
            return runsLeftToRight(drawn, from, int(drawn.size()));
        };
        QCOMPARE(check(inside), !leaksBare);
        QVERIFY(check(BidiText::isolated(inside)));
        QCOMPARE(BidiText::isolated(inside).mid(1).chopped(1), inside);
    }

    void aCutKeepsItsEllipsisOutside_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short") << QStringLiteral("Eve\u202E") << false;
        QTest::newRow("long override") << QStringLiteral("Eve\u202E").repeated(40) << true;
        QTest::newRow("long plain") << QStringLiteral("Bob ").repeated(40) << true;
        QTest::newRow("long astral") << QString::fromUtf8("\xF0\x9F\x98\x80").repeated(40) << true;
    }

    void aCutKeepsItsEllipsisOutside()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        const QFontMetricsF metrics { QFont() };
        const qreal width = 120;
        const QString shown = BidiText::elidedIsolated(text, metrics, width);
        QVERIFY(shown.startsWith(QChar(0x2068)));
        if (cut) {
            QVERIFY(shown.endsWith(QStringLiteral("\u2069\u2026")));
            QVERIFY(text.startsWith(shown.mid(1).chopped(2)));
            QVERIFY(!shown.at(shown.size() - 3).isHighSurrogate());
            QVERIFY(metrics.horizontalAdvance(shown) <= width + 1);
        } else {
            QCOMPARE(shown, BidiText::isolated(text));
        }
        // What is drawn after a cut one keeps its order too.
        const QString drawn = shown + after;
        QVERIFY(runsLeftToRight(drawn, int(shown.size()) + 1, int(drawn.size())));
    }
};

QTEST_MAIN(TestBidiText)
#include "tst_bidi_text.moc"
