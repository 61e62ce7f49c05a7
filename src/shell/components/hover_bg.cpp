/*
 * Keeps a row's hovered state and hover callbacks in step with the pointer and picks its
 * background, on top of TapFace's press handling. Enter and press switch the hover on; leaving,
 * wandering off with a button down, or a delay after release switch it off. A selected row is
 * exempt from these ways of switching off. m_pressPos is the point the wander is measured from.
 */
#include "shell/components/hover_bg.h"

#include "foundation/app_theme.h"
#include "shell/page_frame.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

HoverBg::HoverBg(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : TapFace(std::move(onTap), parent)
{
    setTapRule(TapRule::NoDragOrHold);
    PageFrame::bareColumn(this);
    setAttribute(Qt::WA_Hover, false);
    setChild(child);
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

QColor HoverBg::currentBackground() const
{
    const AppTheme &theme = AppTheme::current();
    // The theme is read on every call, so a colour left unset follows the current theme.
    if (isLit())
        return m_highlight.value_or(theme.highlight);
    return restColor().value_or(theme.canvas);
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
    // A press may already have set the hovered state; the check avoids a second hover() for an
    // enter that follows.
    if (isHovered() || m_selected)
        return;
    setHovered(true);
    hover();
}

void HoverBg::leaveEvent(QEvent *)
{
    if (!isHovered() || m_selected)
        return;
    setHovered(false);
    unHover();
}

void HoverBg::mousePressEvent(QMouseEvent *e)
{
    TapFace::mousePressEvent(e);
    if (e->button() != Qt::LeftButton)
        return;
    m_pressPos = pressPoint();
    // Runs even when the pointer's entry already called it, so the hover callback must bear
    // repeated calls.
    hover();
    setHovered(true);
}

void HoverBg::mouseMoveEvent(QMouseEvent *e)
{
    e->accept();
    if (e->buttons() == Qt::NoButton)
        return;
    // Read before the base class handles the move: pressed before and Dragged after marks the one
    // move that began the drag.
    const bool wasPressed = isPressed();
    TapFace::mouseMoveEvent(e);
    if (wasPressed && pressState() == Press::Dragged) {
        // The press became a drag: the light comes back, and the wander counts from where the
        // button went down.
        m_pressPos = pressPoint();
        hover();
        setHovered(true);
    }
    const QPointF pos = e->globalPosition();
    if (!m_selected && m_pressPos
        && (qAbs(pos.x() - m_pressPos->x()) > kMoveClearDistance
            || qAbs(pos.y() - m_pressPos->y()) > kMoveClearDistance)) {
        // Either axis alone can pass the limit. The start point moves here, so unHover() runs
        // again only after another full distance.
        m_pressPos = pos;
        unHover();
        setHovered(false);
    }
}

void HoverBg::mouseReleaseEvent(QMouseEvent *e)
{
    // Taken before the base class handles the release, which may change the state. Other buttons
    // give None and skip both branches.
    const Press ended = e->button() == Qt::LeftButton ? pressState() : Press::None;
    if (ended == Press::LongPressed && isHovered() && !m_selected) {
        unHover();
        setHovered(false);
    } else if (ended == Press::Held) {
        unHover();
    }
    // The tap may close what holds this row.
    QPointer<HoverBg> self(this);
    TapFace::mouseReleaseEvent(e);
    if (!self)
        return;
    if (ended == Press::Held)
        setHovered(false);
    // While another button is still down, the wander goes on counting from the same point.
    if (e->buttons() == Qt::NoButton)
        m_pressPos.reset();
    // Selection is checked when the timer fires, because the tap may have selected the row by
    // then. With `this` as context, a deleted row gets no call.
    QTimer::singleShot(releaseClearDelayMs, this, [this] {
        if (m_selected)
            return;
        unHover();
        setHovered(false);
    });
}
