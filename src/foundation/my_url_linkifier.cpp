/*
 * Cuts a text into plain, link and mention elements, in order. Links are split off first and
 * mentions are sought only in the text that remains, so an @ inside a URL stays part of the link.
 * The prefix tests at the end sort a URL into web links and the client's own links.
 */
#include "foundation/my_url_linkifier.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &looseUrlRegex()
{
    static const QRegularExpression re(
        QString::fromUtf8(
            R"re(^(.*?)((((https?:\/\/)|(www.)|(morvane:\/\/)|(#mp:\/\/)|(#小程序:\/\/))[-a-zA-Z0-9@:%._\+~#=/\\?&]+)|(((#mp:\/\/)|(#小程序:\/\/))(.*?)\/[-a-zA-Z0-9@:%._\+~#=/\\?&]+)))re"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A dot or exclamation mark counts only between word characters: "@ann.lee." gives "ann.lee" and
// leaves the last dot as text. Without the Unicode option, \w means ASCII letters, digits and
// underscore.
const QRegularExpression &mentionRegex()
{
    static const QRegularExpression re(QStringLiteral(R"re(^(.*?)@([\w@]+(?:[.!][\w@]+)*))re"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

LinkElement linkOf(const QString &url)
{
    static const QRegularExpression scheme(QStringLiteral("https?://"));
    QString display = url;
    const QRegularExpressionMatch m = scheme.match(display);
    if (m.hasMatch())
        display.remove(m.capturedStart(), m.capturedLength());
    return { LinkElement::Kind::link, url, display, url };
}

// Joins adjoining text, so that a rejected mention does not break a sentence into several
// elements.
void appendPlain(QList<LinkElement> &out, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!out.isEmpty() && out.last().kind == LinkElement::Kind::text)
        out.last().text += text;
    else
        out.append(LinkElement::plain(text));
}

void splitLinks(QString rest, QList<LinkElement> &out)
{
    while (!rest.isEmpty()) {
        const QRegularExpressionMatch m = looseUrlRegex().match(rest);
        if (!m.hasMatch()) {
            out.append(LinkElement::plain(rest));
            return;
        }
        const QString before = m.captured(1);
        QString link = m.captured(2);
        if (!before.isEmpty())
            out.append(LinkElement::plain(before));
        const bool fullStop = link.endsWith(QLatin1Char('.'));
        if (fullStop)
            link.chop(1);
        out.append(linkOf(link));
        if (fullStop)
            out.append(LinkElement::plain(QStringLiteral(".")));
        // Counts from the whole match, so the full stop split off above is not read again.
        rest = rest.mid(m.capturedEnd(0));
    }
}

void splitMentions(QString rest, QList<LinkElement> &out)
{
    static const QRegularExpression wordEnd(QStringLiteral(R"re([\w@]$)re"));
    while (!rest.isEmpty()) {
        const QRegularExpressionMatch m = mentionRegex().match(rest);
        if (!m.hasMatch()) {
            appendPlain(out, rest);
            return;
        }
        const QString before = m.captured(1);
        if (wordEnd.match(before).hasMatch()) {
            appendPlain(out, m.captured(0));
        } else {
            appendPlain(out, before);
            out.append({ LinkElement::Kind::mention, QLatin1Char('@') + m.captured(2), {}, {} });
        }
        rest = rest.mid(m.capturedEnd(0));
    }
}

} // namespace

QList<LinkElement> MyUrlLinkifier::parse(const QList<LinkElement> &elements)
{
    QList<LinkElement> out;
    for (const LinkElement &e : elements) {
        if (e.kind != LinkElement::Kind::text)
            out.append(e);
        else
            splitLinks(e.text, out);
    }
    return out;
}

QList<LinkElement> MyUrlLinkifier::parseMentions(const QList<LinkElement> &elements)
{
    QList<LinkElement> out;
    for (const LinkElement &e : elements) {
        if (e.kind != LinkElement::Kind::text) {
            out.append(e);
            continue;
        }
        // Parts of one text element merge; neighbouring input elements stay apart.
        QList<LinkElement> parts;
        splitMentions(e.text, parts);
        out.append(parts);
    }
    return out;
}

// The order of the passes matters: parseMentions first would cut a URL that holds an @ after a
// slash.
QList<LinkElement> MyUrlLinkifier::elementsOf(const QString &text)
{
    if (text.isEmpty())
        return {};
    return parseMentions(parse({ LinkElement::plain(text) }));
}

bool MyUrlLinkifier::isWebLink(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

bool MyUrlLinkifier::isOwnLink(const QString &url)
{
    if (isWebLink(url))
        return false;
    for (const char *prefix : { "morvane://", "#mp://", "www" }) {
        if (url.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    // Kept out of the loop because QLatin1String cannot hold these characters.
    return url.startsWith(QString::fromUtf8("#小程序://"));
}
