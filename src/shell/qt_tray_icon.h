// The real tray icon over QSystemTrayIcon, with its menu built from the given entries.
#pragma once

#include "shell/window_platform.h"

#include <QPointer>

class QMenu;
class QSystemTrayIcon;

class QtTrayIcon : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject *parent = nullptr);
    ~QtTrayIcon() override;

    bool isAvailable() const override;
    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    void destroy() override;

private:
    QSystemTrayIcon *m_icon = nullptr;
    QPointer<QMenu> m_menu;
};
