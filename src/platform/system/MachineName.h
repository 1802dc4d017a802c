#pragma once

#include <filesystem>
#include <string>

namespace nembit {

// The name people gave this computer: the pretty host name of the machine
// information file, else the host name; empty when there is neither.
class MachineName {
public:
    static std::string pretty(const std::filesystem::path& machineInfo = "/etc/machine-info");
    // The PRETTY_HOSTNAME value of a machine information text, unquoted.
    static std::string prettyFrom(const std::string& machineInfoText);
};

} // namespace nembit
