#include "shell/components/full_list_view.h"

#include "foundation/app_theme.h"
#include "shell/components/row_list_view.h"

FullListView::FullListView(QWidget *parent)
    : QListView(parent)
{
    RowListView::setUp(this);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, AppTheme::current().canvas);
    setPalette(pal);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view is no taller than its rows: all of it is a row to tap.
    viewport()->setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(0);
}

void FullListView::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    for (auto signal : { &QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved })
        connect(model, signal, this, &FullListView::fitRows);
    connect(model, &QAbstractItemModel::modelReset, this, &FullListView::fitRows);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FullListView::fitRows);
    // A changed row may change its height: the rows are laid out again.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] {
        fitRows();
        scheduleDelayedItemsLayout();
    });
    fitRows();
}

void FullListView::updateGeometries()
{
    QListView::updateGeometries();
    // Also after a new delegate or width.
    fitRows();
}

QPoint FullListView::rowCenter(int row) const
{
    return visualRect(model()->index(row, 0)).center();
}

void FullListView::fitRows()
{
    int height = 0;
    const int rows = model() ? model()->rowCount() : 0;
    for (int row = 0; row < rows; ++row)
        height += sizeHintForRow(row);
    if (height != minimumHeight() || height != maximumHeight())
        setFixedHeight(height);
}
