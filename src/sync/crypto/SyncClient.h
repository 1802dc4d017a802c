#pragma once

#include "sync/crypto/SyncDevice.h"
#include "sync/crypto/SyncTransport.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class HttpClient;
class SyncTokenSource;
struct HttpRequest;
struct HttpResponse;

// The client of the sync service: the change feed and sealed items, the
// device registry and archived audio, for one account's session token. An
// immutable value, copied freely; its requests block (run them off the main
// thread), keep no state, use no cache and are never retried. Every request
// carries the token as a bearer credential and has 60 seconds; ids travel
// as lower-case UUID text. Each reply is capped while it is read.
class SyncClient final : public SyncTransport {
public:
    // A sealed item over this is refused: no device can write one.
    static constexpr std::size_t kMaxItemBytes = 4'194'304;
    // Far above a page of any size the engine asks for.
    static constexpr std::size_t kMaxFeedPageBytes = 8 * 1024 * 1024;
    // Device lists, revisions, key packages and error bodies.
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
    // Above the largest archive the app writes (a WAV file stops at 4 GiB).
    static constexpr std::size_t kMaxArchiveBytes = std::size_t(5) << 30;
    static constexpr std::size_t kMaxDeviceNameCharacters = 80;

    struct KeyPackage {
        std::string package;
        Uuid approverId;
        friend bool operator==(const KeyPackage&, const KeyPackage&) = default;
    };
    struct Download {
        // A 0600 file in the client's private download folder; the caller owns it.
        std::filesystem::path file;
        std::optional<std::string> contentType;
    };

    // `baseURL` is the service's API address (https; http only to a loopback
    // stand-in that `session` allows); a trailing "/" is dropped. Archive
    // downloads land in `downloadFolder`, made private when missing.
    // Throws std::invalid_argument for an address that is not http(s).
    SyncClient(std::string baseURL, std::string token, const HttpClient& session,
               std::filesystem::path downloadFolder);

    // An archive download ends when no byte moves for `stall`, and in any case
    // after `total`, so a peer that trickles bytes cannot hold it for ever.
    struct ArchiveTimeouts {
        std::chrono::milliseconds total{std::chrono::hours(4)};
        std::chrono::seconds stall{60};
    };
    void setArchiveTimeouts(ArchiveTimeouts timeouts) { archiveTimeouts_ = timeouts; }

    // The client of the signed-in account; nothing while nobody is signed in
    // or when `baseURL` is not an address. Main thread.
    static std::optional<SyncClient> current(const SyncTokenSource& account, std::string_view baseURL,
                                             const HttpClient& session, std::filesystem::path downloadFolder);

    const std::string& baseURL() const { return baseURL_; }

    SyncChangesPage fetchChanges(std::int64_t since, std::int64_t limit) const override;
    SyncFetchedItem fetchItem(const Uuid& id) const override;
    std::int64_t putItem(const Uuid& id, SyncKind kind, std::int64_t revision,
                         std::string_view sealed) const override;
    std::int64_t deleteItem(const Uuid& id, std::int64_t revision) const override;

    // The account's devices; a reply that does not decode throws json::DecodeError.
    std::vector<SyncDevice> devices() const;
    // The name is cut to its first 80 user-perceived characters; an absent key
    // or commitment is left out of the request.
    void registerDevice(const Uuid& deviceId, std::string_view name, std::optional<std::string_view> publicKey,
                        std::optional<std::string_view> commitment, bool trusted) const;
    // A device already gone is no failure.
    void removeDevice(const Uuid& deviceId) const;
    void approveDevice(const Uuid& deviceId, const Uuid& approverId, std::string_view nonce) const;
    void revealKey(const Uuid& deviceId, std::string_view publicKey, std::string_view nonce) const;
    void sendKeyPackage(const Uuid& deviceId, const Uuid& approverId, std::string_view package) const;
    // The package left for this device and who left it; nothing while none
    // waits or when the reply does not hold one. A reply that is not JSON
    // throws json::DecodeError.
    std::optional<KeyPackage> fetchKeyPackage(const Uuid& deviceId) const;
    // A recording's archived audio, received straight into a file. Every
    // failure removes the file. Statuses other than 2xx, 401 and 404 give
    // `server` with "The archive answered " and the status.
    Download downloadRecording(const Uuid& recordingId) const;

    // The revision in a write's or delete's reply. A body that is not JSON
    // throws json::DecodeError; one without an integer "revision" gives
    // `server` with status 200 and "No revision in the reply".
    static std::int64_t revisionFromReply(std::string_view body);

private:
    HttpRequest request(std::string method, std::string_view path) const;
    // The 2xx reply, or the failure its status means. `fetchingItem` turns on
    // the rules of an item read: the service's own not-found and the item cap.
    HttpResponse send(const HttpRequest& r, bool fetchingItem = false) const;
    void post(std::string_view path, std::string body) const;

    std::string baseURL_;
    std::string token_;
    const HttpClient* session_;
    std::filesystem::path downloadFolder_;
    ArchiveTimeouts archiveTimeouts_;
};

} // namespace nembit
