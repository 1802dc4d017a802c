#pragma once

#include "base/Error.h"

#include <optional>
#include <string>

namespace nembit {

enum class AccountErrorKind {
    server,          // the service answered, and not with success
    locked,          // too many failed sign-ins (HTTP 423)
    transport,       // no reply arrived
    noHost,          // the service address is missing or does not parse
    invalidResponse, // something arrived that is not an HTTP reply
    mfaRequired,     // the account's two-step code is needed
};

// A failed request to the Nembit service; what() is the sentence shown to the
// user. Never carries a token, password or code.
class AccountError : public CaseError<AccountErrorKind> {
public:
    using Kind = AccountErrorKind;

    static AccountError server(int status, std::string message);
    static AccountError locked(std::optional<std::string> lockedUntil);
    static AccountError transport(std::string description);
    static AccountError noHost();
    static AccountError invalidResponse();
    static AccountError mfaRequired();

    // The HTTP status of a `server` error; 0 otherwise.
    int status() const { return status_; }
    // The service's "lockedUntil" text of a `locked` error.
    const std::optional<std::string>& lockedUntil() const { return lockedUntil_; }

    static std::string errorDescription(Kind kind, const std::string& carried,
                                        const std::optional<std::string>& lockedUntil);

private:
    AccountError(Kind kind, std::string sentence, int status, std::optional<std::string> lockedUntil);
    int status_ = 0;
    std::optional<std::string> lockedUntil_;
};

} // namespace nembit
