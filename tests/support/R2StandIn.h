#pragma once

#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nembit::test {

// A Cloudflare R2 account on 127.0.0.1 over TLS, answering for
// "<account id>.r2.cloudflarestorage.com" with a test CA. Every PUT is checked
// as R2 checks it: the canonical request is rebuilt from what arrived, the body
// hashed here and compared with x-amz-content-sha256, and the Signature Version
// 4 signature recomputed with the account's secret. A wrong signature or key ID
// gets 403, an unknown bucket 404, a body that does not match its hash 400.
// Its signing code is written apart from the app's, on OpenSSL directly.
class R2StandIn {
public:
    struct Received {
        std::string path;
        std::string host;
        std::string contentType;
        std::string authorization;
        std::string amzDate;
        std::string canonicalRequest;
        int status = 0;
    };

    R2StandIn(std::string accountId, std::string bucket, std::string accessKeyId, std::string secretAccessKey);

    std::string host() const { return accountId_ + ".r2.cloudflarestorage.com"; }
    HttpClient::Options clientOptions() const { return server_.clientOptions(); }

    // The stored object's bytes by key (without the bucket), as received.
    std::optional<std::string> object(const std::string& key) const;
    std::vector<std::string> keys() const;
    std::vector<Received> received() const;

    // The pieces of Signature Version 4, for holding this verifier to AWS's published answers.
    static std::string signingKeyHex(const std::string& secret, const std::string& dateStamp,
                                     const std::string& region, const std::string& service);
    static std::string signature(const std::string& secret, const std::string& dateStamp, const std::string& region,
                                 const std::string& service, const std::string& amzDate,
                                 const std::string& canonicalRequest);
    static std::string sha256Hex(const std::string& bytes);
    // Each segment of a decoded path encoded again outside RFC 3986's unreserved characters.
    static std::string encodePath(const std::string& decodedPath);

private:
    void install();

    std::string accountId_, bucket_, accessKeyId_, secret_;
    TestCertificates certificates_;
    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> objects_;
    std::vector<Received> received_;
};

} // namespace nembit::test
