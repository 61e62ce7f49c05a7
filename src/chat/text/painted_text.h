// A message text laid out once and painted without a widget: links and mentions coloured, a
// selection range drawn, and positions, words and elements found under a point.
#pragma once

#include "foundation/my_url_linkifier.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

class PaintedText {
public:
    static constexpr QRgb kTextColor = 0xFF222222;
    static constexpr QRgb kLinkColor = 0xFF2440B3;

    // Where one element sits in the plain text.
    struct Range {
        int start = 0;
        int length = 0;
        int element = -1;
    };

    // The elements are shown as plain text, one after another.
    void setElements(QList<LinkElement> elements);
    const QList<LinkElement> &elements() const { return m_elements; }
    const QString &text() const { return m_text; }
    const QList<Range> &ranges() const { return m_ranges; }

    // Lays the text out to wrap at `maxWidth` with `font`; the size of the text's box.
    QSize layout(const QFont &font, int maxWidth);
    QSize size() const { return m_size; }
    int laidOutWidth() const { return m_width; }

    // Draws the text with its top left at `topLeft`, the range [selStart, selEnd) on `selection`.
    void paint(QPainter &p, const QPointF &topLeft, int selStart, int selEnd,
        const QColor &selection) const;

    // The text position nearest to `pos` (relative to the box): before the first line is 0,
    // below the last is the text's length.
    int positionAt(const QPointF &pos) const;
    // The link or mention element under `pos`, -1 over plain text or beside the glyphs.
    int elementAt(const QPointF &pos) const;
    bool overText(const QPointF &pos) const;
    // The word (or the run of blanks or the one symbol) around `position`.
    std::pair<int, int> wordAt(int position) const;

private:
    QList<LinkElement> m_elements;
    QString m_text;
    QList<Range> m_ranges;
    std::unique_ptr<QTextLayout> m_layout;
    QSize m_size;
    int m_width = -1;
    QFont m_font;
};
