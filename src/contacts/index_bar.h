// The letter index at the right edge of the Contacts tab: the search row, then one row per
// section letter; a tap or a drag jumps the list, and a drag shows the letter bubble.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

class IndexBubble;

class IndexBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 20;
    static constexpr int kSearchRowHeight = 26; // the 20 high icon inside an inset of 3
    static constexpr int kLetterHeight = 20;
    static constexpr int kSearchIcon = 20;
    // The bubble's area lies this far left of the bar.
    static constexpr int kBubbleLeft = -30;
    // How long a tapped letter keeps its mark.
    static inline int markResetMs = 500;

    // `onMove` gets a letter, or "-1" for the top.
    explicit IndexBar(std::function<void(const QString &)> onMove, QWidget *parent = nullptr);

    // A build with the list's letters and current index; while dragging the bar keeps its own.
    void setLetters(const QStringList &letters, int currentIndex);

    const QStringList &letters() const { return m_letters; }
    int mark() const { return m_mark; }
    bool isDragging() const { return m_dragging; }
    // The bubble shown while dragging; a sibling so that it may hang outside the bar.
    IndexBubble *bubble() const;

    // What a position hits, by the rows as drawn: -1 the search row, k (from 1) the k-th letter,
    // 0 nothing (below the last letter).
    int hitAt(qreal y) const;
    // The rows as drawn: 0 the search row, k the k-th letter.
    QRectF rowRect(int row) const;
    // The top-left of the bubble's area for mark m, in the bar's coordinates: its tip, the area's
    // bottom-left corner, points at the middle of the m-th letter.
    QPointF bubbleAreaTopLeft(int m) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void setMark(int mark);
    void updateBubble();

    std::function<void(const QString &)> m_onMove;
    QStringList m_letters;
    int m_mark = -1;
    bool m_dragging = false;
    bool m_moved = false;
    qreal m_pressY = 0;
    QTimer m_markReset;
    QPointer<IndexBubble> m_bubble;
};
