#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// A UUID, written as the canonical upper-case string and read in either case.
class Uuid {
public:
    Uuid() = default; // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) UUID from the system's random source.
    static Uuid random();
    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" in either case; nothing for anything else.
    static std::optional<Uuid> parse(std::string_view text);

    std::string toString() const;
    // The canonical text in lower case, the form sync writes into paths, keys and labels.
    std::string toLowerString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    bool isNil() const;

    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::string text(const char* hexDigits) const;
    std::array<std::uint8_t, 16> bytes_{};
};

// Whether `text` is a canonical upper-case UUID string.
bool isCanonicalUuidString(std::string_view text);

// Fills `out` from the system's random source (getrandom); never fails silently.
void systemRandomBytes(void* out, std::size_t size);

} // namespace nembit

template <>
struct std::hash<nembit::Uuid> {
    std::size_t operator()(const nembit::Uuid& u) const noexcept {
        std::size_t h = 0;
        for (auto b : u.bytes()) h = h * 131 + b;
        return h;
    }
};
