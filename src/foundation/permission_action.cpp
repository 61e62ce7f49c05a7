/*
 * Asks a replaceable service for the storage permission in up to three steps: the status, whether
 * a rationale is wanted, and the request itself. A granted status answers the callback at once;
 * otherwise the later steps run on their own and answer when the user or the platform does.
 */
#include "foundation/permission_action.h"

#include "foundation/lg.h"
#include "foundation/ui.h"

#include <QDebug>
#include <memory>

namespace {

PermissionAction::Service desktopService()
{
    PermissionAction::Service s;
    s.status = []() -> QCoro::Task<PermissionStatus> { co_return PermissionStatus::granted; };
    s.shouldShowRequestRationale = []() -> QCoro::Task<bool> { co_return false; };
    s.request = []() -> QCoro::Task<PermissionStatus> { co_return PermissionStatus::granted; };
    return s;
}

// Owns a share of the callback, because the dialog that may have started it is not waiting for it.
// A failure is logged here and the callback gets no answer.
QCoro::Task<> requestAndReport(std::shared_ptr<std::function<void(bool)>> callback)
{
    try {
        const PermissionStatus answer = co_await PermissionAction::service().request();
        (*callback)(answer == PermissionStatus::granted);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[permission] storage request failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[permission] storage request failed";
    }
}

QCoro::Task<> askAfterStatus(std::shared_ptr<std::function<void(bool)>> callback)
{
    try {
        if (co_await PermissionAction::service().shouldShowRequestRationale()) {
            ConfirmOptions options;
            options.title = lg(QStringLiteral("Storage permission required"));
            // Cancelling counts as a refusal, without asking the platform.
            options.onCancel = [callback] { (*callback)(false); };
            UI::confirm(
                lg(QStringLiteral("We need your authorization to save files to the local album")),
                [callback] { requestAndReport(callback); }, options);
            // The dialog's buttons carry on from here; going on would send the request before the
            // user has answered.
            co_return;
        }
    } catch (const std::exception &e) {
        qWarning().noquote() << "[permission] storage rationale failed:" << e.what();
        co_return;
    } catch (...) {
        qWarning().noquote() << "[permission] storage rationale failed";
        co_return;
    }
    co_await requestAndReport(callback);
}

} // namespace

PermissionAction::Service &PermissionAction::service()
{
    static Service s = desktopService();
    return s;
}

void PermissionAction::resetService()
{
    // Assigns in place, so references from service() stay valid.
    service() = desktopService();
}

QCoro::Task<> PermissionAction::requestStorage(std::function<void(bool granted)> callback)
{
    // Shared because the coroutines and both dialog buttons may each need the same callback after
    // this call has ended.
    auto cb = std::make_shared<std::function<void(bool)>>(std::move(callback));
    // Outside any try block, so a failure here reaches the caller that awaits.
    const PermissionStatus status = co_await service().status();
    if (status == PermissionStatus::granted) {
        (*cb)(true);
        co_return;
    }
    // The rest answers through the callback; the caller only waited for the first question.
    askAfterStatus(cb);
}
