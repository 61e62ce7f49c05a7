/*
 * Wraps OpenSSL for the service: RSA key pairs in several PEM forms, RSA and AES-CBC ciphers with
 * Base64 text on the wire, the hybrid JSON envelope built from both, and a CA with a server
 * certificate. The envelope path draws a fresh AES key and IV, encrypts them with RSA and the
 * payload with AES; decodeFrame walks the same path backwards. Cipher and decoding failures come
 * back as empty results, while failures of key generation, certificate signing or the random
 * source throw std::runtime_error. The functions keep no state between calls.
 */
#include "service/service_crypto.h"

#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace ServiceCrypto {
namespace {

using json = nlohmann::ordered_json;

// One deleter with an overload per OpenSSL type, so that Ptr<T> picks the matching free function
// and early returns release everything.
struct Free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_CIPHER_CTX *p) const { EVP_CIPHER_CTX_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(OSSL_ENCODER_CTX *p) const { OSSL_ENCODER_CTX_free(p); }
    void operator()(OSSL_DECODER_CTX *p) const { OSSL_DECODER_CTX_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template<typename T> using Ptr = std::unique_ptr<T, Free>;

// Copies the bytes out, because the pointer obtained here belongs to the BIO and dies with it.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(len));
}

// Only Pkcs1 changes the structure by itself; for the other formats privatePart decides, so a
// public half becomes SubjectPublicKeyInfo and a private one PrivateKeyInfo. Returns an empty
// array on failure.
QByteArray encodePem(EVP_PKEY *key, bool privatePart, PemFormat format)
{
    const char *structure = "SubjectPublicKeyInfo";
    if (format == PemFormat::Pkcs1)
        structure = "type-specific";
    else if (privatePart)
        structure = "PrivateKeyInfo";
    const int selection
        = privatePart ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    Ptr<OSSL_ENCODER_CTX> ctx(
        OSSL_ENCODER_CTX_new_for_pkey(key, selection, "PEM", structure, nullptr));
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    // OpenSSL can return a context even when no encoder fits the requested structure, so the
    // encoder count is checked as well.
    if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0
        || OSSL_ENCODER_to_bio(ctx.get(), bio.get()) != 1)
        return {};
    return bioBytes(bio.get());
}

Ptr<EVP_PKEY> decodePem(const QByteArray &pem, bool privatePart)
{
    EVP_PKEY *key = nullptr;
    const int selection
        = privatePart ? OSSL_KEYMGMT_SELECT_KEYPAIR : OSSL_KEYMGMT_SELECT_PUBLIC_KEY;
    // The null structure leaves the PEM layout open, so PKCS#1 and SPKI or PKCS#8 input are both
    // accepted; only the key type is pinned to RSA.
    Ptr<OSSL_DECODER_CTX> ctx(
        OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", selection, nullptr, nullptr));
    if (!ctx)
        return {};
    const auto *data = reinterpret_cast<const unsigned char *>(pem.constData());
    size_t len = size_t(pem.size());
    if (OSSL_DECODER_from_data(ctx.get(), &data, &len) != 1) {
        EVP_PKEY_free(key);
        return {};
    }
    return Ptr<EVP_PKEY>(key);
}

// Strict decoding: a character outside the alphabet fails the call instead of being skipped. Empty
// text decodes successfully to an empty array, so callers that need data must test for that.
std::optional<QByteArray> fromBase64(const QByteArray &text)
{
    auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return std::nullopt;
    return *r;
}

const EVP_CIPHER *aesCipher(qsizetype keyLength)
{
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

// Shared by both directions. The key length picks the cipher, and a key of another length or an IV
// that is not 16 bytes gives an empty optional.
std::optional<QByteArray> aesRun(
    bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &input)
{
    const EVP_CIPHER *cipher = aesCipher(key.size());
    if (!cipher || iv.size() != 16)
        return std::nullopt;
    Ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so the 32 spare bytes cover the largest output. 20 bytes of
    // plaintext give 16 from the update and 16 from the final call, 32 in total; decrypting those
    // gives 16 and then 4.
    QByteArray out(input.size() + 32, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (EVP_CipherUpdate(ctx.get(), o, &len,
            reinterpret_cast<const unsigned char *>(input.constData()), int(input.size()))
        != 1)
        return std::nullopt;
    total = len;
    // When decrypting, this is where a truncated last block or wrong padding shows up, as happens
    // with most wrong keys.
    if (EVP_CipherFinal_ex(ctx.get(), o + total, &len) != 1)
        return std::nullopt;
    out.resize(total + len);
    return out;
}

// The context tells OpenSSL which certificates to read for computed values: "hash" uses the key of
// cert, "keyid" the key identifier of issuer. X509_add_ext stores a copy, so ext is freed whether
// or not adding succeeded.
bool addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A null issuer makes a self-signed certificate, in which case issuerKey must be the private half
// of key. The steps are ordered: the public key must be set before the key identifier is hashed
// from it, and the signature comes last because it covers all other fields.
Ptr<X509> makeCert(
    EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey, bool ca)
{
    Ptr<X509> cert(X509_new());
    // The version field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    Ptr<BIGNUM> serial(BN_new());
    BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Starting an hour in the past tolerates a client clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(ca ? 3650 : 825) * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
        reinterpret_cast<const unsigned char *>("Corvalin local service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // For a self-signed certificate the issuer name is its own subject, so the subject entries
    // must be complete by now.
    X509 *issuerCert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    bool ok = true;
    if (ca) {
        // With pathlen:0 this CA can sign server certificates but no further CA below it.
        ok = addExt(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0")
            && addExt(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign")
            && addExt(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    } else {
        // Clients match the host against the subject alternative name, so a new listening address
        // needs an entry here. The authority key identifier is copied from the issuer, which must
        // therefore already carry its subject key identifier.
        ok = addExt(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE")
            && addExt(
                cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature,keyEncipherment")
            && addExt(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth")
            && addExt(cert.get(), issuerCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
            && addExt(cert.get(), issuerCert, NID_subject_key_identifier, "hash")
            && addExt(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
    }
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0)
        throw std::runtime_error("[service] certificate generation failed");
    return cert;
}

QByteArray certPem(X509 *cert)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioBytes(bio.get());
}

QByteArray keyPem(EVP_PKEY *key)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

} // namespace

KeyPair generateRsa(int bits, PemFormat publicFormat, PemFormat privateFormat)
{
    Ptr<EVP_PKEY> key(EVP_RSA_gen(static_cast<unsigned int>(bits)));
    if (!key)
        throw std::runtime_error("[service] RSA key generation failed");
    return { encodePem(key.get(), false, publicFormat), encodePem(key.get(), true, privateFormat) };
}

// Works from the private PEM alone; pair.publicPem is not read, as the public half is derived
// again. An unreadable private key gives a pair for which isNull() is true.
KeyPair reencode(const KeyPair &pair, PemFormat publicFormat, PemFormat privateFormat)
{
    Ptr<EVP_PKEY> key = decodePem(pair.privatePem, true);
    if (!key)
        return {};
    return { encodePem(key.get(), false, publicFormat), encodePem(key.get(), true, privateFormat) };
}

QByteArray publicFromPrivate(const QByteArray &privatePem)
{
    Ptr<EVP_PKEY> key = decodePem(privatePem, true);
    return key ? encodePem(key.get(), false, PemFormat::Spki) : QByteArray();
}

std::optional<QByteArray> rsaEncrypt(const QByteArray &publicPem, const QByteArray &plain)
{
    Ptr<EVP_PKEY> key = decodePem(publicPem, false);
    if (!key)
        return std::nullopt;
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(plain.constData());
    size_t outLen = 0;
    // The first call, without an output buffer, only asks for the size. A 2048-bit key gives 256
    // bytes, which become 344 Base64 characters, and PKCS#1 v1.5 limits the plaintext to 245
    // bytes.
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, size_t(plain.size())) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
            size_t(plain.size()))
        != 1)
        return std::nullopt;
    out.resize(qsizetype(outLen));
    return out.toBase64();
}

std::optional<QByteArray> rsaDecrypt(const QByteArray &privatePem, const QByteArray &base64Cipher)
{
    const auto cipher = fromBase64(base64Cipher);
    Ptr<EVP_PKEY> key = decodePem(privatePem, true);
    if (!cipher || cipher->isEmpty() || !key)
        return std::nullopt;
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return std::nullopt;
    const auto *in = reinterpret_cast<const unsigned char *>(cipher->constData());
    size_t outLen = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &outLen, in, size_t(cipher->size())) != 1)
        return std::nullopt;
    QByteArray out(qsizetype(outLen), Qt::Uninitialized);
    if (EVP_PKEY_decrypt(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &outLen, in,
            size_t(cipher->size()))
        != 1)
        return std::nullopt;
    // The size query returned an upper bound, and the second call stored the real length. Trimming
    // matters because aesRun selects the cipher by key size: a 32-byte key must not come back as
    // 256 bytes.
    out.resize(qsizetype(outLen));
    return out;
}

std::optional<QByteArray> aesEncrypt(
    const QByteArray &key, const QByteArray &iv, const QByteArray &plain)
{
    auto out = aesRun(true, key, iv, plain);
    if (!out)
        return std::nullopt;
    return out->toBase64();
}

std::optional<QByteArray> aesDecrypt(
    const QByteArray &key, const QByteArray &iv, const QByteArray &base64Cipher)
{
    const auto cipher = fromBase64(base64Cipher);
    if (!cipher)
        return std::nullopt;
    return aesRun(false, key, iv, *cipher);
}

// Draws 64 random bytes at a time and repeats until enough have been accepted, since some are
// rejected. A length of zero or less gives an empty array.
QByteArray randomAlnum(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out;
    out.reserve(length);
    unsigned char buf[64];
    while (out.size() < length) {
        if (RAND_bytes(buf, sizeof buf) != 1)
            throw std::runtime_error("[service] random source failed");
        for (unsigned char b : buf) {
            // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
            if (b < 248 && out.size() < length)
                out.append(alphabet[b % 62]);
        }
    }
    return out;
}

QByteArray randomToken(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes) != 1)
        throw std::runtime_error("[service] random source failed");
    return raw.toHex();
}

QByteArray encodeEnvelope(const QByteArray &userPublicPem, const QByteArray &innerJson)
{
    // 32 characters select AES-256 and 16 fill the IV. Both are drawn anew for each envelope, so
    // equal payloads encrypt differently.
    const QByteArray key = randomAlnum(32);
    const QByteArray iv = randomAlnum(16);
    const auto k = rsaEncrypt(userPublicPem, key);
    const auto i = rsaEncrypt(userPublicPem, iv);
    const auto e = aesEncrypt(key, iv, innerJson);
    if (!k || !i || !e)
        return {};
    // The ordered JSON type keeps the members in the order they are assigned.
    json out = json::object();
    out["key"] = k->toStdString();
    out["iv"] = i->toStdString();
    out["encrypted"] = e->toStdString();
    return QByteArray::fromStdString(out.dump());
}

QByteArray encodeFrame(const QByteArray &userPublicPem, const QByteArray &innerJson,
    const std::optional<QString> &token, const QString &lang)
{
    const QByteArray envelope = encodeEnvelope(userPublicPem, innerJson);
    if (envelope.isEmpty())
        return {};
    json out = json::parse(envelope.toStdString());
    // A missing token is sent as JSON null, while an empty one stays an empty string.
    out["token"] = token ? json(token->toStdString()) : json(nullptr);
    out["lang"] = lang.toStdString();
    return QByteArray::fromStdString(out.dump());
}

std::optional<QByteArray> decodeFrame(const QByteArray &userPrivatePem, const QByteArray &outerJson)
{
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so fails the next check like an array or a number does.
    const json outer = json::parse(outerJson.toStdString(), nullptr, false);
    if (!outer.is_object())
        return std::nullopt;
    // A member that is absent, null or not a string reads as empty, so {"key":null} counts as
    // having no key.
    const auto text = [&](const char *name) {
        auto it = outer.find(name);
        return it != outer.end() && it->is_string()
            ? QByteArray::fromStdString(it->get<std::string>())
            : QByteArray();
    };
    const QByteArray k = text("key");
    const QByteArray i = text("iv");
    if (k.isEmpty() || i.isEmpty())
        return outerJson;
    const auto key = rsaDecrypt(userPrivatePem, k);
    const auto iv = rsaDecrypt(userPrivatePem, i);
    if (!key || !iv)
        return std::nullopt;
    if (key->isEmpty() || iv->isEmpty())
        return outerJson;
    // If "encrypted" is missing, empty ciphertext reaches the AES step and fails there, because
    // padded data has at least one block.
    return aesDecrypt(*key, *iv, text("encrypted"));
}

TlsMaterial generateTls()
{
    Ptr<EVP_PKEY> caKey(EVP_EC_gen("P-256"));
    Ptr<EVP_PKEY> serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey)
        throw std::runtime_error("[service] TLS key generation failed");
    // The CA comes first, since the leaf takes its issuer name and authority key identifier from
    // it and is signed with caKey.
    Ptr<X509> ca = makeCert(caKey.get(), "Corvalin local test CA", nullptr, caKey.get(), true);
    Ptr<X509> leaf = makeCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
    return { certPem(ca.get()), keyPem(caKey.get()), certPem(leaf.get()), keyPem(serverKey.get()) };
}

} // namespace ServiceCrypto
