// The plus button of the phone layout's title bars, with "Create group chat" and "Add friend";
// the desktop never shows it.
#pragma once

#include "shell/components/quil_menu.h"

#include <QWidget>

class PopupMenuController;
class QuilPopMenu;

class AddMenu : public QWidget {
    Q_OBJECT
public:
    explicit AddMenu(QWidget *parent = nullptr);
    ~AddMenu() override;

    const QuilMenuEntries &entries() const { return m_entries; }
    PopupMenuController *controller() const { return m_controller; }
    QuilPopMenu *popMenu() const { return m_menu; }

private:
    // Made on creation and again after every language change.
    void createMenuItem();

    QuilMenuEntries m_entries;
    PopupMenuController *m_controller;
    QuilPopMenu *m_menu = nullptr;
    int m_pageListenerId = 0;
};
