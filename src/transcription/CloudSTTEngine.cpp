/*
 * Sends a recording to ElevenLabs, OpenAI or the service route and turns the reply into plain
 * text, plus speaker segments where the provider returns timed words. transcribe picks the route:
 * it checks consent, then the key or the service object, then hands over. Both key-based routes
 * take the same path: read the file into memory, build a multipart form, post it, check the
 * status, decode the JSON. Nothing is retried, and failures leave as exceptions. The engine holds
 * no state beyond its injected dependencies; the ElevenLabs key and model are read again from the
 * keychain and defaults each time they are needed.
 */
#include "transcription/CloudSTTEngine.h"

#include "app/KeychainStore.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "base/Uuid.h"
#include "platform/http/HttpClient.h"
#include "transcription/CloudSTTError.h"
#include "transcription/CloudTranscriptionAccess.h"
#include "transcription/MultipartForm.h"
#include "transcription/PlanTranscription.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <limits>

namespace nembit {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Limits for a whole request, handed to totalTimeout. The two uploads carry an entire recording
// and wait for its transcript, so they get minutes, while the small model list gets seconds.
constexpr auto kElevenLabsTimeout = std::chrono::seconds(300);
constexpr auto kOpenAITimeout = std::chrono::seconds(180);
constexpr auto kModelListTimeout = std::chrono::seconds(15);
// Counted in code points of the reply body, not bytes; see firstCharacters.
constexpr std::size_t kTranscribeDetailLimit = 200;
constexpr std::size_t kModelListDetailLimit = 160;

// Holding the factory in a function-local static means it is constructed on first use, so
// installing it works even during another file's static initialisation.
std::function<std::unique_ptr<CloudSTTEngine>()>& sharedFactory() {
    static std::function<std::unique_ptr<CloudSTTEngine>()> factory;
    return factory;
}

// The cast to unsigned char is required: std::tolower has undefined behaviour for negative values,
// which a plain char can hold for non-ASCII bytes.
std::string lowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    // The length test has to come first, since otherwise the subtraction would wrap around and
    // substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The match on "auto" is exact and case-sensitive; any other non-empty text goes to the provider
// as given.
bool sendsLanguage(const std::optional<std::string>& language) {
    return language && !language->empty() && *language != "auto";
}

std::string readWholeFile(const fs::path& file) {
    auto data = readFileIfExists(file);
    if (!data) throw Error("Could not read " + file.filename().string() + ": the file is not there.");
    // Dereferencing the optional yields an lvalue, so without the explicit move the whole
    // recording would be copied.
    return std::move(*data);
}

// The leading code points of valid UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t limit) {
    std::size_t at = 0, count = 0;
    while (at < text.size() && count < limit) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte gives the length of the sequence: 0x41 is 1 byte, 0xC3 is 2, 0xE2 is 3 and
        // 0xF0 is 4. Continuation bytes are not examined, so the caller must have validated the
        // text. With "aé€" and a limit of 2, the cut falls after 1 + 2 = 3 bytes and never inside
        // a character.
        at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        ++count;
    }
    return std::string(text.substr(0, std::min(at, text.size())));
}

// Runs before any decoding, so an error page is never parsed as a transcript. Status 0 is reported
// as an invalid response rather than as an HTTP error, because there is no code to show.
void checkStatus(const HttpResponse& response, std::size_t limit) {
    if (response.status == 0) throw CloudSTTError::invalidResponse();
    if (!response.succeeded())
        throw CloudSTTError::httpError(response.status,
                                       CloudSTTEngine::errorDetail(response.status, response.body, limit));
}

// A reply member that must be text; absent, null or another type fails the decode.
std::string requiredText(const Json& object, const char* key, const char* what) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw json::DecodeError(std::string(what) + " could not be read: \"" + key + "\" is missing.");
    // An empty string passes; the check concerns presence and type only.
    return it->get<std::string>();
}

// Absent and null both mean "no value", but a value of the wrong type fails the whole reply
// instead of being dropped.
std::optional<std::string> optionalText(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw json::DecodeError(std::string("Cloud transcription's \"") + key + "\" is not text.");
    return it->get<std::string>();
}

std::optional<double> optionalNumber(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw json::DecodeError(std::string("Cloud transcription's \"") + key + "\" is not a number.");
    return it->get<double>();
}

Json parseObject(const std::string& body, const char* what) {
    // Malformed JSON throws json::DecodeError from the parse itself, the same type as the check
    // below, so callers see one kind of decode failure.
    Json reply = json::parse(body);
    if (!reply.is_object()) throw json::DecodeError(std::string(what) + " could not be read: it is not an object.");
    return reply;
}

HttpRequest postRequest(std::string url, std::chrono::seconds timeout) {
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.totalTimeout = timeout;
    return request;
}

} // namespace

const std::vector<std::string>& CloudSTTEngine::elevenLabsModelChoices() {
    static const std::vector<std::string> choices{"scribe_v3", "scribe_v2", "scribe_v1"};
    return choices;
}

// The engine stores references and a raw service pointer and owns none of them, so everything in
// the dependencies except the endpoints must outlive it.
CloudSTTEngine::CloudSTTEngine(Dependencies dependencies) : deps_(std::move(dependencies)) {}
CloudSTTEngine::~CloudSTTEngine() = default;

CloudSTTEngine& CloudSTTEngine::shared() {
    // Built once, on the first call, and kept until the program exits. If the initialiser throws,
    // the static stays uninitialised and the next call tries again, so a call made before the
    // factory is installed does not spoil later ones.
    static std::unique_ptr<CloudSTTEngine> engine = [] {
        if (!sharedFactory()) throw Error("Cloud transcription is not set up in this build.");
        return sharedFactory()();
    }();
    return *engine;
}

void CloudSTTEngine::installSharedFactory(std::function<std::unique_ptr<CloudSTTEngine>()> factory) {
    // Takes effect only if it runs before shared() first succeeds; an engine that already exists
    // is not replaced.
    sharedFactory() = std::move(factory);
}

CloudSTTEngine::Result CloudSTTEngine::transcribe(const fs::path& file, TranscriptionEngineMode mode,
                                                  const std::vector<std::string>& vocabulary,
                                                  const std::optional<std::string>& language) {
    if (!transcriptionEngineMode::isCloud(mode)) throw CloudSTTError::missingKey("cloud transcription");
    // Consent first: a route without it fails so even when its key is missing too.
    if (!deps_.access.audioAllowed(mode)) std::rethrow_exception(deps_.access.consentRequired(mode));
    // A key is read once here and passed down, so the check and the upload use the same value even
    // if the stored key changes meanwhile.
    switch (mode) {
    case TranscriptionEngineMode::openAI: {
        const std::string key = deps_.access.openAIKey().value_or("");
        if (key.empty()) throw CloudSTTError::missingKey("OpenAI");
        return transcribeWithOpenAI(file, key, vocabulary, language);
    }
    case TranscriptionEngineMode::elevenLabs: {
        const std::string key = elevenLabsKey();
        if (key.empty()) throw CloudSTTError::missingKey("ElevenLabs");
        return transcribeWithElevenLabs(file, key, vocabulary, language);
    }
    case TranscriptionEngineMode::planElevenLabs:
        if (!deps_.service) throw CloudSTTError::missingKey("cloud transcription");
        // The service takes the language before the vocabulary, the reverse of the order used by
        // the other routes.
        return deps_.service->transcribe(file, language, vocabulary);
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    throw CloudSTTError::missingKey("cloud transcription");
}

CloudSTTEngine::Result CloudSTTEngine::transcribeWithElevenLabs(const fs::path& file, const std::string& key,
                                                                const std::vector<std::string>& vocabulary,
                                                                const std::optional<std::string>& language) {
    const std::string audio = readWholeFile(file);
    MultipartForm form;
    form.addField("model_id", elevenLabsModel());
    form.addField("diarize", "true");
    // Terms beyond the first 100 are dropped without an error, so the caller's order decides which
    // are kept: with 130 terms, indexes 0 to 99 are sent. Each term is a separate field with the
    // same name.
    const std::size_t terms = std::min(vocabulary.size(), maxElevenLabsKeyterms);
    for (std::size_t i = 0; i < terms; ++i) form.addField("keyterms", vocabulary[i]);
    if (sendsLanguage(language)) form.addField("language_code", *language);

    HttpRequest request = postRequest(deps_.endpoints.elevenLabs + "/v1/speech-to-text", kElevenLabsTimeout);
    // The body must be built before the headers: body() draws the boundary, and contentType()
    // reports the boundary of the body just built. Swapped, the header would not match the body.
    request.body = form.body(file.filename().string(), elevenLabsMimeType(file), audio);
    request.headers = {{"xi-api-key", key}, {"Content-Type", form.contentType()}};
    const HttpResponse response = deps_.http.send(request);
    checkStatus(response, kTranscribeDetailLimit);

    const Json reply = parseObject(response.body, "ElevenLabs' answer");
    Result result;
    result.text = requiredText(reply, "text", "ElevenLabs' answer");
    std::vector<SpokenWord> words;
    // A missing or null word list still gives a valid result, with text but no speakers. Once a
    // list is present, a single malformed entry fails the whole reply, even though the text was
    // already read.
    if (auto it = reply.find("words"); it != reply.end() && !it->is_null()) {
        if (!it->is_array()) throw json::DecodeError("ElevenLabs' answer could not be read: \"words\" is not a list.");
        for (const Json& item : *it) {
            if (!item.is_object()) throw json::DecodeError("ElevenLabs' answer could not be read: a word is not an object.");
            words.push_back({requiredText(item, "text", "ElevenLabs' answer"), optionalText(item, "type"),
                             optionalNumber(item, "start"), optionalNumber(item, "end"),
                             optionalText(item, "speaker_id")});
        }
    }
    result.speakers = speakerSegments(words);
    return result;
}

CloudSTTEngine::Result CloudSTTEngine::transcribeWithOpenAI(const fs::path& file, const std::string& key,
                                                            const std::vector<std::string>& vocabulary,
                                                            const std::optional<std::string>& language) {
    const std::string audio = readWholeFile(file);
    MultipartForm form;
    form.addField("model", "gpt-4o-transcribe");
    form.addField("response_format", "json");
    // OpenAI gets the vocabulary as one comma-separated text, so "Anna" and "Nembit" become "Anna,
    // Nembit". Unlike the ElevenLabs key terms, the list is not cut. With no terms the field is
    // left out altogether.
    if (!vocabulary.empty()) {
        std::string prompt;
        for (const auto& term : vocabulary) {
            if (!prompt.empty()) prompt += ", ";
            prompt += term;
        }
        form.addField("prompt", std::move(prompt));
    }
    if (sendsLanguage(language)) form.addField("language", *language);

    HttpRequest request = postRequest(deps_.endpoints.openAI + "/v1/audio/transcriptions", kOpenAITimeout);
    // As in the ElevenLabs route, this has to precede the contentType() call below, which reads
    // the boundary chosen here.
    request.body = form.body(file.filename().string(), openAIMimeType(file), audio);
    request.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", form.contentType()}};
    const HttpResponse response = deps_.http.send(request);
    checkStatus(response, kTranscribeDetailLimit);

    const Json reply = parseObject(response.body, "OpenAI's answer");
    return {requiredText(reply, "text", "OpenAI's answer"), {}};
}

bool CloudSTTEngine::isAvailable(TranscriptionEngineMode mode) {
    // Only the field that belongs to the asked mode is filled in, so asking about one route does
    // not touch another route's key or the sign-in state. The verdict itself comes from
    // transcriptionEngineMode::isAvailable.
    transcriptionEngineMode::Readiness readiness;
    switch (mode) {
    case TranscriptionEngineMode::openAI: readiness.hasOpenAIKey = !deps_.access.openAIKey().value_or("").empty(); break;
    case TranscriptionEngineMode::elevenLabs: readiness.hasElevenLabsKey = !elevenLabsKey().empty(); break;
    case TranscriptionEngineMode::planElevenLabs: readiness.isSignedIn = deps_.access.isSignedIn(); break;
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    return transcriptionEngineMode::isAvailable(mode, readiness);
}

TranscriptionEngineMode CloudSTTEngine::effective(TranscriptionEngineMode mode) {
    transcriptionEngineMode::Readiness readiness;
    // The mode test comes first in each condition, so the short circuit leaves at most one
    // isAvailable call, and with it at most one key or sign-in lookup. Routes other than the
    // chosen one are therefore reported as not ready.
    readiness.hasOpenAIKey = mode == TranscriptionEngineMode::openAI && isAvailable(mode);
    readiness.hasElevenLabsKey = mode == TranscriptionEngineMode::elevenLabs && isAvailable(mode);
    readiness.isSignedIn = mode == TranscriptionEngineMode::planElevenLabs && isAvailable(mode);
    // Captures this, so the readiness value must not be kept longer than the engine.
    readiness.audioAllowed = [this](TranscriptionEngineMode m) { return deps_.access.audioAllowed(m); };
    return transcriptionEngineMode::effective(mode, readiness);
}

std::string CloudSTTEngine::elevenLabsKey() { return deps_.keychain.read(elevenLabsKeyName).value_or(""); }

bool CloudSTTEngine::setElevenLabsKey(std::string_view key) { return deps_.keychain.write(key, elevenLabsKeyName); }

void CloudSTTEngine::queueElevenLabsKey(std::string_view key, std::function<void(SecretBackend::Written)> done,
                                        std::stop_token stop) {
    // The view is copied into a string because the write may happen after this call has returned,
    // when the caller's buffer could be gone.
    deps_.keychain.queueWrite(std::string(key), std::string(elevenLabsKeyName), std::move(done), std::move(stop));
}

std::string CloudSTTEngine::elevenLabsModel() const {
    // The default applies only while nothing is stored. The value is not compared with
    // elevenLabsModelChoices(), so a model found by elevenLabsModels() may be one that is not
    // among them.
    return deps_.defaults.string(elevenLabsModelKey).value_or(std::string(defaultElevenLabsModel));
}

void CloudSTTEngine::setElevenLabsModel(std::string_view model) { deps_.defaults.setString(elevenLabsModelKey, model); }

void CloudSTTEngine::elevenLabsModels() {
    const std::string key = elevenLabsKey();
    if (key.empty()) throw CloudSTTError::missingKey("ElevenLabs");
    HttpRequest request;
    request.url = deps_.endpoints.elevenLabs + "/v1/models";
    request.totalTimeout = kModelListTimeout;
    request.headers = {{"xi-api-key", key}};
    const HttpResponse response = deps_.http.send(request);
    // A rejected key or a failed request throws here, before the stored model can change. Past
    // this point a reply that cannot be used ends the call quietly, since the key has already been
    // accepted.
    checkStatus(response, kModelListDetailLimit);

    // Anything but a list of rows with a text "model_id" leaves everything as it is.
    std::vector<std::string> ids;
    try {
        const Json rows = json::parse(response.body);
        if (!rows.is_array()) return;
        for (const Json& row : rows) {
            if (!row.is_object()) return;
            auto id = row.find("model_id");
            if (id == row.end() || !id->is_string()) return;
            std::string modelId = id->get<std::string>();
            // Lower-casing is for the match only; the id is kept with the spelling the provider
            // uses, since that is what gets stored and sent.
            if (lowerAscii(modelId).find("scribe") != std::string::npos) ids.push_back(std::move(modelId));
        }
    } catch (const json::DecodeError&) {
        return;
    }
    sortModelIdsNewestFirst(ids);
    // With no matching id there is nothing to move to, so the stored model stays. This also
    // protects the front() call below.
    if (ids.empty()) return;
    // A model that is still listed is kept even when a newer one exists. Stored "scribe_v1" with
    // "scribe_v2" and "scribe_v3" listed becomes "scribe_v3"; stored "scribe_v2" stays.
    if (std::find(ids.begin(), ids.end(), elevenLabsModel()) != ids.end()) return;
    setElevenLabsModel(ids.front());
}

void CloudSTTEngine::sortModelIdsNewestFirst(std::vector<std::string>& ids) {
    // Digit runs compare by value, so "scribe_v10" is newer than "scribe_v2".
    auto before = [](const std::string& a, const std::string& b) {
        // Separate positions are needed because equal numbers can differ in length: after "02" and
        // "2" one side has advanced by two and the other by one.
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
            const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
            if (da && db) {
                std::size_t ei = i, ej = j;
                while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
                while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
                std::string_view na(a.data() + i, ei - i), nb(b.data() + j, ej - j);
                while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
                while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
                // With leading zeros gone, the longer run is the larger number, and runs of equal
                // length order correctly as text. Nothing is converted to an integer, so no run of
                // digits can overflow. For "v10" and "v2" the lengths are 2 and 1, so "v10" comes
                // first.
                if (na.size() != nb.size()) return na.size() > nb.size();
                if (na != nb) return na > nb;
                i = ei;
                j = ej;
                continue;
            }
            if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
        // When one id runs out first, the one with more left comes first, so "scribe_v2_x" sorts
        // ahead of "scribe_v2".
        if ((a.size() - i) != (b.size() - j)) return (a.size() - i) > (b.size() - j);
        return a > b; // equal by value ("v02" and "v2"): plain order keeps the sort strict
    };
    std::stable_sort(ids.begin(), ids.end(), before);
}

std::string CloudSTTEngine::errorDetail(int status, std::string_view body, std::size_t limit) {
    // This check guards the cut below, which trusts lead bytes. Control characters are removed
    // before counting, so they do not use up the limit.
    if (!text::isValidUtf8(body)) return "HTTP " + std::to_string(status);
    return firstCharacters(text::withoutControls(body), limit);
}

std::string CloudSTTEngine::elevenLabsMimeType(const fs::path& file) {
    const std::string name = lowerAscii(file.filename().string());
    if (endsWith(name, ".mp3")) return "audio/mpeg";
    if (endsWith(name, ".m4a") || endsWith(name, ".mp4")) return "audio/mp4";
    if (endsWith(name, ".aac")) return "audio/aac";
    // Any other extension, or none, is sent as WAV; the file's contents are not inspected.
    return "audio/wav";
}

std::string CloudSTTEngine::openAIMimeType(const fs::path& file) {
    return endsWith(lowerAscii(file.filename().string()), ".mp3") ? "audio/mpeg" : "audio/wav";
}

std::string CloudSTTEngine::speakerLabel(const std::string& id) {
    constexpr std::string_view prefix = "speaker_";
    // An id that is just the prefix is returned here, which also guarantees that digits[0] below
    // exists. Examples: "speaker_0" gives "Speaker 1", "speaker_-1" gives "Speaker 0", and
    // "speaker_1a" stays as it is.
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) return id;
    std::string_view digits(id.data() + prefix.size(), id.size() - prefix.size());
    std::size_t at = 0;
    if (digits[0] == '+' || digits[0] == '-') at = 1;
    // A sign with no digits after it is not a number.
    if (at == digits.size()) return id;
    // std::from_chars accepts a minus sign of its own, so without this loop an id such as
    // "speaker_--5" would be read as a number.
    for (std::size_t i = at; i < digits.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return id;
    long long number = 0;
    // from_chars takes no '+'; the sign is applied by hand.
    const char* begin = digits.data() + at;
    auto [end, error] = std::from_chars(begin, digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        // "-9223372036854775808" does not parse positively but fits.
        if (digits[0] == '-' && digits.substr(1) == "9223372036854775808") return "Speaker -9223372036854775807";
        return id;
    }
    if (digits[0] == '-') number = -number;
    // The largest number has no successor; its id stays the label.
    if (number == std::numeric_limits<long long>::max()) return id;
    return "Speaker " + std::to_string(number + 1);
}

std::vector<SpeakerSegment> CloudSTTEngine::speakerSegments(const std::vector<SpokenWord>& words) {
    // Pointers into the caller's vector avoid copying the words; they stay valid because the
    // vector is not changed during the call.
    std::vector<const SpokenWord*> kept;
    for (const auto& word : words) {
        // A word without a type counts as spoken. Spacing and blank entries are removed before
        // grouping, so they can neither open a segment nor split one.
        if (word.type.value_or("word") == "spacing") continue;
        if (text::trimmed(word.text).empty()) continue;
        kept.push_back(&word);
    }
    std::vector<SpeakerSegment> segments;
    if (kept.empty()) return segments;

    // The fallback lacks the lower-case "speaker_" prefix, so speakerLabel returns it unchanged.
    std::string currentId = kept.front()->speaker.value_or("Speaker 1");
    double start = kept.front()->start.value_or(0);
    double end = kept.front()->end.value_or(start);
    std::vector<std::string> texts;
    // Reads currentId, start, end and texts by reference, so it has to run before any of them is
    // set for the next speaker.
    auto close = [&] {
        std::string joined;
        for (const auto& t : texts) {
            if (!joined.empty()) joined += ' ';
            joined += t;
        }
        segments.push_back(
            SpeakerSegment::make(Uuid::random(), speakerLabel(currentId), std::nullopt, start, end, std::move(joined)));
    };
    // For "Hi" (speaker_0, 0 to 0.4), "there" (speaker_0, 0.5 to 0.9) and "Yes" (speaker_1, 1.2 to
    // 1.5), the third word closes "Hi there" as Speaker 1 from 0 to 0.9. The final close then adds
    // "Yes" as Speaker 2 from 1.2 to 1.5.
    for (const SpokenWord* word : kept) {
        std::string id = word->speaker.value_or("Speaker 1");
        if (id != currentId && !texts.empty()) {
            close();
            // Without a start time of its own, the new stretch begins where the previous one
            // ended.
            start = word->start.value_or(end);
            currentId = std::move(id);
            texts.clear();
        }
        texts.push_back(word->text);
        // A word without an end time leaves the last known end in place.
        if (word->end) end = *word->end;
    }
    // The last stretch has no speaker change after it to close it. It holds at least one word,
    // because an empty list returned earlier.
    close();
    return segments;
}

} // namespace nembit
