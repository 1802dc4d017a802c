#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// A Bluetooth UUID as its 128 bits. Short forms stand for UUIDs on the
// Bluetooth base (0000xxxx-0000-1000-8000-00805F9B34FB); a 16-bit one prints
// back as four upper-case hex digits, anything longer in full.
class BleUuid {
public:
    BleUuid() = default;
    explicit BleUuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // "FFD0", "001120A0" or the 36-character form, in either case; nothing otherwise.
    static std::optional<BleUuid> parse(std::string_view text);
    // For constants known to be well formed; a malformed text gives the nil UUID.
    static BleUuid of(std::string_view text);

    std::string toString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    // On the Bluetooth base and within 16 bits.
    bool isShort16() const;

    friend auto operator<=>(const BleUuid&, const BleUuid&) = default;

private:
    bool onBase() const;
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace nembit
