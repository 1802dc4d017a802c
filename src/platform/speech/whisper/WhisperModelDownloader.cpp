/*
 * Fetches one model file at a time over HTTP and puts it in its final folder only after its
 * SHA-256 matches the one in the response headers. download() fills a Transfer and runs libcurl,
 * whose callbacks share that object: onHeader gathers size, checksum and revision, onBody appends
 * to the partial file, onProgress ends the transfer on a cancel or stop. The steps after the
 * transfer depend on their order: close the file, hash it, rename it, then write the sidecar. A
 * failed transfer leaves received bytes on disk, and the next call asks for the rest.
 */
#include "platform/speech/whisper/WhisperModelDownloader.h"

#include "base/QuitStop.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// State of one request, on the stack of download(). The pointers borrow from that call and from
// the downloader, so the callbacks may use them only while curl_easy_perform runs.
struct Transfer {
    CURL* curl = nullptr;
    std::FILE* out = nullptr;
    bool started = false;
    long status = 0;
    bool writeFailed = false;
    int64_t have = 0;          // bytes on disk before this request
    int64_t received = 0;      // bytes of the body written by this request
    int64_t total = -1;        // whole file size, when known
    std::string sha256;        // as the hub names it
    std::string revision;
    const std::function<void(double)>* progress = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    const std::stop_token* stop = nullptr;
};

// Header lines arrive with their closing CR LF, which this takes off along with the space after
// the colon.
std::string trim(std::string s) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
    return s;
}

// Accepts upper-case digits too, so download() lowers them before it compares. An etag of another
// length is no content hash and is passed over.
bool isSha256(const std::string& s) {
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// libcurl calls this once per header line and takes a return value other than the given size as an
// error, so lines of no interest return the full size too.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    // The revision is not cleared, so a commit named by an earlier response is still there at the
    // end.
    if (line.rfind("HTTP/", 0) == 0) { // a new response (after a redirect): forget the last one's fields
        t->sha256.clear();
        t->total = -1;
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string::npos)
        return size * count;
    std::string name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Large files are stored apart and their etag is their SHA-256; the linked one survives redirects.
    if (name == "x-linked-etag" || (name == "etag" && t->sha256.empty())) {
        // The weak mark and the quotes have to go before the length test: a quoted hash is 66
        // characters long and would fail it.
        if (value.rfind("W/", 0) == 0)
            value = value.substr(2);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (isSha256(value))
            t->sha256 = value;
    } else if (name == "x-repo-commit") {
        t->revision = value;
    } else if (name == "content-range") {
        // For a resumed file, "bytes 600-999/1000" gives 1000, while content-length gives only the
        // remaining 400. The range therefore overwrites total and the length only fills a gap, in
        // whichever order they come. A "*" means the server does not know the size.
        auto slash = value.rfind('/');
        if (slash != std::string::npos && value.substr(slash + 1) != "*")
            t->total = std::atoll(value.c_str() + slash + 1);
    } else if (name == "content-length" && t->total < 0) {
        t->total = std::atoll(value.c_str());
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    if (!t->started) {
        t->started = true;
        // The headers are complete by the first piece of the body, so the status is known before
        // anything is written.
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->status);
        // The file is open for appending, so after the cut to zero the next write lands at the
        // start without a seek. Without the cut the whole file would follow the old bytes.
        if (t->status == 200 && t->have > 0) { // the whole file instead of the rest: start over
            if (std::fflush(t->out) != 0 || ::ftruncate(::fileno(t->out), 0) != 0) {
                t->writeFailed = true;
                return 0;
            }
            t->have = 0;
        }
    }
    if (std::fwrite(data, 1, size * count, t->out) != size * count) {
        // Returning less than was offered makes libcurl give up; the flag lets download() name the
        // disk as the reason.
        t->writeFailed = true;
        return 0;
    }
    t->received += int64_t(size * count);
    // With 600 bytes kept, 200 received and a total of 1000, this reports 0.8. Nothing is reported
    // while the total is unknown.
    if (t->progress && *t->progress && t->total > 0)
        (*t->progress)(std::min(1.0, double(t->have + t->received) / double(t->total)));
    return size * count;
}

// libcurl also calls this while no data arrives, so a cancel reaches a stalled transfer. A nonzero
// result aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* t = static_cast<Transfer*>(user);
    return t->cancelled->load() || t->stop->stop_requested() ? 1 : 0;
}

// The suffix has 11 characters, so a file named just ".incomplete" does not count.
bool isEmptyPartial(const fs::path& path) {
    std::error_code ec;
    const std::string name = path.filename().string();
    return name.size() > 11 && name.ends_with(".incomplete") && fs::is_regular_file(path, ec) &&
           fs::file_size(path, ec) == 0 && !ec;
}

} // namespace

// download() puts its own slash between the base and the file name.
WhisperModelDownloader::WhisperModelDownloader(std::string baseUrl) : baseUrl_(std::move(baseUrl)) {
    while (!baseUrl_.empty() && baseUrl_.back() == '/')
        baseUrl_.pop_back();
}

std::string WhisperModelDownloader::sha256Hex(const fs::path& file, const std::stop_token& stop) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> piece(1 << 20);
    while (in) {
        throwIfStopped(stop);
        in.read(piece.data(), std::streamsize(piece.size()));
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // count: a file of 2.5 MiB gives two full pieces and a half one.
        if (in.gcount() <= 0)
            break;
        EVP_DigestUpdate(ctx.get(), piece.data(), size_t(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Paths are gathered first and removed afterwards, so the folder does not change under the
// iterator. An error, such as a missing folder, ends the walk.
void WhisperModelDownloader::removeEmptyPartials(const fs::path& bookkeeping) {
    std::error_code ec;
    std::vector<fs::path> empty;
    for (fs::recursive_directory_iterator it(bookkeeping, ec), end; !ec && it != end; it.increment(ec))
        if (isEmptyPartial(it->path())) empty.push_back(it->path());
    for (const auto& path : empty) fs::remove(path, ec);
}

fs::path WhisperModelDownloader::download(const std::string& file, const fs::path& folder, const fs::path& bookkeeping,
                                          const std::function<void(double)>& progress, std::stop_token stop) {
    // The name becomes part of two local paths and of the URL, so it must not lead out of either
    // folder.
    if (file.empty() || file.front() == '.' || file.find('/') != std::string::npos ||
        file.find('\\') != std::string::npos)
        throw WhisperDownloadError("The model name " + file + " is not a file name.");
    // Clears what an earlier cancel() left, which would otherwise abort this transfer at its first
    // progress call.
    cancelled_ = false;
    std::error_code ec;
    // Errors are not checked here: a missing bookkeeping folder shows when the partial is opened,
    // a missing target folder at the rename.
    fs::create_directories(folder, ec);
    fs::create_directories(bookkeeping, ec);
    const fs::path partial = bookkeeping / (file + ".incomplete");
    const fs::path target = folder / file;

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    Transfer t;
    t.curl = curl.get();
    // Taken before fopen, which creates the file if it is missing.
    t.have = fs::exists(partial, ec) ? int64_t(fs::file_size(partial, ec)) : 0;
    t.progress = &progress;
    t.cancelled = &cancelled_;
    t.stop = &stop;
    t.out = std::fopen(partial.c_str(), "ab");
    if (!t.out)
        throw WhisperDownloadError("The speech model " + file + " cannot be saved in " + bookkeeping.string() + ".");

    const std::string url = baseUrl_ + "/" + file;
    const std::string range = std::to_string(t.have) + "-";
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
    // Statuses of 400 and above end the transfer, so an error page is not appended to the partial.
    curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L); // a stalled transfer fails after a minute
    curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    if (t.have > 0)
        curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    CURLcode code = curl_easy_perform(curl.get());
    // Asked again because a response without a body never reaches onBody.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &t.status);
    // Closing writes out the buffered bytes, which the size check and the hash below read from
    // disk.
    std::fclose(t.out);

    if (code == CURLE_HTTP_RETURNED_ERROR && t.status == 416 && t.have > 0) {
        // What was kept is not a start of this file (it is as long or longer): fetch it afresh.
        fs::remove(partial, ec);
        // With the partial gone, the second call has nothing kept, sends no range and so cannot
        // take this branch again.
        return download(file, folder, bookkeeping, progress, stop);
    }
    if (code != CURLE_OK) {
        // Nothing arrived: there is nothing to resume from, so nothing is kept.
        if (isEmptyPartial(partial)) fs::remove(partial, ec);
        std::string why = t.writeFailed                          ? "the disk refused the data"
                          : cancelled_ || stop.stop_requested() ? "it was cancelled"
                                                                 : curl_easy_strerror(code);
        throw WhisperDownloadError("The speech model " + file + " did not download: " + why + ".");
    }
    if (t.sha256.empty()) {
        fs::remove(partial, ec);
        throw WhisperDownloadError("The speech model " + file +
                                   " cannot be checked: the model hub did not give its checksum.");
    }
    // A stop while hashing throws from here, before any removal, so the partial stays.
    const std::string found = sha256Hex(partial, stop);
    std::string expected = t.sha256;
    std::transform(expected.begin(), expected.end(), expected.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (found != expected) {
        fs::remove(partial, ec);
        throw WhisperDownloadError("The speech model " + file +
                                   " did not download correctly (its checksum differs); it will be fetched again.");
    }
    // A rename does not copy between file systems, so both folders have to be on the same one.
    fs::rename(partial, target, ec);
    if (ec)
        throw WhisperDownloadError("The speech model " + file + " cannot be moved into " + folder.string() + ".");
    std::ofstream meta(bookkeeping / (file + ".metadata"), std::ios::trunc);
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Fixed notation keeps the seconds since the epoch from being written with an exponent.
    meta << (t.revision.empty() ? "main" : t.revision) << "\n" << expected << "\n" << std::fixed << now << "\n";
    // Reports the end even when the size was never known and onBody reported nothing.
    if (progress)
        progress(1.0);
    return target;
}

} // namespace nembit
