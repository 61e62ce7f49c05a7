/*
 * Maps each AppStatus to a fixed name, the same in every language, and to a title passed through
 * lg() on each call, so no translated text is kept here.
 */
#include "foundation/app_status.h"

#include "foundation/lg.h"

QString appStatusName(AppStatus s)
{
    switch (s) {
    case AppStatus::normal: return QStringLiteral("AppStatus.normal");
    case AppStatus::connecting: return QStringLiteral("AppStatus.connecting");
    case AppStatus::receiving: return QStringLiteral("AppStatus.receiving");
    case AppStatus::storeFailed: return QStringLiteral("AppStatus.storeFailed");
    }
    // Reached only by a value outside the enumerators, which gives an empty text. Having no
    // default lets compilers warn about an unhandled enumerator.
    return {};
}

QString appStatusTitle(AppStatus s)
{
    switch (s) {
    case AppStatus::normal: return lg(QStringLiteral("Online"));
    case AppStatus::connecting: return lg(QStringLiteral("Connecting"));
    case AppStatus::receiving: return lg(QStringLiteral("Refreshing"));
    case AppStatus::storeFailed: return lg(QStringLiteral("Messages cannot be saved"));
    }
    return {};
}
