#pragma once

#include "library/sync/JSONValue.h"
#include "notes/CustomSummaryTemplate.h"
#include "pocket/link/PocketCardRecord.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The settings that belong to the library rather than to one computer, as
// the one library item carries them.
struct LibrarySettings {
    std::vector<std::string> customWords;
    std::string defaultTheme;
    std::vector<CustomSummaryTemplate> templates;
    std::optional<std::string> pocketPairingKey;
    // Untrimmed; absent when it holds only white space.
    std::optional<std::string> pocketDeviceNickname;
    // Absent when no card is remembered.
    std::optional<PocketCardMap> pocketCards;

    friend bool operator==(const LibrarySettings&, const LibrarySettings&) = default;

    // The item's value, dates in the sync form; encoding errors pass on.
    JSONValue::Object object() const;
    // Throws when "customWords", "defaultTheme" or "templates" is missing or
    // any key present has the wrong form; unknown keys are ignored.
    static LibrarySettings fromObject(const JSONValue::Object& object);
};

} // namespace nembit
