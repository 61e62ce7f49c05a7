// What the signalling keeps between frames: the call token, the peer of the call that rings or
// runs, whether a call rings and whether an ask is pending. The senders and the engine read it
// here; the overlay that puts calls on screen owns it.
#pragma once

#include <QString>
#include <QVariantMap>

class CallRingState {
public:
    QString callToken;
    QVariantMap user;
    bool isCalling = false;
    bool isAsking = false;
    bool isHandled = false;
    // Whether the call that rings is a video call.
    bool ringingVideo = false;

    bool isMyToken(const QString &text) const;
    bool isMyChat(const QString &userId) const;
    QString createCallToken();
    // The token a reply goes out with: the ringing call's, else a fresh one, never "".
    QString replyToken() const;

protected:
    // The ringing call's token, kept once its ask is answered.
    QString m_ringToken;
};
