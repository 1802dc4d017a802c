/*
 * Builds the errors that tell the sync engine how a request to the service failed. The constructor
 * is private, so the named factories are the way in: each passes a case and a sentence to
 * CaseError, then fills the payload fields that belong to that case and leaves the others at their
 * defaults. Equality can therefore compare every payload field whatever the case.
 */
#include "sync/crypto/SyncTransportError.h"

#include <utility>

namespace nembit {

SyncTransportError::SyncTransportError(Failure failure, std::string sentence)
    : CaseError(failure, std::move(sentence)) {}

SyncTransportError SyncTransportError::conflict(std::int64_t revision, bool deleted) {
    SyncTransportError e(Failure::conflict, "The item changed on the server since this device last read it.");
    e.revision_ = revision;
    e.deleted_ = deleted;
    return e;
}

SyncTransportError SyncTransportError::notFound(std::optional<std::int64_t> deletedRevision) {
    SyncTransportError e(Failure::notFound, "The server has no such item.");
    e.deletedRevision_ = deletedRevision;
    return e;
}

SyncTransportError SyncTransportError::server(int status, std::string message) {
    // The text is copied into the base first and moved into message_ afterwards; moving it here
    // would leave nothing for message_.
    SyncTransportError e(Failure::server, message);
    e.status_ = status;
    e.message_ = std::move(message);
    return e;
}

SyncTransportError SyncTransportError::transport(std::string message) {
    SyncTransportError e(Failure::transport, message);
    e.message_ = std::move(message);
    return e;
}

SyncTransportError SyncTransportError::accountFull(std::string message) {
    SyncTransportError e(Failure::accountFull, message);
    e.message_ = std::move(message);
    return e;
}

SyncTransportError SyncTransportError::expired() {
    return {Failure::expired, "The server no longer keeps this item's stored copy."};
}

SyncTransportError SyncTransportError::resyncRequired() {
    return {Failure::resyncRequired, "The server's change history has to be read again from the start."};
}

SyncTransportError SyncTransportError::unauthorised() {
    return {Failure::unauthorised, "The server did not accept this device's session."};
}

SyncTransportError SyncTransportError::rateLimited() {
    return {Failure::rateLimited, "The server asked this device to slow down."};
}

SyncTransportError SyncTransportError::tooLarge() {
    return {Failure::tooLarge, "An item was larger than any device can write"};
}

// The base's sentence needs no test of its own, since it is fixed by the case or equal to
// message_. Thus conflict(5, false) equals another conflict(5, false) but not conflict(6, false).
bool operator==(const SyncTransportError& a, const SyncTransportError& b) {
    return a.which() == b.which() && a.revision_ == b.revision_ && a.deleted_ == b.deleted_ &&
           a.deletedRevision_ == b.deletedRevision_ && a.status_ == b.status_ && a.message_ == b.message_;
}

} // namespace nembit
