#include "calls/call_screens.h"

#include "calls/call_device.h"
#include "calls/page/call_incoming.h"
#include "calls/page/call_page.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/ui.h"
#include "shell/in_app_notification.h"

#include <QPointer>
#include <chrono>

namespace {

QCoro::Task<> openPage()
{
    auto *page = new CallPage(CallDevice::process());
    QObject::connect(page, &CallPage::finished, page, [page] { UI::closePopup(page); });
    co_await UI::fullScreenPopup(page, false);
}

QCoro::Task<> ring(QVariantMap user, bool isVideo)
{
    InAppNotification *host = InAppNotification::root();
    if (!host)
        co_return;
    auto *banner = new CallIncoming(user, isVideo);
    QObject::connect(banner, &CallIncoming::accepted, [] { VideoCaller::get().acceptRinging(); });
    QObject::connect(banner, &CallIncoming::refused, [] { VideoCaller::get().refuseRinging(); });
    co_await InAppNotification::show(
        banner, host, std::chrono::seconds(60), [] { VideoCaller::get().ringingDismissed(); });
}

QCoro::Task<> stopRinging()
{
    if (InAppNotification *host = InAppNotification::root())
        co_await InAppNotification::dismiss(host, false);
}

} // namespace

void CallScreens::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    VideoCaller &caller = VideoCaller::get();
    QObject::connect(&caller, &VideoCaller::bigWindowRequested, &caller,
        [] { detached(openPage(), "call", "call page"); });
    QObject::connect(
        &caller, &VideoCaller::ringingStarted, &caller, [](const QVariantMap &user, bool isVideo) {
            detached(ring(user, isVideo), "call", "ringing");
        });
    QObject::connect(&caller, &VideoCaller::ringingEnded, &caller,
        [] { detached(stopRinging(), "call", "ringing ended"); });
}
