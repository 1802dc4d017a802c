/*
 * Speaks the sync service's HTTP API and turns transport failures and refusals into
 * SyncTransportError kinds. A call builds its request with request(), which sets the address,
 * token, time limits and reply cap, adjusts it where needed and hands it to send(), which returns
 * a 2xx reply or throws what failureFor() makes of the status and JSON body. Methods that need the
 * body decode it afterwards, so malformed JSON in a successful reply surfaces as json::DecodeError
 * instead. Archive downloads skip send() because their success body goes to a file and their
 * refusals follow simpler rules.
 */
#include "sync/crypto/SyncClient.h"

#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Json.h"
#include "base/Text.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpError.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"
#include "sync/crypto/SyncTokenSource.h"
#include "sync/crypto/SyncTransportError.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace nembit {

namespace {

constexpr std::chrono::seconds kTimeout{60};
constexpr const char* kNoRevisionInReply = "No revision in the reply";
constexpr const char* kNoRevisionOnItem = "No revision on the item";
constexpr const char* kItemUnreadable = "nembit could not be read just now. Sync will try again.";
constexpr const char* kAccountFull = "This account's synced notes have reached their limit";
// A reply's sentence is shown on one line of the status: longer ones are cut here.
constexpr std::size_t kMaxSentenceCharacters = 200;

bool isServiceAddress(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return false;
    std::string scheme(url.substr(0, schemeEnd));
    for (auto& c : scheme) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "https" && scheme != "http") return false;
    const auto rest = url.substr(schemeEnd + 3);
    const auto host = rest.substr(0, rest.find('/'));
    if (host.empty()) return false;
    for (const unsigned char c : url) {
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#') return false;
    }
    return true;
}

std::string withoutTrailingSlash(std::string url) {
    if (url.ends_with('/')) url.pop_back();
    return url;
}

bool isSuccess(int status) { return status >= 200 && status < 300; }

std::string caseMapped(std::string_view text, bool upper) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper) unicode.toUpper(icu::Locale::getRoot());
    else unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Gives nothing for a non-number or a number the decoder refuses, so a bad revision in an error
// body cannot replace the failure being reported with a decode error.
std::optional<std::int64_t> integerIn(const json::Json& value) {
    if (!value.is_number()) return std::nullopt;
    try {
        return json::decode<std::int64_t>(value);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// A sentence the service sent, fit for one line of the status: controls
// gone, each run of white space (line breaks included) one space, and cut at
// a sensible length.
std::string sentenceFrom(std::string_view reply) {
    // Far more bytes than the longest sentence kept can take.
    const std::string clean = text::withoutControls(reply.substr(0, kMaxSentenceCharacters * 32));
    std::string line;
    bool space = false;
    for (const char c : clean) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            // A gap is only remembered here and written before the next visible character, so
            // leading and trailing white space vanish: " a  b " becomes "a b".
            space = !line.empty();
            continue;
        }
        if (space) line += ' ';
        space = false;
        line += c;
    }
    std::string cut = text::prefixOfCharacters(line, kMaxSentenceCharacters);
    // Fewer bytes than the line means something was cut. Trimming keeps a space from standing
    // before the ellipsis, which comes on top of the 200 characters.
    if (cut.size() < line.size()) cut = text::trimmed(cut) + "\u2026";
    return cut;
}

// The pointer aims into the object's own string, so it is valid only while that object lives
// unchanged.
const std::string* textIn(const json::Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// A refusal's body: the JSON object it holds, else an empty one.
struct ErrorBody {
    // Starts as an empty object so the lookups below also work for a body that is not a JSON
    // object, such as a proxy's HTML page: they find nothing, and the status decides the failure.
    json::Json object = json::Json::object();
    std::optional<std::int64_t> revision;
    bool deleted = false;

    explicit ErrorBody(std::string_view body) {
        try {
            auto parsed = json::parse(body);
            if (parsed.is_object()) object = std::move(parsed);
        } catch (const json::DecodeError&) {
        }
        if (const auto it = object.find("revision"); it != object.end()) revision = integerIn(*it);
        if (const auto it = object.find("deleted"); it != object.end() && it->is_boolean()) deleted = it->get<bool>();
    }

    const std::string* text(std::string_view key) const { return textIn(object, key); }
};

// The service no longer keeps the stored copy: said by the body's code or by
// the backup header, unless the body says the item was deleted.
bool meansExpired(const HttpResponse& response, const ErrorBody& body) {
    // Either sign is enough, in any letter case: the code "expired" in the body, or a header such
    // as " Expired ", which is trimmed first; the code is not trimmed.
    if (response.status != 404 || body.deleted) return false;
    if (const auto* code = body.text("code"); code && caseMapped(*code, true) == "EXPIRED") return true;
    const auto backup = response.header("x-nembit-backup");
    return backup && caseMapped(text::trimmed(*backup), false) == "expired";
}

// Whether a 404 on an item read is the service's own word that the item is
// missing, and not a proxy's or a broken deployment's.
bool isOwnNotFound(const ErrorBody& body) {
    // Two shapes count: a deletion with its revision, or exactly {"error":"Not found"}. An extra
    // key, as in {"error":"Not found","path":"/x"}, fails the size test, so a gateway's similar
    // reply is not taken as proof that the item is gone.
    if (body.deleted && body.revision) return true;
    const auto* error = body.text("error");
    return body.object.size() == 1 && error && *error == "Not found";
}

// Order matters inside the 404 case: expiry is tested first, then the stricter proof for item
// reads, and only then not found. A 409 or 413 whose code is not recognised leaves the switch and
// becomes a general server failure with its status.
SyncTransportError failureFor(const HttpResponse& response, bool fetchingItem) {
    const ErrorBody body(response.body);
    const int status = response.status;
    switch (status) {
    case 401: return SyncTransportError::unauthorised();
    case 404:
        if (meansExpired(response, body)) return SyncTransportError::expired();
        if (fetchingItem && !isOwnNotFound(body)) return SyncTransportError::server(404, kItemUnreadable);
        return SyncTransportError::notFound(body.deleted ? body.revision : std::nullopt);
    case 409:
        // Codes are matched exactly here, unlike the expiry code. A mismatch without a usable
        // revision reports 0.
        if (const auto* code = body.text("code"); code && *code == "REVISION_MISMATCH")
            return SyncTransportError::conflict(body.revision.value_or(0), body.deleted);
        break;
    case 410: return SyncTransportError::resyncRequired();
    case 413:
        if (const auto* code = body.text("code"); code && (*code == "SYNC_STORAGE_EXCEEDED" || *code == "SYNC_ITEMS_EXCEEDED")) {
            const auto* error = body.text("error");
            return SyncTransportError::accountFull(error ? sentenceFrom(*error) : kAccountFull);
        }
        break;
    case 429: return SyncTransportError::rateLimited();
    default: break;
    }
    const auto* error = body.text("error");
    return SyncTransportError::server(status, error ? sentenceFrom(*error) : "HTTP " + std::to_string(status));
}

// A revision header: an optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> parseRevision(std::string_view text) {
    // from_chars takes no leading '+', so the sign is split off and only a minus is put back:
    // "+12" parses as "12", while "+-5" stops at the second sign and "+" alone has no digits.
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with its sign so the most negative value fits.
    const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error != std::errc() || end != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

void removeQuietly(const std::filesystem::path& file) {
    if (file.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// A request body: the pairs given, absent values left out.
class Body {
public:
    // Callers must pass a real std::string: a bare string literal would pick the bool overload,
    // because pointer to bool is a built-in conversion and beats the one to std::string. Adding
    // the same key twice keeps the later value.
    Body& add(std::string_view key, std::string value) {
        object_[std::string(key)] = std::move(value);
        return *this;
    }
    Body& add(std::string_view key, bool value) {
        object_[std::string(key)] = value;
        return *this;
    }
    // Bytes travel as standard padded base64; an absent value is not sent at all.
    Body& addBytes(std::string_view key, std::optional<std::string_view> bytes) {
        if (bytes) add(key, base64::encode(*bytes));
        return *this;
    }
    std::string text() const { return json::dump(object_); }

private:
    json::Json object_ = json::Json::object();
};

} // namespace

// The session is kept as a pointer and not owned, so it must outlive this client and its copies.
// The address is checked after the slash is dropped, so the stored form is the one validated.
SyncClient::SyncClient(std::string baseURL, std::string token, const HttpClient& session,
                       std::filesystem::path downloadFolder)
    : baseURL_(withoutTrailingSlash(std::move(baseURL))),
      token_(std::move(token)),
      session_(&session),
      downloadFolder_(std::move(downloadFolder)) {
    if (!isServiceAddress(baseURL_)) throw std::invalid_argument("the sync service address is not an http(s) address");
}

std::optional<SyncClient> SyncClient::current(const SyncTokenSource& account, std::string_view baseURL,
                                              const HttpClient& session, std::filesystem::path downloadFolder) {
    auto token = account.sessionToken();
    // Tests the address before constructing, so a bad one gives nothing here instead of the
    // constructor's exception.
    if (!token || !isServiceAddress(baseURL)) return std::nullopt;
    return SyncClient(std::string(baseURL), std::move(*token), session, std::move(downloadFolder));
}

HttpRequest SyncClient::request(std::string method, std::string_view path) const {
    HttpRequest r;
    r.method = std::move(method);
    r.url = baseURL_ + "/" + std::string(path);
    // libcurl keeps no cache, so every reply comes from the service itself.
    r.connectTimeout = kTimeout;
    r.totalTimeout = kTimeout;
    r.maxReplyBytes = kMaxReplyBytes;
    r.headers = {{"Authorization", "Bearer " + token_}};
    return r;
}

// Exceptions from the session leave as SyncTransportError. An oversized reply means tooLarge only
// for an item read with a 2xx status; an oversized error page, or an oversized reply to another
// call, is a transport failure. The status checks sit outside the try, so the kinds thrown there
// are not rewrapped.
HttpResponse SyncClient::send(const HttpRequest& r, bool fetchingItem) const {
    HttpResponse response;
    try {
        response = session_->send(r);
    } catch (const HttpError& error) {
        if (fetchingItem && error.which() == HttpErrorKind::replyTooLarge && isSuccess(error.status()))
            throw SyncTransportError::tooLarge();
        throw SyncTransportError::transport(error.what());
    } catch (const std::exception& error) {
        throw SyncTransportError::transport(error.what());
    }
    if (response.status < 100) throw SyncTransportError::transport("No response");
    if (response.succeeded()) return response;
    throw failureFor(response, fetchingItem);
}

SyncChangesPage SyncClient::fetchChanges(std::int64_t since, std::int64_t limit) const {
    auto r = request("GET", "sync/changes?since=" + std::to_string(since) + "&limit=" + std::to_string(limit));
    r.maxReplyBytes = kMaxFeedPageBytes;
    return SyncChangesPage::decode(send(r).body);
}

SyncFetchedItem SyncClient::fetchItem(const Uuid& id) const {
    auto r = request("GET", "sync/items/" + id.toLowerString());
    // The transfer stops at the first byte past the cap.
    r.maxReplyBytes = kMaxItemBytes;
    auto response = send(r, true);
    // Checks the finished body as well, so the limit holds whatever the session did with its cap:
    // 4,194,304 bytes pass, one more is refused.
    if (response.body.size() > kMaxItemBytes) throw SyncTransportError::tooLarge();
    // Every item the service serves carries its revision: a reply without one
    // (a captive portal's page, a proxy's) is no answer about this item.
    const auto header = response.header("x-sync-revision");
    const auto revision = header ? parseRevision(*header) : std::nullopt;
    if (!revision) throw SyncTransportError::server(response.status, kNoRevisionOnItem);
    return {std::move(response.body), *revision};
}

// The revision travels as If-Match, and a 409 reply with REVISION_MISMATCH comes back as a
// conflict holding the revision from its body. The number returned is read from the reply, not
// computed here.
std::int64_t SyncClient::putItem(const Uuid& id, SyncKind kind, std::int64_t revision,
                                 std::string_view sealed) const {
    auto r = request("PUT", "sync/items/" + id.toLowerString());
    r.headers.emplace_back("X-Sync-Kind", std::string(toString(kind)));
    r.headers.emplace_back("If-Match", std::to_string(revision));
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    r.body = std::string(sealed);
    return revisionFromReply(send(r).body);
}

std::int64_t SyncClient::deleteItem(const Uuid& id, std::int64_t revision) const {
    auto r = request("DELETE", "sync/items/" + id.toLowerString());
    r.headers.emplace_back("If-Match", std::to_string(revision));
    return revisionFromReply(send(r).body);
}

std::int64_t SyncClient::revisionFromReply(std::string_view body) {
    const auto reply = json::parse(body);
    if (reply.is_object()) {
        if (const auto it = reply.find("revision"); it != reply.end()) {
            if (const auto revision = integerIn(*it)) return *revision;
        }
    }
    throw SyncTransportError::server(200, kNoRevisionInReply);
}

std::vector<SyncDevice> SyncClient::devices() const {
    const auto reply = json::parse(send(request("GET", "sync/devices")).body);
    if (!reply.is_object()) json::wrongForm("an object");
    return json::get<std::vector<SyncDevice>>(reply, "devices");
}

void SyncClient::post(std::string_view path, std::string body) const {
    auto r = request("POST", path);
    r.headers.emplace_back("Content-Type", "application/json");
    r.body = std::move(body);
    send(r);
}

void SyncClient::registerDevice(const Uuid& deviceId, std::string_view name, std::optional<std::string_view> publicKey,
                                std::optional<std::string_view> commitment, bool trusted) const {
    post("sync/devices", Body()
                             .add("deviceId", deviceId.toLowerString())
                             .add("name", text::prefixOfCharacters(name, kMaxDeviceNameCharacters))
                             .addBytes("publicKey", publicKey)
                             .addBytes("commitment", commitment)
                             .add("trusted", trusted)
                             .text());
}

void SyncClient::removeDevice(const Uuid& deviceId) const {
    try {
        send(request("DELETE", "sync/devices/" + deviceId.toLowerString()));
    } catch (const SyncTransportError& error) {
        // Only not found counts as done. A 404 marked as expired is a different kind and is passed
        // on like other failures.
        if (error.which() != SyncTransportError::Failure::notFound) throw;
    }
}

void SyncClient::approveDevice(const Uuid& deviceId, const Uuid& approverId, std::string_view nonce) const {
    post("sync/devices/" + deviceId.toLowerString() + "/approve",
         Body().add("approverId", approverId.toLowerString()).addBytes("nonce", nonce).text());
}

void SyncClient::revealKey(const Uuid& deviceId, std::string_view publicKey, std::string_view nonce) const {
    post("sync/devices/" + deviceId.toLowerString() + "/reveal",
         Body().addBytes("publicKey", publicKey).addBytes("nonce", nonce).text());
}

void SyncClient::sendKeyPackage(const Uuid& deviceId, const Uuid& approverId, std::string_view package) const {
    post("sync/devices/" + deviceId.toLowerString() + "/key",
         Body().add("approverId", approverId.toLowerString()).addBytes("package", package).text());
}

std::optional<SyncClient::KeyPackage> SyncClient::fetchKeyPackage(const Uuid& deviceId) const {
    HttpResponse response;
    try {
        response = send(request("GET", "sync/devices/" + deviceId.toLowerString() + "/key"));
    } catch (const SyncTransportError& error) {
        if (error.which() == SyncTransportError::Failure::notFound) return std::nullopt;
        throw;
    }
    const auto reply = json::parse(response.body);
    if (!reply.is_object()) return std::nullopt;
    const auto* package = textIn(reply, "package");
    const auto* approver = textIn(reply, "approverId");
    auto bytes = package ? base64::decode(*package) : std::nullopt;
    auto approverId = approver ? Uuid::parse(*approver) : std::nullopt;
    // Both parts are needed: a package that is not base64 or an approver that is not a UUID makes
    // the whole reply count as none.
    if (!bytes || !approverId) return std::nullopt;
    return KeyPackage{std::move(*bytes), *approverId};
}

SyncClient::Download SyncClient::downloadRecording(const Uuid& recordingId) const {
    auto r = request("GET", "recordings/" + recordingId.toLowerString());
    // A long recording may take more than a minute: the tight limit is on silence, the whole
    // download only has a generous one.
    r.totalTimeout = archiveTimeouts_.total;
    r.stallTimeout = archiveTimeouts_.stall;
    // The large cap is for the audio going to the file; a refusal's body is held in memory and so
    // has a 1 MiB limit of its own.
    r.maxReplyBytes = kMaxArchiveBytes;
    r.maxErrorReplyBytes = kMaxReplyBytes;
    // The stored copy may be served from elsewhere; the token stays with the service.
    r.redirects = HttpRedirects::anyHost;
    HttpResponse response;
    try {
        // The folder is made inside the try, so a failure there is also reported as transport.
        // replyFile is still unset at that point, which is why the handler tests it first. The
        // random name keeps two downloads of one recording apart.
        createPrivateFolders(downloadFolder_);
        r.replyFile = downloadFolder_ / ("archive-" + Uuid::random().toLowerString() + ".download");
        response = session_->send(r);
    } catch (const std::exception& error) {
        if (r.replyFile) removeQuietly(*r.replyFile);
        throw SyncTransportError::transport(error.what());
    }
    if (response.succeeded()) return {*r.replyFile, response.header("content-type")};
    // Only a success is written to the file; whatever else is there goes.
    removeQuietly(*r.replyFile);
    if (response.status < 100) throw SyncTransportError::transport("No response");
    const ErrorBody body(response.body);
    // Expiry goes before the plain 404, which it would otherwise be taken for, since
    // meansExpired() accepts no other status.
    if (meansExpired(response, body)) throw SyncTransportError::expired();
    if (response.status == 404) throw SyncTransportError::notFound();
    if (response.status == 401) throw SyncTransportError::unauthorised();
    throw SyncTransportError::server(response.status, "The archive answered " + std::to_string(response.status));
}

} // namespace nembit
