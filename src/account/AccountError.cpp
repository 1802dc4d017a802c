/*
 * Builds the failures of account requests, each with its user-facing sentence already worked out.
 * A factory asks errorDescription for the sentence of its kind, then passes it to the private
 * constructor with the status and lock time. The text is therefore fixed when the error is made,
 * including the local time shown for a lock.
 */
#include "account/AccountError.h"

#include "base/Date.h"
#include "base/LocalDateText.h"

namespace nembit {

AccountError::AccountError(Kind kind, std::string sentence, int status, std::optional<std::string> lockedUntil)
    : CaseError(kind, std::move(sentence)), status_(status), lockedUntil_(std::move(lockedUntil)) {}

// Only server and transport use carried: the first returns it unchanged, the second appends it, so
// "timed out" becomes "Could not reach nembit: timed out".
std::string AccountError::errorDescription(Kind kind, const std::string& carried,
                                           const std::optional<std::string>& lockedUntil) {
    switch (kind) {
    case Kind::server: return carried;
    case Kind::locked:
        if (lockedUntil) {
            // A missing time, one that does not parse, or one that formats to empty text falls
            // through to the general sentence below, so a lock is still reported.
            if (auto end = iso8601::parse(*lockedUntil, false)) {
                const auto time = localShortTimeText(*end);
                if (!time.empty()) return "This account is locked until " + time + " after too many failed sign-ins.";
            }
        }
        return "This account is temporarily locked after too many failed sign-ins.";
    case Kind::transport: return "Could not reach nembit: " + carried;
    case Kind::noHost: return "This build has no nembit server address, so it cannot sign in.";
    case Kind::invalidResponse: return "The server sent a reply nembit could not read.";
    case Kind::mfaRequired: return "Enter the six digit code from your authenticator app.";
    }
    // Reached only when kind holds a value outside the enumerators.
    return carried;
}

AccountError AccountError::server(int status, std::string message) {
    return AccountError(Kind::server, errorDescription(Kind::server, message, std::nullopt), status, std::nullopt);
}

AccountError AccountError::locked(std::optional<std::string> lockedUntil) {
    // Built before the return statement because the constructor's arguments have no fixed order:
    // lockedUntil could be moved from before its text was read.
    auto sentence = errorDescription(Kind::locked, {}, lockedUntil);
    return AccountError(Kind::locked, std::move(sentence), 423, std::move(lockedUntil));
}

AccountError AccountError::transport(std::string description) {
    return AccountError(Kind::transport, errorDescription(Kind::transport, description, std::nullopt), 0,
                        std::nullopt);
}

AccountError AccountError::noHost() {
    return AccountError(Kind::noHost, errorDescription(Kind::noHost, {}, std::nullopt), 0, std::nullopt);
}

AccountError AccountError::invalidResponse() {
    return AccountError(Kind::invalidResponse, errorDescription(Kind::invalidResponse, {}, std::nullopt), 0,
                        std::nullopt);
}

AccountError AccountError::mfaRequired() {
    return AccountError(Kind::mfaRequired, errorDescription(Kind::mfaRequired, {}, std::nullopt), 0, std::nullopt);
}

} // namespace nembit
