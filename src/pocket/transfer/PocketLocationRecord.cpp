#include "pocket/transfer/PocketLocationRecord.h"

#include <nlohmann/json.hpp>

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
    try {
        const auto j = nlohmann::json::parse(bytes);
        PocketLocationRecord r;
        r.latitude = j.at("latitude").get<double>();
        r.longitude = j.at("longitude").get<double>();
        r.timestamp = Date{j.at("timestamp").get<double>()};
        if (j.contains("address") && !j["address"].is_null()) r.address = j["address"].get<std::string>();
        r.deviceName = j.at("deviceName").get<std::string>();
        if (j.contains("lastRSSI") && !j["lastRSSI"].is_null()) r.lastRSSI = j["lastRSSI"].get<int>();
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace nembit
