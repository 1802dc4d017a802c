/*
 * Builds the errors of the cloud routes: each factory pairs a kind with a finished sentence for
 * the user, and only the HTTP one passes a status, so status() is 0 for the others.
 */
#include "transcription/CloudSTTError.h"

#include "app/PlatformWording.h"

namespace nembit {

CloudSTTError CloudSTTError::missingKey(const std::string& name) {
    return {Kind::missingKey, "There is no " + name + " key, so the recording is transcribed on this " +
                                  std::string(PlatformWording::deviceName) + " instead."};
}

CloudSTTError CloudSTTError::httpError(int status, const std::string& detail) {
    return {Kind::httpError, "Cloud transcription failed (HTTP " + std::to_string(status) + "): " + detail, status};
}

CloudSTTError CloudSTTError::invalidResponse() {
    return {Kind::invalidResponse, "Cloud transcription sent back an answer nembit could not read."};
}

} // namespace nembit
