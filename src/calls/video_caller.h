// The call overlay manager: which call is current and whether an incoming call rings.
#pragma once

#include <QString>
#include <QVariantMap>

class VideoCaller {
public:
    // The token (a UUID) of the current call; "" when no call is active.
    static inline QString callToken;
    // True while an incoming call rings.
    static inline bool isCalling = false;

    // True exactly when a call is active and the text is its token.
    static bool isMyToken(const QString &text);
    // Forgets the current call.
    static void clear();
    // Starts a call with the peer of a chat or user map (its user_id). While a call is active it
    // shows "You are currently on a call" and does nothing else. The engine places no outgoing
    // call yet, so starting ends in the toast "Abnormal call".
    static void show(const QVariantMap &peer, bool isSender = true, bool isVideo = true);
};
