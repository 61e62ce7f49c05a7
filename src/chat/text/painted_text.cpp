/*
 * Turns a list of elements into one plain string, lays it out with QTextLayout and maps points to
 * positions, words and elements. The order of calls matters: setElements drops the layout, and
 * until layout runs again paint draws nothing, positionAt gives 0 and elementAt gives -1. Ranges
 * tie stretches of the string back to element indexes. The selection is passed to paint by the
 * caller and not stored here.
 */
#include "chat/text/painted_text.h"

#include "shell/components/emoji_runs.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

void PaintedText::setElements(QList<LinkElement> elements)
{
    m_elements = std::move(elements);
    m_text.clear();
    m_ranges.clear();
    for (int i = 0; i < m_elements.size(); ++i) {
        const QString &piece = m_elements.at(i).text;
        // Only links and mentions get a range. The elements "see ", link "a.com" and "!" give the
        // text "see a.com!" and the single range start 4, length 5, element 1.
        if (m_elements.at(i).kind != LinkElement::Kind::text)
            m_ranges.append({ int(m_text.size()), int(piece.size()), i });
        m_text += piece;
    }
    // Without this the next layout call with the same font and width would return the old text's
    // size.
    m_layout.reset();
    m_width = -1;
}

QSize PaintedText::layout(const QFont &font, int maxWidth)
{
    if (m_layout && m_width == maxWidth && m_font == font)
        return m_size;
    m_font = font;
    m_width = maxWidth;
    // Line breaks of the text are kept; QTextLayout wants them as line separators.
    QString shown = m_text;
    // One character replaces one character, so positions in the layout are also positions in
    // m_text, which ranges, selection and copying rely on.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    m_layout = std::make_unique<QTextLayout>(shown, font);
    QTextOption option;
    // A long address with no word boundary that fits is broken inside instead of running past the
    // width.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const Range &r : std::as_const(m_ranges)) {
        QTextLayout::FormatRange f;
        f.start = r.start;
        f.length = r.length;
        f.format.setForeground(QColor::fromRgba(kLinkColor));
        formats.append(f);
    }
    for (const auto &[start, length] : EmojiRuns::of(m_text)) {
        QTextLayout::FormatRange f;
        f.start = start;
        f.length = length;
        f.format = EmojiRuns::format();
        formats.append(f);
    }
    // Set before the lines are created, since formats can change glyph widths and so where lines
    // wrap.
    m_layout->setFormats(formats);
    m_layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = m_layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(qMax(1, maxWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    m_layout->endLayout();
    // Rounded up so that no fraction of a glyph is cut off: 120.3 becomes 121, unless maxWidth is
    // smaller.
    m_size = QSize(qMin(maxWidth, int(std::ceil(widest))), int(std::ceil(y)));
    return m_size;
}

void PaintedText::paint(
    QPainter &p, const QPointF &topLeft, int selStart, int selEnd, const QColor &selection) const
{
    if (!m_layout)
        return;
    p.save();
    p.setPen(QColor::fromRgba(kTextColor));
    QList<QTextLayout::FormatRange> selections;
    if (selEnd > selStart) {
        QTextLayout::FormatRange s;
        s.start = selStart;
        s.length = selEnd - selStart;
        s.format.setBackground(selection);
        selections.append(s);
    }
    m_layout->draw(&p, topLeft, selections);
    p.restore();
}

int PaintedText::positionAt(const QPointF &pos) const
{
    if (!m_layout || m_layout->lineCount() == 0)
        return 0;
    if (pos.y() < 0)
        return 0;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (pos.y() < line.y() + line.height())
            return line.xToCursor(pos.x());
    }
    return int(m_text.size());
}

bool PaintedText::overText(const QPointF &pos) const
{
    if (!m_layout || pos.y() < 0)
        return false;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        // Only the line at this height decides. The natural width excludes the empty space to the
        // right of a short line.
        if (pos.y() < line.y() + line.height())
            return pos.x() >= line.x() && pos.x() < line.x() + line.naturalTextWidth();
    }
    return false;
}

int PaintedText::elementAt(const QPointF &pos) const
{
    if (!overText(pos))
        return -1;
    for (int i = 0; i < m_layout->lineCount(); ++i) {
        const QTextLine line = m_layout->lineAt(i);
        if (pos.y() >= line.y() + line.height())
            continue;
        // Takes the character under the point, not the nearest gap. For a link at 4 to 9, the
        // right half of its last character would otherwise give 9, just outside the range.
        const int at = line.xToCursor(pos.x(), QTextLine::CursorOnCharacter);
        for (const Range &r : m_ranges) {
            if (at >= r.start && at < r.start + r.length)
                return r.element;
        }
        return -1;
    }
    return -1;
}

std::pair<int, int> PaintedText::wordAt(int position) const
{
    const int length = int(m_text.size());
    if (length == 0)
        return { 0, 0 };
    // A position at the very end counts as the last character, so clicking behind "hello world"
    // still selects "world", 6 to 11.
    position = qBound(0, position, length - 1);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, m_text);
    finder.setPosition(position);
    int start = finder.isAtBoundary() ? position : int(finder.toPreviousBoundary());
    // toPreviousBoundary moved the finder, so it is put back before searching forward. From
    // position 7 in "hello world" the two searches give 6 and 11.
    finder.setPosition(position);
    int end = int(finder.toNextBoundary());
    if (start < 0)
        start = 0;
    // The finder returns -1 when it finds no boundary; the range then falls back to one character.
    if (end < 0 || end <= start)
        end = qMin(length, start + 1);
    return { start, end };
}
