#pragma once

#include "base/Uuid.h"

#include <optional>

namespace nembit {

// The main window's destination: a screen, or one client's feed, or one recording.
struct MacNavigationItem {
    enum class Kind { home, todos, askNembit, devices, folder, recording };
    Kind kind = Kind::home;
    // The client for `folder`, the recording for `recording`.
    std::optional<Uuid> id;

    static MacNavigationItem home() { return {Kind::home, std::nullopt}; }
    static MacNavigationItem todos() { return {Kind::todos, std::nullopt}; }
    static MacNavigationItem askNembit() { return {Kind::askNembit, std::nullopt}; }
    static MacNavigationItem devices() { return {Kind::devices, std::nullopt}; }
    static MacNavigationItem folder(const Uuid& id) { return {Kind::folder, id}; }
    static MacNavigationItem recording(const Uuid& id) { return {Kind::recording, id}; }

    friend bool operator==(const MacNavigationItem&, const MacNavigationItem&) = default;
};

} // namespace nembit
