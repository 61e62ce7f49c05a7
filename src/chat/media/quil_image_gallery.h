// The full-screen image pager: one picture per page, zoom with the wheel (around the pointer),
// pan by dragging a zoomed picture, page with a swipe, the side arrows or the arrow keys; a
// click closes it, and so does Escape.
#pragma once

#include <QPointF>
#include <QStringList>
#include <QWidget>

class QuilImageGallery : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kMaxZoom = 5;

    QuilImageGallery(QStringList images, int index, QWidget *parent = nullptr);

    int currentIndex() const { return m_index; }
    int count() const { return int(m_images.size()); }
    qreal zoom() const { return m_zoom; }
    QPointF pan() const { return m_pan; }
    void setPage(int index);
    // Zooms by `factor` keeping the picture's point under `at` in place.
    void zoomBy(qreal factor, QPointF at);
    // The rect the current picture takes on screen; empty while it is not loaded.
    QRectF imageRect() const;
    QRect previousArrow() const;
    QRect nextArrow() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void wheelEvent(QWheelEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    QSizeF fittedSize() const;
    void clampPan();
    void close();

    QStringList m_images;
    int m_index = 0;
    qreal m_zoom = 1;
    QPointF m_pan;
    QPoint m_pressPos;
    QPointF m_panAtPress;
    bool m_pressed = false;
    bool m_dragged = false;
};
