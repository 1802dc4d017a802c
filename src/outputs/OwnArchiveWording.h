/*
 * Holds the user-facing texts about backing up to one's own bucket. Most are compile-time views of
 * literals; the footer is a function because it is put together at run time from platform words.
 */
#pragma once

#include <string>
#include <string_view>

namespace nembit {

// The own-bucket section's texts, and the own bucket's sync-needed sentence.
struct OwnArchiveWording {
    static constexpr std::string_view switchTitle = "Back up to this bucket";
    static constexpr std::string_view switchOnNote = "Recordings back up to this bucket, not to nembit.";
    // Says in short what the first sentence of switchOffExplanation says, so the two have to
    // change together.
    static constexpr std::string_view switchOffNote =
        "Off. While you are signed in, recordings back up to your nembit account.";
    static constexpr std::string_view switchOffExplanation =
        "While you are signed in and this switch is off, recordings back up to your nembit account. Nothing is sent "
        "to this bucket while you are signed out, because it is written only encrypted, with your sync key.";
    static constexpr std::string_view otherDevicesNote =
        "Your other devices play audio from nembit's backup only. Syncing through your own bucket is not part of "
        "this release.";
    // Spells out a settings path, so renaming one of those entries means changing this text too.
    static constexpr std::string_view needsSyncNotice =
        "Your own bucket is written only encrypted, with your sync key. Sign in and turn on sync under "
        "Settings \u203A Account \u203A Sync to back up there.";
    static const std::string& sectionFooter();
};

} // namespace nembit
