#pragma once

#include "base/Date.h"
#include "platform/crypto/SecretBytes.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nembit {

// AWS Signature Version 4 ("AWS4-HMAC-SHA256") as the own bucket's PUT uses
// it, with the general steps exposed so they can be held to AWS's published
// examples. The secret access key goes only into the key derivation.
class OwnBucketSigner {
public:
    static constexpr std::string_view algorithm = "AWS4-HMAC-SHA256";
    static constexpr std::string_view region = "auto";
    static constexpr std::string_view service = "s3";
    static constexpr std::string_view signedHeaders = "host;x-amz-content-sha256;x-amz-date";
    static constexpr std::size_t hashReadSize = 1 << 20;

    // Everything the PUT needs, from one instant.
    struct SignedPut {
        std::string host;
        std::string url;
        std::string canonicalPath;
        std::string payloadHash;
        std::string amzDate;   // yyyyMMdd'T'HHmmss'Z'
        std::string dateStamp; // yyyyMMdd
        std::string canonicalRequest;
        std::string stringToSign;
        std::string authorization;
    };

    // Signs a PUT of `payloadHash` to `objectKey` in `bucket` on the account's
    // R2 endpoint at `now`.
    static SignedPut signPut(std::string_view accountId, std::string_view bucket, std::string_view objectKey,
                             std::string_view accessKeyId, std::string_view secretAccessKey,
                             std::string payloadHash, Date now);

    // "/" + the bucket and the key's non-empty pieces, each percent-encoded
    // outside RFC 3986's unreserved characters.
    static std::string canonicalPath(std::string_view bucket, std::string_view objectKey);
    // Headers as lower-case names with trimmed values, in the order signed.
    using Headers = std::vector<std::pair<std::string, std::string>>;
    static std::string canonicalRequest(std::string_view method, std::string_view path, std::string_view query,
                                        const Headers& headers, std::string_view payloadHash);
    static std::string stringToSign(std::string_view amzDate, std::string_view scope,
                                    std::string_view canonicalRequest);
    static SecretBytes signingKey(std::string_view secretAccessKey, std::string_view dateStamp,
                                  std::string_view region, std::string_view service);
    static std::string hmacSHA256Hex(const SecretBytes& key, std::string_view message);
    // The file's SHA-256 in lower-case hex, read in 1 MiB pieces; throws nembit::Error naming the file.
    static std::string sha256HexOfFile(const std::filesystem::path& file);
};

} // namespace nembit
