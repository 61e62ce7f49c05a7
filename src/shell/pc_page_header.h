// The desktop header above the split view: it moves and maximises the window, and shows the
// product name with the connection status, the search field, "Clear pages", and the user's name
// and avatar with the user menu.
#pragma once

#include "foundation/app_status.h"
#include "shell/components/quil_menu.h"
#include "shell/pc_control_bar.h"

#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class QLabel;
class QuilAvatar;
class QuilPopMenu;
class QuilButtonWidget;

class PcPageHeader : public WindowDragArea {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFF5F5F5; // grey 100
    static constexpr QRgb kBorder = 0xFFEEEEEE; // grey 200
    static constexpr QRgb kSearchHintColor = 0xFFB2B2B2;

    // Pages of the contacts subsystem that the header opens; that subsystem puts its own in.
    struct Pages {
        std::function<QWidget *()> searchPage; // the global search
        std::function<QWidget *()> searchUserPage; // "Add friend"
        // The contact picker for a new group: the header cell above the contacts, and the
        // callback for the chosen contacts.
        std::function<QWidget *(QWidget *headerCell, std::function<void(QVariantList)> onChosen)>
            contactSelectPage;
        std::function<QCoro::Task<>(QVariantList contacts)> createGroup;
    };
    static Pages &pages();
    // Back to the placeholders (tests).
    static void resetPages();

    explicit PcPageHeader(QWidget *parent = nullptr);
    ~PcPageHeader() override;

    PcControlBarController *controller() const { return m_controller; }
    PcControlBar *controlBar() const { return m_controlBar; }
    const QuilMenuEntries &menuEntries() const { return m_menuEntries; }
    QuilPopMenu *userMenu() const { return m_userMenu; }
    QWidget *searchField() const { return m_search; }
    QuilButtonWidget *clearPagesButton() const { return m_clear; }
    QString statusText() const;
    bool statusBusy() const;
    QString userName() const;

    // Double tap on the header.
    void toggleWindowMax();
    // The group creation picker of the user menu and the plus menu.
    static void openGroupPicker();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    class StatusPill;
    QWidget *createTitle();
    QWidget *createSearch();
    QWidget *createUserInfo();
    void createMenuItem();
    void init();
    void userInfoChanged();

    PcControlBarController *m_controller;
    PcControlBar *m_controlBar = nullptr;
    QuilMenuEntries m_menuEntries;
    StatusPill *m_status = nullptr;
    QWidget *m_search = nullptr;
    QuilButtonWidget *m_clear = nullptr;
    QLabel *m_name = nullptr;
    QuilAvatar *m_avatar = nullptr;
    QuilPopMenu *m_userMenu = nullptr;
};
