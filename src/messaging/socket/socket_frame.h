// The two layers of a socket frame: the inner JSON encrypted with a fresh AES key and IV, which
// travel RSA-encrypted with the signed-in user's key pair.
#pragma once

#include "foundation/quil_encrypt.h"
#include "messaging/socket/socket_message.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

class SocketFrameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace SocketFrame {

// The outer frame {"key","iv","encrypted","token","lang"}; token null when there is no session.
// Raises when the user's public key is missing or unusable.
QByteArray encode(
    const SocketMessage &message, const std::optional<QString> &token, const QString &lang);
// The same with the given user public key; safe on any thread.
QByteArray encode(const SocketMessage &message, const std::optional<QString> &token,
    const QString &lang, const RsaKey &userPublicKey);

// Reads one received text frame. A frame without a usable key and IV is taken as the inner frame
// itself. Raises SocketFrameError (or the cipher's error) for anything that cannot be read; the
// message never quotes the frame.
SocketMessage decode(const QByteArray &text);
// The same with the given user private key (used only when the frame carries a key and IV);
// safe on any thread.
SocketMessage decode(const QByteArray &text, const RsaKey &userPrivateKey);

} // namespace SocketFrame
