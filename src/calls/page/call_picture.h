// One picture of a call in a black box: a renderer's newest frame covering the box, mirrored for
// the front camera. A tap reports itself; a drag is left to the box that holds it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class VideoRenderer;

class CallPicture : public QWidget {
    Q_OBJECT
public:
    explicit CallPicture(QWidget *parent = nullptr);

    // Null while the picture cannot be shown: the box stays black.
    void setSource(const VideoRenderer *renderer, bool mirrored);
    const VideoRenderer *source() const { return m_renderer; }
    bool isMirrored() const { return m_mirrored; }

    // Paints `frame` so that it covers `box`, cut to it, mirrored on request.
    static void drawCover(QPainter &p, const QRect &box, const QImage &frame, bool mirrored);

signals:
    // Pressed and released without moving further than a drag starts.
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPointer<const VideoRenderer> m_renderer;
    QMetaObject::Connection m_frames;
    bool m_mirrored = false;
    QPointF m_pressAt;
    bool m_pressed = false;
};
