/*
 * Turns bytes into hexadecimal text and back, where one character that is no digit makes the whole
 * decoding fail.
 */
#include "base/Hex.h"

namespace nembit::hex {

namespace {
int valueOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::string encode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Unsigned first: a char of 0x80 or more may be negative, and its shift would index before
        // the table.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = valueOf(text[i]);
        const int lo = valueOf(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 << 4 | 7 = 167.
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

} // namespace nembit::hex
