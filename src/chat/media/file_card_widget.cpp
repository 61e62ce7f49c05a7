/*
 * Draws a file card from a look fixed at construction and calls onTap on a left click; without
 * onTap it only displays and leaves the cursor alone.
 */
#include "chat/media/file_card_widget.h"

#include "foundation/units.h"

#include <QMouseEvent>
#include <QPainter>

FileCardWidget::FileCardWidget(
    MediaPaint::FileCardLook look, std::function<void()> onTap, int width, QWidget *parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_onTap(std::move(onTap))
    , m_width(width)
{
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
}

QSize FileCardWidget::sizeHint() const
{
    return MediaPaint::fileCardSize(m_look, m_width, r(1), 1);
}

// The card keeps its hinted height even when the layout makes the widget taller; only its width
// follows.
void FileCardWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    MediaPaint::fileCard(
        p, QRect(QPoint(0, 0), QSize(width(), sizeHint().height())), m_look, r(1), 1, 0);
}

void FileCardWidget::mouseReleaseEvent(QMouseEvent *e)
{
    // Releasing outside the card cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->pos()) && m_onTap)
        m_onTap();
}
