#include "shell/components/quil_button_widget.h"

#include "foundation/app_theme.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

QuilButtonWidget::QuilButtonWidget(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    setChild(child);
}

void QuilButtonWidget::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        delete m_child;
        m_dim = nullptr;
    }
    m_child = child;
    if (m_child) {
        layout()->addWidget(m_child);
        m_dim = new QGraphicsOpacityEffect(m_child);
        m_dim->setOpacity(kPressedOpacity);
        m_dim->setEnabled(false);
        m_child->setGraphicsEffect(m_dim);
    }
}

void QuilButtonWidget::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void QuilButtonWidget::setPressedColor(std::optional<QColor> color)
{
    m_pressedColor = color;
    if (m_dim)
        m_dim->setEnabled(false);
    setPressed(m_pressed);
    update();
}

void QuilButtonWidget::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void QuilButtonWidget::setHoverHighlight(bool on)
{
    m_hoverHighlight = on;
    update();
}

qreal QuilButtonWidget::contentOpacity() const
{
    return m_pressed && !m_pressedColor ? kPressedOpacity : 1.0;
}

QColor QuilButtonWidget::currentBackground() const
{
    QColor bg;
    if (m_pressedColor) {
        const QColor rest = m_color.value_or(QColor(Qt::transparent));
        if (m_pressed) {
            bg = *m_pressedColor;
        } else if (m_hovered && isEnabled()) {
            // Half way to the pressed colour: the hover light of a coloured button.
            const QColor &pc = *m_pressedColor;
            bg = QColor((rest.red() + pc.red()) / 2, (rest.green() + pc.green()) / 2,
                (rest.blue() + pc.blue()) / 2, (rest.alpha() + pc.alpha()) / 2);
        } else {
            bg = rest;
        }
    } else if (m_hovered && m_hoverHighlight && isEnabled()) {
        bg = AppTheme::current().hover;
    }
    return bg;
}

void QuilButtonWidget::paintEvent(QPaintEvent *)
{
    const QColor bg = currentBackground();
    if (!bg.isValid() || bg.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, bg);
}

void QuilButtonWidget::setPressed(bool pressed)
{
    m_pressed = pressed;
    if (m_dim)
        m_dim->setEnabled(m_pressed && !m_pressedColor);
    update();
}

void QuilButtonWidget::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void QuilButtonWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void QuilButtonWidget::mousePressEvent(QMouseEvent *e)
{
    // Every button is taken, so a right click on a button does nothing to what lies behind it.
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    m_dragging = false;
    m_downPos = e->globalPosition();
    setPressed(true);
}

void QuilButtonWidget::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (!m_pressed || m_dragging)
        return;
    if ((e->globalPosition() - m_downPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        setPressed(false);
    }
}

void QuilButtonWidget::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    const bool tap = m_pressed && !m_dragging;
    m_dragging = false;
    if (tap && m_onTap) {
        QPointer<QuilButtonWidget> self(this);
        m_onTap();
        if (!self)
            return;
    }
    setPressed(false);
}

void QuilButtonWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            m_dragging = false;
            setPressed(false);
        }
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    QWidget::changeEvent(e);
}
