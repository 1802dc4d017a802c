#pragma once

#include "base/Uuid.h"

#include <optional>

namespace nembit {

// The main window's destination: a screen, or one client's feed, or one recording.
struct NavigationItem {
    enum class Kind { home, todos, askNembit, devices, folder, recording };
    Kind kind = Kind::home;
    // The client for `folder`, the recording for `recording`.
    std::optional<Uuid> id;

    static NavigationItem home() { return {Kind::home, std::nullopt}; }
    static NavigationItem todos() { return {Kind::todos, std::nullopt}; }
    static NavigationItem askNembit() { return {Kind::askNembit, std::nullopt}; }
    static NavigationItem devices() { return {Kind::devices, std::nullopt}; }
    static NavigationItem folder(const Uuid& id) { return {Kind::folder, id}; }
    static NavigationItem recording(const Uuid& id) { return {Kind::recording, id}; }

    friend bool operator==(const NavigationItem&, const NavigationItem&) = default;
};

} // namespace nembit
