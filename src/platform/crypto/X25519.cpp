/*
 * Makes X25519 key pairs and shared secrets with OpenSSL. The raw private bytes are the only state
 * kept: publicKey() and agree() each rebuild a temporary OpenSSL key from them. Refusals leave as
 * CryptoError, with the case telling a bad key from a failed operation.
 */
#include "platform/crypto/X25519.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace nembit {

namespace {

// Overloads for both handle types let one deleter serve both aliases below.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyFree>;

[[noreturn]] void fail(CryptoFailure failure, const char* sentence) { throw CryptoError(failure, sentence); }

Pkey privateKey(const SecretBytes& raw) {
    // OpenSSL returns null for a wrong length, which becomes invalidKey here.
    Pkey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, raw.data(), raw.size()));
    if (!key) fail(CryptoFailure::invalidKey, "Not an X25519 private key.");
    return key;
}

} // namespace

// X25519 clamps the private value when it is used, so any 32 random bytes make a valid key.
X25519PrivateKey X25519PrivateKey::generate() { return X25519PrivateKey(SecureRandom::secret(kKeySize)); }

X25519PrivateKey X25519PrivateKey::fromRaw(std::string_view raw) {
    if (raw.size() != kKeySize) fail(CryptoFailure::invalidKey, "An X25519 private key has 32 bytes.");
    return X25519PrivateKey(SecretBytes(raw));
}

std::string X25519PrivateKey::publicKey() const {
    const Pkey key = privateKey(raw_);
    std::string out(kKeySize, '\0');
    // Goes in as the buffer's capacity and comes back as the length written.
    std::size_t size = out.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
        size != kKeySize)
        fail(CryptoFailure::operationFailed, "The X25519 public key could not be formed.");
    return out;
}

SecretBytes X25519PrivateKey::agree(std::string_view peerPublicKey) const {
    // This checks the form only: 32 bytes are accepted whatever point they encode, so a degenerate
    // key shows up only in the derived secret.
    const Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(peerPublicKey.data()),
                                                peerPublicKey.size()));
    if (!peer) fail(CryptoFailure::invalidKey, "Not an X25519 public key.");
    const Pkey own = privateKey(raw_);
    const PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1)
        fail(CryptoFailure::operationFailed, "The X25519 agreement could not start.");
    SecretBytes out(kKeySize);
    std::size_t size = out.size();
    // OpenSSL's only refusal for two well-formed keys is the all-zero secret.
    if (EVP_PKEY_derive(ctx.get(), out.data(), &size) != 1)
        fail(CryptoFailure::unsafeAgreement, "The X25519 agreement gave the all-zero secret.");
    static const unsigned char kZero[kKeySize] = {};
    // A peer key of small order gives the all-zero secret whatever our private key is. The length
    // is compared first, and the comparison's time does not depend on the secret's bytes.
    if (size != kKeySize || CRYPTO_memcmp(out.data(), kZero, kKeySize) == 0)
        fail(CryptoFailure::unsafeAgreement, "The X25519 agreement gave the all-zero secret.");
    return out;
}

} // namespace nembit
