#pragma once

#include "base/Error.h"

#include <string>

namespace nembit {

enum class R2UploadFailure {
    invalidEndpoint,
    uploadFailed,
    deleteFailed,
    fileNotFound,
    emptyFile,
    notConfigured,
    syncNeeded,
    ownBucketNeedsSync,
};

// The archive uploader's errors; what() is the sentence shown.
class R2UploadError : public CaseError<R2UploadFailure> {
public:
    // `detail`: the address that failed to form, or the reason an upload or a removal failed.
    explicit R2UploadError(R2UploadFailure which, const std::string& detail = {});
    static std::string sentence(R2UploadFailure which, const std::string& detail = {});
};

} // namespace nembit
