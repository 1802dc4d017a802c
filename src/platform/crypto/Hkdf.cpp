/*
 * Derives keys of a chosen length with OpenSSL's HKDF. The algorithm object is fetched once and
 * shared, while each derivation builds its own context and a parameter list that points into the
 * caller's buffers.
 */
#include "platform/crypto/Hkdf.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace nembit {

namespace {

struct KdfDeleter {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

[[noreturn]] void fail() { throw CryptoError(CryptoFailure::operationFailed, "Key derivation failed."); }

// Fetching the algorithm is the costly part of a derivation; do it once.
EVP_KDF* hkdf() {
    // A function-local static is initialised once even with several threads. It keeps ownership;
    // callers only borrow the pointer.
    static const std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf) fail();
    return kdf.get();
}

void* mutableBytes(std::string_view v) { return const_cast<char*>(v.data()); }

} // namespace

SecretBytes Hkdf::sha256(const SecretBytes& inputKey, std::string_view salt, std::string_view info,
                         std::size_t length) {
    const std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(hkdf()));
    if (!ctx) fail();
    static const unsigned char kEmpty = 0;
    // Room for the fullest case: digest, key, salt, info and the end marker. With neither salt nor
    // info only three entries are used.
    OSSL_PARAM params[5];
    std::size_t n = 0;
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0);
    // A default-constructed or moved-from SecretBytes has a null data pointer, so an empty key
    // points at a dummy byte with length zero.
    params[n++] = OSSL_PARAM_construct_octet_string(
        OSSL_KDF_PARAM_KEY, inputKey.empty() ? const_cast<unsigned char*>(&kEmpty) : const_cast<unsigned char*>(inputKey.data()),
        inputKey.size());
    // Without a salt OpenSSL uses the zero run of RFC 5869 itself.
    if (!salt.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, mutableBytes(salt), salt.size());
    if (!info.empty()) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, mutableBytes(info), info.size());
    params[n] = OSSL_PARAM_construct_end();
    SecretBytes out(length);
    // HKDF can give at most 255 hash lengths, here 255 * 32 = 8160 bytes; a longer request is
    // refused and throws.
    if (EVP_KDF_derive(ctx.get(), out.data(), length, params) != 1) fail();
    return out;
}

} // namespace nembit
