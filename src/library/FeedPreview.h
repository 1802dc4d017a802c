#pragma once

#include "base/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// What one press of a feed row's play button does, and the sentences a
// preview shows when it cannot play. Keeps no state.
class FeedPreview {
public:
    struct Action {
        enum class Kind { refuse, stop, play, download };
        Kind kind;
        // The sentence shown for `refuse`.
        std::string sentence;
        friend bool operator==(const Action&, const Action&) = default;
    };

    // Why an archived copy could not be fetched.
    enum class ArchiveFailure { needsKey, unreadable, noLongerBackedUp, other };

    static Action action(const Uuid& tapped, const std::optional<Uuid>& playing, std::string_view title,
                         bool audioExists, bool inArchive);
    static std::string downloadFailed(std::string_view title);
    static std::string archiveFailure(ArchiveFailure failure, std::string_view title);
    // The player could not open the file; `reason` is the player's own description.
    static std::string couldNotOpen(std::string_view title, std::string_view reason);
    static std::string couldNotStart(std::string_view title);
};

} // namespace nembit
