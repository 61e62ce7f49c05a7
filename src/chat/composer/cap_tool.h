// The composer's screenshot tool: a menu of "Custom region", "Select window" and "Full screen
// screenshot"; the capture is previewed in a confirmation and sent as an image on "Send".
#pragma once

#include "chat/composer/screen_capturer.h"
#include "shell/components/quil_menu.h"

#include <QPointer>
#include <QWidget>

#include <qcorotask.h>

class MessagePcTool;
class MessageSenderController;
class PopupMenuController;
class QuilPopMenu;

class CapTool : public QWidget {
    Q_OBJECT
public:
    CapTool(MessageSenderController *controller, QWidget *parent = nullptr);

    PopupMenuController *menuController() const { return m_menu; }
    MessagePcTool *icon() const { return m_icon; }
    // The menu's entries, in order.
    QuilMenuEntries menuEntries();
    // Where a full-screen capture is written: the cache's "images" folder, "cap_", the
    // microseconds since the epoch and ".png".
    static QString capturePath(qint64 nowUs);
    // Captures in the mode, previews it and sends it when confirmed.
    QCoro::Task<> cap(CaptureMode mode);

private:
    QPointer<MessageSenderController> m_controller;
    PopupMenuController *m_menu;
    MessagePcTool *m_icon;
    QuilPopMenu *m_pop;
};
