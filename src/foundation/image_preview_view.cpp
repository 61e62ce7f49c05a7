/*
 * Keeps the picture at full size and derives the shown pixmap from it on each resize. Left click
 * and Escape both close the popup.
 */
#include "foundation/image_preview_view.h"

#include "foundation/ui.h"

#include <QKeyEvent>
#include <QMouseEvent>

ImagePreviewView::ImagePreviewView(const QString &path, QWidget *parent)
    : QLabel(parent)
    , m_pixmap(path)
{
    setAlignment(Qt::AlignCenter);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    // A label otherwise asks for at least its pixmap's size, which would stop the window from
    // shrinking.
    setMinimumSize(1, 1);
    fit();
}

void ImagePreviewView::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ImagePreviewView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        UI::closePopup(this);
}

void ImagePreviewView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        UI::closePopup(this);
    else
        QLabel::keyPressEvent(event);
}

void ImagePreviewView::fit()
{
    if (m_pixmap.isNull())
        return;
    // Pictures that fit are not enlarged; 4000x2000 in a 1000x800 box becomes 1000x500. Scaling
    // starts from the original, so repeated resizes lose no detail.
    const QSize box = size().isEmpty() ? m_pixmap.size() : size();
    setPixmap(m_pixmap.size().width() <= box.width() && m_pixmap.size().height() <= box.height()
            ? m_pixmap
            : m_pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
