// The plus menu of the work screen, with its one entry "Create task"; the entry's text follows
// the app language.
#pragma once

#include "shell/components/quil_menu.h"

#include <QWidget>

class QuilPopMenu;

class WorkAddMenu : public QWidget {
    Q_OBJECT
public:
    explicit WorkAddMenu(QWidget *parent = nullptr);
    ~WorkAddMenu() override;

    const QuilMenuEntries &entries() const { return m_entries; }
    QuilPopMenu *popMenu() const { return m_menu; }

private:
    void createMenuItem();

    QuilMenuEntries m_entries;
    QuilPopMenu *m_menu = nullptr;
    int m_listener = -1;
};
