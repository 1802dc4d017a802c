/*
 * Builds the fixed list of spoken languages, each with a name, a language code and a locale, and
 * looks entries up by name. The list is made once, on the first call of `all`, and the lookups
 * hand out references into it rather than copies. Its first entry is the automatic one: it has no
 * code, and its locale is the default found at that first call, so a later change of locale does
 * not show.
 */
#include "transcription/SpokenLanguage.h"

#include <unicode/locid.h>

namespace nembit {

namespace {

// Joins language and country only, leaving out any script: zh_Hant_TW becomes "zh-TW", and a
// German locale without a country stays "de".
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
        std::vector<SpokenLanguage> t{{"Detect automatically", std::nullopt, currentLocaleIdentifier()}};
        const std::pair<const char*, const char*> codes[] = {
            {"English", "en"},    {"Arabic", "ar"},     {"Cantonese", "yue"},       {"Catalan", "ca"},
            {"Croatian", "hr"},   {"Czech", "cs"},      {"Danish", "da"},           {"Dutch", "nl"},
            {"Finnish", "fi"},    {"French", "fr"},     {"German", "de"},           {"Greek", "el"},
            {"Hebrew", "he"},     {"Hindi", "hi"},      {"Hungarian", "hu"},        {"Indonesian", "id"},
            {"Italian", "it"},    {"Japanese", "ja"},   {"Korean", "ko"},           {"Malay", "ms"},
            {"Mandarin Chinese", "zh"}, {"Norwegian", "no"}, {"Polish", "pl"},      {"Portuguese", "pt"},
            {"Romanian", "ro"},   {"Russian", "ru"},    {"Slovak", "sk"},           {"Spanish", "es"},
            {"Swedish", "sv"},    {"Thai", "th"},       {"Turkish", "tr"},          {"Ukrainian", "uk"},
            {"Vietnamese", "vi"},
        };
        // Paired with `codes` by position, so a new language goes at the same place in both; the
        // assertion below catches a missing entry but not a swapped one.
        const char* locales[] = {"en-AU", "ar-SA", "yue-CN", "ca-ES", "hr-HR", "cs-CZ", "da-DK", "nl-NL", "fi-FI",
                                 "fr-FR", "de-DE", "el-GR", "he-IL", "hi-IN", "hu-HU", "id-ID", "it-IT", "ja-JP",
                                 "ko-KR", "ms-MY", "zh-CN", "nb-NO", "pl-PL", "pt-BR", "ro-RO", "ru-RU", "sk-SK",
                                 "es-ES", "sv-SE", "th-TH", "tr-TR", "uk-UA", "vi-VN"};
        static_assert(std::size(codes) == std::size(locales));
        for (std::size_t i = 0; i < std::size(codes); ++i)
            t.push_back({codes[i].first, std::string(codes[i].second), locales[i]});
        return t;
    }();
    return table;
}

const SpokenLanguage& SpokenLanguage::automatic() { return all().front(); }

// The match is exact and case-sensitive; an unknown name gives the automatic entry.
const SpokenLanguage& SpokenLanguage::named(std::string_view name) {
    for (const auto& entry : all())
        if (entry.name == name) return entry;
    return automatic();
}

} // namespace nembit
