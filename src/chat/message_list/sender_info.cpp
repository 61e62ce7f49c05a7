#include "chat/message_list/sender_info.h"

#include "foundation/global.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_user_model.h"
#include "messaging/model/group_chat_user_model.h"

QString SenderInfo::keyOf(const QVariantMap &message)
{
    return QStringLiteral("user_") + message.value(QStringLiteral("send_user_id")).toString();
}

namespace {

// Per sender: whether a load is on its way, and whether a row asked again meanwhile. A page of
// rows of one sender makes one query, and one more when rows came while it ran, so that the last
// answer is always read after the last row asked; thousands of rows would otherwise each queue
// a query on the store, ahead of the reads of the page the user opens next.
QHash<QString, bool> &inFlight()
{
    static QHash<QString, bool> keys;
    return keys;
}

QHash<QString, int> &readCounts()
{
    static QHash<QString, int> counts;
    return counts;
}

} // namespace

int SenderInfo::reads(const QString &key)
{
    return readCounts().value(key);
}

QCoro::Task<> SenderInfo::load(QVariantMap message)
{
    const QString key = keyOf(message);
    // Made empty now so that rows listen to it before the store answers.
    Global::chatUserInfo(key);
    if (const auto it = inFlight().find(key); it != inFlight().end()) {
        *it = true;
        co_return;
    }
    inFlight().insert(key, false);
    try {
        do {
            inFlight()[key] = false;
            co_await loadOnce(message);
        } while (inFlight().value(key));
    } catch (...) {
        inFlight().remove(key);
        throw;
    }
    inFlight().remove(key);
}

QCoro::Task<> SenderInfo::loadOnce(QVariantMap message)
{
    const QString key = keyOf(message);
    ++readCounts()[key];
    const QString sender = message.value(QStringLiteral("send_user_id")).toString();
    const QString group = message.value(QStringLiteral("group_id")).toString();
    // The query is built before the await: a temporary inside co_await does not outlive it.
    DbSelect query;
    query.whereArgs = group.isEmpty() ? dbArgs(sender) : dbArgs(sender, group);
    if (group.isEmpty())
        query.where = "user_id = ?";
    else
        query.where = "user_id = ? AND group_id = ?";
    const ModelBase &model = group.isEmpty()
        ? static_cast<const ModelBase &>(ImMessageAction::userModel())
        : ImMessageAction::groupUserModel();
    const std::optional<DbRow> row = co_await model.getFirst(std::move(query));
    if (!row)
        co_return;
    Global::chatUserInfo(key).set(*row);
}
