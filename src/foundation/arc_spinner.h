// A turning arc, the loading mark of pages, sheets and the media player. Its timer runs only while
// it is shown.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>
#include <optional>

class ArcSpinner : public QWidget {
public:
    struct Style {
        std::optional<QColor> color; // none: the theme's primary colour when painted
        qreal penWidth = 3;
        int stepMs = 60; // one tick
        int step = 30; // the phase added each tick
        int period = 360; // the phase runs from 0 below this
        // The arc's circle: centred with this diameter, or else the widget less `inset` each side.
        std::optional<qreal> diameter;
        qreal inset = 3;
    };

    explicit ArcSpinner(const Style &style, QWidget *parent = nullptr);

protected:
    // The phase: the arc's angle in degrees where the period is 360.
    int phase() const { return m_phase; }
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }
    void paintEvent(QPaintEvent *) override;

private:
    Style m_style;
    QTimer m_timer;
    int m_phase = 0;
};
