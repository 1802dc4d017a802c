/*
 * Makes, reads and writes 16-byte UUIDs. New ones are random bytes with the version and variant
 * bits set over them. Parsing and printing share one layout of 36 characters, and the canonical
 * check is a round trip through both.
 */
#include "base/Uuid.h"

#include <cerrno>
#include <stdexcept>
#include <sys/random.h>

namespace nembit {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
} // namespace

void systemRandomBytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    // getrandom may fill less than asked, so the loop goes on from where it stopped. An
    // interrupting signal only means another try; other errors throw.
    while (size > 0) {
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("The system's random source failed.");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> b;
    systemRandomBytes(b.data(), b.size());
    // The high half of byte 6 holds version 4 (0xAB becomes 0x4B), and the top two bits of byte 8
    // hold the variant, binary 10 (0xFF becomes 0xBF).
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return Uuid(b);
}

std::optional<Uuid> Uuid::parse(std::string_view s) {
    if (s.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> b{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < 36;) {
        if (isDashPosition(i)) {
            if (s[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // Each run between dashes has an even length, so the last pair starts at 34 and s[i + 1]
        // stays inside the text.
        const int hi = hexValue(s[i]), lo = hexValue(s[i + 1]);
        if (hi < 0 || lo < 0 || isDashPosition(i + 1)) return std::nullopt;
        b[k++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return Uuid(b);
}

std::string Uuid::toString() const { return text("0123456789ABCDEF"); }

std::string Uuid::toLowerString() const { return text("0123456789abcdef"); }

std::string Uuid::text(const char* kHex) const {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes_[i] >> 4];
        out += kHex[bytes_[i] & 0xF];
    }
    return out;
}

bool Uuid::isNil() const {
    for (auto b : bytes_)
        if (b) return false;
    return true;
}

bool isCanonicalUuidString(std::string_view text) {
    auto u = Uuid::parse(text);
    // parse takes either case, so comparing with the upper-case form is what refuses lower-case
    // letters.
    return u && u->toString() == text;
}

} // namespace nembit
