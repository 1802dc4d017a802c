/*
 * Encrypts and decrypts with authenticated AES-256 through OpenSSL's EVP calls. The
 * string-returning seal and open size the buffer and place or split off the tag, then leave the
 * cryptography to sealInto and openInto, which work on caller memory. Both of those go in the same
 * order: key and nonce, additional data, text, tag. Each operation makes its own context, so calls
 * share no state.
 */
#include "platform/crypto/AesGcm.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SecretBytes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace nembit {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* u(std::string_view v) { return reinterpret_cast<const unsigned char*>(v.data()); }

// The EVP calls take int lengths: feed larger inputs in pieces.
template <typename Update>
bool inPieces(std::string_view in, unsigned char* out, Update update) {
    // An int ends just under 2 GiB, so 1 GiB is the largest power of two that fits. A 2.5 GiB
    // input goes in as 1, 1 and 0.5 GiB.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    while (!in.empty()) {
        const std::size_t n = in.size() < kPiece ? in.size() : kPiece;
        int written = 0;
        if (update(out, &written, u(in), static_cast<int>(n)) != 1) return false;
        // Additional data yields no output and passes a null `out`; only real text moves the write
        // position on.
        if (out) out += written;
        in.remove_prefix(n);
    }
    return true;
}

bool validShape(const SecretBytes& key, std::string_view nonce) {
    return key.size() == AesGcm::kKeySize && nonce.size() == AesGcm::kNonceSize;
}

} // namespace

std::string AesGcm::seal(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                         std::string_view plaintext) {
    // A 5-byte plaintext gives 21 bytes: ciphertext at 0 to 4, tag at 5 to 20.
    std::string out(plaintext.size() + kTagSize, '\0');
    sealInto(key, nonce, aad, plaintext, out.data());
    return out;
}

void AesGcm::sealInto(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                      std::string_view plaintext, char* outChars) {
    // Only the lengths are checked. The caller must never use a nonce twice under one key, since
    // GCM then loses both secrecy and authenticity.
    if (!validShape(key, nonce))
        throw CryptoError(CryptoFailure::invalidKey, "AES-256-GCM needs a 32-byte key and a 12-byte nonce.");
    auto* out = reinterpret_cast<unsigned char*>(outChars);
    const Ctx ctx(EVP_CIPHER_CTX_new());
    int tail = 0;
    // The chain stops at the first refusal. The Final call adds no text in GCM but completes the
    // tag, so the tag can be read only after it.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), u(nonce)) == 1 &&
        inPieces(aad, nullptr,
                 [&](unsigned char*, int* w, const unsigned char* in, int n) {
                     return EVP_EncryptUpdate(ctx.get(), nullptr, w, in, n);
                 }) &&
        inPieces(plaintext, out,
                 [&](unsigned char* o, int* w, const unsigned char* in, int n) {
                     return EVP_EncryptUpdate(ctx.get(), o, w, in, n);
                 }) &&
        EVP_EncryptFinal_ex(ctx.get(), out + plaintext.size(), &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), out + plaintext.size()) == 1;
    if (!ok) throw CryptoError(CryptoFailure::operationFailed, "AES-256-GCM sealing failed.");
}

std::optional<std::string> AesGcm::open(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                                        std::string_view sealed) {
    // Keeps the subtraction below from wrapping. Exactly 16 bytes is acceptable input: an empty
    // ciphertext whose tag still gets checked.
    if (sealed.size() < kTagSize) return std::nullopt;
    const std::size_t n = sealed.size() - kTagSize;
    std::string out(n, '\0');
    if (!openInto(key, nonce, aad, sealed.substr(0, n), sealed.substr(n), out.data())) return std::nullopt;
    return out;
}

bool AesGcm::openInto(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                      std::string_view ciphertext, std::string_view tag, char* outChars) {
    if (!validShape(key, nonce) || tag.size() != kTagSize) return false;
    auto* out = reinterpret_cast<unsigned char*>(outChars);
    const Ctx ctx(EVP_CIPHER_CTX_new());
    int tail = 0;
    // Text lands in `out` before it is proven genuine. Only the Final call compares the tag, so
    // the tag must be set before it and `out` must not be used until true comes back.
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), u(nonce)) == 1 &&
        inPieces(aad, nullptr,
                 [&](unsigned char*, int* w, const unsigned char* in, int n) {
                     return EVP_DecryptUpdate(ctx.get(), nullptr, w, in, n);
                 }) &&
        inPieces(ciphertext, out,
                 [&](unsigned char* o, int* w, const unsigned char* in, int n) {
                     return EVP_DecryptUpdate(ctx.get(), o, w, in, n);
                 }) &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<char*>(tag.data())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), out + ciphertext.size(), &tail) == 1;
    // Pieces decrypted before the failing step may already have left plaintext here.
    if (!ok && !ciphertext.empty()) OPENSSL_cleanse(out, ciphertext.size());
    return ok;
}

} // namespace nembit
