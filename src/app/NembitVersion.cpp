/*
 * Builds the version texts from the fixed number and the commit compiled in as NEMBIT_GIT_COMMIT.
 * The commit passes through normalisedCommit() first, so a malformed one leaves plain "v1.00".
 */
#include "app/NembitVersion.h"

#include "NembitGitCommit.h"

namespace nembit {

namespace {
bool isTrimmable(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
} // namespace

std::optional<std::string> NembitVersion::gitCommit() { return normalisedCommit(std::string(NEMBIT_GIT_COMMIT)); }

std::optional<std::string> NembitVersion::normalisedCommit(const std::optional<std::string>& raw) {
    if (!raw) return std::nullopt;
    std::string_view s = *raw;
    while (!s.empty() && isTrimmable(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmable(s.back())) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    // The plus is set aside before the length check and put back at the end: "3f9a2c1+" has seven
    // characters left and is returned whole, while "3f9a2c1++" has eight left and gives nothing.
    const bool plus = s.back() == '+';
    if (plus) s.remove_suffix(1);
    if (s.size() != 7) return std::nullopt;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(s) + (plus ? "+" : "");
}

std::string NembitVersion::displayText(const std::optional<std::string>& commit) {
    std::string text = "v" + std::string(versionNumber);
    if (commit) text += " \u00B7 " + *commit;
    return text;
}

std::string NembitVersion::displayText() { return displayText(gitCommit()); }

std::string NembitVersion::buildLine() { return "[nembit] build " + displayText(); }

} // namespace nembit
