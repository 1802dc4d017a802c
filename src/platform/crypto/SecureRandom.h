#pragma once

#include "platform/crypto/SecretBytes.h"

#include <cstddef>
#include <string>

namespace nembit {

// The system's cryptographically secure random source (OpenSSL's DRBG). A
// failure throws CryptoError(randomUnavailable); there is no weaker fallback.
class SecureRandom {
public:
    static void fill(void* out, std::size_t size);
    static std::string bytes(std::size_t size);
    static SecretBytes secret(std::size_t size);
};

} // namespace nembit
