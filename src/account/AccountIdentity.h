#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// Pieces of a text split at spaces (U+0020) and tabs only; line breaks and other
// spaces stay inside the pieces. `maxSplits` < 0 means no limit.
std::vector<std::string> splitOnSpacesAndTabs(std::string_view text, int maxSplits, bool omitEmpty);

// What the screens make of the signed-in profile: the avatar's initials, the
// first name and the greeting.
struct AccountIdentity {
    // Up to two upper-case letters from the full name, else from the e-mail.
    static std::optional<std::string> initials(const std::optional<std::string>& fullName, std::string_view email);
    static std::optional<std::string> firstName(const std::optional<std::string>& fullName);
    // "Good morning" (before 12), "Good afternoon" (12 to 17), "Good evening",
    // then ", " and the first name when there is one.
    static std::string greeting(int hour, const std::optional<std::string>& fullName);
};

} // namespace nembit
