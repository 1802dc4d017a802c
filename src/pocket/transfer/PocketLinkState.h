#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nembit {

// The card source's view of the link, as the card's screens show it.
struct PocketLinkState {
    enum class Kind { connected, transferring, failed, notConnected, connecting };
    Kind kind = Kind::notConnected;
    std::string text; // the card's name, or the failure's reason
    std::int64_t received = 0;
    std::optional<std::int64_t> expected;

    static PocketLinkState connected(std::string name) { return {Kind::connected, std::move(name), 0, {}}; }
    static PocketLinkState transferring(std::int64_t received, std::optional<std::int64_t> expected) {
        return {Kind::transferring, {}, received, expected};
    }
    static PocketLinkState failed(std::string reason) { return {Kind::failed, std::move(reason), 0, {}}; }
    static PocketLinkState notConnected() { return {}; }
    static PocketLinkState connecting() { return {Kind::connecting, {}, 0, {}}; }

    friend bool operator==(const PocketLinkState&, const PocketLinkState&) = default;
};

// Which way the recording being copied travels.
enum class PocketCopyRoute { wifi, bluetooth };

} // namespace nembit
