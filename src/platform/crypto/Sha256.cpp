/*
 * Hashes with SHA-256 through OpenSSL. A hasher owns one digest context that is ready for input
 * from construction on: update() feeds it and finish() reads the digest and starts it again.
 * digest() needs no hasher.
 */
#include "platform/crypto/Sha256.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/evp.h>

namespace nembit {

namespace {
[[noreturn]] void fail() { throw CryptoError(CryptoFailure::operationFailed, "SHA-256 failed."); }
} // namespace

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) fail();
}

Sha256::~Sha256() = default;
// Moving hands over the context and leaves the source without one, so a moved-from hasher may only
// be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

Sha256& Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) fail();
    return *this;
}

std::string Sha256::finish() {
    std::string out(kDigestSize, '\0');
    unsigned int size = 0;
    // The Final call ends the context's use, so it is initialised again at once and the next
    // update() begins a new message.
    if (EVP_DigestFinal_ex(ctx_.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
        EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
        fail();
    return out;
}

std::string Sha256::digest(std::string_view bytes) {
    std::string out(kDigestSize, '\0');
    if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(out.data()), nullptr, EVP_sha256(),
                   nullptr) != 1)
        fail();
    return out;
}

} // namespace nembit
