/*
 * Draws one line of text in two colours, cut at the matches of a keyword. setText() renews text
 * and segments together, because paintEvent() measures the whole text to see whether it fits but
 * draws it segment by segment. The minimum width of 0 lets a layout squeeze the label until the
 * ellipsis appears.
 */
#include "shell/components/highlight_label.h"

#include <QFontMetricsF>
#include <QPainter>

QList<HighlightLabel::Segment> HighlightLabel::segments(const QString &text, const QString &keyword)
{
    QList<Segment> out;
    // Handled apart because indexOf() finds an empty keyword at every position: `at` would never
    // advance and the loop below would not end.
    if (keyword.isEmpty()) {
        if (!text.isEmpty())
            out.append({ text, false });
        return out;
    }
    qsizetype at = 0;
    while (true) {
        const qsizetype found = text.indexOf(keyword, at, Qt::CaseSensitive);
        if (found < 0)
            break;
        if (found > at)
            out.append({ text.mid(at, found - at), false });
        out.append({ keyword, true });
        // Matches do not overlap: "aaa" with the keyword "aa" gives "aa" highlighted and "a"
        // plain.
        at = found + keyword.size();
    }
    if (at < text.size())
        out.append({ text.mid(at), false });
    return out;
}

HighlightLabel::HighlightLabel(const QString &text, const QString &keyword, const QFont &font,
    const QColor &color, const QColor &highlightColor, QWidget *parent)
    : QWidget(parent)
    , m_font(font)
    , m_color(color)
    , m_highlight(highlightColor)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(text, keyword);
}

void HighlightLabel::setText(const QString &text, const QString &keyword)
{
    m_text = text;
    m_segments = segments(text, keyword);
    // The size hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize HighlightLabel::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    return { qCeil(fm.horizontalAdvance(m_text)), qCeil(fm.height()) };
}

QSize HighlightLabel::minimumSizeHint() const
{
    return { 0, qCeil(QFontMetricsF(m_font).height()) };
}

void HighlightLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(m_font);
    const QFontMetricsF fm(m_font);
    // With a height of 30, a font height of 20 and an ascent of 15, the baseline lies at 5 + 15 =
    // 20.
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    const qreal avail = width();
    const QString ellipsis = QStringLiteral("…");
    const qreal ellipsisW = fm.horizontalAdvance(ellipsis);
    const bool fits = fm.horizontalAdvance(m_text) <= avail;
    qreal x = 0;
    for (const Segment &s : m_segments) {
        p.setPen(s.highlight ? m_highlight : m_color);
        const qreal w = fm.horizontalAdvance(s.text);
        // In a text that is too long, every segment must leave room for the ellipsis. With 100
        // available, an ellipsis of 10 and segments of 60 and 50, the first is drawn whole and the
        // second is cut to 30.
        if (fits || x + w <= avail - ellipsisW) {
            p.drawText(QPointF(x, baseline), s.text);
            x += w;
            continue;
        }
        // The stretch that runs out of room ends with the ellipsis, in its own colour.
        const qreal room = avail - x - ellipsisW;
        qsizetype n = s.text.size();
        // `room` may be negative; then n falls to 0 and the ellipsis stands alone.
        while (n > 0 && fm.horizontalAdvance(s.text.left(n)) > room)
            --n;
        // A cut inside a surrogate pair would leave half a character, so the first half goes too.
        if (n > 0 && s.text.at(n - 1).isHighSurrogate())
            --n;
        const QString head = s.text.left(n);
        p.drawText(QPointF(x, baseline), head + ellipsis);
        break;
    }
}
