/*
 * Escapes text byte by byte for a URL: the UrlPart overload picks a keep rule and hands it to the
 * general one, which copies the bytes that rule accepts and writes the others as "%" and two hex
 * digits.
 */
#include "base/UrlEncoding.h"

namespace nembit {

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool isSegmentCharacter(unsigned char c) { return isUnreserved(c) || c == ':' || c == '@'; }

} // namespace

std::string percentEncoded(std::string_view text, bool (*keep)(unsigned char)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, so the shift below gives an index from 0 to 15 even for bytes above 0x7F: 0xE9
        // becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string percentEncoded(std::string_view text, UrlPart part) {
    // A segment may also keep ":" and "@", which carry no structure inside one segment.
    return percentEncoded(text, part == UrlPart::pathSegment ? isSegmentCharacter : isUnreserved);
}

} // namespace nembit
