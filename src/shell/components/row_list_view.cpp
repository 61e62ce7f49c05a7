/*
 * Puts a list view into the state that painted rows rely on; hover is enabled on the viewport
 * because the rows are drawn there.
 */
#include "shell/components/row_list_view.h"

#include <QListView>

void RowListView::setUp(QListView *view)
{
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    view->setMouseTracking(true);
    view->viewport()->setAttribute(Qt::WA_Hover);
}
