#pragma once

#include <string>

namespace nembit {

// The state of one AI provider's key.
struct AIConnectionStatus {
    enum class Kind { connected, failed, notConfigured, untested, testing, notSaved };

    Kind kind = Kind::notConfigured;
    int modelCount = 0;      // with connected: the models the key can use
    std::string message;     // with failed: the test's error message

    static AIConnectionStatus connected(int modelCount) { return {Kind::connected, modelCount, {}}; }
    static AIConnectionStatus failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
    static AIConnectionStatus notConfigured() { return {Kind::notConfigured, 0, {}}; }
    static AIConnectionStatus untested() { return {Kind::untested, 0, {}}; }
    static AIConnectionStatus testing() { return {Kind::testing, 0, {}}; }
    static AIConnectionStatus notSaved() { return {Kind::notSaved, 0, {}}; }

    friend bool operator==(const AIConnectionStatus&, const AIConnectionStatus&) = default;
};

} // namespace nembit
