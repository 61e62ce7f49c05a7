/*
 * Matches uuids and user ids against the current call and supplies the token that its frames go
 * out with.
 */
#include "calls/call_ring_state.h"

#include <QUuid>

bool CallRingState::isMyToken(const QString &text) const
{
    // While no token is set nothing matches, not even an empty uuid.
    return !callToken.isEmpty() && text == callToken;
}

bool CallRingState::isMyChat(const QString &userId) const
{
    return !user.isEmpty() && !userId.isEmpty()
        && user.value(QStringLiteral("user_id")).toString() == userId;
}

QString CallRingState::createCallToken()
{
    callToken = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return callToken;
}

QString CallRingState::replyToken() const
{
    // The current token wins over the kept ring token; the fresh one at the end is not stored, so
    // two such calls return different tokens.
    if (!callToken.isEmpty())
        return callToken;
    if (!m_ringToken.isEmpty())
        return m_ringToken;
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
