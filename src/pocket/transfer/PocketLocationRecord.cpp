#include "pocket/transfer/PocketLocationRecord.h"

#include "base/Json.h"

#include <cmath>

namespace nembit {

std::string PocketLocationRecord::encoded() const {
    if (!std::isfinite(latitude) || !std::isfinite(longitude)) return {};
    nlohmann::ordered_json j;
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    j["timestamp"] = timestamp.secondsSinceReferenceDate;
    if (address) j["address"] = *address;
    j["deviceName"] = deviceName;
    if (lastRSSI) j["lastRSSI"] = *lastRSSI;
    return j.dump();
}

std::optional<PocketLocationRecord> PocketLocationRecord::decoded(std::string_view bytes) {
    // The record comes back from the stored settings, which a damaged or edited
    // file can fill with anything: every field is checked, and a record that
    // fails is treated as never stored.
    try {
        const auto j = json::parse(bytes);
        if (!j.is_object()) return std::nullopt;
        PocketLocationRecord r;
        r.latitude = json::get<double>(j, "latitude");
        r.longitude = json::get<double>(j, "longitude");
        if (std::fabs(r.latitude) > 90 || std::fabs(r.longitude) > 180) return std::nullopt;
        r.timestamp = Date{json::get<double>(j, "timestamp")};
        r.address = json::getOptional<std::string>(j, "address");
        r.deviceName = json::get<std::string>(j, "deviceName");
        // A Bluetooth signal strength is a signed byte of dBm.
        r.lastRSSI = json::getOptional<int>(j, "lastRSSI");
        if (r.lastRSSI && (*r.lastRSSI < -128 || *r.lastRSSI > 127)) return std::nullopt;
        return r;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace nembit
