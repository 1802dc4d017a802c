/*
 * Turns the sound server's source list into microphone entries. Lookups by uid and of the default
 * input both go through inputDevices, so its filter holds for them too.
 */
#include "platform/audio/AudioInputs.h"

#include "platform/audio/PulseConnection.h"

namespace nembit::AudioInputs {

std::vector<Device> inputDevices(PulseConnection& connection) {
    std::vector<Device> devices;
    for (const auto& source : connection.sources()) {
        if (source.isMonitor || source.channels < 1 || source.name.empty()) continue;
        devices.push_back(Device{source.index, source.name,
                                 source.description.empty() ? "Microphone" : source.description, source.isBuiltIn});
    }
    return devices;
}

std::optional<Device> device(PulseConnection& connection, const std::string& uid) {
    for (auto& d : inputDevices(connection))
        if (d.uid == uid) return d;
    return std::nullopt;
}

// A default source that is a monitor or has no channels gives nothing, because inputDevices leaves
// it out; no other input is chosen instead.
std::optional<Device> defaultInputDevice(PulseConnection& connection) {
    const auto name = connection.serverInfo().defaultSourceName;
    if (name.empty()) return std::nullopt;
    return device(connection, name);
}

std::optional<std::string> defaultInputName(PulseConnection& connection) {
    if (auto d = defaultInputDevice(connection)) return d->name;
    return std::nullopt;
}

} // namespace nembit::AudioInputs
