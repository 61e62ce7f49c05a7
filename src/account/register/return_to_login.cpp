/*
 * Pops pages one at a time until a stop name is on top. The loop also ends when nothing more can
 * be popped, and without a navigator nothing happens.
 */
#include "account/register/return_to_login.h"

#include "foundation/app_router.h"
#include "foundation/my_navigator.h"

#include <QStringList>

namespace ReturnToLogin {

void from(QWidget *page)
{
    MyNavigator *nav = page ? MyNavigator::of(page) : nullptr;
    if (!nav)
        nav = AppRouter::rootNavigator();
    if (!nav)
        return;
    const QStringList stops { QStringLiteral("/"), QStringLiteral("/pages/login") };
    while (nav->canPop() && !stops.contains(nav->topName()))
        nav->pop();
}

} // namespace ReturnToLogin
