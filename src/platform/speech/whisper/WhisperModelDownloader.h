#pragma once

#include "base/Error.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

namespace nembit {

class WhisperDownloadError : public Error {
public:
    using Error::Error;
};

// Fetches model files from the public model hub over HTTPS with libcurl. A file grows in
// "<name>.incomplete" in the bookkeeping folder, so a cut download resumes where it stopped; it
// moves into place only when its SHA-256 is the one the hub names, which the ".metadata" sidecar
// beside it then records (first line the hub's revision, second the SHA-256, third the time).
class WhisperModelDownloader {
public:
    static constexpr const char* kHubBaseUrl = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main";

    // baseUrl: where "<baseUrl>/<file>" serves each file.
    explicit WhisperModelDownloader(std::string baseUrl = kHubBaseUrl);

    // Downloads one file to folder/file; progress gets the fraction done, 0.0 to 1.0. Throws
    // WhisperDownloadError; a partial file stays for the next attempt unless its hash was wrong
    // or nothing of it arrived. A stop ends it as cancel() does.
    std::filesystem::path download(const std::string& file, const std::filesystem::path& folder,
                                   const std::filesystem::path& bookkeeping,
                                   const std::function<void(double)>& progress = {}, std::stop_token stop = {});
    // Stops a download under way from another thread; it throws and keeps what it has.
    void cancel() { cancelled_ = true; }
    // Removes the empty "<name>.incomplete" files that downloads which never received a byte
    // left in `bookkeeping` (and its subfolders). Never throws.
    static void removeEmptyPartials(const std::filesystem::path& bookkeeping);

    // The file's SHA-256 as 64 lower-case hex digits, read in 1 MiB pieces; empty when unreadable. A stop
    // ends it between two pieces by throwing MainLoopStopped: a model of half a gigabyte takes a while.
    static std::string sha256Hex(const std::filesystem::path& file, const std::stop_token& stop = {});

private:
    std::string baseUrl_;
    std::atomic<bool> cancelled_{false};
};

} // namespace nembit
