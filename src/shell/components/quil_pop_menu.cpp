/*
 * Turns a gesture on its child into a menu, by one of two routes. A single click or a right press
 * asks the controller, whose change signal leads through updateView() to showMenu() and the bubble
 * anchored at this control. A long-press type skips the controller and opens a native QMenu from
 * the context menu event. Both routes await the entries builder, during which the view can be
 * destroyed, so each checks a guarded pointer before touching members again.
 */
#include "shell/components/quil_pop_menu.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "shell/components/asset_icon.h"
#include "shell/components/context_menu.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_menu_widget.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QPointer<QMenu> &lastMenu()
{
    // The guarded pointer turns null by itself when the menu deletes itself on closing.
    static QPointer<QMenu> menu;
    return menu;
}
} // namespace

QuilPopMenu::QuilPopMenu(EntriesBuilder builder, QWidget *child, PressType pressType,
    const Options &options, QWidget *parent)
    : TapArea({}, parent)
    , m_builder(std::move(builder))
    , m_pressType(pressType)
    , m_options(options)
{
    setChild(child);
    m_controller = options.controller;
    if (!m_controller) {
        // Parented to this view, so it is deleted along with it. A controller from the options
        // keeps its own owner and may be shared.
        m_controller = new PopupMenuController(this);
        m_ownController = true;
    }
    connect(m_controller, &PopupMenuController::changed, this, &QuilPopMenu::updateView);
    if (m_pressType == PressType::singleClick)
        setOnTap([this] { m_controller->showMenu(); });
    else
        unsetCursor();
}

QuilPopMenu::QuilPopMenu(
    EntriesBuilder builder, QWidget *child, PressType pressType, QWidget *parent)
    : QuilPopMenu(std::move(builder), child, pressType, Options {}, parent)
{
}

QuilPopMenu::~QuilPopMenu()
{
    // Whatever menu is open closes with any pop menu (its page closed, its row scrolled away).
    hideQuilMenu();
    // A controller from outside can outlive this view or be gone already; in the second case the
    // guarded pointer is null.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
}

void QuilPopMenu::updateView()
{
    // The state is read now and carried into the timer, so a later change gets its own call rather
    // than altering this one. Naming this view as the timer's context drops the call if the view
    // is destroyed first.
    const bool show = m_controller && m_controller->isShown();
    // One turn of the event loop first, so the press that asked for it has finished.
    QTimer::singleShot(0, this, [this, show] {
        if (show)
            showMenu();
        else
            hideQuilMenu();
    });
}

QCoro::Task<> QuilPopMenu::showMenu()
{
    Global::hideTextToolbar();
    // Before the first paint there is no dependable position to anchor at, so the request ends
    // without a menu.
    if (!m_anchorReady)
        co_return;
    QWidget *root = window();
    // Size and offset are taken before the wait, so the bubble opens where the control stood when
    // the menu was asked for.
    const QSizeF anchorSize = QSizeF(size());
    const QPointF anchorOffset = QPointF(mapTo(root, QPoint(0, 0)));
    QPointer<QuilPopMenu> self(this);
    // A builder that waits keeps running after this view is gone; its closure must live on with
    // it, so the run goes through a copy held here.
    const EntriesBuilder builder = m_builder;
    QuilMenuEntries entries;
    // updateView() discards the returned task, so nobody would receive an exception. A failed
    // builder is logged and no menu opens.
    try {
        entries = co_await builder();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[menu] entries failed:" << e.what();
        co_return;
    } catch (...) {
        qWarning().noquote() << "[menu] entries failed";
        co_return;
    }
    // From here on members are read, which is allowed only if the view survived the wait.
    if (!self)
        co_return;
    ContextMenu menu;
    menu.entries = entries;
    menu.anchorOffset = anchorOffset;
    menu.anchorSize = anchorSize;
    menu.menuType = m_options.menuType.value_or(QuilMenuType::horizontal);
    menu.position = m_options.position.value_or(QuilMenuPosition::top);
    menu.margin = m_options.margin;
    menu.fontSize = m_options.fontSize;
    showQuilMenuWidget(menu.build(), m_options.barrier, root);
}

void QuilPopMenu::makeDesktopMenu(const QuilMenuEntries &entries, QMenu *menu)
{
    for (const QuilMenuElementPtr &e : entries) {
        if (auto *item = dynamic_cast<QuilMenuItem *>(e.get())) {
            const QString title = item->title.value_or(QString());
            // An item with children becomes a submenu, filled by recursion. Its own icon and onTap
            // are not used, since opening it is its action.
            if (!item->children.isEmpty()) {
                QMenu *sub = menu->addMenu(title);
                makeDesktopMenu(item->children, sub);
                continue;
            }
            QAction *action = menu->addAction(title);
            if (!item->icon.isEmpty()) {
                const QImage img = AssetIcon::render(item->icon, QSize(64, 64));
                if (!img.isNull())
                    action->setIcon(QIcon(QPixmap::fromImage(img)));
            }
            // The callback is copied into the closure, so the menu works after the entries are
            // gone. The action is also the connection's context, which ends the connection with
            // it.
            auto onTap = item->onTap;
            QObject::connect(action, &QAction::triggered, action, [onTap] {
                if (onTap)
                    onTap();
            });
        } else if (dynamic_cast<QuilMenuSeparator *>(e.get())) {
            menu->addSeparator();
        }
    }
}

QMenu *QuilPopMenu::lastDesktopMenu()
{
    return lastMenu();
}

QCoro::Task<> QuilPopMenu::showDesktopMenu(QPoint globalPos)
{
    QPointer<QuilPopMenu> self(this);
    const EntriesBuilder builder = m_builder; // outlives this view, as in showMenu
    QuilMenuEntries entries;
    try {
        entries = co_await builder();
    } catch (...) {
        qWarning().noquote() << "[menu] entries failed";
        co_return;
    }
    if (!self)
        co_return;
    auto *menu = new QMenu(this);
    // popup() returns at once, so no caller is left to delete the menu; it deletes itself when
    // closed. Being a child of this view, it also goes when the view does.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    makeDesktopMenu(entries, menu);
    lastMenu() = menu;
    menu->popup(globalPos);
}

void QuilPopMenu::paintEvent(QPaintEvent *)
{
    // Set before the early return, so that a first paint with neither hover nor press still marks
    // the anchor as ready.
    m_anchorReady = true;
    if (!isHovered() && !isPressed())
        return;
    // The ink of the control: the theme's hover light behind it.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    QColor c = AppTheme::current().hover;
    // A press uses the theme's own alpha; hover alone uses 150 of 255.
    if (!isPressed())
        c.setAlpha(150);
    p.fillPath(path, c);
}

void QuilPopMenu::mousePressEvent(QMouseEvent *e)
{
    // A long-press menu leaves the buttons to what lies behind and opens on the context menu.
    if (m_pressType == PressType::longPress) {
        // An ignored mouse event travels on to the parent widget. The release is ignored likewise,
        // so the widget behind gets the complete click.
        e->ignore();
        return;
    }
    TapArea::mousePressEvent(e);
    if (e->button() == Qt::RightButton && m_pressType == PressType::secondary)
        m_controller->showMenu();
}

void QuilPopMenu::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_pressType == PressType::longPress) {
        e->ignore();
        return;
    }
    TapArea::mouseReleaseEvent(e);
}

void QuilPopMenu::contextMenuEvent(QContextMenuEvent *e)
{
    if (m_pressType != PressType::longPress) {
        e->accept(); // taken: a right click on a menu control goes no further
        return;
    }
    e->accept();
    // The task is not awaited: the handler returns and the menu appears once the entries arrive.
    showDesktopMenu(e->globalPos());
}
