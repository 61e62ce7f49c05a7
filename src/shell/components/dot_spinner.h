// Three dots that grow and shrink one after another: the loading mark of lists and call screens.
#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class DotSpinner : public QWidget {
    Q_OBJECT
public:
    // `size`: the height in logical pixels (the width is twice that); `cycleMs`: one round.
    DotSpinner(QColor color, qreal size, int cycleMs, QWidget *parent = nullptr);

    // Runs only while shown.
    bool isRunning() const { return m_anim.state() == QAbstractAnimation::Running; }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
    qreal m_size;
    QVariantAnimation m_anim;
};
