#pragma once

#include "base/Uuid.h"

#include <filesystem>
#include <exception>
#include <functional>
#include <string>

namespace nembit {

// The archive uploader: seals a local file and stores it in the service's
// archive or the user's own R2 bucket, chosen from the values given and the
// archive settings. With an empty service address and token only the own
// bucket can be chosen.
class CloudflareR2Uploader {
public:
    struct Request {
        std::filesystem::path file;
        Uuid recordingId;
        std::string bucketName;
        std::string accountId;
        std::string accessKeyId;
        std::string secretAccessKey;
        std::string serviceAddress;
        std::string bearerToken;
    };
    // The remote path of the stored object, or the error whose sentence is shown.
    using Completion = std::function<void(std::string remotePath, std::exception_ptr error)>;

    virtual ~CloudflareR2Uploader() = default;
    // Works on the uploader's own queue; `done` runs on the main executor.
    // The file must exist and be non-empty.
    virtual void upload(Request request, Completion done) = 0;
};

} // namespace nembit
