// Makes its content blink (the playing voice message): a fade out and in, repeated.
#pragma once

#include <QVariantAnimation>
#include <QWidget>

class QGraphicsOpacityEffect;

class ContainerFlash : public QWidget {
    Q_OBJECT
public:
    // `duration`: one fade; a full blink takes twice as long.
    ContainerFlash(QWidget *child, int durationMs, bool flashing, QWidget *parent = nullptr);

    bool isFlashing() const { return m_flashing; }
    void setFlashing(bool flashing);
    // The animation value (0..1) and the opacity the child is drawn at now.
    qreal animationValue() const;
    qreal childOpacity() const;
    QVariantAnimation *animation() { return &m_anim; }

protected:
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    void applyOpacity();

    QWidget *m_child;
    QGraphicsOpacityEffect *m_effect;
    QVariantAnimation m_anim;
    bool m_flashing;
};
