#pragma once

#include "base/Error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace nembit {

enum class SyncTransportFailure {
    conflict,
    notFound,
    server,
    transport,
    accountFull,
    expired,
    resyncRequired,
    unauthorised,
    rateLimited,
    tooLarge,
};

// How a request to the sync service failed. Two errors are equal when their
// case and payload are. The texts of `server`, `transport` and `accountFull`
// are what the user reads; the sync engine words the other cases itself.
class SyncTransportError : public CaseError<SyncTransportFailure> {
public:
    using Failure = SyncTransportFailure;

    // A write or delete named a revision that is no longer current.
    static SyncTransportError conflict(std::int64_t revision, bool deleted);
    // No such item, device or recording; with the revision of its deletion when the server gave one.
    static SyncTransportError notFound(std::optional<std::int64_t> deletedRevision = std::nullopt);
    static SyncTransportError server(int status, std::string message);
    // No HTTP reply came.
    static SyncTransportError transport(std::string message);
    static SyncTransportError accountFull(std::string message);
    static SyncTransportError expired();
    static SyncTransportError resyncRequired();
    static SyncTransportError unauthorised();
    static SyncTransportError rateLimited();
    // An item's stored copy is over the size any device reads.
    static SyncTransportError tooLarge();

    // conflict
    std::int64_t revision() const { return revision_; }
    bool deleted() const { return deleted_; }
    // notFound
    const std::optional<std::int64_t>& deletedRevision() const { return deletedRevision_; }
    // server
    int status() const { return status_; }
    // server, transport, accountFull
    const std::string& message() const { return message_; }

    friend bool operator==(const SyncTransportError& a, const SyncTransportError& b);

private:
    SyncTransportError(Failure failure, std::string sentence);

    std::int64_t revision_ = 0;
    bool deleted_ = false;
    std::optional<std::int64_t> deletedRevision_;
    int status_ = 0;
    std::string message_;
};

} // namespace nembit
