#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace nembit {

// Compares each file of a downloaded model with the SHA-256 its ".metadata" sidecar records.
namespace ModelIntegrity {

struct Mismatch {
    std::string file; // relative to the model folder, no "/" at either end
    std::string expected;
    std::string found;
    friend bool operator==(const Mismatch&, const Mismatch&) = default;
};

// Mismatches sorted by file; files without a readable expected hash, or that cannot be opened, are skipped.
// A stop ends it between two pieces of a file by throwing MainLoopStopped, never as a mismatch.
std::vector<Mismatch> verify(const std::filesystem::path& modelFolder, const std::filesystem::path& sidecarFolder,
                             const std::stop_token& stop = {});
// The sidecar's second non-empty line when it is 64 hex digits, lower-cased.
std::optional<std::string> expectedHash(const std::filesystem::path& sidecar);
// The file's SHA-256 in lower-case hex, read in 1 MiB pieces; none when it cannot be opened. A stop ends it
// between two pieces by throwing MainLoopStopped.
std::optional<std::string> sha256Hex(const std::filesystem::path& file, const std::stop_token& stop = {});
// The sentence for the user; none for an empty list.
std::optional<std::string> message(const std::vector<Mismatch>& mismatches);

} // namespace ModelIntegrity

} // namespace nembit
