// A text folded to a line limit: when it needs more lines, a prefix, "..." and the expand label
// fill exactly that many lines; the label unfolds it, the collapse label folds it again. Measured
// on a zero-delay timer after each text change and again whenever the width changes.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QTimer>

class TextLimitDisplay : public QLabel {
    Q_OBJECT
public:
    struct Style {
        std::optional<QFont> font;
        std::optional<QColor> color;
    };

    TextLimitDisplay(const QString &text, int maxLines, const Style &style, QColor buttonColor,
        const QString &expandText, const QString &shrinkText, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_expandText; }
    void setMaxLines(int maxLines) { m_maxLines = maxLines; }
    bool isExpanded() const { return m_expanded; }
    bool isOverflow() const { return m_overflow; }
    // The folded text (a prefix and "..."), or the whole text while it fits.
    QString shrinkText() const { return m_shrinkText; }
    void toggle();

    // Lines `text` takes in `font` at `width`.
    static int lineCount(const QString &text, const QFont &font, int width);
    // The prefix plus dots that, followed by `button`, fills exactly `maxLines` lines.
    static QString calcShrinkText(
        const QString &text, int maxLines, const QString &button, const QFont &font, int width);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void init();
    void measure();
    void rebuild();

    int m_maxLines;
    QColor m_buttonColor;
    QString m_expandLabel;
    QString m_shrinkLabel;
    QString m_expandText;
    QString m_shrinkText;
    bool m_expanded = false;
    bool m_overflow = false;
    int m_measuredWidth = -1;
    QTimer m_timer;
};
