/*
 * Puts a system tray icon behind the TrayIcon interface: platform activations become button
 * signals, and chosen menu entries come back as their ids. The icon object lives from construction
 * to destroy(), while the menu is rebuilt whole by each setContextMenu().
 */
#include "shell/qt_tray_icon.h"

#include <QCursor>
#include <QHash>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// Icons are reloaded on every blink phase; decode each file once.
QIcon cachedIcon(const QString &path)
{
    static QHash<QString, QIcon> cache;
    auto it = cache.find(path);
    if (it == cache.end())
        it = cache.insert(path, QIcon(path));
    return *it;
}
} // namespace

QtTrayIcon::QtTrayIcon(QObject *parent)
    : TrayIcon(parent)
    , m_icon(new QSystemTrayIcon(this))
{
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // The platform reports clicks, not separate presses and releases.
        switch (r) {
        case QSystemTrayIcon::Trigger:
        // A double click yields one down and up pair, just as a single click does.
        case QSystemTrayIcon::DoubleClick:
            emit leftButtonDown();
            emit leftButtonUp();
            break;
        case QSystemTrayIcon::Context:
            emit rightButtonDown();
            emit rightButtonUp();
            break;
        default:
            break;
        }
    });
}

QtTrayIcon::~QtTrayIcon()
{
    // The menu is made without a parent, so it must be deleted here; the icon goes as a child
    // object.
    delete m_menu;
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::setIcon(const QString &path)
{
    if (!m_icon)
        return;
    m_icon->setIcon(cachedIcon(path));
    // The icon is first shown once it has a picture, and a tray that was absent is tried again at
    // the next call.
    if (!m_icon->isVisible() && isAvailable())
        m_icon->show();
}

void QtTrayIcon::setToolTip(const QString &text)
{
    if (m_icon)
        m_icon->setToolTip(text);
}

void QtTrayIcon::setContextMenu(const QList<TrayMenuItem> &items)
{
    delete m_menu;
    m_menu = new QMenu;
    for (const auto &item : items) {
        if (item.separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction *a = m_menu->addAction(item.label);
        a->setEnabled(item.enabled);
        // Copied because the signal fires long after the loop's item is gone.
        const int id = item.id;
        connect(a, &QAction::triggered, this, [this, id] { emit menuItemClicked(id); });
    }
}

void QtTrayIcon::popUpContextMenu()
{
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void QtTrayIcon::destroy()
{
    if (m_icon) {
        m_icon->hide();
        delete m_icon;
        m_icon = nullptr;
    }
    delete m_menu;
}
