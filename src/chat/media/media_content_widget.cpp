/*
 * Plays the message list's part for a single message: it builds the BubbleContext, passes painting
 * and mouse events to the content, which must not be null, and answers the content's host calls. A
 * paint may call animateRow, which starts a timer whose end repaints, so an animation runs only
 * while paints keep asking. The uuid in host calls is ignored, as there is one row.
 */
#include "chat/media/media_content_widget.h"

#include "foundation/units.h"

#include <QMouseEvent>
#include <QPainter>

MediaContentWidget::MediaContentWidget(std::shared_ptr<BubbleContent> content, QVariantMap message,
    bool own, int maxWidth, QWidget *parent)
    : QWidget(parent)
    , m_content(std::move(content))
    , m_message(std::move(message))
    , m_own(own)
    , m_maxWidth(maxWidth)
{
    m_clock.start();
    m_tick.setSingleShot(true);
    m_tick.setInterval(60);
    connect(&m_tick, &QTimer::timeout, this, [this] { update(); });
    // Moves must arrive without a button held, or cursorAt would not follow a hovering mouse.
    setMouseTracking(true);
}

void MediaContentWidget::setMessage(QVariantMap message)
{
    m_message = std::move(message);
    ++m_revision;
    updateGeometry();
    update();
}

BubbleContext MediaContentWidget::context() const
{
    BubbleContext ctx;
    ctx.uuid = m_message.value(QStringLiteral("uuid")).toString();
    ctx.revision = m_revision;
    ctx.own = m_own;
    ctx.scale = r(1);
    ctx.textScale = 1;
    ctx.maxWidth = m_maxWidth;
    // The modulo keeps the value within int; it starts again at 0 after 100 seconds.
    ctx.animationMs = int(m_clock.elapsed() % 100000);
    // sizeHint is const and needs a context, so the casts happen here; the content can still
    // change the row state through it.
    ctx.state = const_cast<RowStateStore *>(&m_state);
    ctx.host = const_cast<MediaContentWidget *>(this);
    return ctx;
}

QSize MediaContentWidget::sizeHint() const
{
    return m_content->sizeFor(m_message, context());
}

void MediaContentWidget::updateRow(const QString &)
{
    update();
}

void MediaContentWidget::relayoutRow(const QString &)
{
    updateGeometry();
    update();
}

void MediaContentWidget::animateRow(const QString &)
{
    // A hidden widget gets no further frames, and a running timer is left alone so that repeated
    // requests do not push the repaint back.
    if (isVisible() && !m_tick.isActive())
        m_tick.start();
}

void MediaContentWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSize s = sizeHint();
    m_content->paint(
        p, QRect(QPoint(0, 0), s.boundedTo(size()).expandedTo(s)), m_message, context());
}

void MediaContentWidget::mousePressEvent(QMouseEvent *e)
{
    if (!m_content->mousePress(e, e->pos(), m_message, context()))
        QWidget::mousePressEvent(e);
}

void MediaContentWidget::mouseMoveEvent(QMouseEvent *e)
{
    const BubbleContext ctx = context();
    if (auto cursor = m_content->cursorAt(e->pos(), m_message, ctx))
        setCursor(*cursor);
    else
        unsetCursor();
    if (!m_content->mouseMove(e, e->pos(), m_message, ctx))
        QWidget::mouseMoveEvent(e);
}

void MediaContentWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && onTap)
        onTap();
    if (!m_content->mouseRelease(e, e->pos(), m_message, context()))
        QWidget::mouseReleaseEvent(e);
}
