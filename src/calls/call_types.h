// The call engine's enumerations; a CancelType's name is the `type` written into the record.
#pragma once

#include <QString>
#include <QVariantMap>

enum class CallStatus { idle, calling, waiting, connecting, connected };
enum class ConnectState { ready, open, connecting, connected, closed, fail };
enum class CancelType { cancel, failed, refuse, stop, timeout };

QString cancelTypeName(CancelType type);
QString connectStateName(ConnectState state);
// What the call screens call the peer: its `name`, else the chat's `title`.
QString callPeerName(const QVariantMap &user);
