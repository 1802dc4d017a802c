/*
 * Computes an HMAC-SHA256 tag in one OpenSSL call and returns it as raw bytes, not hex.
 */
#include "platform/crypto/Hmac.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/SecretBytes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace nembit {

std::string Hmac::sha256(const SecretBytes& key, std::string_view message) {
    // Sized for the largest digest OpenSSL knows, then cut to the length HMAC reports, which is 32
    // for SHA-256.
    std::string out(EVP_MAX_MD_SIZE, '\0');
    unsigned int size = 0;
    // A zero-length key still needs a valid pointer.
    static const unsigned char kNoKey = 0;
    if (!HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(),
              reinterpret_cast<unsigned char*>(out.data()), &size))
        throw CryptoError(CryptoFailure::operationFailed, "HMAC-SHA256 failed.");
    out.resize(size);
    return out;
}

} // namespace nembit
