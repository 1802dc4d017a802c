#pragma once

#include "base/Error.h"

namespace nembit {

enum class HttpErrorKind {
    invalidRequest,
    insecureUrl,
    cannotFindHost,
    cannotConnect,
    secureConnectionFailed,
    timedOut,
    connectionLost,
    cancelled,
    replyTooLarge,
    redirectRefused,
    fileFailed,
};

// A transfer that produced no reply. A reply with an error status is not an
// HttpError: the caller reads its status and body.
class HttpError : public CaseError<HttpErrorKind> {
public:
    using Kind = HttpErrorKind;
    explicit HttpError(Kind kind, int status = 0);
    static const char* sentence(Kind kind);

    // The status of the reply being read when the transfer stopped (one over
    // the size cap, say); 0 when no reply had begun.
    int status() const { return status_; }

private:
    int status_ = 0;
};

} // namespace nembit
