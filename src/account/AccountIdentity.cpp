/*
 * Derives the display pieces of a profile: initials, first name and greeting. Input is trimmed,
 * split at spaces and tabs, and cut by grapheme, so an accented letter or emoji is not broken in
 * half. The greeting takes its name from firstName, and nothing is kept between calls.
 */
#include "account/AccountIdentity.h"

#include "base/Graphemes.h"
#include "base/Text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>


namespace nembit {

namespace {

// Case mapping follows the default locale, so i becomes a dotted capital under Turkish, and ß
// grows to SS.
std::string upperCased(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    u.toUpper(icu::Locale::getDefault());
    std::string out;
    u.toUTF8String(out);
    return out;
}

} // namespace

std::vector<std::string> splitOnSpacesAndTabs(std::string_view text, int maxSplits, bool omitEmpty) {
    std::vector<std::string> pieces;
    std::string current;
    int splits = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Only a pushed piece counts as a split. Once maxSplits is reached, separators join the
        // last piece: "a b c" with 1 gives "a" and "b c".
        if ((c == ' ' || c == '\t') && (maxSplits < 0 || splits < maxSplits)) {
            if (!(omitEmpty && current.empty())) {
                pieces.push_back(std::move(current));
                ++splits;
            }
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
            continue;
        }
        current += c;
    }
    if (!(omitEmpty && current.empty())) pieces.push_back(std::move(current));
    return pieces;
}

std::optional<std::string> AccountIdentity::initials(const std::optional<std::string>& fullName,
                                                     std::string_view email) {
    const auto name = text::trimmed(fullName.value_or(""));
    const auto mail = text::trimmed(email);
    const std::string& source = name.empty() ? mail : name;
    if (source.empty()) return std::nullopt;
    const auto words = splitOnSpacesAndTabs(source, -1, true);
    // Later words are ignored: "one two three" gives OT, while the single word "solo" falls
    // through to SO.
    if (words.size() >= 2) return upperCased(text::graphemePrefix(words[0], 1) + text::graphemePrefix(words[1], 1));
    return upperCased(text::graphemePrefix(source, 2));
}

std::optional<std::string> AccountIdentity::firstName(const std::optional<std::string>& fullName) {
    const auto name = text::trimmed(fullName.value_or(""));
    if (name.empty()) return std::nullopt;
    const auto words = splitOnSpacesAndTabs(name, -1, true);
    if (words.empty()) return std::nullopt;
    return words.front();
}

std::string AccountIdentity::greeting(int hour, const std::optional<std::string>& fullName) {
    // The hour is not range-checked: 17 is still afternoon, and 18 or anything above is evening.
    std::string text = hour < 12 ? "Good morning" : hour < 18 ? "Good afternoon" : "Good evening";
    if (auto first = firstName(fullName)) text += ", " + *first;
    return text;
}

} // namespace nembit
