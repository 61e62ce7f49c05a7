#include "foundation/quil_encrypt.h"

#include "foundation/local_storage.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

namespace {

using PKey = std::shared_ptr<EVP_PKEY>;

struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(OSSL_DECODER_CTX *p) const { OSSL_DECODER_CTX_free(p); }
};

[[noreturn]] void fail(const char *what)
{
    ERR_clear_error();
    throw QuilEncryptError(what);
}

// Any RSA PEM: PKCS#1 or SPKI public keys, PKCS#1 or PKCS#8 private keys.
PKey parsePem(const QString &pem, bool privatePart)
{
    const QByteArray bytes = pem.toUtf8();
    if (bytes.trimmed().isEmpty())
        fail("empty RSA key");
    EVP_PKEY *key = nullptr;
    const int selection
        = privatePart ? OSSL_KEYMGMT_SELECT_PRIVATE_KEY : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    std::unique_ptr<OSSL_DECODER_CTX, CtxFree> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", selection, nullptr, nullptr));
    if (!ctx)
        fail("RSA key decoder unavailable");
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    size_t len = size_t(bytes.size());
    if (OSSL_DECODER_from_data(ctx.get(), &data, &len) != 1 || !key) {
        EVP_PKEY_free(key);
        fail(privatePart ? "unreadable RSA private key" : "unreadable RSA public key");
    }
    return PKey(key, EVP_PKEY_free);
}

PKey buildPublic(const QString &pem)
{
    return parsePem(pem, false);
}

PKey buildPrivate(const QString &pem)
{
    return parsePem(pem, true);
}

// The encrypters of the service key and the user pair, rebuilt only when their PEM changes.
RsaValueCache<PKey> &publicEncrypter()
{
    static RsaValueCache<PKey> cache;
    return cache;
}

RsaValueCache<PKey> &userPublicEncrypter()
{
    static RsaValueCache<PKey> cache;
    return cache;
}

RsaValueCache<PKey> &userPrivateEncrypter()
{
    static RsaValueCache<PKey> cache;
    return cache;
}

QString rsaEncrypt(const PKey &key, const QString &text)
{
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        fail("RSA encrypter unavailable");
    const QByteArray plain = text.toUtf8();
    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    size_t outLen = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, size_t(plain.size())) != 1)
        fail("RSA encryption failed");
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
            size_t(plain.size()))
        != 1)
        fail("text too long for one RSA block");
    out.resize(qsizetype(outLen));
    return QString::fromLatin1(out.toBase64());
}

QByteArray fromBase64(const QString &text)
{
    auto decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail("bad Base64");
    return *decoded;
}

QString fromUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        fail("decrypted bytes are not UTF-8");
    return text;
}

QString rsaDecrypt(const PKey &key, const QString &base64)
{
    const QByteArray cipher = fromBase64(base64);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        fail("RSA decrypter unavailable");
    const auto *in = reinterpret_cast<const unsigned char *>(cipher.constData());
    size_t outLen = 0;
    if (cipher.isEmpty()
        || EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, size_t(cipher.size())) != 1)
        fail("RSA decryption failed");
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
            size_t(cipher.size()))
        != 1)
        fail("RSA decryption failed");
    out.resize(qsizetype(outLen));
    return fromUtf8(out);
}

QByteArray aesRun(
    bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    const EVP_CIPHER *cipher = nullptr;
    switch (key.size()) {
    case 16:
        cipher = EVP_aes_128_cbc();
        break;
    case 24:
        cipher = EVP_aes_192_cbc();
        break;
    case 32:
        cipher = EVP_aes_256_cbc();
        break;
    default:
        fail("AES key must be 16, 24 or 32 bytes");
    }
    if (iv.size() != 16)
        fail("AES IV must be 16 bytes");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
               reinterpret_cast<const unsigned char *>(key.constData()),
               reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0)
            != 1)
        fail("AES unavailable");
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len,
            reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()))
        != 1)
        fail("AES failed");
    int total = len;
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        fail(encrypt ? "AES failed" : "bad AES padding or key");
    out.resize(total + len);
    return out;
}

QVariant decodeJson(const QString &text)
{
    QJsonParseError error {};
    QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError)
        return doc.toVariant();
    // A top-level scalar: QJsonDocument reads only objects and arrays.
    doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        fail("decrypted text is not JSON");
    return doc.array().first().toVariant();
}

struct Decoded {
    QVariant value;
    QString error;
};

Decoded decodeInWorker(const QString &encrypted, const QString &iv, const QString &key)
{
    try {
        return { decodeJson(QuilEncrypt::aesDecode(encrypted, iv, key)), {} };
    } catch (const QuilEncryptError &e) {
        return { {}, QString::fromUtf8(e.what()) };
    }
}

} // namespace

QString QuilEncrypt::servicePublicKeyPath()
{
    const QString overridden = qEnvironmentVariable("CORVALIN_SERVICE_PUBLIC_KEY");
    return overridden.isEmpty() ? QStringLiteral(":/key/public.pem") : overridden;
}

QString QuilEncrypt::encode(const QString &text)
{
    if (servicePublicPem.isEmpty()) {
        QFile file(servicePublicKeyPath());
        if (!file.open(QIODevice::ReadOnly))
            fail("service public key missing");
        servicePublicPem = QString::fromUtf8(file.readAll());
    }
    return rsaEncrypt(publicEncrypter().resolve(servicePublicPem, buildPublic), text);
}

QString QuilEncrypt::privateEncode(const QString &text)
{
    if (userPublicPem.isEmpty())
        userPublicPem = LocalStorage::getString(QStringLiteral("public_pem"));
    return rsaEncrypt(userPublicEncrypter().resolve(userPublicPem, buildPublic), text);
}

QString QuilEncrypt::privateDecode(const QString &base64)
{
    if (userPrivatePem.isEmpty())
        userPrivatePem = LocalStorage::getString(QStringLiteral("private_pem"));
    return rsaDecrypt(userPrivateEncrypter().resolve(userPrivatePem, buildPrivate), base64);
}

QVariantMap QuilEncrypt::aesEncode(const QString &text)
{
    const QString key = generateRandomString(32);
    const QString iv = generateRandomString(16);
    const QByteArray cipher = aesRun(true, key.toUtf8(), iv.toUtf8(), text.toUtf8());
    return { { QStringLiteral("key"), key }, { QStringLiteral("iv"), iv },
        { QStringLiteral("encrypted"), QString::fromLatin1(cipher.toBase64()) } };
}

QString QuilEncrypt::aesDecode(const QString &encrypted, const QString &iv, const QString &key)
{
    return fromUtf8(aesRun(false, key.toUtf8(), iv.toUtf8(), fromBase64(encrypted)));
}

QCoro::Task<QVariant> QuilEncrypt::aesDecodeJsonInBackground(
    QString encrypted, QString iv, QString key)
{
    // The worker gets only the three texts and hands back the value or the failure text.
    // The future is a named local: g++ 12 destroys temporaries of a co_await operand twice.
    QFuture<Decoded> future = QtConcurrent::run(&decodeInWorker, encrypted, iv, key);
    const Decoded result = co_await future;
    if (!result.error.isNull())
        throw QuilEncryptError(result.error.toStdString());
    co_return result.value;
}

QString QuilEncrypt::generateRandomString(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(length);
    unsigned char buf[64];
    while (out.size() < length) {
        if (RAND_bytes(buf, int(sizeof buf)) != 1)
            fail("random source failed");
        for (unsigned char b : buf) {
            // 248 = 4 * 62: dropping the rest keeps all 62 characters equally likely.
            if (b < 248 && out.size() < length)
                out.append(QLatin1Char(alphabet[b % 62]));
        }
    }
    return out;
}

void QuilEncrypt::clearUserPem()
{
    userPublicPem.clear();
    userPrivatePem.clear();
    userPublicEncrypter().clear();
    userPrivateEncrypter().clear();
    LocalStorage::remove(QStringLiteral("public_pem"));
    LocalStorage::remove(QStringLiteral("private_pem"));
}

QVariantMap QuilEncrypt::encodeFrameParts(const QString &text)
{
    QVariantMap parts = aesEncode(text);
    parts[QStringLiteral("key")] = privateEncode(parts.value(QStringLiteral("key")).toString());
    parts[QStringLiteral("iv")] = privateEncode(parts.value(QStringLiteral("iv")).toString());
    return parts;
}

std::optional<QString> QuilEncrypt::decodeFrameParts(const QVariantMap &parts)
{
    const QString k = parts.value(QStringLiteral("key")).toString();
    const QString i = parts.value(QStringLiteral("iv")).toString();
    if (k.isEmpty() || i.isEmpty())
        return std::nullopt;
    const QString key = privateDecode(k);
    const QString iv = privateDecode(i);
    if (key.isEmpty() || iv.isEmpty())
        return std::nullopt;
    return aesDecode(parts.value(QStringLiteral("encrypted")).toString(), iv, key);
}

QCoro::Task<QVariant> QuilEncrypt::decodeBatchInBackground(QVariantMap parts)
{
    const QString k = parts.value(QStringLiteral("key")).toString();
    const QString i = parts.value(QStringLiteral("iv")).toString();
    if (k.isEmpty() || i.isEmpty())
        co_return QVariant();
    const QString key = privateDecode(k);
    const QString iv = privateDecode(i);
    if (key.isEmpty() || iv.isEmpty())
        co_return QVariant();
    const QString encrypted = parts.value(QStringLiteral("encrypted")).toString();
    // Named locals again: no temporaries inside the co_await operand (see above).
    QCoro::Task<QVariant> decoding = aesDecodeJsonInBackground(encrypted, iv, key);
    QVariant value = co_await decoding;
    co_return value;
}
