#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The build version shown in the build line and the sidebar footer.
struct NembitVersion {
    static constexpr std::string_view versionNumber = "1.00";

    // The build's commit, normalised; read anew on each use.
    static std::optional<std::string> gitCommit();
    // Seven lower-case hexadecimal characters after trimming, with at most one
    // trailing "+" kept; anything else gives nothing.
    static std::optional<std::string> normalisedCommit(const std::optional<std::string>& raw);
    // "v1.00", or "v1.00 · 3f9a2c1" with a commit.
    static std::string displayText();
    static std::string displayText(const std::optional<std::string>& commit);
    // "[nembit] build v1.00 · 3f9a2c1".
    static std::string buildLine();
};

} // namespace nembit
