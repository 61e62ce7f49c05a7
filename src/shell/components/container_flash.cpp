#include "shell/components/container_flash.h"

#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

ContainerFlash::ContainerFlash(QWidget *child, int durationMs, bool flashing, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_flashing(flashing)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    m_effect = new QGraphicsOpacityEffect(m_child);
    m_child->setGraphicsEffect(m_effect);
    // 0 → 1 in one duration, back to 0 in the next, for as long as the view lives.
    m_anim.setDuration(2 * qMax(1, durationMs));
    m_anim.setStartValue(0.0);
    m_anim.setKeyValueAt(0.5, 1.0);
    m_anim.setEndValue(0.0);
    m_anim.setLoopCount(-1);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this] {
        if (m_flashing)
            applyOpacity();
    });
    m_anim.start();
    if (!isVisible())
        m_anim.pause(); // runs once shown
    applyOpacity();
}

void ContainerFlash::setFlashing(bool flashing)
{
    if (m_flashing == flashing)
        return;
    m_flashing = flashing;
    applyOpacity();
}

qreal ContainerFlash::animationValue() const
{
    return m_anim.currentValue().toReal();
}

qreal ContainerFlash::childOpacity() const
{
    return m_flashing ? animationValue() : 1.0;
}

void ContainerFlash::applyOpacity()
{
    m_effect->setEnabled(m_flashing);
    if (m_flashing)
        m_effect->setOpacity(animationValue());
}

// Idle is idle: a hidden blink does not tick, and resumes where its cycle stood.
void ContainerFlash::showEvent(QShowEvent *)
{
    if (m_anim.state() == QAbstractAnimation::Paused)
        m_anim.resume();
}

void ContainerFlash::hideEvent(QHideEvent *)
{
    if (m_anim.state() == QAbstractAnimation::Running)
        m_anim.pause();
}
