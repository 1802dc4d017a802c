#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// A colour in sRGB, each channel from 0 to 1.
struct SrgbColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    friend bool operator==(const SrgbColour&, const SrgbColour&) = default;
};

enum class Appearance { light, dark };

// The design kit's primary text colour, which follows the appearance.
SrgbColour inkColour(Appearance appearance);

// "#4F46E5", "4f46e5" and the like; nothing for anything but six hex digits
// once the non-alphanumeric ends are trimmed.
std::optional<SrgbColour> colorFromHex(std::string_view text);

// A client (or project) that recordings are filed under.
struct ClientFolder {
    Uuid id;
    std::string name;
    std::string colourHex;
    std::optional<std::string> notes;
    std::optional<std::vector<std::string>> customWords;
    Date createdAt;
    std::optional<Date> updatedAt;

    // The colours the folder editor offers, in order.
    static const std::array<std::string_view, 7>& palette();

    // The colour to draw the folder with: its own, or the ink colour when
    // `colourHex` does not parse.
    SrgbColour color(Appearance appearance = Appearance::light) const;

    static constexpr auto fields() {
        using fields::field;
        using F = ClientFolder;
        return std::tuple{field("id", &F::id),
                          field("name", &F::name),
                          field("colourHex", &F::colourHex),
                          field("notes", &F::notes),
                          field("customWords", &F::customWords),
                          field("createdAt", &F::createdAt),
                          field("updatedAt", &F::updatedAt)};
    }
    // Field by field; texts are equal when canonically equivalent.
    friend bool operator==(const ClientFolder& a, const ClientFolder& b) { return fields::recordEqual(a, b); }
};

// Dates as ISO 8601 whole seconds; a fractional second fails the decode.
void to_json(nlohmann::ordered_json& j, const ClientFolder& folder);
void from_json(const nlohmann::ordered_json& j, ClientFolder& folder);

} // namespace nembit

template <>
struct std::hash<nembit::ClientFolder> {
    std::size_t operator()(const nembit::ClientFolder& f) const noexcept;
};
