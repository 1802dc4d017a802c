#pragma once

#include "base/Uuid.h"
#include "library/ArchiveCopyKind.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nembit {

class Date;

// The archive uploader: seals a local file and stores it in the service's
// archive or the user's own R2 bucket, chosen from the values given and the
// archive settings, and removes a copy from the service's archive. With an
// empty service address and token only the own bucket can be chosen.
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
    // Where the sealed copy now lives and what kind of copy was sealed.
    struct Uploaded {
        std::string key;
        ArchiveCopyKind copy = ArchiveCopyKind::asRecorded;
        friend bool operator==(const Uploaded&, const Uploaded&) = default;
    };
    // The upload, or the error whose sentence is shown.
    using Completion = std::function<void(Uploaded uploaded, std::exception_ptr error)>;
    using DeleteCompletion = std::function<void(std::exception_ptr error)>;

    // Cloudflare's R2 storage domain after a dot: the own bucket's host is the account ID followed by it.
    static constexpr std::string_view r2EndpointSuffix = ".r2.cloudflarestorage.com";
    static constexpr std::string_view sealedContentType = "application/vnd.nembit.sealed-audio";

    virtual ~CloudflareR2Uploader() = default;
    // Works on the uploader's own queue; `done` runs on the main executor.
    virtual void upload(Request request, Completion done) = 0;
    // Removes the service's copy of a recording; a copy already gone counts as removed.
    virtual void deleteFromService(Uuid recordingId, std::string serviceAddress, std::string bearerToken,
                                   DeleteCompletion done) = 0;

    // Both non-empty after trimming white space and line breaks.
    static bool serviceConfigured(std::string_view serviceAddress, std::string_view bearerToken);
    // 32 characters of 0-9 and a-f.
    static bool isValidAccountId(std::string_view accountId);
    // "recordings/<year>/<ID>.<extension>", the year in the local time zone.
    static std::string objectKey(const Uuid& recordingId, std::string_view extension, const Date& date);
    // "HTTP <code>", what the code means for 401, 403 and 404, and the first
    // 200 characters of the body's text.
    static std::string statusMessage(int status, std::string_view body);
};

} // namespace nembit
