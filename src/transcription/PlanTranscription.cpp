/*
 * Transcribes a recording through the plan's cloud service, turning a failed step into a Refusal
 * that carries a sentence for the user. `transcribe` uses up the upload permit and asks for
 * consent, then `send` does the work in order: session, duration, limits, encoding when the format
 * needs it, limits again with the real size, framed body, request, reply. The body is one file
 * holding a length, a JSON object of options and then the audio bytes, so its size must match the
 * declared Content-Length. Outside calls go through the `Environment` functions, and temporary
 * files belong to removers that outlive the HTTP call.
 */
#include "transcription/PlanTranscription.h"

#include "app/PlatformWording.h"
#include "base/Json.h"
#include "base/PrivateTemporaryFile.h"
#include "base/Text.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpResponse.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Bounds the whole exchange, so the upload and the wait for the transcript share these ten
// minutes.
constexpr auto kServiceTimeout = std::chrono::seconds(600);
// Together with the allowance below this is the largest plausible size for a duration:
// `limitRefusal` lets a 10 second recording have 480,000 + 1,048,576 = 1,528,576 bytes.
constexpr double kBytesPerSecondBound = 48000;
constexpr double kSizeAllowance = 1048576;
// 16 MiB for each request to the kernel; `writeFramedBody` uses it as long as no buffer of ours is
// involved.
constexpr std::int64_t kKernelCopyBytes = 16 << 20;

// Changes A to Z alone, whatever the process locale, and leaves the bytes of multi-byte UTF-8
// characters as they are.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The root locale keeps the result the same on every computer; under Turkish rules, for example,
// "I" would not become "i" and duplicates would fold differently.
std::string lowerUnicode(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Control characters, DEL, the byte order mark, brackets, braces and the backslash. A tab or line
// break inside a term counts too, since both are below 0x20.
bool forbiddenScalar(UChar32 c) {
    switch (c) {
    case 0x7F:
    case 0xFEFF:
    case '<':
    case '>':
    case '{':
    case '}':
    case '[':
    case ']':
    case '\\': return true;
    default: return c < 0x20;
    }
}

// Whether a trimmed entry may go to the service as a key term.
bool acceptableKeyterm(const std::string& term) {
    if (term.empty()) return false;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(term);
    std::size_t scalars = 0, words = 0;
    bool inWord = false;
    // Steps by whole code points, so a character stored as a surrogate pair counts once towards
    // the scalar limit.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        ++scalars;
        if (forbiddenScalar(c)) return false;
        const bool space = u_isUWhiteSpace(c);
        // A word is counted where a non-space follows a space or the start: "New York" gives 8
        // scalars and 2 words, and a run of several spaces adds none.
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    return scalars <= PlanTranscription::maxKeytermScalars && words <= PlanTranscription::maxKeytermWords;
}

// One write may take fewer bytes than asked, so the loop moves on by what was accepted. An
// interrupted call is repeated; any other failure, or a write of nothing, ends in a Refusal rather
// than a short file.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw PlanTranscription::Refusal(PlanTranscriptionRefusalKind::couldNotPrepare);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Closes its descriptor on every way out of the scope, exceptions included; a negative one, from a
// failed open, is left alone. Do not copy it: both copies would close the same descriptor.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

PlanTranscription::Refusal::Refusal(RefusalKind kind) : CaseError(kind, sentence(kind)) {}

// Each lead ends in "this " because the device name and the full stop are appended after the
// switch; a new case has to end the same way.
std::string PlanTranscription::Refusal::sentence(RefusalKind kind) {
    const char* lead = "";
    switch (kind) {
    case RefusalKind::notConfigured:
        lead = "ElevenLabs transcription is not available just now, so this recording was transcribed on this ";
        break;
    case RefusalKind::rateLimited:
        lead = "Too many recordings were sent to ElevenLabs in the last few minutes, so this one was transcribed on "
               "this ";
        break;
    case RefusalKind::tooLong:
        lead = "nembit transcribes recordings of up to 4 hours through ElevenLabs, so this one was transcribed on this ";
        break;
    case RefusalKind::audioRefused:
        lead = "ElevenLabs could not transcribe this recording, so it was transcribed on this ";
        break;
    case RefusalKind::unavailable:
        lead = "ElevenLabs transcription did not work this time, so the recording was transcribed on this ";
        break;
    case RefusalKind::signedOut: lead = "You are signed out of nembit, so this recording was transcribed on this "; break;
    case RefusalKind::couldNotPrepare:
        lead = "This recording could not be prepared for ElevenLabs, so it was transcribed on this ";
        break;
    }
    return std::string(lead) + std::string(PlatformWording::deviceName) + ".";
}

// The kinds after which `transcribe` asks for fresh usage data. The others leave the usage data as
// it is.
bool PlanTranscription::Refusal::refreshesUsage() const {
    return which() == RefusalKind::notConfigured || which() == RefusalKind::signedOut;
}

PlanTranscription::PlanTranscription(Environment environment) : env_(std::move(environment)) {}

// The functions keep references to `access` and `http`, so both must outlive the environment and
// any PlanTranscription built from it.
PlanTranscription::Environment PlanTranscription::Environment::live(CloudTranscriptionAccess& access, HttpClient& http,
                                                                    fs::path temporaryFolder) {
    Environment env;
    env.consumeUploadPermit = [&access](const fs::path& file) { return access.consumeUploadPermit(file); };
    env.audioAllowed = [&access] { return access.audioAllowed(TranscriptionEngineMode::planElevenLabs); };
    env.consentRequired = [&access] { return access.consentRequired(TranscriptionEngineMode::planElevenLabs); };
    env.session = [&access]() -> std::optional<Session> {
        auto session = access.session();
        // An empty token counts as no session, which `send` reports as signed out.
        if (!session || session->token.empty()) return std::nullopt;
        while (!session->base.empty() && session->base.back() == '/') session->base.pop_back();
        // The base must at least name a scheme.
        const auto colon = session->base.find("://");
        if (colon == std::string::npos || colon == 0) return std::nullopt;
        return session;
    };
    env.send = [&http](const HttpRequest& request) { return http.send(request); };
    env.measure = [](const fs::path& file) { return measureDuration(file); };
    env.refreshUsage = [&access] { access.refreshUsage(); };
    env.temporaryFolder = std::move(temporaryFolder);
    return env;
}

// The permit is asked for by absolute, normalised path, so "a/../b.m4a" and "b.m4a" in the same
// folder name the same recording; symbolic links are not resolved.
CloudSTTEngine::Result PlanTranscription::transcribe(const fs::path& file, const std::optional<std::string>& language,
                                                     const std::vector<std::string>& vocabulary) {
    // The permit is used up even when a later step fails.
    const bool permitted = env_.consumeUploadPermit(fs::absolute(file).lexically_normal());
    // `audioAllowed` is consulted after the permit has been consumed, so a refusal here costs the
    // permit too. `consentRequired` must return a real exception, because rethrowing a null
    // pointer is undefined.
    if (!permitted || !env_.audioAllowed()) std::rethrow_exception(env_.consentRequired());
    try {
        return send(file, language, vocabulary);
    } catch (const Refusal& refusal) {
        // Just the Refusal type is caught, so other exceptions pass by without a refresh. The
        // refresh function may be empty, and the refusal goes on to the caller either way.
        if (refusal.refreshesUsage() && env_.refreshUsage) env_.refreshUsage();
        throw;
    }
}

// The cheap checks come first, so a signed-out user or an unreadable recording costs no encoding
// and no copying.
CloudSTTEngine::Result PlanTranscription::send(const fs::path& file, const std::optional<std::string>& language,
                                               const std::vector<std::string>& vocabulary) {
    const auto session = env_.session();
    if (!session) throw Refusal(RefusalKind::signedOut);
    const auto duration = env_.measure(file);
    if (!duration) throw Refusal(RefusalKind::couldNotPrepare);
    // With a size of 0 nothing but the duration can be refused, which stops an overlong recording
    // before time is spent encoding it.
    if (auto refused = limitRefusal(*duration, 0)) throw Refusal(*refused);

    const Upload upload = prepareUpload(file, env_.encode, env_.temporaryFolder);
    // An upload that is the user's own recording must not be deleted, so the remover gets an empty
    // path then. An encoded copy has to last until the framed body is written from it.
    TemporaryFileRemover uploadRemover(upload.isTemporary ? upload.url : fs::path());
    // The real size is known only after encoding, hence the second check.
    if (auto refused = limitRefusal(*duration, static_cast<double>(upload.bytes))) throw Refusal(*refused);

    const auto prefix = framedPrefix(language, vocabulary);
    // The duration is tried here although `makeRequest` formats it again: a value that cannot be
    // sent is then refused before the audio is copied.
    if (!prefix || !durationHeaderValue(*duration)) throw Refusal(RefusalKind::couldNotPrepare);
    const fs::path body = writeFramedBody(*prefix, upload, env_.temporaryFolder);
    // The request refers to this file by path, so it must stay on the disk until `env_.send` has
    // returned.
    TemporaryFileRemover bodyRemover(body);
    const auto request = makeRequest(session->base, session->token, upload, *prefix, *duration, body);
    if (!request) throw Refusal(RefusalKind::couldNotPrepare);

    HttpResponse response;
    try {
        // Whatever the client throws becomes `unavailable`; the original exception is not passed
        // on.
        response = env_.send(*request);
    } catch (...) {
        throw Refusal(RefusalKind::unavailable);
    }
    // No other success status is accepted: a 204, for instance, goes to `refusal` and comes back
    // as `unavailable`.
    if (response.status == 200) return decodeReply(response.body);
    throw Refusal(refusal(response.status, response.body));
}

// Judges by the extension alone, in any case: "Talk.M4A" gives audio/mp4. No value means the
// format is not sent as it is, and `prepareUpload` encodes a ".wav" for that reason.
std::optional<std::string> PlanTranscription::contentType(const fs::path& file) {
    const std::string extension = lowerAscii(file.extension().string());
    if (extension == ".m4a" || extension == ".mp4") return "audio/mp4";
    if (extension == ".aac") return "audio/aac";
    if (extension == ".mp3") return "audio/mpeg";
    return std::nullopt;
}

// 0 stands for an empty file and for one whose size cannot be read; callers cannot tell these
// apart.
std::int64_t PlanTranscription::fileSize(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

std::optional<double> PlanTranscription::measureDuration(const fs::path& file) {
    const auto info = AudioFileReader::probe(file);
    // Written as a negated comparison so that a NaN sample rate is refused too, and a zero rate
    // never reaches the division. 480,000 frames at 48,000 Hz give 10 seconds.
    if (!info || !(info->sampleRate > 0) || info->frameCount <= 0) return std::nullopt;
    return static_cast<double>(info->frameCount) / info->sampleRate;
}

// Returns either the recording itself, with `isTemporary` false, or a fresh .m4a that the caller
// must delete. If encoding fails, the half-written file goes with the remover.
PlanTranscription::Upload PlanTranscription::prepareUpload(const fs::path& recording, const Encode& encode,
                                                           const fs::path& temporaryFolder) {
    if (auto type = contentType(recording)) return {recording, *type, fileSize(recording), false};
    fs::path destination;
    try {
        destination = createPrivateTemporaryFile(temporaryFolder, "nembit-transcribe-", ".m4a");
    } catch (const std::exception&) {
        throw Refusal(RefusalKind::couldNotPrepare);
    }
    TemporaryFileRemover remover(destination);
    try {
        if (!encode) throw Refusal(RefusalKind::couldNotPrepare);
        encode(recording, destination);
    } catch (...) {
        // Also catches the Refusal thrown just above for an empty `encode`; the kind is the same,
        // so nothing is lost.
        throw Refusal(RefusalKind::couldNotPrepare);
    }
    const std::int64_t size = fileSize(destination);
    // An encoder may return without throwing and still have written nothing.
    if (size <= 0) throw Refusal(RefusalKind::couldNotPrepare);
    remover.release(); // the caller owns it now
    return {destination, "audio/mp4", size, true};
}

// Keeps the first spelling and the order of the entries: "Kubernetes", " kubernetes " and "<b>"
// leave just "Kubernetes". The cap counts kept terms, so rejected entries do not use up places.
std::vector<std::string> PlanTranscription::cleanKeyterms(const std::vector<std::string>& vocabulary) {
    std::vector<std::string> kept, folded;
    for (const auto& entry : vocabulary) {
        if (kept.size() >= maxKeyterms) break;
        std::string term = text::trimmed(entry);
        // Validity is tested first because the ICU conversion would quietly put replacement
        // characters in place of broken bytes.
        if (!text::isValidUtf8(term) || !acceptableKeyterm(term)) continue;
        std::string fold = lowerUnicode(term);
        if (std::find(folded.begin(), folded.end(), fold) != folded.end()) continue;
        folded.push_back(std::move(fold));
        kept.push_back(std::move(term));
    }
    return kept;
}

// Accepts two or three letters after trimming and lowercasing: "DE" gives "de", while "en-GB" has
// five characters and gives none. With none the request leaves the language out instead of
// failing.
std::optional<std::string> PlanTranscription::languageCode(const std::optional<std::string>& language) {
    if (!language) return std::nullopt;
    std::string code = lowerUnicode(text::trimmedSpaces(*language));
    if (code.size() < 2 || code.size() > 3) return std::nullopt;
    for (char c : code)
        if (c < 'a' || c > 'z') return std::nullopt;
    return code;
}

// Builds the head of the body: a four-byte length, then that many bytes of JSON. Either field may
// be absent, and an object without fields is still framed. No value means the JSON could not be
// written or is over the limit.
std::optional<std::string> PlanTranscription::framedPrefix(const std::optional<std::string>& language,
                                                           const std::vector<std::string>& vocabulary) {
    // Keys in sorted order: "keyterms" before "language".
    Json fields = Json::object();
    if (auto terms = cleanKeyterms(vocabulary); !terms.empty()) fields["keyterms"] = terms;
    if (auto code = languageCode(language)) fields["language"] = *code;
    std::string text;
    try {
        text = json::dump(fields);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (text.size() > maxPrefixBytes) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(text.size());
    // The length goes out with its highest byte first, whatever the byte order of the computer:
    // 300 bytes of JSON start with 00 00 01 2C. It does not count these four bytes.
    std::string prefix{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
    return prefix + text;
}

// Writes the prefix and then exactly `upload.bytes` bytes of audio to a new private file, which
// the caller must delete. O_NOFOLLOW makes the open fail if a symbolic link has taken the file's
// place. The inner block closes both descriptors before the path is handed back.
fs::path PlanTranscription::writeFramedBody(std::string_view prefix, const Upload& upload,
                                            const fs::path& temporaryFolder) {
    fs::path body;
    try {
        body = createPrivateTemporaryFile(temporaryFolder, "nembit-transcribe-", ".framed");
    } catch (const std::exception&) {
        throw Refusal(RefusalKind::couldNotPrepare);
    }
    TemporaryFileRemover remover(body);
    {
        // Not truncated: the file was made empty, and ext4 flushes a file truncated to nothing when it closes.
        FileDescriptor out{::open(body.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW)};
        FileDescriptor in{::open(upload.url.c_str(), O_RDONLY | O_CLOEXEC)};
        if (out.fd < 0 || in.fd < 0) throw Refusal(RefusalKind::couldNotPrepare);
        writeAll(out.fd, prefix.data(), prefix.size());
        std::vector<char> chunk;
        std::int64_t copied = 0;
        // The kernel copies where it can, never through our memory, so its
        // steps may be larger; otherwise one reused 64 KiB buffer does.
        bool kernelCopy = true;
        // Stops at the size measured earlier, so bytes added to the recording since then are not
        // copied and the body keeps to the announced length.
        while (copied < upload.bytes) {
            const std::int64_t step = kernelCopy ? kKernelCopyBytes : static_cast<std::int64_t>(copyChunkBytes);
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(step, upload.bytes - copied));
            ssize_t got;
            if (kernelCopy) {
                // The null offsets make the kernel use and advance the files' own positions, so
                // the audio lands right behind the prefix. It may copy less than asked; the loop
                // carries on from `got`.
                got = ::copy_file_range(in.fd, nullptr, out.fd, nullptr, want, 0);
                if (got < 0 && errno == EINTR) continue;
                // These errors say that this pair of files or this kernel cannot do such a copy.
                // Switching to the buffer is allowed only before the first byte; the same error
                // later on is a failure.
                if (got < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) &&
                    copied == 0) {
                    kernelCopy = false;
                    continue;
                }
                if (got < 0) throw Refusal(RefusalKind::couldNotPrepare);
            } else {
                // Allocates on the first pass and does nothing later, so the kernel path needs no
                // buffer at all.
                chunk.resize(copyChunkBytes);
                got = ::read(in.fd, chunk.data(), want);
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) throw Refusal(RefusalKind::couldNotPrepare);
                if (got > 0) writeAll(out.fd, chunk.data(), static_cast<std::size_t>(got));
            }
            // The source ended before the expected size. Leaving the loop avoids spinning for
            // ever, and the check below turns the shortfall into a refusal.
            if (got == 0) break;
            copied += got;
        }
        struct stat written{};
        // Compares the finished file with the promised length: a prefix of 304 bytes and 1,000,000
        // bytes of audio must give 1,000,304.
        if (copied != upload.bytes || ::fstat(out.fd, &written) != 0 ||
            written.st_size != static_cast<off_t>(prefix.size()) + upload.bytes)
            throw Refusal(RefusalKind::couldNotPrepare);
    }
    remover.release();
    return body;
}

// Seconds as decimal text, rounded up to a whole millisecond so that a positive duration never
// becomes zero: 0.0001 gives "0.001". Integers are used for the digits, which keeps exponents and
// locale decimal commas out of the header.
std::optional<std::string> PlanTranscription::durationHeaderValue(double seconds) {
    if (!std::isfinite(seconds) || !(seconds > 0)) return std::nullopt;
    const double rounded = std::ceil(seconds * 1000);
    // Beyond this a double no longer holds whole milliseconds, nor fits the integer below.
    if (!(rounded < 9007199254740992.0)) return std::nullopt;
    const auto m = static_cast<std::int64_t>(rounded);
    if (m % 1000 == 0) return std::to_string(m / 1000);
    std::string fraction = std::to_string(m % 1000);
    // The zeros keep the fraction at three digits: 2.0078125 becomes 2008 ms and then "2.008",
    // where plain joining would give "2.8".
    return std::to_string(m / 1000) + "." + std::string(3 - fraction.size(), '0') + fraction;
}

// The prefix must be the one already written to `bodyFile`, because Content-Length is worked out
// from its size plus the upload's and not read from the file. No value comes back when the
// duration cannot be expressed.
std::optional<HttpRequest> PlanTranscription::makeRequest(const std::string& base, const std::string& token,
                                                          const Upload& upload, std::string_view prefix,
                                                          double duration, const fs::path& bodyFile) {
    const auto seconds = durationHeaderValue(duration);
    if (!seconds) return std::nullopt;
    std::string url = base;
    if (!url.empty() && url.back() == '/') url.pop_back();
    HttpRequest request;
    request.method = "POST";
    request.url = url + "/transcribe";
    request.totalTimeout = kServiceTimeout;
    request.bodyFile = bodyFile;
    request.headers = {
        {"Authorization", "Bearer " + token},
        {"Content-Type", upload.contentType},
        {"Content-Length", std::to_string(static_cast<std::int64_t>(prefix.size()) + upload.bytes)},
        {"Accept", "application/json"},
        {"x-nembit-body", std::string(bodyFormat)},
        {"x-nembit-duration-seconds", *seconds},
    };
    return request;
}

// Missing and null fields are tolerated, but a field of the wrong type makes the whole reply
// `unavailable`, as does text that is not JSON.
CloudSTTEngine::Result PlanTranscription::decodeReply(std::string_view data) {
    try {
        const Json reply = json::parse(data);
        if (!reply.is_object()) throw Refusal(RefusalKind::unavailable);
        auto optionalString = [](const Json& object, const char* key) -> std::optional<std::string> {
            auto it = object.find(key);
            if (it == object.end() || it->is_null()) return std::nullopt;
            if (!it->is_string()) throw Refusal(RefusalKind::unavailable);
            return it->get<std::string>();
        };
        auto optionalNumber = [](const Json& object, const char* key) -> std::optional<double> {
            auto it = object.find(key);
            if (it == object.end() || it->is_null()) return std::nullopt;
            if (!it->is_number()) throw Refusal(RefusalKind::unavailable);
            return it->get<double>();
        };
        std::vector<CloudSTTEngine::SpokenWord> words;
        // A reply without a word list is valid and simply leaves the list empty.
        if (auto it = reply.find("words"); it != reply.end() && !it->is_null()) {
            if (!it->is_array()) throw Refusal(RefusalKind::unavailable);
            for (const Json& word : *it) {
                if (!word.is_object()) throw Refusal(RefusalKind::unavailable);
                auto text = optionalString(word, "text");
                // A word must have its text; its type, times and speaker may be absent.
                if (!text) throw Refusal(RefusalKind::unavailable);
                words.push_back({std::move(*text), optionalString(word, "type"), optionalNumber(word, "start"),
                                 optionalNumber(word, "end"), optionalString(word, "speakerId")});
            }
        }
        CloudSTTEngine::Result result;
        // An empty "text" still counts as present and is kept. The words are joined only when the
        // field is missing or null, with nothing put between them, so any spacing has to come from
        // the words themselves.
        if (auto text = optionalString(reply, "text")) {
            result.text = std::move(*text);
        } else {
            for (const auto& word : words) result.text += word.text;
        }
        result.speakers = CloudSTTEngine::speakerSegments(words);
        return result;
    } catch (const json::DecodeError&) {
        throw Refusal(RefusalKind::unavailable);
    }
}

// Some statuses decide alone; 422, 429 and 503 need the matching code in the body as well. A body
// that cannot be parsed leaves the code empty, so a 429 without its code is reported as
// `unavailable`, not as too many recordings.
PlanTranscription::RefusalKind PlanTranscription::refusal(int status, std::string_view body) {
    std::string code;
    try {
        const Json reply = json::parse(body);
        if (reply.is_object())
            if (auto it = reply.find("code"); it != reply.end() && it->is_string()) code = it->get<std::string>();
    } catch (const json::DecodeError&) {
    }
    switch (status) {
    case 401: return RefusalKind::signedOut;
    case 404: return RefusalKind::notConfigured;
    case 413: return RefusalKind::tooLong;
    case 422: return code == "TRANSCRIPTION_AUDIO_REFUSED" ? RefusalKind::audioRefused : RefusalKind::unavailable;
    case 429: return code == "TRANSCRIPTION_RATE_LIMITED" ? RefusalKind::rateLimited : RefusalKind::unavailable;
    case 503: return code == "TRANSCRIPTION_NOT_CONFIGURED" ? RefusalKind::notConfigured : RefusalKind::unavailable;
    default: return RefusalKind::unavailable;
    }
}

// Both limits are inclusive: a recording of exactly the longest duration passes. Too long is
// tested first and so wins when the size is also out of proportion to the duration.
std::optional<PlanTranscription::RefusalKind> PlanTranscription::limitRefusal(double duration, double size) {
    if (duration > maxDuration || size > static_cast<double>(maxUploadBytes)) return RefusalKind::tooLong;
    if (size > kBytesPerSecondBound * duration + kSizeAllowance) return RefusalKind::couldNotPrepare;
    return std::nullopt;
}

void PlanTranscription::removeTemporaryUpload(const Upload& upload) {
    // Without this test the user's own recording would be deleted when it was sent without
    // encoding.
    if (!upload.isTemporary) return;
    std::error_code ignored;
    fs::remove(upload.url, ignored);
}

// Errors are swallowed, and a file that is already gone is no error, so calling this twice does no
// harm.
void PlanTranscription::removeFramedBody(const fs::path& body) {
    std::error_code ignored;
    fs::remove(body, ignored);
}

} // namespace nembit
