// The plus menu of the work screen, with its one entry "Create task"; the entry's text follows
// the app language.
#pragma once

#include "shell/components/plus_menu.h"

class WorkAddMenu : public PlusMenu {
    Q_OBJECT
public:
    explicit WorkAddMenu(QWidget *parent = nullptr);
};
