#include "foundation/bidi_text.h"

#include <QFontMetricsF>

namespace BidiText {

QString isolated(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(QChar(0x2068));
    out.append(text);
    out.append(QChar(0x2069));
    return out;
}

QString elidedIsolated(const QString &text, const QFontMetricsF &metrics, qreal width)
{
    const QString whole = isolated(text);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    // The longest start that fits with the ellipsis. Qt's own eliding keeps the directional
    // marks of the cut part after its ellipsis, which would put it inside the override again.
    const QString ellipsis(QChar(0x2026));
    qsizetype fits = 0;
    qsizetype tooLong = text.size();
    while (tooLong - fits > 1) {
        const qsizetype mid = fits + (tooLong - fits) / 2;
        if (metrics.horizontalAdvance(isolated(text.left(mid)) + ellipsis) <= width)
            fits = mid;
        else
            tooLong = mid;
    }
    if (fits > 0 && text.at(fits - 1).isHighSurrogate())
        --fits;
    return isolated(text.left(fits)) + ellipsis;
}

} // namespace BidiText
