#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <string>
#include <vector>

namespace nembit::test {

// A throw-away certificate authority and a server certificate it signed for
// the given host names (and 127.0.0.1), as PEM files in a private folder.
class TestCertificates {
public:
    explicit TestCertificates(std::vector<std::string> hostNames);

    const std::vector<std::string>& hostNames() const { return hostNames_; }
    std::filesystem::path caFile() const { return dir_ / "ca.pem"; }
    std::filesystem::path certificateFile() const { return dir_ / "server.pem"; }
    std::filesystem::path keyFile() const { return dir_ / "server-key.pem"; }

private:
    std::vector<std::string> hostNames_;
    TempDir dir_;
};

} // namespace nembit::test
