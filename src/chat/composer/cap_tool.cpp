/*
 * Offers three capture modes in a menu and carries the chosen one through to sending.
 * menuEntries() binds each entry to cap(), which captures, shows a preview in a confirmation and
 * sends only from the confirmation's callback. A full-screen capture travels as a file at
 * capturePath(), while a region or window capture travels as bytes in memory, so the two need
 * separate branches for the preview and for sending.
 */
#include "chat/composer/cap_tool.h"

#include "chat/composer/message_pc_tool.h"
#include "chat/composer/message_sender_controller.h"
#include "chat/files/file_send_action.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/client_folders.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_pop_menu.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <chrono>

namespace {

QWidget *previewOf(const QByteArray &bytes)
{
    // Bytes that do not decode leave the pixmap null; the box then keeps its width but shows no
    // picture.
    QPixmap pm;
    pm.loadFromData(bytes);
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, ri(20), 0, ri(20));
    auto *image = new QLabel(box);
    image->setAlignment(Qt::AlignCenter);
    const int width = ri(300);
    // Keeps the proportions: 1200 x 800 at a width of 300 becomes 300 x 200. Images narrower than
    // the width are enlarged.
    if (!pm.isNull())
        image->setPixmap(pm.scaledToWidth(width, Qt::SmoothTransformation));
    image->setFixedWidth(width);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

CapTool::CapTool(MessageSenderController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_menu(new PopupMenuController(this))
{
    // The icon is made before the pop menu, which is built around it.
    m_icon = new MessagePcTool(
        [this] { m_menu->showMenu(); }, QStringLiteral("assets/images/capturer.png"));
    QuilPopMenu::Options options;
    options.controller = m_menu;
    options.menuType = QuilMenuType::horizontal;
    options.position = QuilMenuPosition::top;
    QPointer<CapTool> self(this);
    m_pop = new QuilPopMenu(
        [self]() -> QCoro::Task<QuilMenuEntries> {
            // The entries are built on request, and a tool that is gone by then yields an empty
            // menu.
            co_return self ? self->menuEntries() : QuilMenuEntries();
        },
        m_icon, PressType::none, options, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pop);
    setFixedSize(m_icon->size());
    if (controller)
        connect(controller, &MessageSenderController::toolClosing, this, [this] {
            if (m_menu->isShown())
                m_menu->hideMenu();
        });
}

QuilMenuEntries CapTool::menuEntries()
{
    QPointer<CapTool> self(this);
    auto run = [self](CaptureMode mode) {
        return [self, mode] {
            if (!self)
                return;
            // The menu is told to hide before cap() starts, so that it is not left open over the
            // capture.
            self->m_menu->hideMenu();
            detached(self->cap(mode), "composer", "screenshot");
        };
    };
    return { QuilMenuItem::make(lg(QStringLiteral("Custom region")),
                 QStringLiteral("assets/images/cap_region.png"), run(CaptureMode::region)),
        QuilMenuItem::make(lg(QStringLiteral("Select window")),
            QStringLiteral("assets/images/cap_window.png"), run(CaptureMode::window)),
        QuilMenuItem::make(lg(QStringLiteral("Full screen screenshot")),
            QStringLiteral("assets/images/cap_screen.png"), run(CaptureMode::screen)) };
}

QString CapTool::capturePath(qint64 nowUs)
{
    // A time of 1700000000000000 gives cap_1700000000000000.png; microseconds keep captures taken
    // in quick succession apart.
    return ClientFolders::folders().value(0) + QStringLiteral("/images/cap_")
        + QString::number(nowUs) + QStringLiteral(".png");
}

QCoro::Task<> CapTool::cap(CaptureMode mode)
{
    ScreenCapturer &capturer = ScreenCapturer::current();
    if (!capturer.supports(mode)) {
        UI::dialog(mode == CaptureMode::window
                ? lg(QStringLiteral("Picking a window is not supported on this system"))
                : lg(QStringLiteral("Screenshots are not supported on this system")));
        co_return;
    }
    const QString path = capturePath(std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    // Only this mode hands the capturer a path to write to; the others pass an empty target.
    const bool full = mode == CaptureMode::screen;
    // Named, not a temporary of the await: the coroutine keeps its own copy.
    const QString target = full ? path : QString();
    const std::optional<QByteArray> bytes = co_await capturer.capture(mode, target);
    // A missing result is accepted when the file exists, since a full-screen capture may have been
    // written to path instead. Otherwise there is nothing to show, and the call ends without a
    // message.
    if (!bytes && !QFileInfo::exists(path))
        co_return;
    QByteArray shown;
    if (full) {
        // The preview reads the file back. If it cannot be opened, shown stays empty and the
        // preview has no picture.
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            shown = f.readAll();
    } else {
        if (!bytes)
            co_return;
        shown = *bytes;
    }
    ConfirmOptions options;
    options.contentWidget = previewOf(shown);
    options.confirmText = lg(QStringLiteral("Send"));
    QPointer<MessageSenderController> controller = m_controller;
    // The callback holds copies of what it needs, so it depends neither on the tool nor on this
    // coroutine's frame.
    UI::confirm(
        QString(),
        [controller, full, path, shown] {
            FileSendAction::SendOptions o;
            if (full) {
                o.cache = false;
                detached(FileSendAction::send(controller, path, o), "composer", "screenshot");
            } else {
                o.type = QStringLiteral("image");
                o.fileBytes = shown;
                detached(FileSendAction::send(controller, QString(), o), "composer", "screenshot");
            }
        },
        options);
}
