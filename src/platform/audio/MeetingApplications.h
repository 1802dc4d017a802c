#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nembit {

// The meeting and browser applications whose audio can be recorded on its
// own, by their bundle identifiers, and how the sound server names the same
// programs on this desktop.
namespace MeetingApplications {

// The thirteen bundle identifiers, in their fixed order.
const std::vector<std::string>& meetingAppBundleIdentifiers();

// The bundle identifier of a program the sound server reports by application
// name and process binary; nothing when it is not one of the thirteen.
std::optional<std::string> bundleIdentifier(const std::string& applicationName, const std::string& processBinary);

} // namespace MeetingApplications
} // namespace nembit
