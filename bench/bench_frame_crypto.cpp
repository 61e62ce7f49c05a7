// Frame crypto: QuilEncrypt's encrypt and decrypt of one chat frame against the raw OpenSSL
// operations it is made of (random key and IV, RSA of key and IV with the user's 2048-bit key,
// AES-256-CBC of the frame, Base64), each written the plain way: one context per operation.
#include "foundation/local_storage.h"
#include "foundation/quil_encrypt.h"
#include "support/budget.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// An inner chat frame as the client sends one: a text message with its usual fields.
const std::string &frameText()
{
    // A function-local static, so the text is built on the first call and later calls return the
    // same string; the adjacent raw literals join into one JSON object.
    static const std::string text
        = R"({"flag":"chat","data":{"action":"send","uuid":"5f2b9c1e-7d4a-4c8e-9a1b-000000004711",)"
          R"("user_id":"u1f93c0d2","group_id":"","quote_id":"","send_user_id":"u7a01be55",)"
          R"("content":"明天早上八点在车站见，记得带上票。See you at the station at eight.",)"
          R"("msg_type":"text","status":1,"time":"2024-05-01 08:00:00"},"time":"2024-05-01 08:00:00"})";
    return text;
}

// Set in main before any benchmark runs and freed there after the last one. rsa() uses it in both
// directions: the public half encrypts, the private half decrypts.
EVP_PKEY *userKey = nullptr;

// Ends the process, so callers go on without a failure path and need not release what they hold.
[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "[bench] %s failed\n", what);
    std::exit(1);
}

// PEM text of one half of the key. The private half is written without a passphrase, since no
// cipher is passed.
std::string pem(EVP_PKEY *key, bool privatePart)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    const int ok = privatePart
        ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
        : PEM_write_bio_PUBKEY(bio.get(), key);
    if (ok != 1)
        die("PEM encoding");
    char *data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied into the result before bio is
    // freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(size));
}

// ---- the floor: the same operations straight on OpenSSL --------------------------------------

std::string base64(const unsigned char *data, size_t size)
{
    // Four characters for every three bytes begun: a 256-byte RSA block gives 4 * 86 = 344.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data, int(size));
    out.resize(size_t(n));
    return out;
}

std::string unbase64(const std::string &text)
{
    std::string out(3 * text.size() / 4, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
        reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    if (n < 0)
        die("Base64 decoding");
    // EVP_DecodeBlock counts padding as zero bytes, so its length is a multiple of three. For 344
    // characters ending in "==" it answers 258; taking off the two pads leaves the 256 bytes of
    // the RSA block. Left in, the extra zeros would make the RSA or AES input too long.
    size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    out.resize(size_t(n) - pad);
    return out;
}

std::string randomText(size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(length);
    unsigned char buf[64];
    while (out.size() < length) {
        if (RAND_bytes(buf, int(sizeof buf)) != 1)
            die("RAND_bytes");
        for (unsigned char b : buf) {
            // 248 is 4 * 62, so each character stands for exactly four byte values. Taking 248 to
            // 255 as well would make the first eight letters likelier than the rest. Skipped bytes
            // may leave the text short, and then the outer loop draws another 64.
            if (b < 248 && out.size() < length)
                out.push_back(alphabet[b % 62]);
        }
    }
    return out;
}

std::string rsa(bool encrypt, const std::string &in)
{
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, userKey, nullptr);
    // The order matters: the padding can only be set once the context has been initialised for
    // encrypting or decrypting.
    if (!ctx || (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) != 1
        || EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) != 1)
        die("RSA set-up");
    unsigned char out[512];
    // Capacity on the way in, bytes written on the way out: 256 when encrypting with a 2048-bit
    // key, the length of the original key or IV when decrypting.
    size_t outLen = sizeof out;
    const auto *data = reinterpret_cast<const unsigned char *>(in.data());
    const int ok = encrypt ? EVP_PKEY_encrypt(ctx, out, &outLen, data, in.size())
                           : EVP_PKEY_decrypt(ctx, out, &outLen, data, in.size());
    EVP_PKEY_CTX_free(ctx);
    if (ok != 1)
        die("RSA");
    return std::string(reinterpret_cast<char *>(out), outLen);
}

std::string aes(bool encrypt, const std::string &key, const std::string &iv, const std::string &in)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes when encrypting, so one spare block is enough; a 32-byte input
    // becomes 48.
    std::string out(in.size() + 16, '\0');
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    int len = 0;
    int last = 0;
    // OpenSSL reads 32 key bytes and 16 IV bytes through bare pointers, so both strings must have
    // those lengths. Final writes the last block after the len bytes of Update; when decrypting it
    // also checks the padding, so a wrong key usually ends in die().
    if (!ctx
        || EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
               reinterpret_cast<const unsigned char *>(key.data()),
               reinterpret_cast<const unsigned char *>(iv.data()), encrypt ? 1 : 0)
            != 1
        || EVP_CipherUpdate(
               ctx, o, &len, reinterpret_cast<const unsigned char *>(in.data()), int(in.size()))
            != 1
        || EVP_CipherFinal_ex(ctx, o + len, &last) != 1)
        die("AES");
    EVP_CIPHER_CTX_free(ctx);
    out.resize(size_t(len + last));
    return out;
}

// The three parts of an encrypted frame, each as Base64 text; key and iv are RSA-encrypted before
// that.
struct RawParts {
    std::string key;
    std::string iv;
    std::string encrypted;
};

RawParts rawEncrypt(const std::string &text)
{
    // Key and IV are new for each frame, and their characters serve directly as the AES bytes: 32
    // for AES-256, 16 for one block.
    const std::string key = randomText(32);
    const std::string iv = randomText(16);
    const std::string cipher = aes(true, key, iv, text);
    const std::string rsaKey = rsa(true, key);
    const std::string rsaIv = rsa(true, iv);
    return { base64(reinterpret_cast<const unsigned char *>(rsaKey.data()), rsaKey.size()),
        base64(reinterpret_cast<const unsigned char *>(rsaIv.data()), rsaIv.size()),
        base64(reinterpret_cast<const unsigned char *>(cipher.data()), cipher.size()) };
}

std::string rawDecrypt(const RawParts &parts)
{
    // Key and IV must be recovered first, at the cost of two private-key operations, before the
    // frame itself can be decrypted.
    const std::string key = rsa(false, unbase64(parts.key));
    const std::string iv = rsa(false, unbase64(parts.iv));
    return aes(false, key, iv, unbase64(parts.encrypted));
}

// ---- benchmarks ------------------------------------------------------------------------------

void BM_QuilEncryptFrame(benchmark::State &state)
{
    const QString text = QString::fromStdString(frameText());
    for (auto _ : state) {
        QVariantMap parts = QuilEncrypt::encodeFrameParts(text);
        benchmark::DoNotOptimize(parts);
    }
}

void BM_RawEncryptFrame(benchmark::State &state)
{
    for (auto _ : state) {
        RawParts parts = rawEncrypt(frameText());
        benchmark::DoNotOptimize(parts);
    }
}

void BM_QuilDecryptFrame(benchmark::State &state)
{
    const QString text = QString::fromStdString(frameText());
    // Encrypted once ahead of the loop, so only decryption is timed.
    const QVariantMap parts = QuilEncrypt::encodeFrameParts(text);
    for (auto _ : state) {
        std::optional<QString> plain = QuilEncrypt::decodeFrameParts(parts);
        benchmark::DoNotOptimize(plain);
    }
    // Checked after the loop to stay out of the timing. An empty optional compares unequal to the
    // text, so a failed decode is reported too.
    if (QuilEncrypt::decodeFrameParts(parts) != text)
        state.SkipWithError("the frame did not decrypt to its text");
}

void BM_RawDecryptFrame(benchmark::State &state)
{
    const RawParts parts = rawEncrypt(frameText());
    for (auto _ : state) {
        std::string plain = rawDecrypt(parts);
        benchmark::DoNotOptimize(plain);
    }
    if (rawDecrypt(parts) != frameText())
        state.SkipWithError("the frame did not decrypt to its text");
}

// The function names become the benchmark names, which the budgets in main refer to as strings;
// renaming one means changing both.
BENCHMARK(BM_QuilEncryptFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawEncryptFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuilDecryptFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawDecryptFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    LocalStorage::useSettingsFile(dir.filePath(QStringLiteral("prefs.ini")));
    // The user's key pair as the service hands it out at sign-in.
    userKey = EVP_RSA_gen(2048);
    if (!userKey)
        die("RSA key generation");
    // Both halves come from userKey, the key the raw side uses, so the two sides are compared on
    // the same RSA key.
    LocalStorage::save(QStringLiteral("public_pem"), QString::fromStdString(pem(userKey, false)));
    LocalStorage::save(QStringLiteral("private_pem"), QString::fromStdString(pem(userKey, true)));

    Budget::note("frame crypto: a " + std::to_string(frameText().size())
        + "-byte chat frame, 2048-bit user key");
    Budget::timeAtMost("encrypt one chat frame, QuilEncrypt against raw OpenSSL",
        "BM_QuilEncryptFrame", "BM_RawEncryptFrame", 1.10);
    Budget::timeAtMost("decrypt one chat frame, QuilEncrypt against raw OpenSSL",
        "BM_QuilDecryptFrame", "BM_RawDecryptFrame", 1.10);
    // The result is kept so that the key can be freed once no benchmark needs it.
    const int rc = Budget::runAll(argc, argv);
    EVP_PKEY_free(userKey);
    return rc;
}
