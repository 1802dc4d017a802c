/*
 * A plain value naming what to record, the whole system or one application, with equality and a
 * hash that both cover all five fields so entries can be compared or used as hash keys.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nembit {

// One entry of the system-audio source list: the whole system, or one
// running meeting or browser application.
struct SystemAudioSource {
    // The factories fill these by position, so a reordered or inserted field has to be matched
    // there.
    std::string id;
    std::string name;
    std::optional<std::string> bundleIdentifier;
    bool isSystemWide = false;
    bool isMeetingApp = false;

    static SystemAudioSource allSystemAudio() {
        return SystemAudioSource{"system.all", "All system audio", std::nullopt, true, false};
    }
    static SystemAudioSource application(const std::string& bundleIdentifier, const std::string& name) {
        return SystemAudioSource{"app." + bundleIdentifier, name, bundleIdentifier, false, true};
    }

    friend bool operator==(const SystemAudioSource&, const SystemAudioSource&) = default;
};

} // namespace nembit

template <>
struct std::hash<nembit::SystemAudioSource> {
    std::size_t operator()(const nembit::SystemAudioSource& s) const noexcept {
        std::hash<std::string> h;
        std::size_t v = h(s.id);
        v = v * 131 + h(s.name);
        v = v * 131 + (s.bundleIdentifier ? h(*s.bundleIdentifier) : 0);
        // Multiplying by 4 frees the two lowest bits for the flags.
        return v * 4 + (s.isSystemWide ? 2 : 0) + (s.isMeetingApp ? 1 : 0);
    }
};
