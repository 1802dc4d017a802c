#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// Where a recording can leave this computer, worked out from the settings and
// connections each time it is shown.
class PrivacyPosture {
public:
    struct Destination {
        enum class Kind { ai, sync, teams, archive };
        Kind kind;
        int count = 0; // for ai: how many companies, at least 1

        static Destination ai(int count) { return {Kind::ai, count}; }
        static Destination sync() { return {Kind::sync, 0}; }
        static Destination teams() { return {Kind::teams, 0}; }
        static Destination archive() { return {Kind::archive, 0}; }
        friend bool operator==(const Destination&, const Destination&) = default;
    };

    // onDeviceOnly when the list is empty, configured otherwise.
    static PrivacyPosture onDeviceOnly() { return PrivacyPosture({}); }
    static PrivacyPosture make(std::string_view teamsWebhookUrl, bool archives, int aiDestinationCount, bool syncOn);

    bool isOnDeviceOnly() const { return destinations_.empty(); }
    const std::vector<Destination>& destinations() const { return destinations_; }

    std::string headline() const { return "On device"; }
    std::string summary() const;
    std::string detail() const;
    // What the home feed's status line shows.
    std::string statusLine() const { return headline() + " " + summary(); }

    friend bool operator==(const PrivacyPosture&, const PrivacyPosture&) = default;

private:
    explicit PrivacyPosture(std::vector<Destination> destinations) : destinations_(std::move(destinations)) {}
    std::vector<Destination> destinations_;
};

} // namespace nembit
