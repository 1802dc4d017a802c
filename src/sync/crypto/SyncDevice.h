#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <tuple>

namespace nembit {

// One device of the account as the sync service lists it.
struct SyncDevice {
    Uuid deviceId;
    std::string name;
    // "trusted" (holds the library key) or "pending" (waits for approval); other values kept as they come.
    std::string status;
    // Base64 texts, as registered or revealed.
    std::optional<std::string> publicKey;
    std::optional<std::string> commitment;
    std::optional<std::string> deviceNonce;
    std::optional<Uuid> approverId;
    std::optional<std::string> approverNonce;
    bool hasKeyPackage = false;
    // As the service writes them.
    std::string createdAt;
    std::string updatedAt;

    bool isPending() const { return status == "pending"; }
    // `createdAt` as an ISO 8601 date, with or without fractional seconds; nothing when it is not one.
    std::optional<Date> createdDate() const;

    static constexpr auto fields() {
        using fields::field;
        using D = SyncDevice;
        return std::tuple{field("deviceId", &D::deviceId),           field("name", &D::name),
                          field("status", &D::status),               field("publicKey", &D::publicKey),
                          field("commitment", &D::commitment),       field("deviceNonce", &D::deviceNonce),
                          field("approverId", &D::approverId),       field("approverNonce", &D::approverNonce),
                          field("hasKeyPackage", &D::hasKeyPackage), field("createdAt", &D::createdAt),
                          field("updatedAt", &D::updatedAt)};
    }
    friend bool operator==(const SyncDevice& a, const SyncDevice& b) { return fields::recordEqual(a, b); }
};

void from_json(const nlohmann::ordered_json& j, SyncDevice& value);

} // namespace nembit
