/*
 * Draws a picture that moves from the top to the bottom of the widget in an endless loop. The
 * first resize with a height creates the animation, and showing and hiding the widget start,
 * resume and pause it.
 */
#include "account/qr/scan_line.h"

#include "foundation/units.h"
#include "shell/components/asset_icon.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

constexpr qreal kLineHeight = 12; // r

} // namespace

ScanLine::ScanLine(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("scanLine"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScanLine::resizeEvent(QResizeEvent *event)
{
    // Later resizes leave the sweep range as it is.
    if (m_areaHeight == 0 && event->size().height() > 0) {
        m_areaHeight = event->size().height();
        initAnimation();
    }
}

void ScanLine::initAnimation()
{
    m_controller = new QVariantAnimation(this);
    m_controller->setDuration(sweepMs);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(m_areaHeight);
    m_controller->setEasingCurve(QEasingCurve::Linear);
    m_controller->setLoopCount(-1);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_offset = v.toReal();
        update();
    });
    // Laid out while hidden, the sweep waits for showEvent to start it.
    if (isVisible())
        m_controller->start();
}

void ScanLine::showEvent(QShowEvent *)
{
    if (!m_controller)
        return;
    // Goes on from where hideEvent paused it.
    if (m_controller->state() == QAbstractAnimation::Paused)
        m_controller->resume();
    else if (m_controller->state() == QAbstractAnimation::Stopped)
        m_controller->start();
}

void ScanLine::hideEvent(QHideEvent *)
{
    if (m_controller && m_controller->state() == QAbstractAnimation::Running)
        m_controller->pause();
}

void ScanLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    AssetIcon::paint(p, QRectF(0, m_offset, width(), r(kLineHeight)),
        QStringLiteral("assets/images/scan_line.png"));
}
