/*
 * Gives a tappable child its press and hover feedback in one of two ways, chosen by whether a
 * pressed colour is set. Without one, each change of the pressed state reaches updateDim(), which
 * switches an opacity effect on the child. With one, the effect stays off and currentBackground()
 * supplies the colour for the state.
 */
#include "shell/components/quil_button_widget.h"

#include "foundation/app_theme.h"
#include "shell/page_frame.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

QuilButtonWidget::QuilButtonWidget(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : TapFace(std::move(onTap), parent)
{
    setTapRule(TapRule::NoDrag);
    connect(this, &TapArea::pressedChanged, this, &QuilButtonWidget::updateDim);
    PageFrame::bareColumn(this);
    setChild(child);
}

void QuilButtonWidget::childChanged()
{
    // The content dims through its own effect, which went with the content it replaced.
    m_dim = nullptr;
    if (!child())
        return;
    m_dim = new QGraphicsOpacityEffect(child());
    m_dim->setOpacity(kPressedOpacity);
    // The opacity is set once and stays; pressing only switches the effect on and off.
    m_dim->setEnabled(false);
    child()->setGraphicsEffect(m_dim);
}

void QuilButtonWidget::setPressedColor(std::optional<QColor> color)
{
    m_pressedColor = color;
    // Setting or clearing the colour changes the kind of feedback, so a press in progress must
    // gain or lose the dimming at once.
    updateDim();
    update();
}

void QuilButtonWidget::setHoverHighlight(bool on)
{
    m_hoverHighlight = on;
    update();
}

qreal QuilButtonWidget::contentOpacity() const
{
    return isPressed() && !m_pressedColor ? kPressedOpacity : 1.0;
}

// Returns an invalid colour when there is no background to show, which differs from a transparent
// rest colour.
QColor QuilButtonWidget::currentBackground() const
{
    QColor bg;
    if (m_pressedColor) {
        const QColor rest = restColor().value_or(QColor(Qt::transparent));
        if (isPressed()) {
            bg = *m_pressedColor;
        } else if (isHovered() && isEnabled()) {
            // Half way to the pressed colour: the hover light of a coloured button.
            const QColor &pc = *m_pressedColor;
            // Alpha is averaged too: from transparent (0, 0, 0, 0) to a pressed (200, 0, 0, 255)
            // the hover colour is (100, 0, 0, 127).
            bg = QColor((rest.red() + pc.red()) / 2, (rest.green() + pc.green()) / 2,
                (rest.blue() + pc.blue()) / 2, (rest.alpha() + pc.alpha()) / 2);
        } else {
            bg = rest;
        }
    } else if (isHovered() && m_hoverHighlight && isEnabled()) {
        bg = AppTheme::current().hover;
    }
    return bg;
}

void QuilButtonWidget::updateDim()
{
    if (m_dim)
        m_dim->setEnabled(isPressed() && !m_pressedColor);
}

void QuilButtonWidget::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        // A button disabled while held down would otherwise keep its press.
        if (!isEnabled())
            cancelPress();
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
    TapFace::changeEvent(e);
}
