#include "shell/components/quil_font.h"

#include "foundation/app_theme.h"
#include "foundation/units.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>

#include <unicode/uchar.h>

const QStringList &QuilFont::emojiFamilies()
{
    static const QStringList f { QStringLiteral("Segoe UI Emoji"),
        QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji") };
    return f;
}

const QStringList &QuilFont::families()
{
    // First the faces of Windows, then those of the Linux desktops; Qt falls back per glyph.
    static const QStringList f = withColorEmoji({ QStringLiteral("Segoe UI"),
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans") });
    return f;
}

QStringList QuilFont::withColorEmoji(const QStringList &families)
{
    // Qt takes each glyph from the first face of the list that has it. Before the text face the
    // emoji face would draw digits, "#" and "*"; after the later faces DejaVu Sans would draw
    // many emoji in black and white.
    static QHash<QStringList, QStringList> made;
    if (const auto it = made.constFind(families); it != made.cend())
        return *it;
    QStringList out;
    bool placed = false;
    for (const QString &family : families) {
        if (emojiFamilies().contains(family))
            continue;
        out << family;
        if (!placed && QFontDatabase::hasFamily(family)) {
            out << emojiFamilies();
            placed = true;
        }
    }
    if (!placed)
        out << emojiFamilies();
    made.insert(families, out);
    return out;
}

QFont QuilFont::withColorEmoji(QFont font)
{
    const QStringList own
        = font.families().isEmpty() ? QStringList { font.family() } : font.families();
    font.setFamilies(withColorEmoji(own));
    return font;
}

QList<std::pair<int, int>> QuilFont::emojiRuns(const QString &text)
{
    const int n = int(text.size());
    auto at = [&](int i, int *len) -> char32_t {
        *len = 1;
        if (i >= n)
            return 0;
        const QChar c = text.at(i);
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
        if (flag && has(next, UCHAR_REGIONAL_INDICATOR))
            i += nextLen;
        while (i < n) {
            const char32_t d = at(i, &len);
            if (d == 0xFE0F || d == 0x20E3 || has(d, UCHAR_EMOJI_MODIFIER)
                || (d >= 0xE0020 && d <= 0xE007F)) {
                i += len;
                continue;
            }
            if (d == 0x200D && has(at(i + len, &nextLen), UCHAR_EMOJI)) {
                i += len + nextLen;
                continue;
            }
            break;
        }
        if (!runs.isEmpty() && runs.last().first + runs.last().second == start)
            runs.last().second += i - start;
        else
            runs.append({ start, i - start });
    }
    return runs;
}

QTextCharFormat QuilFont::emojiFormat()
{
    QTextCharFormat f;
    f.setFontFamilies(emojiFamilies() + families());
    return f;
}

QFont QuilFont::make(qreal pixelSize, int weight)
{
    QFont font;
    font.setFamilies(families());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont QuilFont::fromStyle(const TextStyle &style)
{
    return make(sp(style.size), style.bold && !style.inheritWeight ? QFont::Bold : QFont::Normal);
}

void QuilFont::installAppFont()
{
    QFont f = QApplication::font();
    f.setFamilies(families());
    f.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(f);
}
