// The process-wide call engine. It places no call yet: it takes the signalling frames and the
// cancellations that the messaging engine hands it.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

enum class CancelType { cancel, failed, refuse, stop, timeout };

// The member's name, as written into a call record.
QString cancelTypeName(CancelType type);

class QuilCall : public QObject {
    Q_OBJECT
public:
    static QuilCall &getInstance();

    // Ends the current call: its timers, the hang-up sound, the record (send false) or the
    // call-fail message (send true), the call and its overlay. Swallows its failures.
    void cancel(bool send = false, CancelType type = CancelType::cancel);
    // Stops the engine because another device of the user handled the call.
    void stop();
    // Hands one call-signalling frame to the engine.
    void handleSignal(const QVariantMap &message);

signals:
    void cancelled(bool send, CancelType type);
    void stopped();
    void signalReceived(const QVariantMap &message);

private:
    QuilCall() = default;
};
