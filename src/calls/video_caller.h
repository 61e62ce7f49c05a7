// The call overlay manager: which call is current and whether an incoming call rings.
#pragma once

#include <QString>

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
};
