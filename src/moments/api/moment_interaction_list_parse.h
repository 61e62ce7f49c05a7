// The rows of the unread interactions list, normalised to one key set whatever the server's
// spelling: kind, ref_id, moment_id, actor_id, actor_name, actor_avatar, content, created_at.
#pragma once

#include <QVariantList>
#include <QVariantMap>

// The rows of an envelope (momentUnreadListEnvelopeFromResponse) in order; rows that are no
// map are skipped, a missing or malformed list gives none.
QVariantList parseMomentUnreadListPayload(const QVariant &envelope);
// `kind` is lower case ("like" when empty or absent; any other kind is a comment), the ids are
// integers, the rest texts ("" when absent).
QVariantMap normalizeUnreadInteractionRow(const QVariantMap &raw);
