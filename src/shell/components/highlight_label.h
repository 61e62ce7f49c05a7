// One line of plain text with the literal, case-sensitive occurrences of a keyword drawn in an
// accent colour; elided at the end when it does not fit.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QWidget>

class HighlightLabel : public QWidget {
    Q_OBJECT
public:
    struct Segment {
        QString text;
        bool highlight = false;
        bool operator==(const Segment &) const = default;
    };

    // The title cut into plain and highlighted stretches; an empty keyword gives one plain stretch.
    static QList<Segment> segments(const QString &text, const QString &keyword);

    HighlightLabel(const QString &text, const QString &keyword, const QFont &font,
        const QColor &color, const QColor &highlightColor, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    const QList<Segment> &shownSegments() const { return m_segments; }
    void setText(const QString &text, const QString &keyword);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QList<Segment> m_segments;
    QFont m_font;
    QColor m_color;
    QColor m_highlight;
};
