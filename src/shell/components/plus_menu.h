// The plus button of a bar: a vertical menu under it, whose entries are made on creation and again
// after every language change.
#pragma once

#include "shell/components/quil_menu.h"
#include "shell/components/quil_pop_menu.h"

#include <QWidget>
#include <functional>

class PlusMenu : public QWidget {
    Q_OBJECT
public:
    // `makeEntries` makes the entries in the current language; `options` say how the menu opens
    // (its position and type are set here).
    PlusMenu(std::function<QuilMenuEntries()> makeEntries, QuilPopMenu::Options options = {},
        QWidget *parent = nullptr);
    ~PlusMenu() override;

    const QuilMenuEntries &entries() const { return m_entries; }
    QuilPopMenu *popMenu() const { return m_menu; }

private:
    void remake();

    std::function<QuilMenuEntries()> m_makeEntries;
    QuilMenuEntries m_entries;
    QuilPopMenu *m_menu = nullptr;
    int m_listener = -1;
};
