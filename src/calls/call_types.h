// The call engine's enumerations; a CancelType's name is the `type` written into the record.
#pragma once

#include <QString>

enum class CallStatus { idle, calling, waiting, connecting, connected };
enum class ConnectState { ready, open, connecting, connected, closed, fail };
enum class CancelType { cancel, failed, refuse, stop, timeout };

QString cancelTypeName(CancelType type);
QString connectStateName(ConnectState state);
