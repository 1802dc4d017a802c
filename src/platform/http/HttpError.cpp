/*
 * Gives a failed transfer its fixed English sentence, chosen by kind, and passes both to the
 * CaseError base, keeping the reply status beside them.
 */
#include "platform/http/HttpError.h"

namespace nembit {

HttpError::HttpError(Kind kind, int status) : CaseError(kind, sentence(kind)), status_(status) {}

const char* HttpError::sentence(Kind kind) {
    switch (kind) {
    case Kind::invalidRequest: return "The request could not be made.";
    case Kind::insecureUrl: return "Only secure (https) connections are allowed.";
    case Kind::cannotFindHost: return "A server with the specified hostname could not be found.";
    case Kind::cannotConnect: return "Could not connect to the server.";
    case Kind::secureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case Kind::timedOut: return "The request timed out.";
    case Kind::connectionLost: return "The network connection was lost.";
    case Kind::cancelled: return "The request was cancelled.";
    case Kind::replyTooLarge: return "The server's reply was larger than allowed.";
    case Kind::redirectRefused: return "The server redirected the request to another address.";
    case Kind::fileFailed: return "A file for the transfer could not be read or written.";
    }
    // Reached only when kind holds no named enumerator, such as a value cast from an integer. The
    // switch has no default, so a compiler that checks switches can warn when a new kind lacks its
    // sentence.
    return "The request could not be made.";
}

} // namespace nembit
