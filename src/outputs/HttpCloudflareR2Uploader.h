#pragma once

#include "outputs/CloudflareR2Uploader.h"
#include "platform/crypto/SecretBytes.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace nembit {

class Clock;
class Executor;
class HttpClient;

// The archive uploader over the app's HTTP client. Each upload compresses the
// audio where it can, seals it with the library key into a private file, and
// sends that file to the service's archive or, signed, to the own bucket; the
// temporary files are removed on every path and the recording's own file is
// never changed. Work runs on `work` (a serial queue: one upload at a time);
// results come back on the main executor. The R2 secret never appears in a
// log line or a sentence.
class HttpCloudflareR2Uploader final : public CloudflareR2Uploader {
public:
    // Gaps without a byte moving before a request gives up.
    static constexpr std::chrono::seconds uploadTimeout{120};
    static constexpr std::chrono::seconds deleteTimeout{30};
    static constexpr std::string_view sealedPrefix = "nembit-sealed-";
    static constexpr std::string_view notSealedSentence =
        "Your archive did not confirm it stored the audio encrypted, so it is not marked as backed up.";

    struct Dependencies {
        HttpClient& http;
        Executor& work;
        const Clock& clock;
        // Main thread: the library key that seals the audio, or nothing.
        std::function<std::optional<SecretBytes>()> sealingKey;
        // Main thread: whether the user chose the own bucket over the service.
        std::function<bool()> prefersOwnBucket;
        // Main thread, after a confirmed service upload.
        std::function<void(const Uuid&)> clearExpired;
        // A private folder for the compressed and the sealed copies.
        std::filesystem::path temporaryFolder;
    };

    explicit HttpCloudflareR2Uploader(Dependencies deps);

    void upload(Request request, Completion done) override;
    void deleteFromService(Uuid recordingId, std::string serviceAddress, std::string bearerToken,
                           DeleteCompletion done) override;

    // The blocking steps, on the work queue. `key` and `prefersOwnBucket` were read on the main thread.
    Uploaded prepareAndRoute(const Request& request, bool prefersOwnBucket, const std::optional<SecretBytes>& key,
                             bool& sentToService) const;
    std::string putToService(const std::filesystem::path& sealed, const Uuid& recordingId,
                             std::string_view serviceAddress, std::string_view bearerToken) const;
    void putToOwnBucket(const std::filesystem::path& sealed, std::string_view objectKey, std::string_view bucket,
                        std::string_view accountId, std::string_view accessKeyId, std::string_view secretAccessKey,
                        std::string_view contentType) const;
    void deleteNow(const Uuid& recordingId, std::string_view serviceAddress, std::string_view bearerToken) const;

private:
    Dependencies deps_;
};

} // namespace nembit
