/*
 * Fills buffers from OpenSSL's random generator; bytes() and secret() both allocate and then go
 * through fill().
 */
#include "platform/crypto/SecureRandom.h"

#include "platform/crypto/CryptoError.h"

#include <openssl/rand.h>

#include <climits>

namespace nembit {

void SecureRandom::fill(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // RAND_bytes takes an int length. A 3 GiB request becomes 2147483647 bytes and then
        // 1073741825; a size of zero makes no call.
        const int n = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        if (RAND_bytes(p, n) != 1)
            throw CryptoError(CryptoFailure::randomUnavailable, "The system's secure random source failed.");
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::string SecureRandom::bytes(std::size_t size) {
    std::string out(size, '\0');
    fill(out.data(), size);
    return out;
}

SecretBytes SecureRandom::secret(std::size_t size) {
    SecretBytes out(size);
    fill(out.data(), size);
    return out;
}

} // namespace nembit
