/*
 * Signs an S3 PUT with AWS Signature Version 4 and hashes the file to be sent. signPut() chains
 * the other steps: canonical path, canonical request, string to sign, derived key and signature,
 * and returns the strings between them as well. It takes the payload's hash ready-made, and
 * sha256HexOfFile() can supply it. Nothing is sent here; the request that goes out must carry the
 * same host, path and header values that were signed, or the signature won't match.
 */
#include "outputs/OwnBucketSigner.h"

#include "base/Error.h"
#include "base/Hex.h"
#include "base/UrlEncoding.h"
#include "outputs/CloudflareR2Uploader.h"
#include "platform/crypto/Hmac.h"
#include "platform/crypto/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace nembit {

std::string OwnBucketSigner::canonicalPath(std::string_view bucket, std::string_view objectKey) {
    std::string path = "/" + percentEncoded(bucket, UrlPart::pathSegment);
    std::size_t start = 0;
    // Each piece is encoded by itself so the slashes between them stay literal. min() turns "not
    // found" into the key's end, and empty pieces are skipped: the key "a//b" in bucket "c" gives
    // "/c/a/b".
    while (start <= objectKey.size()) {
        const std::size_t slash = std::min(objectKey.find('/', start), objectKey.size());
        if (slash > start) path += "/" + percentEncoded(objectKey.substr(start, slash - start), UrlPart::pathSegment);
        start = slash + 1;
    }
    return path;
}

std::string OwnBucketSigner::canonicalRequest(std::string_view method, std::string_view path, std::string_view query,
                                              const Headers& headers, std::string_view payloadHash) {
    // Keeps the headers in the order given; the signing standard wants them sorted by name, so the
    // caller has to pass them that way. Each header line ends in "\n", and the further "\n" below
    // makes the empty line required before the names.
    std::string names, lines;
    for (const auto& [name, value] : headers) {
        lines += name + ":" + value + "\n";
        names += (names.empty() ? "" : ";") + name;
    }
    return std::string(method) + "\n" + std::string(path) + "\n" + std::string(query) + "\n" + lines + "\n" + names +
           "\n" + std::string(payloadHash);
}

std::string OwnBucketSigner::stringToSign(std::string_view amzDate, std::string_view scope,
                                          std::string_view canonicalRequest) {
    return std::string(algorithm) + "\n" + std::string(amzDate) + "\n" + std::string(scope) + "\n" +
           hex::encode(Sha256::digest(canonicalRequest));
}

SecretBytes OwnBucketSigner::signingKey(std::string_view secretAccessKey, std::string_view dateStamp,
                                        std::string_view region, std::string_view service) {
    std::string seed = "AWS4";
    seed += secretAccessKey;
    SecretBytes key(seed);
    std::fill(seed.begin(), seed.end(), '\0');
    // Each result is the key of the next HMAC, so the order is fixed and the final key holds for
    // one day, region and service only.
    for (const std::string_view step : {dateStamp, region, service, std::string_view("aws4_request")}) {
        std::string next = Hmac::sha256(key, step);
        key = SecretBytes(next);
        std::fill(next.begin(), next.end(), '\0');
    }
    return key;
}

std::string OwnBucketSigner::hmacSHA256Hex(const SecretBytes& key, std::string_view message) {
    return hex::encode(Hmac::sha256(key, message));
}

std::string OwnBucketSigner::sha256HexOfFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error("The file " + file.filename().string() + " could not be read (" + std::strerror(errno) + ").");
    Sha256 hash;
    std::string buffer(hashReadSize, '\0');
    while (true) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any data came, so it is tried again.
            if (errno == EINTR) continue;
            // Saved first, because close() may change errno before the message is built.
            const int err = errno;
            ::close(fd);
            throw Error("The file " + file.filename().string() + " could not be read (" + std::strerror(err) + ").");
        }
        if (got == 0) break;
        // A read may return less than the buffer holds, so only the bytes received are hashed.
        hash.update(std::string_view(buffer.data(), std::size_t(got)));
    }
    ::close(fd);
    return hex::encode(hash.finish());
}

OwnBucketSigner::SignedPut OwnBucketSigner::signPut(std::string_view accountId, std::string_view bucket,
                                                    std::string_view objectKey, std::string_view accessKeyId,
                                                    std::string_view secretAccessKey, std::string payloadHash,
                                                    Date now) {
    SignedPut put;
    put.host = std::string(accountId) + std::string(CloudflareR2Uploader::r2EndpointSuffix);
    put.canonicalPath = canonicalPath(bucket, objectKey);
    put.url = "https://" + put.host + put.canonicalPath;
    put.payloadHash = std::move(payloadHash);
    // Both dates from the one instant, so a request just before midnight keeps one day.
    put.amzDate = formatUtc(now, "%04d%02d%02dT%02d%02d%02dZ");
    put.dateStamp = put.amzDate.substr(0, 8);
    const std::string scope = put.dateStamp + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
    // The empty text is the query. The header names and their order must match signedHeaders,
    // which the authorization value quotes; a header added in one place only breaks the signature.
    put.canonicalRequest = canonicalRequest(
        "PUT", put.canonicalPath, "",
        {{"host", put.host}, {"x-amz-content-sha256", put.payloadHash}, {"x-amz-date", put.amzDate}},
        put.payloadHash);
    put.stringToSign = stringToSign(put.amzDate, scope, put.canonicalRequest);
    const std::string signature =
        hmacSHA256Hex(signingKey(secretAccessKey, put.dateStamp, region, service), put.stringToSign);
    put.authorization = std::string(algorithm) + " Credential=" + std::string(accessKeyId) + "/" + scope +
                        ", SignedHeaders=" + std::string(signedHeaders) + ", Signature=" + signature;
    return put;
}

} // namespace nembit
