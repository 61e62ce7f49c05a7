// The avatar's badge rule and what its `avatar` value may load.
#include "shell/components/quil_avatar.h"

#include <QtTest>

// Qt Test runs each private slot as a test and, where a slot of the same name plus _data exists,
// calls that one first to fill the table QFETCH reads. The two names must stay in step, or the
// fetches find no columns.
class TstQuilAvatar : public QObject {
    Q_OBJECT
private slots:
    void colors_data();
    void colors();
    void bandEdges_data();
    void bandEdges();
    void displayText_data();
    void displayText();
    void initial_data();
    void initial();
    void pictureKind_data();
    void pictureKind();
};

using Rgb = QList<int>;
// Leaves alpha out, which is why colors() checks the top colour's alpha on its own.
static Rgb rgb(const QColor &c)
{
    return { c.red(), c.green(), c.blue() };
}

// The expected key is the sum of the text's UTF-16 units modulo 255: "abc" gives 97 + 98 + 99 =
// 294, so 39. For the emoji the two units give 55357 + 56832 = 112189, so 244; adding its code
// point instead would give 247.
void TstQuilAvatar::colors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<Rgb>("top");
    QTest::addColumn<Rgb>("bottom");
    QTest::newRow("empty") << QString() << 0 << Rgb { 60, 170, 240 } << Rgb { 60, 130, 240 };
    QTest::newRow("abc") << "abc" << 39 << Rgb { 79, 189, 255 } << Rgb { 79, 149, 255 };
    QTest::newRow("A") << "A" << 65 << Rgb { 65, 175, 245 } << Rgb { 65, 135, 245 };
    QTest::newRow("chinese") << QStringLiteral("测试") << 26 << Rgb { 66, 176, 246 }
                             << Rgb { 66, 136, 246 };
    QTest::newRow("Team") << "Team" << 136 << Rgb { 72, 240, 34 } << Rgb { 72, 200, 34 };
    // In the rows with a key above 160 red loses 40 towards the bottom (255 to 215), while in the
    // rows below that green does.
    QTest::newRow("ab") << "ab" << 195 << Rgb { 255, 110, 150 } << Rgb { 215, 110, 150 };
    // Both surrogates of an emoji count in the sum.
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600") << 244 << Rgb { 255, 106, 52 }
                           << Rgb { 215, 106, 52 };
}

void TstQuilAvatar::colors()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(Rgb, top);
    QFETCH(Rgb, bottom);
    QCOMPARE(QuilAvatar::colorKey(text), key);
    const auto c = QuilAvatar::colors(text);
    QCOMPARE(rgb(c.top), top);
    QCOMPARE(rgb(c.bottom), bottom);
    QCOMPARE(c.top.alpha(), 255);
}

// Passes keys in directly, so both sides of each limit are covered without hunting for texts that
// sum to them.
void TstQuilAvatar::bandEdges_data()
{
    QTest::addColumn<int>("v");
    QTest::addColumn<Rgb>("top");
    QTest::addColumn<Rgb>("bottom");
    // 59 % 20 = 19, so red is 60 + 19 = 79, the same as for key 39. Blue would be 240 + 19 = 259
    // and stops at 255.
    QTest::newRow("59 low band wraps") << 59 << Rgb { 79, 189, 255 } << Rgb { 79, 149, 255 };
    QTest::newRow("60 starts linear") << 60 << Rgb { 60, 170, 240 } << Rgb { 60, 130, 240 };
    // Here red is the key itself, green is 80 + 110 = 190, and blue, 80 + 180 = 260, is capped at
    // 255.
    QTest::newRow("80 still first band") << 80 << Rgb { 80, 190, 255 } << Rgb { 80, 150, 255 };
    QTest::newRow("81 middle band") << 81 << Rgb { 255, 171, 49 } << Rgb { 255, 131, 49 };
    QTest::newRow("110 low middle") << 110 << Rgb { 255, 180, 40 } << Rgb { 255, 140, 40 };
    // Red falls by 3 for each key from here: 147 at 111, 72 at 136 ("Team" above) and exactly 0 at
    // 160.
    QTest::newRow("111 high middle") << 111 << Rgb { 147, 240, 19 } << Rgb { 147, 200, 19 };
    QTest::newRow("160 closes middle") << 160 << Rgb { 0, 240, 50 } << Rgb { 0, 200, 50 };
    QTest::newRow("161 top band") << 161 << Rgb { 255, 110, 218 } << Rgb { 215, 110, 218 };
    // A remainder of 255 cannot exceed 254. Blue has dropped by 2 per key since 161: 218 - 2 * 93
    // = 32.
    QTest::newRow("254 highest") << 254 << Rgb { 255, 96, 32 } << Rgb { 215, 96, 32 };
}

void TstQuilAvatar::bandEdges()
{
    QFETCH(int, v);
    QFETCH(Rgb, top);
    QFETCH(Rgb, bottom);
    const auto c = QuilAvatar::colorsForKey(v);
    QCOMPARE(rgb(c.top), top);
    QCOMPARE(rgb(c.bottom), bottom);
}

void TstQuilAvatar::displayText_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("title wins over name")
        << QVariantMap { { "title", "Group" }, { "name", "Ann" } } << "Group";
    QTest::newRow("name") << QVariantMap { { "name", "Ann" } } << "Ann";
    QTest::newRow("neither") << QVariantMap { { "avatar", "" } } << "";
    QTest::newRow("number as text") << QVariantMap { { "name", 42 } } << "42";
}

void TstQuilAvatar::displayText()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, text);
    QCOMPARE(QuilAvatar::displayText(data), text);
}

void TstQuilAvatar::initial_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("initial");
    QTest::newRow("latin") << "abc"
                           << "a";
    QTest::newRow("chinese") << QStringLiteral("测试") << QStringLiteral("测");
    // Yields a space, not an empty string.
    QTest::newRow("empty is a blank") << ""
                                      << " ";
    // The whole emoji, never a lone surrogate that no font can draw.
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600x") << QString::fromUcs4(U"\U0001F600");
}

void TstQuilAvatar::initial()
{
    QFETCH(QString, text);
    QFETCH(QString, initial);
    QCOMPARE(QuilAvatar::initial(text), initial);
}

void TstQuilAvatar::pictureKind_data()
{
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<int>("kind");
    using P = QuilAvatar::Picture;
    QTest::newRow("empty") << "" << int(P::none);
    QTest::newRow("asset") << "assets/images/radio_1.png" << int(P::asset);
    QTest::newRow("https") << "https://example.com/a.png" << int(P::network);
    // URL schemes are case-insensitive, so the upper-case form must count as network too.
    QTest::newRow("http upper case scheme") << "HTTP://example.com/a.png" << int(P::network);
    QTest::newRow("file url") << "file:///etc/passwd" << int(P::invalid);
    QTest::newRow("plain path") << "/home/user/a.png" << int(P::invalid);
    QTest::newRow("qrc") << "qrc:/assets/images/radio_1.svg" << int(P::invalid);
    QTest::newRow("ftp") << "ftp://example.com/a.png" << int(P::invalid);
    // An http or https scheme alone is not enough; the URL must also name a host.
    QTest::newRow("no host") << "https:///a.png" << int(P::invalid);
}

void TstQuilAvatar::pictureKind()
{
    QFETCH(QString, avatar);
    QFETCH(int, kind);
    QCOMPARE(int(QuilAvatar::pictureKind({ { "avatar", avatar } })), kind);
}

// Only static functions and plain value types are used, so a core application without a display is
// enough.
QTEST_GUILESS_MAIN(TstQuilAvatar)
#include "tst_quil_avatar.moc"
