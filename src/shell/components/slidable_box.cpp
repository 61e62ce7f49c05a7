/*
 * Shifts a row's child to the left by the ratio held in a SlideController and lays the action
 * buttons side by side in the gap this opens. An event filter on the child and the widgets inside
 * it follows the mouse: a drag sets the ratio directly, and the release starts an animation to
 * fully open or closed. Both ways come back through ratioChanged to place(), which does the
 * layout. Rows also enter a shared list, so that one being opened or dragged can close the others
 * of its group in the same window.
 */
#include "shell/components/slidable_box.h"

#include "shell/components/quil_font.h"
#include "shell/components/slidable_box_controller.h"
#include "shell/components/slide_controller.h"
#include "shell/components/tap_area.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
QList<QPointer<SlidableBox>> &registry()
{
    static QList<QPointer<SlidableBox>> rows;
    return rows;
}

class ActionButton : public TapArea {
public:
    ActionButton(const SlidableAction &action, std::function<void()> onTap, QWidget *parent)
        : TapArea(std::move(onTap), parent)
        , m_action(action)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        // Pressed is tested before hovered, since a button held under the pointer is usually both.
        QColor bg = m_action.background;
        if (isPressed())
            bg = bg.darker(115);
        else if (isHovered())
            bg = bg.lighter(108);
        p.fillRect(rect(), bg);
        p.setPen(m_action.foreground);
        p.setFont(QuilFont::make(14, QFont::Medium));
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextSingleLine,
            p.fontMetrics().elidedText(m_action.label, Qt::ElideRight, width() - 8));
    }

private:
    SlidableAction m_action;
};
} // namespace

SlidableBox::SlidableBox(SlidableBoxController *controller, const QString &groupTag,
    const ActionPane &actionPane, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_groupTag(groupTag)
    , m_pane(actionPane)
    , m_child(child)
{
    m_slide = new SlideController(this);
    if (m_controller)
        m_controller->bind(m_slide);
    connect(m_slide, &SlideController::ratioChanged, this, &SlidableBox::place);

    for (const SlidableAction &a : m_pane.children) {
        auto onPressed = a.onPressed;
        m_actions.append(new ActionButton(
            a,
            [this, onPressed] {
                // The action may delete this row, so the guard decides whether close() can still
                // run. The guard is a local, and TapArea runs the callback from a copy, so both
                // outlive the button.
                QPointer<SlidableBox> self(this);
                if (onPressed)
                    onPressed();
                if (self)
                    close();
            },
            this));
    }
    m_child->setParent(this);
    m_child->raise();
    watch(m_child);
    setSizePolicy(m_child->sizePolicy());
    registry().append(this);
    place();
}

SlidableBox::~SlidableBox()
{
    // The slide controller is a child object of the row and is deleted only after this destructor
    // body, so the pointer is still good for unbinding.
    if (m_controller)
        m_controller->unbind(m_slide);
    registry().removeAll(this);
    registry().removeAll(nullptr);
}

void SlidableBox::setController(SlidableBoxController *controller)
{
    if (m_controller == controller)
        return;
    if (m_controller)
        m_controller->unbind(m_slide);
    m_controller = controller;
    if (m_controller)
        m_controller->bind(m_slide);
}

QList<QWidget *> SlidableBox::actionViews() const
{
    return m_actions;
}

// The row asks for just the child's size; the buttons take their room from inside the row when it
// opens.
QSize SlidableBox::sizeHint() const
{
    return m_child->sizeHint();
}
QSize SlidableBox::minimumSizeHint() const
{
    return m_child->minimumSizeHint();
}

void SlidableBox::open()
{
    closeOthersInGroup();
    m_slide->openTo(m_pane.extentRatio);
}

void SlidableBox::close()
{
    m_slide->close();
}

void SlidableBox::watch(QWidget *w)
{
    // Installing the same filter twice on a widget does not make it run twice. This covers the
    // widgets present now; eventFilter() adds later ones as they arrive.
    w->installEventFilter(this);
    for (QWidget *c : w->findChildren<QWidget *>())
        c->installEventFilter(this);
}

// Shares the uncovered strip among the buttons by flex, counting a flex below 1 as 1. With a width
// of 400, a ratio of 0.25 and flexes 1 and 3, the child moves to -100 and the buttons span 300 to
// 325 and 325 to 400.
void SlidableBox::place()
{
    const int w = width(), h = height();
    const qreal shown = m_slide->ratio() * w;
    m_child->setGeometry(-qRound(shown), 0, w, h);
    int totalFlex = 0;
    for (const SlidableAction &a : m_pane.children)
        totalFlex += qMax(1, a.flex);
    qreal x = w - shown;
    for (int i = 0; i < m_actions.size(); ++i) {
        const qreal aw = totalFlex ? shown * qMax(1, m_pane.children[i].flex) / totalFlex : 0;
        // Both edges are rounded from the running position, not the width, so neighbours share an
        // edge and no gap or overlap shows while sliding.
        const int left = qRound(x), right = qRound(x + aw);
        m_actions[i]->setGeometry(left, 0, right - left, h);
        m_actions[i]->setVisible(right > left);
        x += aw;
    }
}

void SlidableBox::resizeEvent(QResizeEvent *)
{
    place();
}

void SlidableBox::showEvent(QShowEvent *)
{
    // Showing the row again must not connect a second time. The pointer turns null if the scroll
    // area is destroyed, and the next show then searches afresh.
    if (m_scrollWatch)
        return;
    // A scroll of the list around the row closes it.
    for (QWidget *p = parentWidget(); p; p = p->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(p)) {
            m_scrollWatch = area;
            connect(
                area->verticalScrollBar(), &QScrollBar::valueChanged, this, &SlidableBox::close);
            break;
        }
    }
}

void SlidableBox::closeOthersInGroup()
{
    for (const auto &row : std::as_const(registry())) {
        if (row && row != this && row->m_groupTag == m_groupTag && row->window() == window())
            row->close();
    }
}

bool SlidableBox::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::ChildAdded) {
        if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(e)->child()))
            w->installEventFilter(this);
        return false;
    }
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseMove
        && e->type() != QEvent::MouseButtonRelease)
        return false;
    Q_UNUSED(watched);
    auto *me = static_cast<QMouseEvent *>(e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
        if (me->button() != Qt::LeftButton)
            return false;
        m_tracking = true;
        m_dragging = false;
        // Global, because the child slides under the pointer during a drag and its local
        // coordinates would move with it.
        m_downPos = me->globalPosition();
        // The drag counts from here, so a row caught partly open does not jump.
        m_downRatio = m_slide->ratio();
        // A press on an open row only closes it; the row's own tap does not run.
        m_swallowClick = m_downRatio > 0;
        return m_swallowClick;
    case QEvent::MouseMove: {
        if (!m_tracking || !(me->buttons() & Qt::LeftButton))
            return false;
        const QPointF delta = me->globalPosition() - m_downPos;
        // The move must be mainly sideways to count, which leaves vertical drags to the list. Once
        // the drag has begun, its direction is no longer checked.
        if (!m_dragging && qAbs(delta.x()) >= QApplication::startDragDistance()
            && qAbs(delta.x()) > qAbs(delta.y())) {
            m_dragging = true;
            closeOthersInGroup();
        }
        if (m_dragging && width() > 0) {
            // Moving left gives a negative delta and raises the ratio: from closed, 60 pixels left
            // on a 400-pixel row gives 0.15. The bounds stop the row at closed and at the pane's
            // extent.
            const qreal ratio = qBound(0.0, m_downRatio - delta.x() / width(), m_pane.extentRatio);
            m_slide->setRatio(ratio);
        }
        return m_swallowClick;
    }
    case QEvent::MouseButtonRelease: {
        // An unaccepted release travels on to parent widgets that are filtered too; clearing
        // m_tracking makes the later sightings do nothing.
        if (!m_tracking || me->button() != Qt::LeftButton)
            return false;
        m_tracking = false;
        const bool swallow = m_swallowClick;
        m_swallowClick = false;
        if (m_dragging) {
            m_dragging = false;
            // Half the extent decides: with an extent of 0.25, a release at 0.15 opens fully and
            // one at 0.1 closes.
            if (m_slide->ratio() >= m_pane.extentRatio / 2)
                m_slide->openTo(m_pane.extentRatio);
            else
                m_slide->close();
        } else if (swallow) {
            close();
        }
        return swallow;
    }
    default:
        return false;
    }
}
