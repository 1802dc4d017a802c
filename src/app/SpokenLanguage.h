#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// An entry of the spoken-language table.
struct SpokenLanguage {
    std::string name;
    std::optional<std::string> whisperCode; // none: the language is detected
    std::string localeIdentifier;

    // The table, built once; the first entry is automatic detection with the
    // user's locale at the moment the table is built.
    static const std::vector<SpokenLanguage>& all();
    static const SpokenLanguage& automatic();
    // The entry with exactly this name, else automatic detection.
    static const SpokenLanguage& named(std::string_view name);

    friend bool operator==(const SpokenLanguage&, const SpokenLanguage&) = default;
};

} // namespace nembit
