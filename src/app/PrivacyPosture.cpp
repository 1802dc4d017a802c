/*
 * Turns the settings into a list of destinations and words that list for display. make() adds them
 * in a fixed order, which is also the order summary() names them in, and the wording depends only
 * on the list.
 */
#include "app/PrivacyPosture.h"

#include "app/PlatformWording.h"
#include "base/Text.h"

namespace nembit {

PrivacyPosture PrivacyPosture::make(std::string_view teamsWebhookUrl, bool archives, int aiDestinationCount,
                                    bool syncOn) {
    std::vector<Destination> list;
    if (syncOn) list.push_back(Destination::sync());
    if (!text::isBlank(teamsWebhookUrl)) list.push_back(Destination::teams());
    if (archives) list.push_back(Destination::archive());
    // A count of zero or less adds no entry, which keeps the count of an AI entry at 1 or more.
    if (aiDestinationCount >= 1) list.push_back(Destination::ai(aiDestinationCount));
    return PrivacyPosture(std::move(list));
}

std::string PrivacyPosture::summary() const {
    if (destinations_.empty()) return "Nothing sent";
    if (destinations_.size() == 1 && destinations_.front().kind == Destination::Kind::sync)
        return "Synced to nembit, encrypted";
    // Three or more entries are counted instead of named, with each AI company as its own place:
    // sync, Teams and 2 AI companies give 1 + 1 + 2, so "+ 4 places". Sync and 2 AI companies are
    // just two entries and read "+ Encrypted sync, 2 AI".
    if (destinations_.size() >= 3) {
        long places = 0;
        for (const auto& d : destinations_) places += d.kind == Destination::Kind::ai ? d.count : 1;
        return "+ " + std::to_string(places) + " places";
    }
    std::string out = "+ ";
    for (std::size_t i = 0; i < destinations_.size(); ++i) {
        if (i > 0) out += ", ";
        const auto& d = destinations_[i];
        switch (d.kind) {
        case Destination::Kind::ai: out += std::to_string(d.count) + " AI"; break;
        case Destination::Kind::sync: out += "Encrypted sync"; break;
        case Destination::Kind::teams: out += "Teams"; break;
        case Destination::Kind::archive: out += "Archive"; break;
        }
    }
    return out;
}

std::string PrivacyPosture::detail() const {
    const std::string device(PlatformWording::deviceName);
    if (destinations_.empty()) return "Nothing is set up to send a recording off this " + device + ".";
    std::string out = "Recordings can leave this " + device + " for what is named here.";
    for (const auto& d : destinations_)
        if (d.kind == Destination::Kind::sync)
            out += " Synced notes are encrypted on this " + device + " with a key only your devices hold.";
    return out;
}

} // namespace nembit
