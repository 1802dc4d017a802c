/*
 * Holds secret bytes in one owned heap buffer and overwrites them before the memory is freed.
 */
#include "platform/crypto/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>

namespace nembit {

// The trailing () zero-fills the buffer, so unwritten bytes never show old heap contents.
SecretBytes::SecretBytes(std::size_t size) : bytes_(new unsigned char[size]()), size_(size) {}

SecretBytes::SecretBytes(std::string_view bytes) : SecretBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(bytes_.get(), bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(const SecretBytes& other) : SecretBytes(other.view()) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) {
    // The moved pointer becomes null by itself but the size does not; left alone, view() would
    // pair null with a length.
    other.size_ = 0;
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    // The copy is made first, so a failed allocation leaves the old secret in place.
    if (this != &other) *this = SecretBytes(other);
    return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() noexcept {
    // A plain memset before a free may be optimised away; OPENSSL_cleanse is not.
    if (bytes_) OPENSSL_cleanse(bytes_.get(), size_);
    bytes_.reset();
    size_ = 0;
}

bool operator==(const SecretBytes& a, const SecretBytes& b) {
    // Unequal lengths return at once, so the length itself is not hidden.
    return a.size_ == b.size_ && (a.size_ == 0 || CRYPTO_memcmp(a.data(), b.data(), a.size_) == 0);
}

} // namespace nembit
