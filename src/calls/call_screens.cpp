/*
 * Turns the overlay manager's signals into widgets and the widgets' signals back into calls on the
 * manager. A request for the big window opens a full-screen call page, one for the mini window
 * places a small widget inside the main window, and ringing shows a banner. The popup and banner
 * steps are coroutines started detached, so the signal's emitter does not wait for them. Call
 * state stays with the manager; the single thing kept here is a pointer to the mini window.
 */
#include "calls/call_screens.h"

#include "calls/call_device.h"
#include "calls/page/call_incoming.h"
#include "calls/page/call_page.h"
#include "calls/page/video_call_mini.h"
#include "calls/video_caller.h"
#include "foundation/detached_task.h"
#include "foundation/ui.h"
#include "shell/in_app_notification.h"

#include <QPointer>
#include <chrono>

namespace {

QPointer<VideoCallMini> &mini()
{
    // The QPointer turns null when the widget is destroyed, whether by deletion here or along with
    // its parent window, so later checks never see a dangling pointer.
    static QPointer<VideoCallMini> m;
    return m;
}

QCoro::Task<> openPage()
{
    auto *page = new CallPage(CallDevice::process());
    QObject::connect(page, &CallPage::finished, page, [page] { UI::closePopup(page); });
    QObject::connect(page, &CallPage::shrinkRequested, page, [page] {
        UI::closePopup(page);
        VideoCaller::get().moveToHistory();
    });
    co_await UI::fullScreenPopup(page, false);
}

void openMini()
{
    // At most one mini window exists: a repeated request replaces the old one, and deleting null
    // does nothing.
    delete mini();
    InAppNotification *host = InAppNotification::root();
    QWidget *window = host ? host->window() : nullptr;
    if (!window)
        return;
    VideoCaller &caller = VideoCaller::get();
    auto *m = new VideoCallMini(CallDevice::process(), window);
    // Keeps the remembered position inside the window: in one 800 wide, a 200 wide widget stored
    // at 700 lands at 600. The inner max keeps the upper bound from falling below 0 when the
    // window is smaller than the widget, which std::clamp requires.
    m->move(std::clamp(int(caller.floatLeft), 0, std::max(0, window->width() - m->width())),
        std::clamp(int(caller.floatTop), 0, std::max(0, window->height() - m->height())));
    QObject::connect(m, &VideoCallMini::tapped, m, [] { VideoCaller::get().openBigWindow(); });
    m->show();
    m->raise();
    mini() = m;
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
    // A second run would connect everything twice, and each request would then open two pages.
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
    QObject::connect(&caller, &VideoCaller::miniWindowRequested, &caller, &openMini);
    QObject::connect(&caller, &VideoCaller::miniWindowClosed, &caller, [] {
        // Deferred deletion lets a handler of the mini window that is still running finish before
        // the widget goes.
        if (mini())
            mini()->deleteLater();
    });
    QObject::connect(&caller, &VideoCaller::ringingEnded, &caller,
        [] { detached(stopRinging(), "call", "ringing ended"); });
}
