#include "shell/components/hover_bg.h"

#include "foundation/app_theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleHints>
#include <QVBoxLayout>

HoverBg::HoverBg(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_onTap(std::move(onTap))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, false);
    m_longPressTimer.setSingleShot(true);
    connect(&m_longPressTimer, &QTimer::timeout, this, [this] {
        if (!m_tracking || m_dragging)
            return;
        m_longPressed = true;
        if (m_onLongPress)
            m_onLongPress();
    });
    setChild(child);
}

void HoverBg::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        delete m_child;
    }
    m_child = child;
    if (m_child)
        layout()->addWidget(m_child);
}

void HoverBg::setColor(std::optional<QColor> color)
{
    m_color = color;
    update();
}

void HoverBg::setHighlightColor(std::optional<QColor> color)
{
    m_highlight = color;
    update();
}

void HoverBg::setPadding(const QMargins &padding)
{
    layout()->setContentsMargins(padding);
}

void HoverBg::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void HoverBg::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

QColor HoverBg::currentBackground() const
{
    const AppTheme &theme = AppTheme::current();
    if (isLit())
        return m_highlight.value_or(theme.highlight);
    return m_color.value_or(theme.canvas);
}

void HoverBg::paintEvent(QPaintEvent *)
{
    const QColor bg = currentBackground();
    if (bg.alpha() == 0)
        return;
    QPainter p(this);
    if (m_radius <= 0) {
        p.fillRect(rect(), bg);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, bg);
}

void HoverBg::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

void HoverBg::hover()
{
    if (m_onHover)
        m_onHover();
}

void HoverBg::unHover()
{
    if (m_onUnHover)
        m_onUnHover();
}

void HoverBg::enterEvent(QEnterEvent *)
{
    if (m_hovered || m_selected)
        return;
    setHovered(true);
    hover();
}

void HoverBg::leaveEvent(QEvent *)
{
    if (!m_hovered || m_selected)
        return;
    setHovered(false);
    unHover();
}

void HoverBg::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    if (e->button() != Qt::LeftButton)
        return;
    m_tracking = true;
    m_dragging = false;
    m_longPressed = false;
    m_downPos = e->globalPosition();
    m_pressPos = m_downPos;
    hover();
    setHovered(true);
    m_longPressTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval());
}

void HoverBg::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (e->buttons() == Qt::NoButton)
        return;
    const QPointF pos = e->globalPosition();
    if (m_tracking && !m_dragging && !m_longPressed
        && (pos - m_downPos).manhattanLength() >= QApplication::startDragDistance()) {
        // The press became a drag: no tap and no long press any more. The drag counts from
        // where the button went down.
        m_dragging = true;
        m_longPressTimer.stop();
        m_pressPos = m_downPos;
        hover();
        setHovered(true);
    }
    if (!m_selected && m_pressPos
        && (qAbs(pos.x() - m_pressPos->x()) > kMoveClearDistance
            || qAbs(pos.y() - m_pressPos->y()) > kMoveClearDistance)) {
        m_pressPos = pos;
        unHover();
        setHovered(false);
    }
}

void HoverBg::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (e->button() == Qt::LeftButton && m_tracking) {
        m_tracking = false;
        m_longPressTimer.stop();
        if (m_longPressed) {
            if (m_hovered && !m_selected) {
                unHover();
                setHovered(false);
            }
        } else if (!m_dragging) {
            unHover();
            // The tap may close what holds this row.
            QPointer<HoverBg> self(this);
            if (m_onTap)
                m_onTap();
            if (!self)
                return;
            setHovered(false);
        }
        m_dragging = false;
        m_longPressed = false;
    }
    if (e->buttons() == Qt::NoButton)
        m_pressPos.reset();
    QTimer::singleShot(releaseClearDelayMs, this, [this] {
        if (m_selected)
            return;
        unHover();
        setHovered(false);
    });
}
