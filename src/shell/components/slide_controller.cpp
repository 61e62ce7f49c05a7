/*
 * Holds one ratio and changes it either at once or by an animation from its present value,
 * announcing each change through ratioChanged.
 */
#include "shell/components/slide_controller.h"

SlideController::SlideController(QObject *parent)
    : QObject(parent)
{
    m_anim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_ratio = v.toReal();
        emit ratioChanged(m_ratio);
    });
    connect(&m_anim, &QVariantAnimation::finished, this, [this] { m_closing = false; });
}

void SlideController::setRatio(qreal ratio)
{
    m_anim.stop();
    // Stopping an animation midway does not emit finished, so the flag has to be cleared by hand.
    m_closing = false;
    // qFuzzyCompare is unreliable near zero, the closed ratio; adding 1 to both sides avoids that.
    if (qFuzzyCompare(m_ratio + 1, ratio + 1))
        return;
    m_ratio = ratio;
    emit ratioChanged(m_ratio);
}

void SlideController::animateTo(qreal target)
{
    m_anim.stop();
    // With no duration the jump and its signal happen before the call returns.
    if (animationMs <= 0) {
        m_ratio = target;
        m_closing = false;
        emit ratioChanged(m_ratio);
        return;
    }
    m_anim.setDuration(animationMs);
    m_anim.setStartValue(m_ratio);
    m_anim.setEndValue(target);
    m_anim.start();
}

void SlideController::openTo(qreal ratio)
{
    m_closing = false;
    animateTo(ratio);
}

void SlideController::close()
{
    if (m_ratio == 0 && !isAnimating())
        return;
    m_closing = true;
    animateTo(0);
}
