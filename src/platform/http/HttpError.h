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
    explicit HttpError(Kind kind);
    static const char* sentence(Kind kind);
};

} // namespace nembit
