/*
 * Sends HTTP requests over libcurl, with its own rules for acceptable URLs, redirects and reply
 * sizes. send() checks the request, then loops: each hop is vetted by checkAllowed() and run by
 * Impl::exchange(), and a redirect rewrites a private copy of the request for the next hop.
 * exchange() borrows a pooled handle, and its callbacks record body, headers and failure flags in
 * one Exchange, which becomes a response or an HttpError after the transfer. Between calls a
 * client changes only its pool of idle handles, guarded by a mutex.
 */
#include "platform/http/HttpClient.h"

#include "base/QuitStop.h"
#include "platform/http/HttpCancelToken.h"
#include "platform/http/HttpError.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace nembit {

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxIdleHandles = 8;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Runs once per process however many clients are built, and before a client can make its first
// handle.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The parts of a URL the client's rules look at.
struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }

    // A missing part and a failed lookup both come back as an empty string. libcurl allocates the
    // value, so it is copied and then released with curl_free.
    std::string part(CURLUPart which, unsigned flags = 0) const {
        char* value = nullptr;
        if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value) return {};
        std::string result(value);
        curl_free(value);
        return result;
    }
};

std::optional<UrlParts> parseUrl(const std::string& url) {
    CurlUrl parsed;
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Asking for the default port fills in 443 for an https URL that names none, so send() treats
    // it and one with an explicit 443 as the same origin.
    UrlParts parts{parsed.part(CURLUPART_SCHEME), parsed.part(CURLUPART_HOST),
                   parsed.part(CURLUPART_PORT, CURLU_DEFAULT_PORT)};
    if (parts.host.empty()) return std::nullopt;
    return parts;
}

std::optional<std::string> resolveLocation(const std::string& base, const std::string& location) {
    CurlUrl parsed;
    if (!parsed.handle || curl_url_set(parsed.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
    // Setting a URL on a handle that already holds one resolves it against the first: base path
    // /a/b with Location c gives /a/c, while an absolute Location replaces the base.
    if (curl_url_set(parsed.handle, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto resolved = parsed.part(CURLUPART_URL);
    if (resolved.empty()) return std::nullopt;
    return resolved;
}

// The characters HTTP allows in a method or header name. Spaces, colons and control characters are
// out, so a name cannot spill into the rest of its line.
bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar); }

// The explicit length 3 makes the NUL count. It matters because header lines reach libcurl as C
// strings and would be cut short there.
bool hasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Other 3xx codes, such as 304, are ordinary replies to send().
bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void append(const std::string& line) {
        // On failure the old list is untouched, so `list` changes only after the check and the
        // destructor still frees it.
        auto* grown = curl_slist_append(list, line.c_str());
        if (!grown) throw std::bad_alloc();
        list = grown;
    }
};

struct File {
    std::FILE* file = nullptr;
    ~File() {
        if (file) std::fclose(file);
    }
};

// One exchange's state, handed to libcurl's callbacks.
struct Exchange {
    const HttpRequest& request;
    CURL* curl;
    HttpResponse response;
    std::FILE* replyFile = nullptr;
    // Set before fdopen() is tried, so a file that open() made is removed even if the stream
    // fails.
    bool replyFileOpened = false;
    bool bodyDestinationChosen = false;
    std::size_t received = 0;
    bool tooLarge = false;
    bool fileFailed = false;
    std::FILE* bodyFile = nullptr;
    // Nothing waits for a reply once the app quits.
    std::stop_token quit = mainLoopStopped();

    // Zero until a status line has arrived.
    long statusSoFar() const {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // With a reply file only a 2xx body gets the full limit; other bodies stay in memory under the
    // smaller one. With limits of 1000 and 50, a 404 body is refused past 50 bytes.
    std::size_t cap() const {
        const long status = statusSoFar();
        if (request.replyFile && (status < 200 || status >= 300))
            return std::min(request.maxReplyBytes, request.maxErrorReplyBytes);
        return request.maxReplyBytes;
    }

    // Runs at the first body data, when the final status is known, or after the transfer if no
    // body came. A redirect or error body goes to memory, so it neither creates nor truncates the
    // reply file.
    void chooseBodyDestination() {
        bodyDestinationChosen = true;
        const long status = statusSoFar();
        if (!request.replyFile || status < 200 || status >= 300) return;
        // An existing file is truncated. A new one is readable by its owner alone, and
        // close-on-exec keeps the descriptor out of programs the process starts.
        const int fd = ::open(request.replyFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            fileFailed = true;
            return;
        }
        replyFileOpened = true;
        replyFile = ::fdopen(fd, "wb");
        if (!replyFile) {
            ::close(fd);
            fileFailed = true;
        }
    }
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    if (!exchange.bodyDestinationChosen) exchange.chooseBodyDestination();
    if (exchange.fileFailed) return CURL_WRITEFUNC_ERROR;
    const std::size_t cap = exchange.cap();
    // Subtracting from the cap avoids an overflowing sum, and the min keeps the difference from
    // wrapping. With a cap of 100 and 90 received, 10 more bytes pass and 11 are refused.
    if (length > cap - std::min(exchange.received, cap)) {
        exchange.tooLarge = true;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.received += length;
    if (exchange.replyFile) {
        if (std::fwrite(data, 1, length, exchange.replyFile) != length) {
            exchange.fileFailed = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } else {
        exchange.response.body.append(data, length);
    }
    return length;
}

// libcurl calls this once for each header line, status lines and the closing blank line included.
// A return other than `length` aborts the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim reply's headers are not this reply's.
        exchange.response.headers.clear();
        return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (equalsIgnoringCase(name, "Content-Length")) {
        // Refuse an announced oversize body before any of it arrives.
        std::uint64_t announced = 0;
        bool numeric = !value.empty();
        for (char c : value) {
            if (c < '0' || c > '9') numeric = false;
            else announced = announced * 10 + std::uint64_t(c - '0');
        }
        // A value with a non-digit skips this early test, and so does a redirect; onBody still
        // counts the bytes that really arrive.
        if (numeric && announced > exchange.cap() && !isRedirect(int(exchange.statusSoFar()))) {
            exchange.tooLarge = true;
            return 0;
        }
    }
    exchange.response.headers.emplace_back(std::string(name), std::string(value));
    return length;
}

size_t onReadBody(char* buffer, size_t size, size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const size_t got = std::fread(buffer, 1, size * count, exchange.bodyFile);
    // Returning 0 tells libcurl the body is complete, so a read error must be told apart from the
    // end of the file and abort instead.
    if (got == 0 && std::ferror(exchange.bodyFile)) {
        exchange.fileFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return got;
}

// libcurl rewinds the body through this when it has to send it again, for instance after a reused
// connection turned out to be dead.
int onSeekBody(void* context, curl_off_t offset, int origin) {
    auto& exchange = *static_cast<Exchange*>(context);
    return ::fseeko(exchange.bodyFile, offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// Called regularly even while no bytes move, so cancelling and quitting also end a stalled
// transfer. A nonzero return gives CURLE_ABORTED_BY_CALLBACK, which kindOf() maps to cancelled.
int onProgress(void* context, curl_off_t receiveTotal, curl_off_t received, curl_off_t sendTotal, curl_off_t sent) {
    auto& exchange = *static_cast<Exchange*>(context);
    if (exchange.request.cancel && exchange.request.cancel->cancelled()) return 1;
    if (exchange.quit.stop_requested()) return 1;
    if (exchange.request.onProgress) {
        exchange.request.onProgress(HttpProgress{sent, sendTotal, received, receiveTotal});
    }
    return 0;
}

// Consulted only when no flag in Exchange explains the failure. Codes not listed count as a lost
// connection.
HttpErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return HttpErrorKind::cancelled;
    case CURLE_OPERATION_TIMEDOUT: return HttpErrorKind::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return HttpErrorKind::cannotFindHost;
    case CURLE_COULDNT_CONNECT: return HttpErrorKind::cannotConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CRL_BADFILE: return HttpErrorKind::secureConnectionFailed;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT: return HttpErrorKind::invalidRequest;
    case CURLE_READ_ERROR: return HttpErrorKind::fileFailed;
    default: return HttpErrorKind::connectionLost;
    }
}

// Changes ASCII letters only, whatever the locale. exchange() compares the method with upper-case
// literals and relies on this.
std::string upper(std::string s) {
    for (auto& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

} // namespace

struct HttpClient::Impl {
    Options options;
    mutable std::mutex mutex;
    // A handle in use is out of this list, so no two threads share one.
    mutable std::vector<CURL*> idle;

    ~Impl() {
        for (auto* handle : idle) curl_easy_cleanup(handle);
    }

    // Reused handles keep their connections and TLS sessions alive.
    CURL* acquire() const {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                // Drops the previous request's options, and with them pointers to buffers that are
                // gone, but keeps open connections.
                curl_easy_reset(handle);
                return handle;
            }
        }
        CURL* handle = curl_easy_init();
        if (!handle) throw HttpError(HttpErrorKind::invalidRequest);
        return handle;
    }

    void release(CURL* handle) const {
        std::lock_guard lock(mutex);
        // Of ten transfers that end together, eight leave their handles here and two close them.
        if (idle.size() < kMaxIdleHandles) idle.push_back(handle);
        else curl_easy_cleanup(handle);
    }

    void checkAllowed(const UrlParts& url) const {
        if (equalsIgnoringCase(url.scheme, "https")) return;
        // The host is compared as text, so the name localhost does not qualify.
        if (equalsIgnoringCase(url.scheme, "http") && options.allowLoopbackHttp && url.host == "127.0.0.1") return;
        throw HttpError(HttpErrorKind::insecureUrl);
    }

    HttpResponse exchange(const HttpRequest& request, const std::string& method) const;
};

namespace {

void checkConnectTo(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
        // HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT
        std::vector<std::string_view> fields;
        std::string_view rest(entry);
        for (auto colon = rest.find(':'); colon != std::string_view::npos; colon = rest.find(':')) {
            fields.push_back(rest.substr(0, colon));
            rest.remove_prefix(colon + 1);
        }
        fields.push_back(rest);
        if (fields.size() != 4 || fields[2] != "127.0.0.1" || fields[3].empty()) {
            throw std::invalid_argument("a connect-to mapping must lead to 127.0.0.1");
        }
    }
}

} // namespace

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) : impl_(std::make_unique<Impl>()) {
    // Checked before the options are stored, so a client with a bad mapping never comes into
    // being.
    checkConnectTo(options.connectTo);
    impl_->options = std::move(options);
    globalInit();
}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
    static HttpClient client;
    return client;
}

const HttpClient::Options& HttpClient::options() const { return impl_->options; }

HttpResponse HttpClient::Impl::exchange(const HttpRequest& request, const std::string& method) const {
    CURL* curl = acquire();
    // Declared before the lists and files below so that it is destroyed last. The handle goes back
    // to the pool on every exit, a throw included.
    struct Release {
        const Impl& impl;
        CURL* curl;
        ~Release() { impl.release(curl); }
    } release{*this, curl};

    Exchange state{request, curl, {}};
    SList headers;
    SList connectTo;
    File body;

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // send() follows redirects itself, so that each target passes its checks.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // This is the lowest version accepted; newer ones are still negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (options.caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, options.caFile->c_str());
    if (!options.connectTo.empty()) {
        for (const auto& entry : options.connectTo) connectTo.append(entry);
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo.list);
    }
    if (options.allowLoopbackHttp || !options.connectTo.empty()) {
        // A stand-in is reached directly, never through a proxy from the environment.
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.totalTimeout.count()));
    // LOW_SPEED_TIME counts seconds, unlike the two millisecond limits above. A transfer that
    // stays below 1 byte per second for that long times out; zero leaves the check off.
    if (request.stallTimeout.count() > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.stallTimeout.count()));
    }

    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // A name with nothing after the colon removes the header. Otherwise libcurl may add Expect:
    // 100-continue to larger uploads and wait for the server's go-ahead.
    headers.append("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

    const bool hasBody = !request.body.empty() || request.bodyFile.has_value();
    // HEAD needs NOBODY rather than a custom method name, or libcurl would wait for a body that
    // never comes.
    if (method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !hasBody) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (hasBody || method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        if (request.bodyFile) {
            body.file = std::fopen(request.bodyFile->c_str(), "rbe");
            std::error_code error;
            const auto size = std::filesystem::file_size(*request.bodyFile, error);
            // Both the open and the size must succeed, since libcurl is told the body's length
            // before it reads the file.
            if (!body.file || error) throw HttpError(HttpErrorKind::fileFailed);
            state.bodyFile = body.file;
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
            curl_easy_setopt(curl, CURLOPT_READFUNCTION, onReadBody);
            curl_easy_setopt(curl, CURLOPT_READDATA, &state);
            curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, onSeekBody);
            curl_easy_setopt(curl, CURLOPT_SEEKDATA, &state);
        } else {
            // The explicit size lets the body hold NUL bytes and makes an empty POST send zero
            // bytes. libcurl keeps only the pointer, so `request` must outlive the transfer.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
        // Other methods with a body use the POST machinery and replace just the name, as for PUT.
        if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
    // The progress callback runs only with NOPROGRESS off, and cancelling depends on it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);

    const CURLcode code = curl_easy_perform(curl);
    // An empty 2xx reply still creates its file.
    if (code == CURLE_OK && !state.bodyDestinationChosen) state.chooseBodyDestination();
    // Read after the late choice above, which can itself fail to open the file.
    bool fileOk = !state.fileFailed;
    if (state.replyFile) {
        // Buffered data can still fail at the flush, the sync or the close, so success waits for
        // all three. With `fileOk` last, the file is closed even after an earlier failure.
        fileOk = std::fflush(state.replyFile) == 0 && ::fsync(::fileno(state.replyFile)) == 0 && fileOk;
        fileOk = std::fclose(state.replyFile) == 0 && fileOk;
        state.replyFile = nullptr;
    }
    // Removes a partial reply file but leaves the path alone if it was never opened. The error
    // carries the status received so far.
    const auto fail = [&](HttpErrorKind kind) {
        if (state.replyFileOpened) {
            std::error_code ignored;
            std::filesystem::remove(*request.replyFile, ignored);
        }
        throw HttpError(kind, int(state.statusSoFar()));
    };
    // The flags go before the curl code because they know more: a refused body ends as a write
    // error, which kindOf() would call connectionLost, and a failed body read as an abort, which
    // it would call cancelled.
    if (state.tooLarge) fail(HttpErrorKind::replyTooLarge);
    if (!fileOk) fail(HttpErrorKind::fileFailed);
    if (code != CURLE_OK) fail(kindOf(code));

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    state.response.status = int(status);
    state.response.url = request.url;
    // A member of a local is not moved implicitly on return; without std::move the body would be
    // copied.
    return std::move(state.response);
}

HttpResponse HttpClient::send(const HttpRequest& original) const {
    if (original.cancel && original.cancel->cancelled()) throw HttpError(HttpErrorKind::cancelled);
    const std::string method = upper(original.method);
    if (!isToken(method)) throw HttpError(HttpErrorKind::invalidRequest);
    for (const auto& [name, value] : original.headers) {
        if (!isToken(name) || hasLineBreak(value)) throw HttpError(HttpErrorKind::invalidRequest);
    }
    // exchange() sends one or the other, so a request with both is refused rather than half used.
    if (original.bodyFile && !original.body.empty()) throw HttpError(HttpErrorKind::invalidRequest);

    // Redirects rewrite the URL, method, headers and body; the caller's request stays as given.
    HttpRequest request = original;
    request.method = method;
    for (int hop = 0;; ++hop) {
        const auto url = parseUrl(request.url);
        if (!url) throw HttpError(HttpErrorKind::invalidRequest);
        impl_->checkAllowed(*url);

        HttpResponse response = impl_->exchange(request, request.method);
        const auto location = response.header("Location");
        // With redirects off, or with no Location, the 3xx reply itself is the answer.
        if (request.redirects == HttpRedirects::none || !isRedirect(response.status) || !location) return response;
        // Hops 0 to 9 may each follow a redirect, so 10 are followed at most and an eleventh
        // exchange that redirects again throws.
        if (hop >= kMaxRedirects) throw HttpError(HttpErrorKind::redirectRefused);

        const auto next = resolveLocation(request.url, *location);
        const auto nextUrl = next ? parseUrl(*next) : std::nullopt;
        if (!nextUrl) throw HttpError(HttpErrorKind::redirectRefused);
        const bool sameOrigin = equalsIgnoringCase(nextUrl->scheme, url->scheme) &&
                                equalsIgnoringCase(nextUrl->host, url->host) && nextUrl->port == url->port;
        if (!sameOrigin) {
            if (request.redirects != HttpRedirects::anyHost) throw HttpError(HttpErrorKind::redirectRefused);
            // Credentials meant for one host never travel to another.
            std::erase_if(request.headers, [](const auto& header) {
                return equalsIgnoringCase(header.first, "Authorization") || equalsIgnoringCase(header.first, "Cookie");
            });
        }
        // The rule for the first URL applies here too, but a breach is reported as a refused
        // redirect instead of insecureUrl.
        try {
            impl_->checkAllowed(*nextUrl);
        } catch (const HttpError&) {
            throw HttpError(HttpErrorKind::redirectRefused);
        }
        // A 303 turns any method but HEAD into GET, while 301 and 302 turn only POST. A PUT
        // answered with 302 is sent again as PUT with its body, and 307 and 308 never change the
        // method.
        const bool becomesGet = (response.status == 303 && request.method != "HEAD") ||
                                ((response.status == 301 || response.status == 302) && request.method == "POST");
        if (becomesGet) {
            request.method = "GET";
            request.body.clear();
            request.bodyFile.reset();
            // These headers describe the body that was just dropped.
            std::erase_if(request.headers, [](const auto& header) {
                return equalsIgnoringCase(header.first, "Content-Type") ||
                       equalsIgnoringCase(header.first, "Content-Length");
            });
        }
        // Header removals stay in `request`, so credentials dropped at one hop do not return if a
        // later hop leads back to the first host.
        request.url = *next;
    }
}

} // namespace nembit
