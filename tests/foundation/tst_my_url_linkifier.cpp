// The message text detectors: links with the client's pattern, then @mentions.
#include "foundation/my_url_linkifier.h"

#include <QtTest>

namespace {

// "t:" plain text, "l:" a link as URL|display text, "m:" a mention.
QStringList shown(const QList<LinkElement> &elements)
{
    // Flattening the elements to tagged strings lets one list comparison check kind, text and
    // order together, and a failure prints readably.
    QStringList out;
    for (const LinkElement &e : elements) {
        switch (e.kind) {
        case LinkElement::Kind::text:
            out << QStringLiteral("t:") + e.text;
            break;
        case LinkElement::Kind::link:
            // The origin text is the URL again; a difference shows in the row.
            out << QStringLiteral("l:") + e.text + QLatin1Char('|') + e.displayText
                    + (e.originText == e.text ? QString()
                                              : QStringLiteral("|origin:") + e.originText);
            break;
        case LinkElement::Kind::mention:
            out << QStringLiteral("m:") + e.text;
            break;
        }
    }
    return out;
}

} // namespace

class TestMyUrlLinkifier : public QObject {
    Q_OBJECT

private slots:
    void elements_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The texts are decoded as UTF-8 because several rows hold Chinese.
        auto row = [](const char *name, const char *text, QStringList expected) {
            QTest::newRow(name) << QString::fromUtf8(text) << expected;
        };
        // Empty input gives an empty list, not one empty text element.
        row("empty", "", {});
        row("plain", "hello there", { "t:hello there" });
        // A full stop that ends the link is handed back to the text after it.
        row("full stop after a link at the end", "see www.example.com.",
            { "t:see ", "l:www.example.com|www.example.com", "t:." });
        // Only one is handed back: of the two at the end, the first stays in the URL and the
        // second becomes text.
        row("only the last full stop leaves the link", "http://a.com..",
            { "l:http://a.com.|a.com.", "t:." });
        row("a link ends at a blank or a comma", "go http://a.com/x?y=1&z, then",
            { "t:go ", "l:http://a.com/x?y=1&z|a.com/x?y=1&z", "t:, then" });
        row("upper-case scheme is a link shown as typed", "HTTPS://Example.COM/p",
            { "l:HTTPS://Example.COM/p|HTTPS://Example.COM/p" });
        // No word boundary is needed before a link, and the character after "www" need not be a
        // dot.
        row("www and any character start a link inside a word", "abcwwwxyz.com ok",
            { "t:abc", "l:wwwxyz.com|wwwxyz.com", "t: ok" });
        row("first scheme in the link is taken off the display", "https://a.com/http://b",
            { "l:https://a.com/http://b|a.com/http://b" });
        row("mini program link with a name in Chinese", "open #小程序://名字/pages/a now",
            { "t:open ", "l:#小程序://名字/pages/a|#小程序://名字/pages/a", "t: now" });
        // Schemes other than http and https stay visible in the display text.
        row("own scheme", "morvane://chat/7", { "l:morvane://chat/7|morvane://chat/7" });
        row("two links with text between", "http://a.com and https://b.org",
            { "l:http://a.com|a.com", "t: and ", "l:https://b.org|b.org" });
        // The Chinese full stop ends a link, and Chinese text may stand directly before one.
        row("Chinese around a link", "中文https://x.cn/a。好",
            { "t:中文", "l:https://x.cn/a|x.cn/a", "t:。好" });
        row("a link after a line break", "line1\nhttp://a.com",
            { "t:line1\n", "l:http://a.com|a.com" });
        row("mention after a blank", "hi @bob_1 there", { "t:hi ", "m:@bob_1", "t: there" });
        row("mention at the start", "@alice", { "m:@alice" });
        // Dots and exclamation marks are allowed inside a mention, but the full stop at its end is
        // left to the text.
        row("mention with dotted name", "cc @a.b!c.", { "t:cc ", "m:@a.b!c", "t:." });
        // The letter directly before the @ rules a mention out here. A Chinese character in that
        // place does not, as a later row shows.
        row("an e-mail address is no mention", "mail a@b.com now", { "t:mail a@b.com now" });
        row("e-mail then a mention", "x@y @z", { "t:x@y ", "m:@z" });
        // Links are cut out first and mentions are sought only in the remaining text, so the "@x"
        // inside the URL stays part of the link.
        row("links and mentions mixed", "hi @bob see http://a.com/@x and @eve",
            { "t:hi ", "m:@bob", "t: see ", "l:http://a.com/@x|a.com/@x", "t: and ", "m:@eve" });
        row("a mention in Chinese text", "你好@bob，再见", { "t:你好", "m:@bob", "t:，再见" });
        // Tags get no special treatment: the URL ends at the quotation mark and the markup around
        // it comes back as ordinary text.
        row("markup stays plain text", "<b>x</b> <a href=\"http://e.vil\">y</a>",
            { "t:<b>x</b> <a href=\"", "l:http://e.vil|e.vil", "t:\">y</a>" });
    }
    void elements()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(shown(MyUrlLinkifier::elementsOf(text)), expected);
    }

    // Elements other than text pass both detectors unchanged and in place.
    void otherElementsPassThrough()
    {
        const LinkElement mention { LinkElement::Kind::mention, QStringLiteral("@a"), {}, {} };
        // The two detectors are chained by hand to start from a list that already holds a mention.
        // The texts before and after it are still split: the first gives "x " and a link, the last
        // a blank and "@b".
        const QList<LinkElement> in { LinkElement::plain(QStringLiteral("x http://a.com")), mention,
            LinkElement::plain(QStringLiteral(" @b")) };
        QCOMPARE(shown(MyUrlLinkifier::parseMentions(MyUrlLinkifier::parse(in))),
            QStringList({ "t:x ", "l:http://a.com|a.com", "m:@a", "t: ", "m:@b" }));
    }

    void linkKinds_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("web");
        QTest::addColumn<bool>("own");
        QTest::newRow("http") << "http://a.com" << true << false;
        QTest::newRow("HTTPS") << "HTTPS://a.com" << true << false;
        QTest::newRow("www.") << "www.a.com" << true << false;
        // The detector takes "wwwx.com" for a link, but without the dot after "www" it counts as
        // an own link and not as a web link.
        QTest::newRow("wwwx") << "wwwx.com" << false << true;
        QTest::newRow("own scheme") << "morvane://x" << false << true;
        QTest::newRow("mini program") << QString::fromUtf8("#小程序://a/b") << false << true;
        // This row and the two after it belong to neither kind, so a false from isWebLink() does
        // not imply an own link.
        QTest::newRow("alert") << "alert:hi" << false << false;
        QTest::newRow("out") << "out:http://a.com" << false << false;
        QTest::newRow("route") << "/chat?x=1" << false << false;
    }
    void linkKinds()
    {
        QFETCH(QString, url);
        QFETCH(bool, web);
        QFETCH(bool, own);
        QCOMPARE(MyUrlLinkifier::isWebLink(url), web);
        QCOMPARE(MyUrlLinkifier::isOwnLink(url), own);
    }
};

// No application object is created, so the detectors have to work without one.
QTEST_APPLESS_MAIN(TestMyUrlLinkifier)
#include "tst_my_url_linkifier.moc"
