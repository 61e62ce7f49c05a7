// Connection status of the IM channel, shown in the headers.
#pragma once

#include <QString>

enum class AppStatus { normal, connecting, receiving };

// "AppStatus." + member name.
QString appStatusName(AppStatus s);
// The translated title: "Online", "Connecting", "Refreshing".
QString appStatusTitle(AppStatus s);
// Whether the title comes with a small busy indicator.
inline bool appStatusBusy(AppStatus s) { return s != AppStatus::normal; }
