#pragma once

#include "platform/crypto/SecretBytes.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace nembit {

// An X25519 private key held as its 32 raw bytes; public keys travel as
// their 32-byte raw forms.
class X25519PrivateKey {
public:
    static constexpr std::size_t kKeySize = 32;

    // A fresh key from the secure random source.
    static X25519PrivateKey generate();
    // Throws CryptoError(invalidKey) for a raw form that is not 32 bytes.
    static X25519PrivateKey fromRaw(std::string_view raw);

    const SecretBytes& raw() const { return raw_; }
    std::string publicKey() const;

    // The 32-byte agreement with a peer's raw public key. A peer key that is
    // not a valid raw key throws invalidKey; an all-zero result (which
    // OpenSSL refuses itself) throws unsafeAgreement.
    SecretBytes agree(std::string_view peerPublicKey) const;

private:
    explicit X25519PrivateKey(SecretBytes raw) : raw_(std::move(raw)) {}
    SecretBytes raw_;
};

} // namespace nembit
