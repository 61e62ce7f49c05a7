/*
 * Paints one stream's newest frame and tells a tap from a drag. setSource() ties the widget to a
 * renderer whose new frames trigger a repaint, and each paint reports the widget's size to that
 * renderer, which hiding or changing the source withdraws. drawCover() keeps no state, so other
 * views use it for their own pictures.
 */
#include "calls/page/call_picture.h"

#include "platform/webrtc/video_renderer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

CallPicture::CallPicture(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
}

void CallPicture::setSource(const VideoRenderer *renderer, bool mirrored)
{
    if (renderer != m_renderer) {
        // The old stream is cut off and its size withdrawn before the pointer changes; afterwards
        // it could no longer be reached from here.
        disconnect(m_frames);
        if (m_renderer)
            m_renderer->setShownSize(this, {});
        m_renderer = renderer;
        if (renderer)
            m_frames = connect(
                renderer, &VideoRenderer::frameChanged, this, qOverload<>(&QWidget::update));
    }
    m_mirrored = mirrored;
    update();
}

void CallPicture::drawCover(QPainter &p, const QRect &box, const QImage &frame, bool mirrored)
{
    if (frame.isNull() || box.isEmpty())
        return;
    const QImage src = mirrored ? frame.mirrored(true, false) : frame;
    // A frame of 640 by 480 in a box of 300 by 300 scales to 400 by 300, so about 50 pixels are
    // clipped at each side.
    const QSize scaled = src.size().scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(box.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
    p.save();
    p.setClipRect(box, Qt::IntersectClip);
    p.drawImage(target, src);
    p.restore();
}

void CallPicture::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_renderer)
        return;
    // What is painted is what the stream makes frames for; hidden, it makes none for us.
    m_renderer->setShownSize(this, (QSizeF(size()) * devicePixelRatioF()).toSize());
    drawCover(p, rect(), m_renderer->frame(), m_mirrored);
}

void CallPicture::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_renderer)
        m_renderer->setShownSize(this, {});
}

void CallPicture::mousePressEvent(QMouseEvent *event)
{
    // Taken here so that the release comes back here too; the holding box drags meanwhile.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressAt = event->globalPosition();
}

void CallPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    const QPointF moved = event->globalPosition() - m_pressAt;
    // Global positions are compared because the box may move with the pointer, which would make
    // local ones look unmoved.
    if (moved.manhattanLength() < QApplication::startDragDistance())
        emit tapped();
}
