// Connection status of the IM channel, shown in the headers.
#pragma once

#include <QString>

// storeFailed: received messages cannot be written to the local database (they stay
// unacknowledged, so the service keeps them); shown whatever the connection does.
enum class AppStatus { normal, connecting, receiving, storeFailed };

// "AppStatus." + member name.
QString appStatusName(AppStatus s);
// The translated title: "Online", "Connecting", "Refreshing", "Messages cannot be saved".
QString appStatusTitle(AppStatus s);
// Whether the title comes with a small busy indicator.
inline bool appStatusBusy(AppStatus s)
{
    return s == AppStatus::connecting || s == AppStatus::receiving;
}
