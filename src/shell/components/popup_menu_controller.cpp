/*
 * Sets the flag before emitting, so directly connected slots read the new state.
 */
#include "shell/components/popup_menu_controller.h"

void PopupMenuController::showMenu()
{
    m_show = true;
    emit changed();
}

void PopupMenuController::hideMenu()
{
    m_show = false;
    emit changed();
}
