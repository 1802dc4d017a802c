#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string>

namespace nembit {

class AppSettings;
class CloudflareR2Uploader;

// Maintenance operations without state of their own.
struct DeveloperTools {
    static constexpr std::string_view probeFileName = "nembit-own-bucket-probe.wav";
    static constexpr std::string_view probeContent = "nembit connection probe";

    // Whether the own-bucket fields are filled in (the archive switch plays no part).
    static bool canProbeOwnBucket(const AppSettings& settings);

    using ProbeCompletion = std::function<void(std::string text, std::exception_ptr error)>;
    // Uploads a small probe file to the user's own bucket and reports where it
    // went, or the error of the write or the upload. The probe file lives in a
    // private folder made under `tempRoot` and is removed in every case.
    // Main thread; `done` runs on the main executor.
    static void probeOwnBucket(AppSettings& settings, CloudflareR2Uploader& uploader, ProbeCompletion done,
                               const std::filesystem::path& tempRoot = std::filesystem::temp_directory_path());
};

} // namespace nembit
