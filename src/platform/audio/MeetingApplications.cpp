/*
 * Maps the names a sound server gives for a running program to a fixed bundle identifier. One
 * table feeds both the identifier list and the lookup, so a new row changes both, and the order of
 * its rows is the order of the list.
 */
#include "platform/audio/MeetingApplications.h"

#include <algorithm>
#include <cctype>

namespace nembit::MeetingApplications {

namespace {

struct Entry {
    const char* bundleIdentifier;
    // Application names and process binaries of the same program on Linux,
    // lower case. Programs with no Linux build have none and are never listed.
    std::vector<std::string> linuxNames;
};

// Rows with an empty name list can't be matched by the lookup but still supply their identifier to
// meetingAppBundleIdentifiers.
const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = {
        {"us.zoom.xos", {"zoom", "zoom voiceengine", "zoom.real"}},
        {"com.microsoft.teams", {"microsoft teams", "teams"}},
        {"com.microsoft.teams2", {"teams-for-linux", "microsoft teams (work or school)"}},
        {"com.google.Chrome", {"google chrome", "chrome", "google-chrome", "google-chrome-stable"}},
        {"com.apple.Safari", {}},
        {"company.thebrowser.Browser", {}},
        {"com.brave.Browser", {"brave", "brave browser", "brave-browser"}},
        {"com.microsoft.edgemac", {"microsoft edge", "msedge", "microsoft-edge"}},
        {"org.mozilla.firefox", {"firefox", "firefox-esr", "firefox-bin"}},
        {"com.tinyspeck.slackmacgap", {"slack"}},
        {"com.hnc.Discord", {"discord", "webcord"}},
        {"com.cisco.webexmeetingsapp", {"webex", "ciscocollabhost"}},
        {"com.apple.FaceTime", {}},
    };
    return entries;
}

std::string lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // plain char can have in non-ASCII names.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

const std::vector<std::string>& meetingAppBundleIdentifiers() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> out;
        for (const auto& e : table()) out.emplace_back(e.bundleIdentifier);
        return out;
    }();
    return ids;
}

// Either field is enough: an unknown application name with the binary "Discord" still gives
// "com.hnc.Discord". Names must match whole, and only the arguments are lowered, so a capital
// letter in the table would never match.
std::optional<std::string> bundleIdentifier(const std::string& applicationName, const std::string& processBinary) {
    const std::string name = lower(applicationName);
    const std::string binary = lower(processBinary);
    for (const auto& e : table()) {
        for (const auto& known : e.linuxNames)
            if ((!name.empty() && name == known) || (!binary.empty() && binary == known)) return e.bundleIdentifier;
    }
    return std::nullopt;
}

} // namespace nembit::MeetingApplications
