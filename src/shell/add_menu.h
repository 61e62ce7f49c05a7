// The plus button of the phone layout's title bars, with "Create group chat" and "Add friend";
// the desktop never shows it.
#pragma once

#include "shell/components/plus_menu.h"

class PopupMenuController;

class AddMenu : public PlusMenu {
    Q_OBJECT
public:
    explicit AddMenu(QWidget *parent = nullptr);

    PopupMenuController *controller() const;
};
