/*
 * Wraps a message in its encrypted outer frame and unwraps it again. The overloads without a key
 * fetch the user's own and pass it to those that do the work. Failures leave as exceptions, not as
 * empty results.
 */
#include "messaging/socket/socket_frame.h"

#include "foundation/quil_encrypt.h"
#include "messaging/socket/frame_json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace SocketFrame {

QByteArray encode(
    const SocketMessage &message, const std::optional<QString> &token, const QString &lang)
{
    return encode(message, token, lang, QuilEncrypt::userPublicKey());
}

QByteArray encode(const SocketMessage &message, const std::optional<QString> &token,
    const QString &lang, const RsaKey &userPublicKey)
{
    const QVariantMap parts = QuilEncrypt::aesEncode(QString::fromUtf8(message.toString()));
    // The AES key and IV are texts, each RSA-encrypted on its own.
    const QString key = userPublicKey.encrypt(parts.value(QStringLiteral("key")).toString());
    const QString iv = userPublicKey.encrypt(parts.value(QStringLiteral("iv")).toString());
    // The fields are written in this order. A missing token becomes a nullptr variant, which is
    // written as null, while an empty token stays "".
    return FrameJson::writeObject({
        { QStringLiteral("key"), key },
        { QStringLiteral("iv"), iv },
        { QStringLiteral("encrypted"), parts.value(QStringLiteral("encrypted")).toString() },
        { QStringLiteral("token"), token ? QVariant(*token) : QVariant::fromValue(nullptr) },
        { QStringLiteral("lang"), lang },
    });
}

namespace {
// `what` names the layer in the error text, so that a bad outer frame can be told from a bad inner
// one.
QJsonObject parseObject(const QByteArray &text, const char *what)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        throw SocketFrameError(std::string(what) + " is not JSON: "
            + error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
    if (!doc.isObject())
        throw SocketFrameError(std::string(what) + " is not a JSON object");
    return doc.object();
}

// A field that is missing or not a string reads as empty, so a numeric "key" counts as no key.
QString textField(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}
} // namespace

SocketMessage decode(const QByteArray &text)
{
    return decode(text, QuilEncrypt::tryUserPrivateKey());
}

SocketMessage decode(const QByteArray &text, const RsaKey &userPrivateKey)
{
    const QJsonObject outer = parseObject(text, "frame");
    const QString keyCipher = textField(outer, "key");
    const QString ivCipher = textField(outer, "iv");
    // An empty field is not decrypted, so a plain frame never uses the private key.
    const QString key = keyCipher.isEmpty() ? QString() : userPrivateKey.decrypt(keyCipher);
    const QString iv = ivCipher.isEmpty() ? QString() : userPrivateKey.decrypt(ivCipher);
    // One empty part is enough, whether it was absent or decrypted to nothing.
    if (key.isEmpty() || iv.isEmpty())
        return SocketMessage::fromInner(outer);
    const QString plain = QuilEncrypt::aesDecode(textField(outer, "encrypted"), iv, key);
    return SocketMessage::fromInner(parseObject(plain.toUtf8(), "inner frame"));
}

} // namespace SocketFrame
