/*
 * Ties message work to the stored login record: the id is read anew on each call, and an empty one
 * stops openSessionStore before ImDb is opened, which in turn ends updateMessageData without a
 * write.
 */
#include "messaging/messaging_store.h"

#include "foundation/user_action.h"
#include "messaging/db/im_db.h"

QString MessagingStore::sessionUserId()
{
    // The same id the database file is named after.
    const QVariant id = UserAction::info().value(QStringLiteral("id"));
    if (id.isNull() || !id.isValid())
        return QString();
    // A whole number held as a double goes through qint64, so 10000000.0 gives "10000000" with no
    // exponent.
    if (id.metaType().id() == QMetaType::Double) {
        const double d = id.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
    }
    return id.toString();
}

QCoro::Task<bool> MessagingStore::openSessionStore()
{
    if (sessionUserId().isEmpty())
        co_return false;
    co_await ImDb::open();
    co_return true;
}

QCoro::Task<> MessagingStore::updateMessageData(QString uuid, QVariantMap fields)
{
    const bool open = co_await openSessionStore();
    if (!open)
        co_return;
    co_await m_messages.updateByUuid(uuid, std::move(fields));
}
