// A list view as tall as all its rows, for a list that sits in a page's own scroll area with
// other content: the page scrolls, and the view paints only the rows in sight. Rows light up
// under the pointer; a tap on a row is `clicked`.
#pragma once

#include <QListView>

class FullListView : public QListView {
    Q_OBJECT
public:
    explicit FullListView(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    // The centre of a row, in the viewport: where a tap on it lands.
    QPoint rowCenter(int row) const;

protected:
    void updateGeometries() override;

private:
    void fitRows();
};
