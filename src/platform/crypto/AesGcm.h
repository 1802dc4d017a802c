#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

class SecretBytes;

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. Opening gives nothing
// at all on any failure, never a part of the plaintext.
class AesGcm {
public:
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kNonceSize = 12;
    static constexpr std::size_t kTagSize = 16;

    // Ciphertext followed by the tag.
    static std::string seal(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                            std::string_view plaintext);
    // Writes plaintext.size() + kTagSize bytes to `out`.
    static void sealInto(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                         std::string_view plaintext, char* out);

    // `sealed` is ciphertext followed by the tag.
    static std::optional<std::string> open(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                                           std::string_view sealed);
    // Writes ciphertext.size() bytes to `out`; on failure they are wiped and false comes back.
    static bool openInto(const SecretBytes& key, std::string_view nonce, std::string_view aad,
                         std::string_view ciphertext, std::string_view tag, char* out);
};

} // namespace nembit
