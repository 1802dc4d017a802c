/*
 * Turns the raw bytes of a file into UTF-8 by a round trip through UTF-16, which is where ICU
 * swaps malformed sequences for the replacement character.
 */
#include "sync/crypto/RecoveryKeyDocument.h"

#include <unicode/unistr.h>

#include <fstream>
#include <iterator>

namespace nembit {

RecoveryKeyDocument RecoveryKeyDocument::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))).toUTF8String(text);
    return {text};
}

} // namespace nembit
