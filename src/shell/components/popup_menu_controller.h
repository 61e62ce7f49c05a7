// Opens and closes a pop menu from code. The show flag follows showMenu and hideMenu only; it is
// not cleared when the menu closes by itself.
#pragma once

#include <QObject>

class PopupMenuController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isShown() const { return m_show; }
    // Both notify even when the flag does not change: showing again reopens the menu.
    void showMenu();
    void hideMenu();

signals:
    void changed();

private:
    bool m_show = false;
};
