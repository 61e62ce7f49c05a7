// The bar shown in place of the composer in select mode: one delete button over the theme's
// navigation-bar ground.
#pragma once

#include <QWidget>

class QToolButton;

class MessageSelectTool : public QWidget {
    Q_OBJECT
public:
    explicit MessageSelectTool(QWidget *parent = nullptr);

    QToolButton *deleteButton() const { return m_delete; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *m_delete = nullptr;
};
