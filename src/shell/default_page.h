// The right pane's start page: the product name.
#pragma once

#include <QWidget>

class DefaultPage : public QWidget {
    Q_OBJECT
public:
    explicit DefaultPage(QWidget *parent = nullptr);
};
