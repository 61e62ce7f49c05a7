#include "account/register/account_request.h"

#include "foundation/lg.h"
#include "foundation/quil_encrypt.h"
#include "foundation/ui.h"

#include <QDebug>

namespace AccountRequest {

QCoro::Task<std::optional<ResponseMap>> run(
    QString what, std::function<QCoro::Task<ResponseMap>()> call)
{
    UI::showLoading();
    try {
        // The wrappers encode their fields before the task exists: a key or a text that cannot
        // be encoded raises here, before anything is sent.
        QCoro::Task<ResponseMap> task = call();
        const ResponseMap res = co_await std::move(task);
        UI::hideLoading();
        if (res.isUnauthorized()) {
            qWarning().noquote() << "[account]" << what << "failed: not signed in";
            co_return std::nullopt;
        }
        co_return res;
    } catch (const QuilEncryptError &) {
        UI::hideLoading();
        qWarning().noquote() << "[account]" << what << "failed: a field could not be encoded";
        UI::toast(lg(QStringLiteral("Operation failed")));
    } catch (const RequestError &e) {
        UI::hideLoading();
        qWarning().noquote() << "[account]" << what << "failed:" << e.message();
    } catch (const std::exception &e) {
        UI::hideLoading();
        qWarning().noquote() << "[account]" << what << "failed:" << e.what();
    }
    co_return std::nullopt;
}

} // namespace AccountRequest
