#pragma once

#include <string>
#include <string_view>

namespace nembit {

class SecretBytes;

class Hmac {
public:
    // HMAC-SHA256: the 32-byte tag of `message` under `key`.
    static std::string sha256(const SecretBytes& key, std::string_view message);
};

} // namespace nembit
