/*
 * Encrypts texts with AES-CBC under a fresh key and IV, and wraps those two with RSA, through
 * OpenSSL. Outgoing frames go through aesEncode and then the user's public key; incoming ones have
 * key and IV unwrapped with the private key before the AES part is read. PEM texts are loaded on
 * first need and turned into RsaKey objects by caches, and copies of an RsaKey share one pool of
 * contexts. Failures are thrown as QuilEncryptError; background decodes carry them back as text
 * and throw them again where the result is awaited.
 */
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
#include <mutex>
#include <vector>

// The key and the operation contexts made for it. Setting a context up fetches the provider's
// implementation, which costs as much as the operation itself, so each one is kept for the next
// use; a context serves one thread at a time, borrowed from the pool under the mutex.
struct RsaKey::Data {
    // Takes over the key, which the destructor frees.
    explicit Data(EVP_PKEY *k)
        : key(k)
    {
    }
    // Runs when the last RsaKey sharing this data goes. It frees only the idle contexts, so no
    // borrower may be left by then.
    ~Data()
    {
        for (auto &contexts : idle) {
            for (EVP_PKEY_CTX *ctx : contexts)
                EVP_PKEY_CTX_free(ctx);
        }
        EVP_PKEY_free(key);
    }
    // A copy would free the same key and contexts a second time.
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;

    EVP_PKEY *const key;
    std::mutex mutex;
    std::vector<EVP_PKEY_CTX *> idle[2]; // decrypt, encrypt; owned
};

namespace {

// One deleter for the three OpenSSL context types; the overload picks the matching free function.
struct CtxFree {
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(OSSL_DECODER_CTX *p) const { OSSL_DECODER_CTX_free(p); }
};

using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

[[noreturn]] void fail(const char *what)
{
    // Empties this thread's OpenSSL error queue, so that later OpenSSL use on the same thread does
    // not take this failure for its own.
    ERR_clear_error();
    throw QuilEncryptError(what);
}

// A context of the key for one operation, back in the pool when the operation succeeded.
class BorrowedCtx {
public:
    // Keeps a reference to the data, so the RsaKey it came from must outlive this object.
    BorrowedCtx(RsaKey::Data &data, bool encrypt)
        : m_data(data)
        , m_encrypt(encrypt)
    {
        {
            // The lock covers only the pool. The slow setup below runs without it, so the pool can
            // grow to as many contexts as were in use at the same time.
            std::lock_guard lock(data.mutex);
            // The flag is the index: false is 0, the decrypting contexts, and true is 1, the
            // encrypting ones.
            auto &idle = data.idle[encrypt];
            if (!idle.empty()) {
                m_ctx.reset(idle.back());
                idle.pop_back();
                return;
            }
        }
        m_ctx.reset(EVP_PKEY_CTX_new_from_pkey(nullptr, data.key, nullptr));
        // The order matters: a null context must not reach the init call, and the padding can be
        // set only once the operation is initialised.
        const bool ready = m_ctx
            && (encrypt ? EVP_PKEY_encrypt_init(m_ctx.get()) : EVP_PKEY_decrypt_init(m_ctx.get()))
                == 1
            && EVP_PKEY_CTX_set_rsa_padding(m_ctx.get(), RSA_PKCS1_PADDING) == 1;
        if (!ready)
            fail(encrypt ? "RSA encrypter unavailable" : "RSA decrypter unavailable");
    }
    ~BorrowedCtx()
    {
        if (!m_ok)
            return;
        std::lock_guard lock(m_data.mutex);
        m_data.idle[m_encrypt].push_back(m_ctx.get());
        // Gives up ownership without freeing; otherwise the pool would hold a pointer to a freed
        // context.
        m_ctx.release();
    }
    BorrowedCtx(const BorrowedCtx &) = delete;
    BorrowedCtx &operator=(const BorrowedCtx &) = delete;

    EVP_PKEY_CTX *get() const { return m_ctx.get(); }
    // A context whose operation failed is dropped rather than reused.
    void succeeded() { m_ok = true; }

private:
    RsaKey::Data &m_data;
    const bool m_encrypt;
    PKeyCtx m_ctx;
    bool m_ok = false;
};

// Any RSA PEM: PKCS#1 or SPKI public keys, PKCS#1 or PKCS#8 private keys.
RsaKey buildPublic(const QString &pem)
{
    return RsaKey::fromPem(pem, false);
}

RsaKey buildPrivate(const QString &pem)
{
    return RsaKey::fromPem(pem, true);
}

// The encrypters of the service key and the user pair, rebuilt only when their PEM changes.
RsaValueCache<RsaKey> &publicEncrypter()
{
    static RsaValueCache<RsaKey> cache;
    return cache;
}

RsaValueCache<RsaKey> &userPublicEncrypter()
{
    static RsaValueCache<RsaKey> cache;
    return cache;
}

RsaValueCache<RsaKey> &userPrivateEncrypter()
{
    static RsaValueCache<RsaKey> cache;
    return cache;
}

QByteArray fromBase64(const QString &text)
{
    // Without the abort flag, characters outside the Base64 alphabet would be skipped silently.
    auto decoded
        = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail("bad Base64");
    return *decoded;
}

QString fromUtf8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end an error, instead of keeping it for a next
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    // The conversion runs on this assignment, so hasError() means something only after it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        fail("decrypted bytes are not UTF-8");
    return text;
}

// Runs AES-CBC with the default PKCS#7 padding in either direction. The key's length in bytes
// chooses the variant: 32 bytes select AES-256.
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
    // OpenSSL gets only a pointer to the IV and reads a full block from it, so a shorter one would
    // be read past its end.
    if (iv.size() != 16)
        fail("AES IV must be 16 bytes");
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), cipher, nullptr,
               reinterpret_cast<const unsigned char *>(key.constData()),
               reinterpret_cast<const unsigned char *>(iv.constData()), encrypt ? 1 : 0)
            != 1)
        fail("AES unavailable");
    // Leaves room for one more block, since padding adds 1 to 16 bytes: 20 bytes of input become
    // 32, and 16 also become 32.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), o, &len,
            reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()))
        != 1)
        fail("AES failed");
    int total = len;
    // Writes after what the update produced. When decrypting, the update holds back the last block
    // until its padding is checked here: of 32 bytes, 16 come out first and at most 15 now.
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
    // The text true becomes [true] and yields true. The size check refuses what only the brackets
    // made valid: an empty text gives no element, and 1,2 gives two.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        fail("decrypted text is not JSON");
    return doc.array().first().toVariant();
}

// What a worker hands back. A null error means success, even with an invalid value; an exception
// with an empty message still gives an empty but non-null text, so it counts as a failure.
struct Decoded {
    QVariant value;
    QString error;
};

// Turns a failure into text, so that it crosses the thread as a plain value and the awaiting side
// can throw it again.
Decoded decodeInWorker(const QString &encrypted, const QString &iv, const QString &key)
{
    try {
        return { decodeJson(QuilEncrypt::aesDecode(encrypted, iv, key)), {} };
    } catch (const QuilEncryptError &e) {
        return { {}, QString::fromUtf8(e.what()) };
    }
}

// A history page: both RSA decryptions and the AES part, all on the worker.
Decoded decodeBatchInWorker(
    const RsaKey &key, const QString &k, const QString &i, const QString &encrypted)
{
    try {
        // A key that holds only an error text throws here, so a failed key load is reported the
        // same way as a failed decryption.
        const QString aesKey = key.decrypt(k);
        const QString iv = key.decrypt(i);
        // Both fields stay unset: the caller gets an invalid value and no exception.
        if (aesKey.isEmpty() || iv.isEmpty())
            return {};
        return { decodeJson(QuilEncrypt::aesDecode(encrypted, iv, aesKey)), {} };
    } catch (const QuilEncryptError &e) {
        return { {}, QString::fromUtf8(e.what()) };
    }
}

// Takes its arguments by value and moves them into the task, so the worker has its own texts and
// its own share of the key even if the caches are cleared meanwhile.
QFuture<Decoded> startBatchDecode(RsaKey key, QString k, QString i, QString encrypted)
{
    return QtConcurrent::run(
        &decodeBatchInWorker, std::move(key), std::move(k), std::move(i), std::move(encrypted));
}

} // namespace

RsaKey RsaKey::fromPem(const QString &pem, bool privatePart)
{
    const QByteArray bytes = pem.toUtf8();
    // A blank text gets a message of its own instead of the decoder's general failure.
    if (bytes.trimmed().isEmpty())
        fail("empty RSA key");
    EVP_PKEY *key = nullptr;
    const int selection
        = privatePart ? OSSL_KEYMGMT_SELECT_PRIVATE_KEY : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    // The decoder keeps the address of the key variable and fills it during the decode below.
    std::unique_ptr<OSSL_DECODER_CTX, CtxFree> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", selection, nullptr, nullptr));
    if (!ctx)
        fail("RSA key decoder unavailable");
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    size_t len = size_t(bytes.size());
    // Success is accepted only with a key present. On failure whatever was produced is freed,
    // which is harmless for null.
    if (OSSL_DECODER_from_data(ctx.get(), &data, &len) != 1 || !key) {
        EVP_PKEY_free(key);
        fail(privatePart ? "unreadable RSA private key" : "unreadable RSA public key");
    }
    RsaKey out;
    // From here the shared data owns the key, and copies of the RsaKey only add to its use count.
    out.m_data = std::make_shared<Data>(key);
    return out;
}

namespace {
using PKeyOp = int (*)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t);

// One RSA operation: asks for the output size (failing with `sizeFailure`), then runs (failing
// with `runFailure`).
QByteArray runPKey(BorrowedCtx &ctx, PKeyOp op, const QByteArray &in, const char *sizeFailure,
    const char *runFailure)
{
    // The first call, with no output buffer, gives the largest possible size: 256 bytes for a
    // 2048-bit key. The second writes the result and sets the real length, which for a decrypted
    // "hello" is 5, so the buffer is cut down at the end.
    const auto *data = reinterpret_cast<const unsigned char *>(in.constData());
    size_t outLen = 0;
    if (op(ctx.get(), nullptr, &outLen, data, size_t(in.size())) != 1)
        fail(sizeFailure);
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (op(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, data,
            size_t(in.size()))
        != 1)
        fail(runFailure);
    // Reached only when both calls succeeded, which lets the context go back to the pool.
    ctx.succeeded();
    out.resize(qsizetype(outLen));
    return out;
}
} // namespace

// Where a key without data reports its failure: the error text it was made with, or a general one.
RsaKey::Data &RsaKey::data() const
{
    if (!m_data)
        throw QuilEncryptError(m_error.isEmpty() ? "no RSA key" : m_error.toStdString());
    return *m_data;
}

QString RsaKey::encrypt(const QString &text) const
{
    BorrowedCtx ctx(data(), true);
    // The padding takes at least 11 bytes of the block, so a 2048-bit key holds at most 245 bytes
    // of UTF-8. Longer text fails in the second call, hence its message.
    const QByteArray cipher = runPKey(ctx, &EVP_PKEY_encrypt, text.toUtf8(),
        "RSA encryption failed", "text too long for one RSA block");
    return QString::fromLatin1(cipher.toBase64());
}

QString RsaKey::decrypt(const QString &base64) const
{
    // Fetched first, so a missing key is reported ahead of bad Base64.
    Data &key = data();
    const QByteArray cipher = fromBase64(base64);
    // An empty text is valid Base64 for no bytes, so it has to be refused separately.
    if (cipher.isEmpty())
        fail("RSA decryption failed");
    BorrowedCtx ctx(key, false);
    return fromUtf8(
        runPKey(ctx, &EVP_PKEY_decrypt, cipher, "RSA decryption failed", "RSA decryption failed"));
}

QString QuilEncrypt::servicePublicKeyPath()
{
    const QString overridden = qEnvironmentVariable("CORVALIN_SERVICE_PUBLIC_KEY");
    return overridden.isEmpty() ? QStringLiteral(":/key/public.pem") : overridden;
}

QString QuilEncrypt::encode(const QString &text)
{
    // The file is read only while no PEM is held, so a later change of the path has no effect
    // until the text is emptied.
    if (servicePublicPem.isEmpty()) {
        QFile file(servicePublicKeyPath());
        if (!file.open(QIODevice::ReadOnly))
            fail("service public key missing");
        servicePublicPem = QString::fromUtf8(file.readAll());
    }
    return publicEncrypter().resolve(servicePublicPem, buildPublic).encrypt(text);
}

QString QuilEncrypt::privateEncode(const QString &text)
{
    return userPublicKey().encrypt(text);
}

QString QuilEncrypt::privateDecode(const QString &base64)
{
    if (userPrivatePem.isEmpty())
        userPrivatePem = LocalStorage::getString(QStringLiteral("private_pem"));
    return userPrivateEncrypter().resolve(userPrivatePem, buildPrivate).decrypt(base64);
}

RsaKey QuilEncrypt::userPublicKey()
{
    if (userPublicPem.isEmpty())
        userPublicPem = LocalStorage::getString(QStringLiteral("public_pem"));
    return userPublicEncrypter().resolve(userPublicPem, buildPublic);
}

// Does not throw on a failed load: the reason is stored in the returned key and surfaces at its
// first use, which for a history page is on the worker.
RsaKey QuilEncrypt::tryUserPrivateKey()
{
    try {
        if (userPrivatePem.isEmpty())
            userPrivatePem = LocalStorage::getString(QStringLiteral("private_pem"));
        return userPrivateEncrypter().resolve(userPrivatePem, buildPrivate);
    } catch (const std::exception &e) {
        return RsaKey(QString::fromUtf8(e.what()));
    }
}

QVariantMap QuilEncrypt::aesEncode(const QString &text)
{
    // The alphabet is ASCII, so 32 characters are 32 bytes and select AES-256, and 16 characters
    // fill the IV exactly. The key and IV are returned readable; encodeFrameParts replaces them
    // with their RSA form.
    const QString key = generateRandomString(32);
    const QString iv = generateRandomString(16);
    const QByteArray cipher = aesRun(true, key.toUtf8(), iv.toUtf8(), text.toUtf8());
    return { { QStringLiteral("key"), key }, { QStringLiteral("iv"), iv },
        { QStringLiteral("encrypted"), QString::fromLatin1(cipher.toBase64()) } };
}

QString QuilEncrypt::aesDecode(const QString &encrypted, const QString &iv, const QString &key)
{
    // The key and IV are used as the bytes of their own text, with no Base64 step; only the
    // encrypted part is decoded.
    return fromUtf8(aesRun(false, key.toUtf8(), iv.toUtf8(), fromBase64(encrypted)));
}

QCoro::Task<QVariant> QuilEncrypt::aesDecodeJsonInBackground(
    QString encrypted, QString iv, QString key)
{
    // The worker gets only the three texts and hands back the value or the failure text.
    // The future is a named local: g++ 12 destroys temporaries of a co_await operand twice.
    QFuture<Decoded> future = QtConcurrent::run(&decodeInWorker, encrypted, iv, key);
    const Decoded result = co_await future;
    // Back on the awaiting side, the text becomes an exception again.
    if (!result.error.isNull())
        throw QuilEncryptError(result.error.toStdString());
    co_return result.value;
}

QString QuilEncrypt::generateRandomString(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString out;
    out.reserve(length);
    // On average 62 of 64 bytes pass the test below, so the 32 characters of a key rarely need a
    // second round. Byte 61 gives '9', 62 gives 'A' again, and 247 is the last one used.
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

// Texts, caches and stored copies go together: the getters reload an empty text from storage, so a
// pair left there would come back on the next use. A decode already running keeps its own share of
// the old key.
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
    // The AES step must come first, as it makes the key and IV that are replaced here. At 32 and
    // 16 bytes, both fit easily in one RSA block of a usual key size.
    parts[QStringLiteral("key")] = privateEncode(parts.value(QStringLiteral("key")).toString());
    parts[QStringLiteral("iv")] = privateEncode(parts.value(QStringLiteral("iv")).toString());
    return parts;
}

// Missing or empty key parts give no value, while parts that are present but unreadable throw.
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
    // An incomplete frame ends as an invalid value, without starting a worker.
    if (k.isEmpty() || i.isEmpty())
        co_return QVariant();
    // The key is taken here, on the caller's thread; its two RSA decryptions (the slow part) run
    // on the worker with the rest.
    QFuture<Decoded> future = startBatchDecode(
        tryUserPrivateKey(), k, i, parts.value(QStringLiteral("encrypted")).toString());
    const Decoded result = co_await future;
    if (!result.error.isNull())
        throw QuilEncryptError(result.error.toStdString());
    co_return result.value;
}
