// One request of the account pages behind the loading overlay. The overlay takes every click
// while it shows, so a second tap cannot send the request again.
#pragma once

#include "foundation/request.h"

#include <functional>
#include <optional>

namespace AccountRequest {

// Shows the overlay, runs `call` and hides the overlay. Yields the answer, or none when the
// request failed (the request layer has shown its message), came back 401, or a field could not
// be encoded (the toast "Operation failed"; nothing was sent). A failure's console line names
// `what` and the error's message, never a field of the form.
QCoro::Task<std::optional<ResponseMap>> run(
    QString what, std::function<QCoro::Task<ResponseMap>()> call);

// The SMS code request of a purpose ("register", "find_password", "bind") for a phone; true when
// the service accepted it.
QCoro::Task<bool> sendSms(QString type, QString countryNum, QString phone);

// A field of an ordered form, "" when absent; and its replacement in place.
QString value(const Form &form, const QString &key);
void set(Form &form, const QString &key, const QString &value);

} // namespace AccountRequest
