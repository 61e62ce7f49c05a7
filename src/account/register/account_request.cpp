/*
 * Wraps account requests so that callers test one optional instead of handling errors themselves.
 * `run` shows the overlay, awaits the request and turns a 401 or an exception into an empty
 * result; `sendSms` builds its form and goes through `run`. The form helpers search an ordered
 * list of pairs by name.
 */
#include "account/register/account_request.h"

#include "foundation/api/index_api.h"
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
        // Each way out from here on hides the overlay itself, and the encoding failure does so
        // before its toast. A new exit must do the same or the overlay stays up.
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

QCoro::Task<bool> sendSms(QString type, QString countryNum, QString phone)
{
    const Form form { { QStringLiteral("type"), type },
        { QStringLiteral("country_num"), countryNum }, { QStringLiteral("phone"), phone } };
    // The form is captured by copy and `run` takes the closure by value, so the fields live as
    // long as the request.
    auto call = [form] { return IndexApi::postSendSms(form); };
    const auto res = co_await run(type + QStringLiteral(" sms"), call);
    co_return res.has_value();
}

QString value(const Form &form, const QString &key)
{
    for (const auto &[name, v] : form)
        if (name == key)
            return v.toString();
    return {};
}

// Changes each entry with that name, while `value` reads just the first. An absent key is not
// added.
void set(Form &form, const QString &key, const QString &value)
{
    for (auto &[name, v] : form)
        if (name == key)
            v = value;
}

} // namespace AccountRequest
