/*
 * Recognises a Pocket card by its Bluetooth identifiers or its name, and decides which of the seen
 * peripherals to try. Characteristic UUIDs map to a role, while service texts and names answer
 * whether a device looks like a card. connectionPlan takes the seen peripherals and what is
 * remembered, has candidates order and cap them, and returns either a list to try or card names to
 * put to the user. The one state kept between calls is the UUID sets built on first use.
 */
#include "pocket/link/PocketCardIdentifiers.h"

#include <algorithm>
#include <cctype>

namespace nembit::PocketProtocol {

namespace {

std::vector<BleUuid> set(const char* short16, const char* full, const char* short32) {
    return {BleUuid::of(short16), BleUuid::of(full), BleUuid::of(short32)};
}

bool contains(const std::vector<BleUuid>& set, const BleUuid& uuid) {
    return std::find(set.begin(), set.end(), uuid) != set.end();
}

// Reduces a UUID text to its first non-empty dash group, upper-cased and padded on the left with
// zeros to eight characters, so short and long forms compare equal. "ffd0" becomes "0000FFD0", as
// does a long form whose first group is "0000ffd0".
std::string normalisedServiceForm(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string group = text;
    std::size_t start = 0;
    // After a trailing dash, start equals the size: substr accepts that and gives an empty piece,
    // and the missing next dash ends the loop.
    while (start <= text.size()) {
        const auto dash = text.find('-', start);
        const auto piece = text.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (!piece.empty()) {
            group = piece;
            break;
        }
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (group.size() < 8) group.insert(0, 8 - group.size(), '0');
    return group;
}

std::string nameOrId(const PocketDiscoveryReport::SeenPeripheral& p) { return p.name ? *p.name : p.id; }

} // namespace

std::vector<BleUuid> pocketServiceUUIDs() { return set("FFD0", "001120A0-2233-4455-6677-889912345678", "001120A0"); }
std::vector<BleUuid> pocketCommandUUIDs() { return set("FFD1", "001120A2-2233-4455-6677-889912345678", "001120A2"); }
std::vector<BleUuid> pocketReplyUUIDs() { return set("FFD2", "001120A3-2233-4455-6677-889912345678", "001120A3"); }
std::vector<BleUuid> pocketAudioUUIDs() { return set("FFD3", "001120A1-2233-4455-6677-889912345678", "001120A1"); }
std::vector<BleUuid> pocketAdvertisedServiceUUIDs() { return {BleUuid::of("5536"), BleUuid::of("2222")}; }

PocketCharacteristicRole pocketCharacteristicRole(const BleUuid& uuid) {
    // Every notification is routed through here: the sets are built once.
    static const auto command = pocketCommandUUIDs();
    static const auto reply = pocketReplyUUIDs();
    static const auto audio = pocketAudioUUIDs();
    if (contains(command, uuid)) return PocketCharacteristicRole::command;
    if (contains(reply, uuid)) return PocketCharacteristicRole::reply;
    if (contains(audio, uuid)) return PocketCharacteristicRole::audio;
    return PocketCharacteristicRole::other;
}

bool isCardService(const std::vector<std::string>& uuidTexts) {
    return std::any_of(uuidTexts.begin(), uuidTexts.end(), [](const std::string& t) {
        const auto form = normalisedServiceForm(t);
        return form == "0000FFD0" || form == "001120A0";
    });
}

bool isCardName(const std::optional<std::string>& name) {
    if (!name) return false;
    std::string upper = *name;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* prefix : {"PKT", "POCKET", "PCARD", "PNOTE"})
        if (upper.starts_with(prefix)) return true;
    return false;
}

std::vector<PocketDiscoveryReport::SeenPeripheral> candidates(std::vector<PocketDiscoveryReport::SeenPeripheral> seen,
                                                              int limit) {
    // Leaving here also keeps a negative limit from becoming a huge size in the casts below.
    if (limit < 1) return {};
    std::stable_sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.rssi > b.rssi; });
    // The partition must be stable to keep the strength order inside each group: a non-card at -40
    // with cards at -70 and -60 comes out as -60, -70, -40.
    std::stable_partition(seen.begin(), seen.end(), [](const auto& p) { return p.looksLikePocket; });
    if (seen.size() > static_cast<std::size_t>(limit)) seen.resize(static_cast<std::size_t>(limit));
    return seen;
}

ConnectionPlan connectionPlan(const std::vector<PocketDiscoveryReport::SeenPeripheral>& seen,
                              const std::optional<std::string>& rememberedPeripheralID,
                              const std::optional<std::string>& rememberedCardName,
                              const std::set<std::string>& knownCardNames) {
    constexpr int kLimit = 6;
    std::vector<std::string> cardLike;
    for (const auto& p : seen)
        if (p.looksLikePocket) cardLike.push_back(nameOrId(p));
    ConnectionPlan plan;
    if (rememberedPeripheralID || rememberedCardName || !knownCardNames.empty()) {
        std::vector<PocketDiscoveryReport::SeenPeripheral> matches, others;
        for (const auto& p : seen) {
            // A peripheral without a name can match by its id alone.
            const bool match = (rememberedPeripheralID && p.id == *rememberedPeripheralID) ||
                               (p.name && rememberedCardName && *p.name == *rememberedCardName);
            if (match) matches.push_back(p);
            else if (p.name && knownCardNames.contains(*p.name)) others.push_back(p);
        }
        // Each group has its own cap, so this list can reach twelve: six matches for the
        // remembered card, then six other known cards.
        plan.candidates = candidates(matches, kLimit);
        auto rest = candidates(others, kLimit);
        plan.candidates.insert(plan.candidates.end(), rest.begin(), rest.end());
        if (!plan.candidates.empty()) return plan;
        // No known card was seen but unknown ones were, so they are named to the user instead of
        // being tried.
        if (!cardLike.empty()) {
            plan.kind = ConnectionPlan::Kind::rememberedCardAbsent;
            plan.names = cardLike;
            return plan;
        }
        plan.candidates = candidates(seen, kLimit);
        return plan;
    }
    // With nothing remembered, even a single card-like device is left for the user to choose.
    if (!cardLike.empty()) {
        plan.kind = ConnectionPlan::Kind::chooseCard;
        plan.names = cardLike;
        return plan;
    }
    plan.candidates = candidates(seen, kLimit);
    return plan;
}

} // namespace nembit::PocketProtocol
