// What one device's call subsystem needs of the rest of the client. The process fills it from
// the messaging engine; tests join two devices through an in-memory relay instead.
#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <qcoro/qcorotask.h>

struct CallPorts {
    // The signed-in user's id: frames that come back from it are echoes.
    std::function<QString()> selfId;
    // Sends one "call" frame; the transport queues it until the service confirms it.
    std::function<void(const QVariantMap &frame)> send;
    // Drops a queued frame: nothing of an ended call is sent again.
    std::function<void(const QString &uuid)> forgetQueued;
    // Copies the sender's name and avatar into an incoming frame.
    std::function<void(QVariantMap &frame)> formatData;
    // Stores a call record in the chat (`read` or unread) and refreshes an open chat page.
    std::function<QCoro::Task<>(QVariantMap chat, QVariantMap record, bool read)> storeRecord;
    // Sends a call record to the peer as an ordinary chat message.
    std::function<QCoro::Task<>(QVariantMap chat, QVariantMap message)> sendRecord;
    // {"iceServers": [...]}: the peer connections' configuration.
    std::function<QVariantMap()> configuration;
    // The application window's logical size, for the camera request.
    std::function<QSizeF()> windowSize;
    // Keeps the screen awake (true) or lets it blank again (false); called on changes only.
    std::function<void(bool on)> keepScreenAwake;
    // Whether the application has drawn its first frame; unset counts as drawn.
    std::function<bool()> firstFrameDrawn;
    // Brings the application window to the front, also when it was hidden to the tray.
    std::function<void()> showWindow;
};
