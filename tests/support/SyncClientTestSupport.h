/*
 * Helpers for checking how a sync call fails: one catches the SyncTransportError that a call
 * throws, the other writes such an error's fields as text.
 */
#pragma once

#include "sync/crypto/SyncTransportError.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace nembit {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the error's own
// namespace.
inline void PrintTo(const SyncTransportError& error, std::ostream* out) {
    *out << "case " << int(error.which()) << " \"" << error.what() << "\" status " << error.status() << " revision "
         << error.revision() << " deleted " << error.deleted() << " deletedRevision "
         << (error.deletedRevision() ? std::to_string(*error.deletedRevision()) : "none");
}

namespace test {

// The refusal a call ends in; nothing when it returns.
inline std::optional<SyncTransportError> transportFailureOf(const std::function<void()>& call) {
    // Exceptions of other types pass through to the caller.
    try {
        call();
    } catch (const SyncTransportError& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace test
} // namespace nembit
