/*
 * Keeps the record of one discovery attempt, reads facts back out of it, and writes it to disk as
 * JSON. Exchanges and sightings are added through the append and upsert methods, and firmware and
 * battery are found by parsing the stored reply lines again. On the way to a file, the report is
 * copied with its secrets masked, encoded with sorted keys, written atomically, and the folder is
 * then pruned. The JSON converters define the field names for both directions.
 */
#include "pocket/link/PocketDiscoveryReport.h"

#include "base/AtomicFile.h"
#include "base/Json.h"
#include "pocket/link/PocketProtocol.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

using json::Json;

std::string stars(std::size_t n) { return std::string(n, '*'); }

// Replaces the passphrase field of a Wi-Fi credentials line, keeping the rest as received.
std::string maskedLine(const std::string& line) {
    // The parser decides whether this is a credentials line, so other replies that contain "&"
    // pass through unchanged.
    auto reply = PocketProtocol::Reply::parse(line);
    if (!reply || reply->kind != PocketProtocol::Reply::Kind::wifiCredentials) return line;
    // The passphrase is the field after "MCU&WIFI&<ssid>&".
    const auto start = line.find("MCU&WIFI&");
    // The 9 is the length of "MCU&WIFI&", so the search starts at the ssid. Both positions are
    // checked together on the next line, which discards this result when the prefix was not found.
    const auto afterSsid = line.find('&', start + 9);
    if (start == std::string::npos || afterSsid == std::string::npos) return line;
    const auto passStart = afterSsid + 1;
    auto passEnd = line.find('&', passStart);
    // Without a closing "&" the parsed secret's length sets the end, so whatever follows the
    // passphrase stays as received.
    if (passEnd == std::string::npos) passEnd = passStart + reply->secret.size();
    std::string out = line;
    out.replace(passStart, passEnd - passStart, stars(passEnd - passStart));
    return out;
}

} // namespace

std::string maskedForLog(const std::string& line) {
    // The prefix has 7 characters, so "APP&SK&abcd" becomes "APP&SK&" and four asterisks. This
    // command is handled by its prefix, before the line is parsed as a reply.
    if (line.starts_with("APP&SK&")) return "APP&SK&" + stars(line.size() - 7);
    return maskedLine(line);
}

PocketDiscoveryReport PocketDiscoveryReport::fresh(Date now) {
    PocketDiscoveryReport r;
    r.startedAt = now;
    return r;
}

// Searches from the oldest kept exchange and returns at the first match. Once appendExchange has
// dropped exchanges, a reply that was in them is no longer found.
std::optional<std::string> PocketDiscoveryReport::firmwareReported() const {
    for (const auto& e : exchanges)
        for (const auto& line : e.received)
            if (auto r = PocketProtocol::Reply::parse(line); r && r->kind == PocketProtocol::Reply::Kind::firmware)
                return r->text;
    return std::nullopt;
}

// A battery reply whose number is not usable does not end the search, so a later good reading
// still counts.
std::optional<int> PocketDiscoveryReport::batteryReported() const {
    for (const auto& e : exchanges)
        for (const auto& line : e.received)
            if (auto r = PocketProtocol::Reply::parse(line); r && r->kind == PocketProtocol::Reply::Kind::battery)
                if (auto percent = PocketProtocol::usableBatteryPercent(r->number)) return percent;
    return std::nullopt;
}

// Works on a copy, so the live report keeps its real key and lines. Asterisks match the length of
// what they replace, and an absent session key stays absent.
PocketDiscoveryReport PocketDiscoveryReport::masked() const {
    PocketDiscoveryReport copy = *this;
    if (copy.sessionKey) copy.sessionKey = stars(copy.sessionKey->size());
    for (auto& e : copy.exchanges) {
        e.sent = maskedForLog(e.sent);
        for (auto& line : e.received) line = maskedLine(line);
    }
    return copy;
}

void PocketDiscoveryReport::appendExchange(Exchange exchange) {
    // Makes room before adding, so the list never ends above keptExchanges. At 200 entries it
    // drops 200 - 200 + 1 = 1, and a loaded report with 250 drops 51, leaving 199 plus the new
    // one.
    if (exchanges.size() >= keptExchanges)
        exchanges.erase(exchanges.begin(), exchanges.begin() + static_cast<std::ptrdiff_t>(exchanges.size() - keptExchanges + 1));
    exchanges.push_back(std::move(exchange));
}

// Keyed by id, so repeated sightings do not grow the list. The newest sighting replaces the whole
// entry in its old position, including a name that is now absent.
void PocketDiscoveryReport::upsertSeen(SeenPeripheral peripheral) {
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.id == peripheral.id; });
    if (it != seen.end()) *it = std::move(peripheral);
    else seen.push_back(std::move(peripheral));
}

// A service found again replaces its characteristics instead of adding to them, so they are not
// listed twice.
void PocketDiscoveryReport::upsertService(DiscoveredService service) {
    auto it = std::find_if(services.begin(), services.end(), [&](const auto& s) { return s.uuid == service.uuid; });
    if (it != services.end()) it->characteristics = std::move(service.characteristics);
    else services.push_back(std::move(service));
}

// The converters for the nested types stand in nembit itself, outside the unnamed namespace,
// because argument-dependent lookup finds them there. A key renamed in a to_json must be renamed
// in its from_json too, or reports no longer read back.
void to_json(Json& j, const PocketDiscoveryReport::SeenPeripheral& p) {
    json::put(j, "id", p.id);
    json::putOptional(j, "name", p.name);
    json::put(j, "advertisedServices", p.advertisedServices);
    json::put(j, "rssi", p.rssi);
    json::put(j, "looksLikePocket", p.looksLikePocket);
}
void from_json(const Json& j, PocketDiscoveryReport::SeenPeripheral& p) {
    p.id = json::get<std::string>(j, "id");
    p.name = json::getOptional<std::string>(j, "name");
    p.advertisedServices = json::get<std::vector<std::string>>(j, "advertisedServices");
    p.rssi = json::get<int>(j, "rssi");
    p.looksLikePocket = json::get<bool>(j, "looksLikePocket");
}
void to_json(Json& j, const PocketDiscoveryReport::DiscoveredCharacteristic& c) {
    json::put(j, "uuid", c.uuid);
    json::put(j, "properties", c.properties);
}
void from_json(const Json& j, PocketDiscoveryReport::DiscoveredCharacteristic& c) {
    c.uuid = json::get<std::string>(j, "uuid");
    c.properties = json::get<std::vector<std::string>>(j, "properties");
}
void to_json(Json& j, const PocketDiscoveryReport::DiscoveredService& s) {
    json::put(j, "uuid", s.uuid);
    json::put(j, "characteristics", s.characteristics);
}
void from_json(const Json& j, PocketDiscoveryReport::DiscoveredService& s) {
    s.uuid = json::get<std::string>(j, "uuid");
    s.characteristics = json::get<std::vector<PocketDiscoveryReport::DiscoveredCharacteristic>>(j, "characteristics");
}
void to_json(Json& j, const PocketDiscoveryReport::Exchange& e) {
    json::put(j, "id", e.id);
    json::put(j, "sent", e.sent);
    json::put(j, "received", e.received);
    json::put(j, "timedOut", e.timedOut);
}
void from_json(const Json& j, PocketDiscoveryReport::Exchange& e) {
    e.id = json::get<Uuid>(j, "id");
    e.sent = json::get<std::string>(j, "sent");
    e.received = json::get<std::vector<std::string>>(j, "received");
    e.timedOut = json::get<bool>(j, "timedOut");
}

void to_json(Json& j, const PocketDiscoveryReport& r) {
    json::putIsoDate(j, "startedAt", r.startedAt);
    json::put(j, "bluetoothState", r.bluetoothState);
    json::put(j, "seen", r.seen);
    json::putOptional(j, "connectedName", r.connectedName);
    json::put(j, "services", r.services);
    json::put(j, "exchanges", r.exchanges);
    json::putOptional(j, "failure", r.failure);
    json::put(j, "foundWhileHeldByAnotherApp", r.foundWhileHeldByAnotherApp);
    json::putOptional(j, "sessionKey", r.sessionKey);
}

// A report read from a written file has asterisks where the secrets were, since
// discoveryReportJson masks before it encodes.
void from_json(const Json& j, PocketDiscoveryReport& r) {
    r.startedAt = json::getIsoDate(j, "startedAt");
    r.bluetoothState = json::get<std::string>(j, "bluetoothState");
    r.seen = json::get<std::vector<PocketDiscoveryReport::SeenPeripheral>>(j, "seen");
    r.connectedName = json::getOptional<std::string>(j, "connectedName");
    r.services = json::get<std::vector<PocketDiscoveryReport::DiscoveredService>>(j, "services");
    r.exchanges = json::get<std::vector<PocketDiscoveryReport::Exchange>>(j, "exchanges");
    r.failure = json::getOptional<std::string>(j, "failure");
    r.foundWhileHeldByAnotherApp = json::get<bool>(j, "foundWhileHeldByAnotherApp");
    r.sessionKey = json::getOptional<std::string>(j, "sessionKey");
}

std::string discoveryReportJson(const PocketDiscoveryReport& report) {
    // nlohmann::json keeps its members in a sorted map, which gives the sorted keys.
    const nlohmann::json sorted = nlohmann::json::parse(json::dump(json::encode(report.masked())));
    return sorted.dump(2);
}

// Fractions are cut off, so 1700000000.9 gives "pocket-1700000000.json". Saving the same report
// again therefore targets the same file.
std::string discoveryReportFileName(Date startedAt) {
    return "pocket-" + std::to_string(static_cast<long long>(std::trunc(startedAt.unixSeconds()))) + ".json";
}

std::vector<std::string> reportFilesToPrune(std::vector<std::string> names, std::size_t keep) {
    // Files with other names are taken out first, so they are neither counted towards keep nor
    // returned for removal.
    std::erase_if(names, [](const std::string& n) { return !n.starts_with("pocket-") || !n.ends_with(".json"); });
    if (names.size() <= keep) return {};
    // Name order equals time order as long as the second counts have the same number of digits.
    // With keep 2, names ending in 1, 2 and 3 sort to 3, 2, 1; the first two are dropped from the
    // list and 1 is returned.
    std::sort(names.begin(), names.end(), std::greater<>());
    names.erase(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(keep));
    std::sort(names.begin(), names.end());
    return names;
}

void writeDiscoveryReport(const std::filesystem::path& folder, const PocketDiscoveryReport& report) {
    namespace fs = std::filesystem;
    try {
        // A failure here is not final: the write below is still tried and fails on its own if the
        // folder is unusable.
        createPrivateFolders(folder);
    } catch (const std::exception&) {
    }
    std::string bytes;
    try {
        bytes = discoveryReportJson(report);
    } catch (const std::exception&) {
        // Without bytes there is nothing to write, and leaving here also skips the pruning.
        return;
    }
    try {
        writeFileAtomically(folder / discoveryReportFileName(report.startedAt), bytes);
    } catch (const std::exception&) {
    }
    // Listed after the write, so the new report counts among the ten that stay.
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // A listing that broke off is dropped whole, so nothing is pruned on partial knowledge. In the
    // loop below, a file that cannot be removed does not stop the others.
    if (ec) names.clear();
    for (const auto& name : reportFilesToPrune(names, 10)) fs::remove(folder / name, ec);
}

} // namespace nembit
