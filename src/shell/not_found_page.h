// The page of a route that the route table does not know.
#pragma once

#include <QWidget>

class NotFoundPage : public QWidget {
    Q_OBJECT
public:
    explicit NotFoundPage(QWidget *parent = nullptr);
};
