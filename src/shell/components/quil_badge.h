// Red count badges: the bubble itself, and a child view with a bubble on its top end corner.
#pragma once

#include <QColor>
#include <QWidget>

class BadgeValue;

// A red bubble labelled with a BadgeValue, or a plain red dot.
class BadgeBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kColor = 0xFFF44336;
    static constexpr qreal kLabelMinSize = 8;
    static constexpr qreal kLabelFontSize = 10;
    static constexpr int kHeight = 16;
    static constexpr int kDotSize = 9;

    BadgeBubble(int count, bool dot, QWidget *parent = nullptr);

    int count() const { return m_count; }
    bool isDot() const { return m_dot; }
    void setCount(int count, bool dot = false);
    // The label (null for a dot).
    BadgeValue *label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int m_count;
    bool m_dot;
    BadgeValue *m_label = nullptr;
};

// A child with a badge of `count` on its top end corner; below 1 only the child shows. The badge
// may reach past the child, so the view keeps a margin of `kOverflow` around it.
class QuilBadge : public QWidget {
    Q_OBJECT
public:
    static constexpr int kOverflow = 10;

    QuilBadge(int count, QWidget *child, QWidget *parent = nullptr);

    int count() const { return m_count; }
    void setCount(int count);
    QWidget *child() const { return m_child; }
    // The bubble while one shows, else null.
    BadgeBubble *bubble() const;

protected:
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void place();

    int m_count;
    QWidget *m_child;
    BadgeBubble *m_bubble;
};
