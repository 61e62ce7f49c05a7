// The full-screen layer of a region or window screenshot: the frozen grab, dimmed outside what
// is chosen. A drag chooses a region; in window mode a click chooses the window under it. Esc or
// a right click cancels.
#pragma once

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <optional>

class CaptureOverlay : public QWidget {
    Q_OBJECT
public:
    // `windows`: top-level windows in the grab's coordinates, topmost first (window mode).
    CaptureOverlay(const QPixmap &frozen, bool pickWindow, const QList<QRect> &windows);

    // The window under a point (the grab's coordinates), or an empty rect.
    QRect windowAt(const QPoint &pos) const;
    QRect selection() const { return m_selection; }

signals:
    // The chosen rectangle in the grab's logical coordinates, or nothing when cancelled.
    void finished(std::optional<QRect> chosen);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    void finish(std::optional<QRect> chosen);

    QPixmap m_frozen;
    bool m_pickWindow;
    QList<QRect> m_windows;
    QRect m_selection;
    QPoint m_anchor;
    bool m_dragging = false;
    bool m_done = false;
};
