/*
 * Finds the emoji in a text and names the fonts that draw them. of() walks the text by code point
 * with ICU's Unicode properties and returns runs counted in UTF-16 units, which fit QString
 * positions. format() serves such runs, while withColourFaces() extends a whole family list.
 */
#include "shell/components/emoji_runs.h"

#include "shell/components/quil_font.h"

#include <QFontDatabase>
#include <QHash>

#include <unicode/uchar.h>

const QStringList &EmojiRuns::colourFamilies()
{
    static const QStringList f { QStringLiteral("Segoe UI Emoji"),
        QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji") };
    return f;
}

QStringList EmojiRuns::withColourFaces(const QStringList &families)
{
    // Keyed by the input list and shared by all callers without a lock, so calls belong on one
    // thread.
    static QHash<QStringList, QStringList> made;
    if (const auto it = made.constFind(families); it != made.cend())
        return *it;
    QStringList out;
    bool placed = false;
    for (const QString &family : families) {
        if (colourFamilies().contains(family))
            continue;
        out << family;
        // For A, B, C with only B and C installed, the result is A, B, the colour faces, C.
        if (!placed && QFontDatabase::hasFamily(family)) {
            out << colourFamilies();
            placed = true;
        }
    }
    if (!placed)
        out << colourFamilies();
    made.insert(families, out);
    return out;
}

QList<std::pair<int, int>> EmojiRuns::of(const QString &text)
{
    const int n = int(text.size());
    auto at = [&](int i, int *len) -> char32_t {
        *len = 1;
        // Zero stands for the end of the text; it has no emoji property, so callers may look ahead
        // freely.
        if (i >= n)
            return 0;
        const QChar c = text.at(i);
        // A lone surrogate is returned as it is with length 1, so the walk still advances.
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            *len = 2;
            return QChar::surrogateToUcs4(c, text.at(i + 1));
        }
        return c.unicode();
    };
    auto has = [](char32_t c, UProperty p) { return u_hasBinaryProperty(UChar32(c), p) != 0; };
    QList<std::pair<int, int>> runs;
    int i = 0;
    while (i < n) {
        int len = 0, nextLen = 0;
        const char32_t c = at(i, &len);
        const char32_t next = at(i + len, &nextLen);
        // Digits, "#" and the like are emoji only with the emoji selector after them.
        const bool starts = has(c, UCHAR_EMOJI_PRESENTATION)
            || (has(c, UCHAR_EMOJI) && (next == 0xFE0F || has(next, UCHAR_EMOJI_MODIFIER)));
        if (!starts) {
            i += len;
            continue;
        }
        const int start = i;
        const bool flag = has(c, UCHAR_REGIONAL_INDICATOR);
        i += len;
        // Two regional indicators form one flag; taking just the pair here lets a third begin its
        // own sequence.
        if (flag && has(next, UCHAR_REGIONAL_INDICATOR))
            i += nextLen;
        while (i < n) {
            const char32_t d = at(i, &len);
            // A "1" followed by U+FE0F and U+20E3 passes the start test through the selector, then
            // takes in both: length 3.
            if (d == 0xFE0F || d == 0x20E3 || has(d, UCHAR_EMOJI_MODIFIER)
                || (d >= 0xE0020 && d <= 0xE007F)) {
                i += len;
                continue;
            }
            // A joiner belongs to the run only with an emoji after it. Two emoji of 2 units joined
            // this way give 2 + 1 + 2 = 5; a trailing joiner stays outside.
            if (d == 0x200D && has(at(i + len, &nextLen), UCHAR_EMOJI)) {
                i += len + nextLen;
                continue;
            }
            break;
        }
        // Adjacent emoji share a run: (0, 2) followed by one at 2 of length 2 becomes (0, 4).
        if (!runs.isEmpty() && runs.last().first + runs.last().second == start)
            runs.last().second += i - start;
        else
            runs.append({ start, i - start });
    }
    return runs;
}

QTextCharFormat EmojiRuns::format()
{
    QTextCharFormat f;
    f.setFontFamilies(colourFamilies() + QuilFont::families());
    return f;
}
