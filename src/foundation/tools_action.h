// The work screen's tools: loaded from the service, published, and kept in the preferences so
// the screen can show the last list at once.
#pragma once

#include "foundation/notifier.h"

#include <QVariantList>

#include <qcorotask.h>

class ToolsAction {
public:
    // Preference holding the JSON text of the last loaded list.
    static inline const char *storageKey = "tools_work_screen";

    static Notifier<QVariantList> &workScreenTools();

    // Publishes and caches the service's list; failures reach only the console.
    static QCoro::Task<> loadWorkScreen();
    // Publishes the cached list while nothing is published yet; never raises.
    static QCoro::Task<> localWorkScreen();
};
