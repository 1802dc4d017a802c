#pragma once

#include "platform/crypto/SecretBytes.h"

#include <cstddef>
#include <string_view>

namespace nembit {

class Hkdf {
public:
    // HKDF-SHA256 (extract then expand). An empty salt is the hash-length run
    // of zeros RFC 5869 prescribes.
    static SecretBytes sha256(const SecretBytes& inputKey, std::string_view salt, std::string_view info,
                              std::size_t length);
};

} // namespace nembit
