/*
 * Takes PUT requests over TLS and recomputes their AWS Signature Version 4 from what arrived,
 * storing a body only when all checks pass. The one handler, set up by install, goes from the
 * authorization header and credential to the signature, the body's hash, and last the bucket and
 * key; the first check that fails decides the reply. Refused or stored, the request is recorded
 * with its status. The objects and the records are written by the handler and read by the test, so
 * both are reached under mutex_.
 */
#include "support/R2StandIn.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace nembit::test {

namespace {

// Two lowercase digits a byte, zero-padded, so 0x0a gives "0a"; signatures are compared as text
// and depend on this form.
std::string hexOf(const unsigned char* bytes, unsigned length) {
    std::string out;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Returns the 32 raw bytes, not hex. They may include zeros, so the length is passed along.
std::string hmac(const std::string& key, const std::string& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

// Works from the inside out, each raw result being the key of the next HMAC. Hex in between would
// give another key.
std::string signingKeyBytes(const std::string& secret, const std::string& dateStamp, const std::string& region,
                            const std::string& service) {
    return hmac(hmac(hmac(hmac("AWS4" + secret, dateStamp), region), service), "aws4_request");
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Without the check for all-blank text, substr would be called with npos and throw.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "AWS4-HMAC-SHA256 Credential=K/D/R/S/aws4_request, SignedHeaders=a;b, Signature=hex"
std::optional<std::map<std::string, std::string>> authorizationFields(const std::string& header) {
    const std::string scheme = "AWS4-HMAC-SHA256 ";
    // rfind from position 0 is a test for the prefix.
    if (header.rfind(scheme, 0) != 0) return std::nullopt;
    std::map<std::string, std::string> fields;
    std::stringstream rest(header.substr(scheme.size()));
    std::string part;
    while (std::getline(rest, part, ',')) {
        part = trimmed(part);
        // Cuts at the first equals sign, so a later one stays in the value. One part without any
        // refuses the whole header.
        const auto equals = part.find('=');
        if (equals == std::string::npos) return std::nullopt;
        fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    if (!fields.count("Credential") || !fields.count("SignedHeaders") || !fields.count("Signature")) return std::nullopt;
    return fields;
}

// Empty pieces at the front and in the middle are kept, one at the end is not: "/b/k" gives "",
// "b", "k", while "b/k/" gives "b", "k".
std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> pieces;
    std::stringstream in(text);
    std::string piece;
    while (std::getline(in, piece, by)) pieces.push_back(piece);
    return pieces;
}

void s3Error(httplib::Response& out, int status, const std::string& code) {
    out.status = status;
    out.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code + "</Code></Error>",
                    "application/xml");
}

} // namespace

// Members are initialised in the order they are declared, so certificates_ can read accountId_
// after the move into it, and server_ gets finished certificates.
R2StandIn::R2StandIn(std::string accountId, std::string bucket, std::string accessKeyId, std::string secretAccessKey)
    : accountId_(std::move(accountId)),
      bucket_(std::move(bucket)),
      accessKeyId_(std::move(accessKeyId)),
      secret_(std::move(secretAccessKey)),
      certificates_({accountId_ + ".r2.cloudflarestorage.com"}),
      server_(certificates_) {
    install();
}

std::string R2StandIn::sha256Hex(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr);
    return hexOf(out, length);
}

std::string R2StandIn::signingKeyHex(const std::string& secret, const std::string& dateStamp,
                                     const std::string& region, const std::string& service) {
    const std::string key = signingKeyBytes(secret, dateStamp, region, service);
    return hexOf(reinterpret_cast<const unsigned char*>(key.data()), unsigned(key.size()));
}

std::string R2StandIn::signature(const std::string& secret, const std::string& dateStamp, const std::string& region,
                                 const std::string& service, const std::string& amzDate,
                                 const std::string& canonicalRequest) {
    // Four lines: the algorithm, the full time, the scope and the hash of the canonical request.
    // `dateStamp` has to be the day of `amzDate`, which the handler checks for itself.
    const std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + dateStamp + "/" + region + "/" + service +
                               "/aws4_request\n" + sha256Hex(canonicalRequest);
    const std::string mac = hmac(signingKeyBytes(secret, dateStamp, region, service), toSign);
    return hexOf(reinterpret_cast<const unsigned char*>(mac.data()), unsigned(mac.size()));
}

// Encodes byte by byte and leaves the slashes between segments alone: "/b/a b" becomes "/b/a%20b",
// and "é" in UTF-8 becomes "%C3%A9". The leading slash yields an empty first segment, which is
// skipped.
std::string R2StandIn::encodePath(const std::string& decodedPath) {
    std::string out;
    for (const auto& segment : split(decodedPath, '/')) {
        if (segment.empty()) continue;
        out += "/";
        for (unsigned char c : segment) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                out += char(c);
            } else {
                char escape[4];
                std::snprintf(escape, sizeof escape, "%%%02X", c);
                out += escape;
            }
        }
    }
    return out.empty() ? "/" : out;
}

void R2StandIn::install() {
    server_.server().Put(R"(/.*)", [this](const httplib::Request& in, httplib::Response& out) {
        Received seen;
        seen.path = in.path;
        seen.host = in.get_header_value("Host");
        seen.contentType = in.get_header_value("Content-Type");
        seen.authorization = in.get_header_value("Authorization");
        seen.amzDate = in.get_header_value("x-amz-date");
        // Holds `seen` by reference, so it records what is filled in by the time it is called; a
        // request refused before the canonical request is built has that field empty.
        const auto record = [&](int status) {
            seen.status = status;
            std::lock_guard lock(mutex_);
            received_.push_back(seen);
        };

        const auto fields = authorizationFields(seen.authorization);
        if (!fields) return s3Error(out, 403, "AccessDenied"), record(403);
        // Key ID, day, region, service and "aws4_request", in that order.
        const auto credential = split(fields->at("Credential"), '/');
        if (credential.size() != 5 || credential[0] != accessKeyId_)
            return s3Error(out, 403, "InvalidAccessKeyId"), record(403);
        // A missing x-amz-date gives an empty day here and is refused like a wrong one.
        if (credential[2] != "auto" || credential[3] != "s3" || credential[4] != "aws4_request" ||
            seen.amzDate.substr(0, 8) != credential[1])
            return s3Error(out, 403, "SignatureDoesNotMatch"), record(403);

        const std::string payloadHash = in.get_header_value("x-amz-content-sha256");
        // Follows the order of SignedHeaders, since the order is part of what was signed. A header
        // named there but not sent counts as empty.
        std::string canonicalHeaders;
        for (const auto& name : split(fields->at("SignedHeaders"), ';'))
            canonicalHeaders += lower(name) + ":" + trimmed(in.get_header_value(name.c_str())) + "\n";
        // The path arrives decoded and has to be encoded again to match what was signed. The empty
        // line after it is the query string, taken as empty.
        seen.canonicalRequest = in.method + "\n" + encodePath(in.path) + "\n\n" + canonicalHeaders + "\n" +
                                fields->at("SignedHeaders") + "\n" + payloadHash;
        const std::string expected = signature(secret_, credential[1], credential[2], credential[3], seen.amzDate,
                                               seen.canonicalRequest);
        if (expected != fields->at("Signature")) return s3Error(out, 403, "SignatureDoesNotMatch"), record(403);
        // The signature covers only the hash the client claimed; this ties the body to that claim.
        if (sha256Hex(in.body) != payloadHash) return s3Error(out, 400, "XAmzContentSHA256Mismatch"), record(400);

        const auto pieces = split(in.path.substr(1), '/');
        if (pieces.empty() || pieces[0] != bucket_) return s3Error(out, 404, "NoSuchBucket"), record(404);
        // Refuses a path without a key. For bucket "b", "/b/" has 3 characters and 1 + 1 + 1 is 3,
        // so it stops here; "/b/k" goes on with key "k". Slashes inside a key are kept.
        if (in.path.size() <= 1 + pieces[0].size() + 1) return s3Error(out, 400, "InvalidRequest"), record(400);
        const std::string key = in.path.substr(1 + pieces[0].size() + 1);
        {
            // The block ends before record(200), which takes the same mutex; holding it across
            // that call would deadlock. A second PUT to a key replaces the first.
            std::lock_guard lock(mutex_);
            objects_[key] = in.body;
        }
        out.status = 200;
        // As long as an MD5 in hex but cut from the SHA-256, so it does not equal the body's MD5.
        out.set_header("ETag", "\"" + sha256Hex(in.body).substr(0, 32) + "\"");
        record(200);
    });
}

// Hands out a copy, which stays valid once the lock is gone. An empty object differs from a
// missing one.
std::optional<std::string> R2StandIn::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(key);
    if (found == objects_.end()) return std::nullopt;
    return found->second;
}

// In the map's sorted order, not the order of upload.
std::vector<std::string> R2StandIn::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [key, body] : objects_) out.push_back(key);
    return out;
}

std::vector<R2StandIn::Received> R2StandIn::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

} // namespace nembit::test
