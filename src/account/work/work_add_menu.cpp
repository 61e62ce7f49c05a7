/*
 * Supplies the plus menu with a single entry that opens a route; PlusMenu receives the function
 * building the entries, not a finished list.
 */
#include "account/work/work_add_menu.h"

#include "foundation/app_router.h"
#include "foundation/lg.h"

namespace {

QuilMenuEntries workEntries()
{
    return { QuilMenuItem::make(lg(QStringLiteral("Create task")),
        QStringLiteral("assets/images/add_task.png"),
        [] { AppRouter::navigateTo(QStringLiteral("/pages/add_task")); }) };
}

} // namespace

WorkAddMenu::WorkAddMenu(QWidget *parent)
    : PlusMenu(workEntries, {}, parent)
{
    setObjectName(QStringLiteral("workAddMenu"));
}
