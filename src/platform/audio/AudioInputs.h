#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nembit {

class PulseConnection;

// The computer's audio inputs as the sound server lists them. Every call asks
// the server afresh; nothing is cached. Failures give a shorter or empty list,
// never an error.
namespace AudioInputs {

struct Device {
    std::uint32_t id = 0;
    std::string uid; // the sound server's stable name of the source
    std::string name;
    bool isBuiltIn = false;
    friend bool operator==(const Device&, const Device&) = default;
};

// Every input with at least one channel and a name, in the server's order;
// the monitors of outputs are not inputs.
std::vector<Device> inputDevices(PulseConnection& connection);
std::optional<Device> device(PulseConnection& connection, const std::string& uid);
std::optional<Device> defaultInputDevice(PulseConnection& connection);
std::optional<std::string> defaultInputName(PulseConnection& connection);

} // namespace AudioInputs
} // namespace nembit
