// A sheet that pops up at the bottom of the window it is shown in: centred, at its size hint
// bounded by the window, with rounded top corners, and placed again when the window resizes.
#pragma once

#include "foundation/app_theme.h"

#include <QWidget>

class BottomSheet : public QWidget {
    Q_OBJECT
public:
    // `fill`: the theme colour it paints, read when painted.
    explicit BottomSheet(QColor AppTheme::*fill, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    // At the bottom of the window, at the size hint (once more after the hint changed).
    void placeAtBottom();

private:

    QColor AppTheme::*m_fill;
};
