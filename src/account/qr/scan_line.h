// The line that sweeps down over the camera view every 3 s, without end. The height of the area
// is taken at the first layout and kept.
#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class ScanLine : public QWidget {
    Q_OBJECT
public:
    static inline int sweepMs = 3000;

    explicit ScanLine(QWidget *parent = nullptr);

    qreal areaHeight() const { return m_areaHeight; }
    qreal lineOffset() const { return m_offset; }
    QVariantAnimation *animation() const { return m_controller; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    // Hidden, the sweep pauses: nothing on screen needs it.
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void initAnimation();

    QPointer<QVariantAnimation> m_controller;
    qreal m_areaHeight = 0;
    qreal m_offset = 0;
};
