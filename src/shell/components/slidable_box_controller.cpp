/*
 * Keeps the slide controllers of the bound rows and starts closing the open ones on request. The
 * entries are guarded pointers, so a controller destroyed while bound turns null and is skipped or
 * dropped.
 */
#include "shell/components/slidable_box_controller.h"

#include "shell/components/slide_controller.h"

void SlidableBoxController::bind(SlideController *controller)
{
    // Null and repeated bindings are ignored.
    if (controller && !m_controllers.contains(controller))
        m_controllers.append(controller);
}

void SlidableBoxController::unbind(SlideController *controller)
{
    m_controllers.removeAll(controller);
}

void SlidableBoxController::close()
{
    m_controllers.removeAll(nullptr);
    for (const auto &c : std::as_const(m_controllers)) {
        if (c && c->ratio() != 0 && !c->isClosing())
            c->close();
    }
}

QList<SlideController *> SlidableBoxController::bound() const
{
    QList<SlideController *> out;
    for (const auto &c : m_controllers)
        if (c)
            out.append(c);
    return out;
}
