// OpenSSL helpers of the local service: RSA key pairs, field and frame ciphers, the test CA.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ServiceCrypto {

enum class PemFormat {
    Pkcs1, // "RSA PUBLIC KEY" / "RSA PRIVATE KEY"
    Spki, // "PUBLIC KEY" (public half only)
    Pkcs8, // "PRIVATE KEY" (private half only)
};

struct KeyPair {
    QByteArray publicPem;
    QByteArray privatePem;
    bool isNull() const { return publicPem.isEmpty() || privatePem.isEmpty(); }
};

// A fresh RSA key pair; the public half as SPKI or PKCS#1, the private half as PKCS#8 or PKCS#1.
KeyPair generateRsa(int bits = 2048, PemFormat publicFormat = PemFormat::Spki,
    PemFormat privateFormat = PemFormat::Pkcs8);
// Re-encodes a key pair in other PEM forms (used to hand the same key out in several forms).
KeyPair reencode(const KeyPair &pair, PemFormat publicFormat, PemFormat privateFormat);
// The public half of a private key PEM, as SPKI.
QByteArray publicFromPrivate(const QByteArray &privatePem);

// RSA PKCS#1 v1.5 over raw bytes, Base64 (standard, padded) on the wire. Empty optional on any
// failure.
std::optional<QByteArray> rsaEncrypt(const QByteArray &publicPem, const QByteArray &plain);
std::optional<QByteArray> rsaDecrypt(const QByteArray &privatePem, const QByteArray &base64Cipher);

// AES-CBC with PKCS#7; the key length (16/24/32) selects AES-128/192/256. Base64 on the wire.
std::optional<QByteArray> aesEncrypt(
    const QByteArray &key, const QByteArray &iv, const QByteArray &plain);
std::optional<QByteArray> aesDecrypt(
    const QByteArray &key, const QByteArray &iv, const QByteArray &base64Cipher);

// Uniform characters from [A-Za-z0-9] out of the OpenSSL CSPRNG.
QByteArray randomAlnum(int length);
// A random opaque token (hex).
QByteArray randomToken(int bytes = 24);

// Encrypted envelope {"key","iv","encrypted"} (plus token and lang for socket frames) around a
// plaintext JSON text; key and iv are RSA-encrypted with the user's public key.
QByteArray encodeFrame(const QByteArray &userPublicPem, const QByteArray &innerJson,
    const std::optional<QString> &token, const QString &lang);
// Only the key/iv/encrypted part, as the sync answers carry it in `data`.
QByteArray encodeEnvelope(const QByteArray &userPublicPem, const QByteArray &innerJson);
// Decodes an outer frame with the user's private key. A frame whose key or iv is missing or
// decrypts to nothing is returned as it stands (a plaintext frame). Empty optional on failure.
std::optional<QByteArray> decodeFrame(
    const QByteArray &userPrivatePem, const QByteArray &outerJson);

// The run-time TLS material: a private CA and a leaf for 127.0.0.1 and localhost.
struct TlsMaterial {
    QByteArray caCertPem;
    QByteArray caKeyPem;
    QByteArray serverCertPem;
    QByteArray serverKeyPem;
};
TlsMaterial generateTls();

} // namespace ServiceCrypto
