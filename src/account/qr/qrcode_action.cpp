/*
 * Opens the scan page from the bottom and returns its closing value.
 */
#include "account/qr/qrcode_action.h"

#include "foundation/app_router.h"

QCoro::Task<QVariant> QrcodeAction::show()
{
    NavigateOptions options;
    options.transition = RouteTransition::fromBottom;
    co_return co_await AppRouter::navigateTo(scanPath, options);
}
