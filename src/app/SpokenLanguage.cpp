/*
 * Builds the list of spoken languages once and answers lookups by name from it. The references
 * handed out point into a static vector that is not changed after it is built, so callers may keep
 * them. A lookup that finds no name falls back to the first entry, automatic detection.
 */
#include "app/SpokenLanguage.h"

#include <unicode/locid.h>

namespace nembit {

namespace {

// Joins ICU's language and country with a hyphen and drops the rest, so a default locale of
// zh_Hant_TW gives "zh-TW". A locale without a country gives the language alone, and one without a
// language gives "en-US".
std::string currentLocaleIdentifier() {
    const icu::Locale& locale = icu::Locale::getDefault();
    std::string id = locale.getLanguage();
    if (id.empty()) return "en-US";
    if (const char* country = locale.getCountry(); country && *country) id += std::string("-") + country;
    return id;
}

} // namespace

const std::vector<SpokenLanguage>& SpokenLanguage::all() {
    static const std::vector<SpokenLanguage> table = [] {
        struct Row {
            const char* name;
            const char* code;
            const char* locale;
        };
        static constexpr Row rows[] = {
            {"English", "en", "en-AU"},     {"Arabic", "ar", "ar-SA"},      {"Cantonese", "yue", "yue-CN"},
            {"Catalan", "ca", "ca-ES"},     {"Croatian", "hr", "hr-HR"},    {"Czech", "cs", "cs-CZ"},
            {"Danish", "da", "da-DK"},      {"Dutch", "nl", "nl-NL"},       {"Finnish", "fi", "fi-FI"},
            {"French", "fr", "fr-FR"},      {"German", "de", "de-DE"},      {"Greek", "el", "el-GR"},
            {"Hebrew", "he", "he-IL"},      {"Hindi", "hi", "hi-IN"},       {"Hungarian", "hu", "hu-HU"},
            {"Indonesian", "id", "id-ID"},  {"Italian", "it", "it-IT"},     {"Japanese", "ja", "ja-JP"},
            {"Korean", "ko", "ko-KR"},      {"Malay", "ms", "ms-MY"},       {"Mandarin Chinese", "zh", "zh-CN"},
            {"Norwegian", "no", "nb-NO"},   {"Polish", "pl", "pl-PL"},      {"Portuguese", "pt", "pt-BR"},
            {"Romanian", "ro", "ro-RO"},    {"Russian", "ru", "ru-RU"},     {"Slovak", "sk", "sk-SK"},
            {"Spanish", "es", "es-ES"},     {"Swedish", "sv", "sv-SE"},     {"Thai", "th", "th-TH"},
            {"Turkish", "tr", "tr-TR"},     {"Ukrainian", "uk", "uk-UA"},   {"Vietnamese", "vi", "vi-VN"},
        };
        // Automatic detection has to stay first, because automatic() takes the front of the table.
        std::vector<SpokenLanguage> t{{"Detect automatically", std::nullopt, currentLocaleIdentifier()}};
        for (const auto& row : rows) t.push_back({row.name, std::string(row.code), row.locale});
        return t;
    }();
    return table;
}

const SpokenLanguage& SpokenLanguage::automatic() { return all().front(); }

// The comparison is exact, so "english" matches no entry and gives automatic detection.
const SpokenLanguage& SpokenLanguage::named(std::string_view name) {
    for (const auto& entry : all())
        if (entry.name == name) return entry;
    return automatic();
}

} // namespace nembit
