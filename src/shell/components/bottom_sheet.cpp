/*
 * Keeps a widget at the bottom centre of its parent by watching the parent's resize events from
 * the first show onwards.
 */
#include "shell/components/bottom_sheet.h"

#include "foundation/units.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

BottomSheet::BottomSheet(QColor AppTheme::*fill, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
{
}

void BottomSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = r(16);
    // The shape reaches one radius below the widget, so its lower rounded corners are cut off and
    // the bottom edge looks square.
    path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, radius), radius, radius);
    p.fillPath(path, AppTheme::current().*m_fill);
}

void BottomSheet::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    placeAtBottom();
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { placeAtBottom(); });
    return QWidget::eventFilter(watched, e);
}

void BottomSheet::placeAtBottom()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    // In a 400 by 600 host, a hint of 500 by 200 becomes 400 by 200, placed at (0, 400).
    const QSize s = sizeHint().boundedTo(host->size());
    resize(s);
    move((host->width() - s.width()) / 2, host->height() - s.height());
}
