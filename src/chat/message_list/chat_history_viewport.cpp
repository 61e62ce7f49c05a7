/*
 * Draws a turning arc whose angle comes from elapsed time, so late ticks do not slow it.
 */
#include "chat/message_list/chat_history_viewport.h"

#include "chat/message_list/row_layout.h"

#include <QPainter>

ChatHistoryViewport::ChatHistoryViewport(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tick.setInterval(60);
    connect(&m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
}

void ChatHistoryViewport::showEvent(QShowEvent *)
{
    // Ticks run only while the widget is shown.
    m_tick.start();
}

void ChatHistoryViewport::hideEvent(QHideEvent *)
{
    m_tick.stop();
}

void ChatHistoryViewport::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = RowLayout::d(20);
    const QRectF ring(width() / 2.0 - side / 2.0, height() / 2.0 - side / 2.0, side, side);
    p.setPen(QPen(QColor(0xFF9E9E9E), 1.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, negative being clockwise: 300 ms of 1200 give -1440, a
    // quarter turn. The arc spans 270 degrees.
    p.drawArc(ring, -int(m_clock.elapsed() % kCycleMs) * 360 * 16 / kCycleMs, 270 * 16);
}
