// Cuts a message text into plain parts, links and @mentions. The link detector knows web addresses
// and the client's own link kinds; the mention detector runs on what it leaves as plain text.
#pragma once

#include <QList>
#include <QString>

struct LinkElement {
    enum class Kind { text, link, mention };
    Kind kind = Kind::text;
    // A text part's text, a link's URL (without a final "."), or "@" and a mention's name.
    QString text;
    // Links only: the URL without its first "http://" or "https://", and the URL as found.
    QString displayText;
    QString originText;

    static LinkElement plain(QString text) { return { Kind::text, std::move(text), {}, {} }; }
    bool operator==(const LinkElement &) const = default;
};

class MyUrlLinkifier {
public:
    // Splits every text element at the links it holds; other elements pass unchanged.
    static QList<LinkElement> parse(const QList<LinkElement> &elements);
    // Splits every text element at its @mentions; an "@" right after a word character or another
    // "@" (an e-mail address) is no mention.
    static QList<LinkElement> parseMentions(const QList<LinkElement> &elements);
    // The elements of a message text: links first, then mentions; an empty text has none.
    static QList<LinkElement> elementsOf(const QString &text);
    // The link opens in the browser (http, https, "www."), not as one of the client's own kinds.
    static bool isWebLink(const QString &url);
    // Any other link the detector finds: the client's own kinds, or "www" not followed by ".".
    static bool isOwnLink(const QString &url);
};
