/*
 * Converts Bluetooth UUIDs between text and 128 bits. A short text fills the first four bytes in
 * front of a fixed tail, so the short and full spellings of one UUID compare equal, and printing
 * looks at the bytes alone to choose the form.
 */
#include "platform/ble/BleUuid.h"

#include "base/Uuid.h"

#include <cstdio>

namespace nembit {

namespace {
// 0000xxxx-0000-1000-8000-00805F9B34FB
constexpr std::array<std::uint8_t, 12> kBaseTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::optional<BleUuid> BleUuid::parse(std::string_view text) {
    if (text.size() == 4 || text.size() == 8) {
        std::uint32_t value = 0;
        for (char c : text) {
            const int v = hexValue(c);
            if (v < 0) return std::nullopt;
            // Each digit shifts in four bits, so "FFD0" ends as bytes 00 00 FF D0 and prints short
            // again, while "001120A0" ends as 00 11 20 A0 and prints in full.
            value = value << 4 | static_cast<std::uint32_t>(v);
        }
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = static_cast<std::uint8_t>(value >> 24);
        bytes[1] = static_cast<std::uint8_t>(value >> 16);
        bytes[2] = static_cast<std::uint8_t>(value >> 8);
        bytes[3] = static_cast<std::uint8_t>(value);
        for (std::size_t i = 0; i < kBaseTail.size(); ++i) bytes[4 + i] = kBaseTail[i];
        return BleUuid(bytes);
    }
    if (auto full = Uuid::parse(text)) return BleUuid(full->bytes());
    return std::nullopt;
}

// The nil UUID given for malformed text lacks the base tail, so it prints in full and cannot be
// mistaken for the short form "0000".
BleUuid BleUuid::of(std::string_view text) { return parse(text).value_or(BleUuid{}); }

bool BleUuid::onBase() const {
    for (std::size_t i = 0; i < kBaseTail.size(); ++i)
        if (bytes_[4 + i] != kBaseTail[i]) return false;
    return true;
}

bool BleUuid::isShort16() const { return onBase() && bytes_[0] == 0 && bytes_[1] == 0; }

std::string BleUuid::toString() const {
    char buf[9];
    if (isShort16()) {
        std::snprintf(buf, sizeof buf, "%02X%02X", bytes_[2], bytes_[3]);
        return buf;
    }
    return Uuid(bytes_).toString();
}

} // namespace nembit
