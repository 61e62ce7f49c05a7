// Tolerant readers of the moments answers: wrong types give false, none or the value unchanged,
// never an error.
#pragma once

#include <QVariant>
#include <QVariantMap>
#include <optional>

// False exactly when the text of the answer's `status` is "error".
bool momentFeedApiSuccess(const QVariantMap &response);
// The map that carries the interaction rows under `list` (it may also carry `read_state`), or
// none; the rows may sit in `list`, in `data` (also as JSON text), in `data.data` or in
// `data.result`.
std::optional<QVariantMap> momentUnreadListEnvelopeFromResponse(const QVariantMap &response);
// `data.has_more`, else `data.HasMore`: true, 1, "1" or "true" in any case and blanks.
bool momentUnreadListHasMore(const QVariantMap &response);
// A text whose trimmed form begins with "{" or "[" is decoded as JSON (the text itself when it
// does not decode); any other value comes back unchanged.
QVariant unwrapMaybeJsonString(const QVariant &value);
