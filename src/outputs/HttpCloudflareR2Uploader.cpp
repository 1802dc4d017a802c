/*
 * Compresses where possible, seals and uploads a recording, and deletes copies from the service.
 * upload() reads the key and the bucket preference on the calling thread, then queues
 * prepareAndRoute, which checks the file, picks the route, makes the sealed temporary copy and
 * hands it to putToService or putToOwnBucket. Those helpers report failure by throwing; the queued
 * job catches that and passes it to the completion on the main executor. Queued jobs hold a plain
 * pointer to the uploader, so it and its dependencies must outlive them.
 */
#include "outputs/HttpCloudflareR2Uploader.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/PrivateTemporaryFile.h"
#include "base/Text.h"
#include "outputs/AudioArchiveEncoder.h"
#include "outputs/OwnBucketSigner.h"
#include "outputs/R2UploadError.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpUrl.h"
#include "sync/crypto/SyncCrypto.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace nembit {

namespace fs = std::filesystem;

namespace {

enum class Route { ownBucket, service, none };

std::string withoutTrailingSlash(std::string base) {
    // Removes one slash, so that appending "/recordings/" to a base that ends in "/" does not give
    // a double slash.
    if (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

// Plain http is accepted as well as https. The error carries the base the user entered, not the
// address built from it.
std::string recordingAddress(const std::string& base, const Uuid& recordingId) {
    const std::string address = base + "/recordings/" + recordingId.toString();
    const auto url = HttpUrl::parse(address);
    if (!url || (url->scheme != "https" && url->scheme != "http"))
        throw R2UploadError(R2UploadFailure::invalidEndpoint, base);
    return address;
}

// The service's word that it stored a sealed copy: a "users/" key ending in ".nsa".
std::optional<std::string> confirmedKey(const std::string& body) {
    json::Json json;
    try {
        json = json::parse(body);
    } catch (const std::exception&) {
        // A reply that is not JSON counts as no confirmation, which putToService reports as a
        // failed upload.
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    const auto key = json.find("key");
    if (key == json.end() || !key->is_string()) return std::nullopt;
    std::string text = key->get<std::string>();
    // Only the ending is compared without regard to case: "users/a/B.NSA" passes and is returned
    // unchanged, while "Users/a/b.nsa" fails.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!text.starts_with("users/") || !lower.ends_with(".nsa")) return std::nullopt;
    return text;
}

} // namespace

HttpCloudflareR2Uploader::HttpCloudflareR2Uploader(Dependencies deps) : deps_(std::move(deps)) {}

void HttpCloudflareR2Uploader::upload(Request request, Completion done) {
    // The key and the choice live on the main thread, where this is called.
    const bool prefers = deps_.prefersOwnBucket && deps_.prefersOwnBucket();
    // A missing callback gives no key, and prepareAndRoute then refuses the upload. The job works
    // with this copy, so a later change of key does not affect an upload already queued.
    std::optional<SecretBytes> key = deps_.sealingKey ? deps_.sealingKey() : std::nullopt;
    deps_.work.post([this, request = std::move(request), prefers, key = std::move(key), done = std::move(done)] {
        Uploaded uploaded;
        std::exception_ptr error;
        bool toService = false;
        try {
            uploaded = prepareAndRoute(request, prefers, key, toService);
        } catch (...) {
            // `uploaded` keeps its default value here, so the completion gets an empty key
            // together with the error.
            error = std::current_exception();
        }
        Executor::main().post([this, id = request.recordingId, uploaded, error, toService, done] {
            // Runs only after the service has confirmed its copy, and before `done`, so the
            // completion already finds the expired state cleared. A copy in the own bucket leaves
            // that state alone.
            if (!error && toService && deps_.clearExpired) deps_.clearExpired(id);
            done(uploaded, error);
        });
    });
}

void HttpCloudflareR2Uploader::deleteFromService(Uuid recordingId, std::string serviceAddress,
                                                 std::string bearerToken, DeleteCompletion done) {
    deps_.work.post([this, recordingId, serviceAddress = std::move(serviceAddress),
                     bearerToken = std::move(bearerToken), done = std::move(done)] {
        std::exception_ptr error;
        try {
            deleteNow(recordingId, serviceAddress, bearerToken);
        } catch (...) {
            error = std::current_exception();
        }
        Executor::main().post([error, done] { done(error); });
    });
}

// Works in a fixed order: check the file, choose the route, demand the key, compress, seal, send.
// `sentToService` becomes true only when the service has confirmed the copy; each failure leaves
// it false and throws.
CloudflareR2Uploader::Uploaded HttpCloudflareR2Uploader::prepareAndRoute(const Request& request,
                                                                          bool prefersOwnBucket,
                                                                          const std::optional<SecretBytes>& key,
                                                                          bool& sentToService) const {
    sentToService = false;
    // The error_code overloads turn a missing or unreadable path into the errors below instead of
    // a filesystem_error.
    std::error_code ec;
    if (!fs::is_regular_file(request.file, ec)) throw R2UploadError(R2UploadFailure::fileNotFound);
    const auto size = fs::file_size(request.file, ec);
    if (ec || size == 0) throw R2UploadError(R2UploadFailure::emptyFile);

    const std::string accountId = text::trimmed(request.accountId);
    const std::string bucket = text::trimmed(request.bucketName);
    const std::string accessKeyId = text::trimmed(request.accessKeyId);
    const std::string secretAccessKey = text::trimmed(request.secretAccessKey);
    const std::string serviceBase = text::trimmed(request.serviceAddress);

    // The own bucket counts only when all four fields have text after trimming; three of four is
    // the same as none.
    const bool ownBucket = !accountId.empty() && !bucket.empty() && !accessKeyId.empty() && !secretAccessKey.empty();
    const bool service = serviceConfigured(serviceBase, request.bearerToken);
    // With both destinations filled in, the preference decides: true takes the bucket, false the
    // service. With only one filled in, that one is used whatever the preference says, so a bucket
    // without a service is chosen even when `prefersOwnBucket` is false.
    const Route route = ownBucket && (prefersOwnBucket || !service) ? Route::ownBucket
                        : service                                   ? Route::service
                                                                    : Route::none;
    // Audio never leaves unsealed: without the key nothing is even copied.
    if (!key)
        throw R2UploadError(route == Route::service ? R2UploadFailure::syncNeeded
                                                    : R2UploadFailure::ownBucketNeedsSync);

    // Only this user may enter the folder that holds the copies, whoever made it first.
    createPrivateFolders(deps_.temporaryFolder);
    ::chmod(deps_.temporaryFolder.c_str(), 0700);
    // From here on temporary files exist, so each one is given to a remover as soon as its path is
    // known.
    const AudioArchiveEncoder::Copy copy = AudioArchiveEncoder::prepareCopy(request.file, deps_.temporaryFolder);
    // Only a compressed copy is a temporary file. Otherwise the remover gets an empty path and
    // copy.file is left in place, as it may be the recording itself.
    TemporaryFileRemover compressed(copy.compressed ? copy.file : fs::path());
    const ArchiveCopyKind kind = copy.compressed  ? ArchiveCopyKind::compressed
                                 : copy.fellBack ? ArchiveCopyKind::uncompressedFallback
                                                 : ArchiveCopyKind::asRecorded;
    if (copy.fellBack)
        logLine("Nembit", "archive copy of " + request.file.filename().string() +
                              " would not compress; backing up the file as it is");

    // The file is created before anything is written into it, and its remover is set up before
    // sealing, so a failure while sealing or sending also cleans it up.
    const fs::path sealed = createPrivateTemporaryFile(deps_.temporaryFolder, sealedPrefix, ".nsa");
    TemporaryFileRemover sealedRemover(sealed);
    // The recording's ID goes into the sealing call, so pass the same ID that names the upload.
    // Below this line only the sealed file is sent.
    SyncCrypto::sealAudioFile(copy.file, sealed, *key, request.recordingId);

    switch (route) {
    case Route::service: {
        std::string confirmed = putToService(sealed, request.recordingId, serviceBase, request.bearerToken);
        // Set after the call because putToService throws unless the reply confirms a sealed copy.
        sentToService = true;
        return {std::move(confirmed), kind};
    }
    case Route::ownBucket: {
        // The ID becomes the start of the host name, so it is checked before any address is built
        // from it.
        if (!isValidAccountId(accountId))
            throw R2UploadError(R2UploadFailure::invalidEndpoint, accountId + std::string(r2EndpointSuffix));
        // The year in the key comes from the time of the upload, not of the recording: a 2024
        // recording uploaded in 2025 goes under "recordings/2025/". Uploading it again in another
        // year makes a second object.
        std::string objectKeyText = objectKey(request.recordingId, "nsa", deps_.clock.now());
        putToOwnBucket(sealed, objectKeyText, bucket, accountId, accessKeyId, secretAccessKey, sealedContentType);
        return {std::move(objectKeyText), kind};
    }
    case Route::none: break;
    }
    // Only Route::none gets here, and only with a key; without one it has already failed above as
    // ownBucketNeedsSync.
    throw R2UploadError(R2UploadFailure::notConfigured);
}

// Returns the key named in the service's reply, not one made here.
std::string HttpCloudflareR2Uploader::putToService(const fs::path& sealed, const Uuid& recordingId,
                                                   std::string_view serviceAddress,
                                                   std::string_view bearerToken) const {
    const std::string base = withoutTrailingSlash(std::string(serviceAddress));
    HttpRequest request;
    request.method = "PUT";
    request.url = recordingAddress(base, recordingId);
    request.headers.emplace_back("Content-Type", std::string(sealedContentType));
    if (!bearerToken.empty()) request.headers.emplace_back("Authorization", "Bearer " + std::string(bearerToken));
    // The body is read from this path during the send, so the sealed file must exist until send
    // returns; the remover in prepareAndRoute sees to that.
    request.bodyFile = sealed;
    request.totalTimeout = std::chrono::milliseconds(0);
    request.stallTimeout = uploadTimeout;
    request.maxReplyBytes = 1024 * 1024;
    const HttpResponse reply = deps_.http.send(request);
    if (!reply.succeeded()) throw R2UploadError(R2UploadFailure::uploadFailed, statusMessage(reply.status, reply.body));
    // A 2xx status alone is not enough: the body must also name a sealed object, or the upload
    // counts as failed.
    if (auto key = confirmedKey(reply.body)) return *key;
    throw R2UploadError(R2UploadFailure::uploadFailed, std::string(notSealedSentence));
}

// Signs the request on this device with the user's own keys; the secret key is used for signing
// and is not put into a header.
void HttpCloudflareR2Uploader::putToOwnBucket(const fs::path& sealed, std::string_view objectKey,
                                              std::string_view bucket, std::string_view accountId,
                                              std::string_view accessKeyId, std::string_view secretAccessKey,
                                              std::string_view contentType) const {
    const std::string host = std::string(accountId) + std::string(r2EndpointSuffix);
    const std::string path = OwnBucketSigner::canonicalPath(bucket, objectKey);
    const auto url = HttpUrl::parse("https://" + host + path);
    // Comparing the parsed host with the intended one catches an address that parses but points
    // elsewhere than the account's host.
    if (!url || url->host != host) throw R2UploadError(R2UploadFailure::invalidEndpoint, host);
    // The hash is taken from the finished sealed file and becomes part of the signature, so the
    // file must not change between here and the end of the send.
    const auto put = OwnBucketSigner::signPut(accountId, bucket, objectKey, accessKeyId, secretAccessKey,
                                              OwnBucketSigner::sha256HexOfFile(sealed), deps_.clock.now());
    HttpRequest request;
    request.method = "PUT";
    request.url = put.url;
    // These values come from the signer's result and must go out as they are. A different host,
    // hash or date would no longer match the signature, and the storage would refuse the request.
    request.headers = {{"Host", put.host},
                       {"x-amz-content-sha256", put.payloadHash},
                       {"x-amz-date", put.amzDate},
                       {"Content-Type", std::string(contentType)},
                       {"Authorization", put.authorization}};
    request.bodyFile = sealed;
    request.totalTimeout = std::chrono::milliseconds(0);
    request.stallTimeout = uploadTimeout;
    request.maxReplyBytes = 1024 * 1024;
    // The signature covers this host and path, so it would not hold at a redirect's target. A 3xx
    // reply therefore ends as a failed upload.
    request.redirects = HttpRedirects::none;
    const HttpResponse reply = deps_.http.send(request);
    if (!reply.succeeded()) throw R2UploadError(R2UploadFailure::uploadFailed, statusMessage(reply.status, reply.body));
}

// Reaches only the service's archive; a copy in the user's own bucket is not touched.
void HttpCloudflareR2Uploader::deleteNow(const Uuid& recordingId, std::string_view serviceAddress,
                                         std::string_view bearerToken) const {
    // Checked before any request is made, so a blank address or token gives notConfigured instead
    // of a network error.
    if (!serviceConfigured(serviceAddress, bearerToken)) throw R2UploadError(R2UploadFailure::notConfigured);
    const std::string base = withoutTrailingSlash(text::trimmed(serviceAddress));
    HttpRequest request;
    request.method = "DELETE";
    request.url = recordingAddress(base, recordingId);
    request.headers.emplace_back("Authorization", "Bearer " + std::string(bearerToken));
    request.totalTimeout = std::chrono::milliseconds(0);
    request.stallTimeout = deleteTimeout;
    request.maxReplyBytes = 1024 * 1024;
    const HttpResponse reply = deps_.http.send(request);
    // A copy that is already gone counts as removed.
    if (reply.succeeded() || reply.status == 404) return;
    // The detail combines code, meaning and reply text, for example "HTTP 403: credentials
    // rejected" when the body is empty.
    throw R2UploadError(R2UploadFailure::deleteFailed, statusMessage(reply.status, reply.body));
}

} // namespace nembit
