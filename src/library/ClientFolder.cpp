/*
 * Reads a folder's stored hex colour for drawing, converts folders to and from JSON and hashes
 * them. Drawing tries the stored text first and falls back to the ink colour, so a folder always
 * has a colour. The two JSON functions must agree on keys and date form, and the hash must agree
 * with the folder's equality, which treats canonically equivalent texts as equal.
 */
#include "library/ClientFolder.h"

#include "base/CanonicalText.h"
#include "base/Json.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace nembit {

SrgbColour inkColour(Appearance appearance) {
    if (appearance == Appearance::dark) return {239 / 255.0, 235 / 255.0, 226 / 255.0, 1};
    return {28 / 255.0, 27 / 255.0, 24 / 255.0, 1};
}

std::optional<SrgbColour> colorFromHex(std::string_view text) {
    // Trim every character that is not a Unicode letter or digit from both ends.
    auto alnumAt = [&](int32_t i, bool forward, int32_t& next) {
        UChar32 c = 0;
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        if (forward) {
            U8_NEXT(s, i, static_cast<int32_t>(text.size()), c);
        } else {
            // Steps back over the whole UTF-8 character that ends at `i`, so trimming never cuts a
            // multi-byte character in two.
            U8_PREV(s, 0, i, c);
        }
        next = i;
        // ICU sets `c` negative for malformed UTF-8, which is therefore trimmed like punctuation.
        return c >= 0 && (u_isalpha(c) || u_isdigit(c));
    };
    int32_t begin = 0, end = static_cast<int32_t>(text.size()), next = 0;
    while (begin < end && !alnumAt(begin, true, next)) begin = next;
    while (end > begin && !alnumAt(end, false, next)) end = next;
    // For "#4F46E5" `begin` stops at 1 and `end` at 7, which leaves the six digits. With no letter
    // or digit at all the two meet, and the empty result fails the length check.
    const std::string_view hex = text.substr(begin, end - begin);
    if (hex.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (char c : hex) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    // For 4F46E5 the bytes are 79, 70 and 229, so red is about 0.31, green 0.27 and blue 0.90. The
    // opacity is always 1.
    return SrgbColour{((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1};
}

const std::array<std::string_view, 7>& ClientFolder::palette() {
    static const std::array<std::string_view, 7> colours{"#4F46E5", "#10B981", "#06B6D4", "#F59E0B",
                                                         "#EC4899", "#8B5CF6", "#EF4444"};
    return colours;
}

SrgbColour ClientFolder::color(Appearance appearance) const {
    if (auto c = colorFromHex(colourHex)) return *c;
    return inkColour(appearance);
}

void to_json(json::Json& j, const ClientFolder& f) {
    json::put(j, "id", f.id);
    json::put(j, "name", f.name);
    json::put(j, "colourHex", f.colourHex);
    json::putOptional(j, "notes", f.notes);
    json::putOptional(j, "customWords", f.customWords);
    json::putIsoDate(j, "createdAt", f.createdAt);
    if (f.updatedAt) json::putIsoDate(j, "updatedAt", *f.updatedAt);
}

void from_json(const json::Json& j, ClientFolder& f) {
    f.id = json::get<Uuid>(j, "id");
    f.name = json::get<std::string>(j, "name");
    f.colourHex = json::get<std::string>(j, "colourHex");
    f.notes = json::getOptional<std::string>(j, "notes");
    f.customWords = json::getOptional<std::vector<std::string>>(j, "customWords");
    f.createdAt = json::getIsoDate(j, "createdAt");
    f.updatedAt = json::getOptionalIsoDate(j, "updatedAt");
}

} // namespace nembit

std::size_t std::hash<nembit::ClientFolder>::operator()(const nembit::ClientFolder& f) const noexcept {
    // Over the composed texts, so that equivalent spellings hash alike.
    auto text = [](const std::string& s) { return std::hash<std::string>()(nembit::canonicallyComposed(s)); };
    std::size_t h = std::hash<nembit::Uuid>()(f.id);
    // The running value takes part in each step, so the order of the fields affects the result.
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(text(f.name));
    mix(text(f.colourHex));
    // Fixed numbers stand for missing values: 1 for notes, 2 for words, 3 for the update date. An
    // empty word list mixes in nothing, unlike an absent one.
    mix(f.notes ? text(*f.notes) : 1);
    if (f.customWords)
        for (const auto& w : *f.customWords) mix(text(w));
    else
        mix(2);
    mix(std::hash<double>()(f.createdAt.secondsSinceReferenceDate));
    mix(f.updatedAt ? std::hash<double>()(f.updatedAt->secondsSinceReferenceDate) : 3);
    return h;
}
