// Every cipher operation of the client: RSA for sensitive form fields and for the per-frame
// AES key and IV, AES-CBC for socket frames and sync batches.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// Raised by every QuilEncrypt operation that fails (bad key, Base64, padding, UTF-8, length).
class QuilEncryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Holds a value built from a PEM text and rebuilds it only when the text changes.
template<typename T> class RsaValueCache {
public:
    const T &resolve(const QString &pem, const std::function<T(const QString &)> &builder)
    {
        if (!m_value || m_pem != pem) {
            // Build first: a failing builder leaves the cache as it was.
            T value = builder(pem);
            m_pem = pem;
            m_value = std::move(value);
        }
        return *m_value;
    }
    void clear()
    {
        m_pem.clear();
        m_value.reset();
    }
    bool isEmpty() const { return !m_value.has_value(); }

private:
    QString m_pem;
    std::optional<T> m_value;
};

// A parsed RSA key (PKCS#1 v1.5 padding) that several threads may use at once: it never changes
// once built. A null key raises its error on every use.
class RsaKey {
public:
    RsaKey() = default;
    explicit RsaKey(QString error)
        : m_error(std::move(error))
    {
    }
    // Parses a PEM text (PKCS#1 or SPKI public, PKCS#1 or PKCS#8 private); raises when unreadable.
    static RsaKey fromPem(const QString &pem, bool privatePart);

    bool isNull() const { return !m_data; }
    // Base64 ciphertext of the text's UTF-8 bytes; one block.
    QString encrypt(const QString &text) const;
    // UTF-8 text of a Base64 ciphertext.
    QString decrypt(const QString &base64) const;

    struct Data;

private:
    // The key's data; raises the null key's error.
    Data &data() const;

    std::shared_ptr<Data> m_data;
    QString m_error;
};

class QuilEncrypt {
public:
    // The key texts as loaded: the service key at the first encode, the user pair from
    // LocalStorage (`public_pem`, `private_pem`) at their first use.
    static inline QString servicePublicPem;
    static inline QString userPublicPem;
    static inline QString userPrivatePem;

    // The service public key file: CORVALIN_SERVICE_PUBLIC_KEY when set, else the bundled asset.
    static QString servicePublicKeyPath();

    // RSA PKCS#1 v1.5, Base64 out: with the service key, with the user's public key.
    static QString encode(const QString &text);
    static QString privateEncode(const QString &text);
    // Base64 RSA ciphertext in, UTF-8 text out, with the user's private key.
    static QString privateDecode(const QString &base64);

    // AES-256-CBC with a fresh key (32) and IV (16) from [A-Za-z0-9]: {key, iv, encrypted}.
    static QVariantMap aesEncode(const QString &text);
    // The key's UTF-8 length (16, 24, 32) selects AES-128/192/256.
    static QString aesDecode(const QString &encrypted, const QString &iv, const QString &key);
    // aesDecode plus a JSON decode on a worker thread; the decoded value (a list for sync batches).
    static QCoro::Task<QVariant> aesDecodeJsonInBackground(
        QString encrypted, QString iv, QString key);

    // The user's keys as privateEncode and privateDecode resolve them (same caches), for work
    // handed to other threads. userPublicKey raises when the key is missing or unreadable;
    // tryUserPrivateKey never raises and gives a null key holding the reason instead.
    static RsaKey userPublicKey();
    static RsaKey tryUserPrivateKey();

    static QString generateRandomString(int length);
    static void clearUserPem();

    // The encrypted part of a socket frame or sync answer: {key, iv, encrypted}, with key and
    // iv RSA-encrypted with the user's public key.
    static QVariantMap encodeFrameParts(const QString &text);
    // The plaintext of such parts; none when key or iv is missing or decrypts to the empty
    // text (the frame itself is then the plaintext). Raises on any other failure.
    static std::optional<QString> decodeFrameParts(const QVariantMap &parts);
    // A sync answer's `data`: RSA on the calling thread, AES and JSON on a worker.
    // An answer without key or iv yields an invalid QVariant.
    static QCoro::Task<QVariant> decodeBatchInBackground(QVariantMap parts);
};
