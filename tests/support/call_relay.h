// Plays the service for call tests: devices of several users in one process, call frames routed
// as the service routes them (the sender's device mark added, answers addressed to one device,
// "cancel_call" to the other devices of a user who replied), records kept per device.
#pragma once

#include "calls/call_device.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QVariantMap>
#include <memory>
#include <vector>

class RtcBackend;

class CallRelay : public QObject {
    Q_OBJECT
public:
    struct Device {
        QString userId;
        QString name;
        QString md5;
        std::unique_ptr<CallDevice> device;
        // Records stored here; each carries "read" and the chat's "chat_user_id".
        QList<QVariantMap> records;
        // Payloads this device sent, each with its envelope "uuid".
        QList<QVariantMap> sent;
        QStringList forgotten;
        // Each change of the screen wake lock, in order.
        QList<bool> awake;
        // How often the window was brought to the front, and whether the first frame is drawn.
        int windowShown = 0;
        bool firstFrameDrawn = true;
        // The application window's size; the camera is asked for four times it.
        QSizeF window { 80, 60 };
    };

    ~CallRelay() override;

    Device &add(const QString &userId, const QString &name, RtcBackend *backend);
    // Frames of this device vanish (the device is gone).
    QSet<QString> cut;
    // Payload actions the relay drops.
    QSet<QString> dropActions;

    // The actions this device sent, in order.
    static QStringList actions(const Device &d);
    static QStringList recordTypes(const Device &d);

private:
    void route(Device &from, const QVariantMap &frame);
    void deliverRecord(Device &from, const QVariantMap &chat, const QVariantMap &message);
    std::vector<std::unique_ptr<Device>> m_devices;
};
