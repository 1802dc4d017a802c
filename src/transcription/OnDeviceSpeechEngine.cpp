/*
 * Transcribes recordings on this computer with a downloaded Whisper model, and falls back to a
 * smaller model or the system recogniser when that cannot be done. A model is fetched, checked
 * against its recorded hashes, loaded into a Pipeline, and shared by later calls. One busy flag,
 * isModelDownloading_, covers both downloads and loads; it changes only under mutex_, and whoever
 * sets it must clear it through endBusy() on each way out. The slow work runs without the mutex.
 * After recognition the passages go through the speech gate, the text clean-up and, if asked for,
 * the diarisation.
 */
#include "transcription/OnDeviceSpeechEngine.h"

#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "base/AppPaths.h"
#include "base/Log.h"
#include "base/QuitStop.h"
#include "platform/audio/MonoResampler.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/speech/SpeechModelRuntime.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "platform/speech/whisper/WhisperRuntime.h"
#include "transcription/DiarisationEngine.h"
#include "transcription/DictationCleanup.h"
#include "transcription/ModelIntegrity.h"
#include "transcription/SystemSpeechTranscriber.h"
#include "transcription/WhisperEngineError.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;
using DictationCleanup::SpeechGate;

namespace {

constexpr const char* kTag = "OnDeviceSpeechEngine";
constexpr const char* kRecogniser = "Whisper";
// What a recording says when the model could not be had; the file and the transfer's own words go to the log.
constexpr const char* kModelNotDownloaded = "The transcription model could not be downloaded.";

// A model left on the hub, as this transcription fetches none.
class ModelNotFetched : public Error {
public:
    explicit ModelNotFetched(const std::string& name)
        : Error("The " + name + " model is not on this " + std::string(PlatformWording::deviceName) +
                ", and it is not downloaded for this recording.") {}
};

// Why the model was not used, in the recording's words.
std::string plainReason(const std::exception& e) {
    // These two carry file names or transfer details that mean little in a recording's note, so
    // both read as one plain sentence. Other errors keep their own words.
    if (dynamic_cast<const WhisperDownloadError*>(&e) || dynamic_cast<const ModelNotFetched*>(&e))
        return kModelNotDownloaded;
    return e.what();
}

// The model names the settings store, and the hub's ggml files that hold each of them.
struct ModelFiles {
    std::string_view name;
    std::vector<std::string> files;
};
// loadModel() hands only the first file of an entry to the runtime, so the file to run has to
// stand first in its list.
const std::vector<ModelFiles>& modelTable() {
    static const std::vector<ModelFiles> table = {
        {transcriptionQuality::accurateModelName, {"ggml-large-v3-turbo-q5_0.bin"}},
        {"openai_whisper-base.en", {"ggml-base.en.bin"}},
        {"openai_whisper-base", {"ggml-base.bin"}},
    };
    return table;
}

int wholeSecondsSince(std::chrono::steady_clock::time_point start) {
    // The cast cuts off the fraction, so 59.9 s is logged as 59.
    return int(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

} // namespace

// A loaded model with the name it was loaded under. It is held by shared pointer, so a
// transcription that has taken one can finish on it after forget() or a later load replaces pipe_.
struct OnDeviceSpeechEngine::Pipeline {
    std::shared_ptr<SpeechModelRuntime> runtime;
    std::string name;
    std::mutex use; // the runtime transcribes one recording at a time
};

OnDeviceSpeechEngine::OnDeviceSpeechEngine(Dependencies dependencies) : deps_(std::move(dependencies)) {
    // Empty dependencies get the real hub and the Whisper runtime, so a caller sets only what it
    // wants to replace.
    if (deps_.hubBaseUrl.empty()) deps_.hubBaseUrl = WhisperModelDownloader::kHubBaseUrl;
    if (!deps_.makeRuntime)
        deps_.makeRuntime = [](const fs::path& file) { return std::make_shared<WhisperRuntime>(file); };
}

OnDeviceSpeechEngine::~OnDeviceSpeechEngine() = default;

OnDeviceSpeechEngine& OnDeviceSpeechEngine::shared() {
    static OnDeviceSpeechEngine engine(Dependencies{AppPaths::shared().documents(), {}, {}, {}, nullptr});
    return engine;
}

void OnDeviceSpeechEngine::setSystemSpeech(std::shared_ptr<SystemSpeechTranscriber> systemSpeech) {
    // The lock pairs with the one in systemSpeechRoute(), which copies the pointer before use; a
    // transcription under way keeps the transcriber it started with.
    std::lock_guard lock(mutex_);
    deps_.systemSpeech = std::move(systemSpeech);
}

// Names must match exactly. An empty list means the name is unknown, and the callers treat it as a
// model that is not there.
std::vector<std::string> OnDeviceSpeechEngine::hubFiles(std::string_view modelName) {
    for (const auto& entry : modelTable())
        if (entry.name == modelName) return entry.files;
    return {};
}

std::vector<std::string> OnDeviceSpeechEngine::supportedModels() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    // The accurate model is offered from 4 GiB of physical memory: 1,048,576 pages of 4096 bytes
    // just reach it. If sysconf fails it returns -1, and the model is left out. The product is
    // taken in double so it cannot overflow a long.
    const bool roomy = pages > 0 && pageSize > 0 && double(pages) * double(pageSize) >= 4.0 * 1024 * 1024 * 1024;
    std::vector<std::string> names;
    for (const auto& entry : modelTable())
        if (roomy || entry.name != transcriptionQuality::accurateModelName) names.emplace_back(entry.name);
    return names;
}

// The name becomes a folder name that deleteModel() removes with all its contents. An empty name
// would mean the folder of all models, ".." its parent, and ".cache" the download records of each
// model, so a leading dot and both kinds of slash are refused.
bool OnDeviceSpeechEngine::isSafeModelName(std::string_view name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

std::optional<fs::path> OnDeviceSpeechEngine::modelFolderURL(std::string_view name) const {
    if (!isSafeModelName(name) || !deps_.documents) return std::nullopt;
    return *deps_.documents / "huggingface" / "models" / "ggerganov" / "whisper.cpp" / std::string(name);
}

std::optional<fs::path> OnDeviceSpeechEngine::downloadMetadataFolderURL(std::string_view name) const {
    const auto folder = modelFolderURL(name);
    if (!folder) return std::nullopt;
    // The records lie beside the model folder, not inside it, so removing a model's folder leaves
    // them in place, and modelSizeOnDisk() does not count them.
    return folder->parent_path() / ".cache" / "huggingface" / "download" / std::string(name);
}

// A quick look at presence and size, without hashing; checkBeforeLoading() does the hashing. A
// model counts as downloaded when no partial file is recorded and each of its hub files is there
// with at least 4096 bytes.
bool OnDeviceSpeechEngine::isModelDownloaded(std::string_view name) const {
    const auto folder = modelFolderURL(name);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return false;
    const fs::path bookkeeping = *downloadMetadataFolderURL(name);
    // A missing records folder sets `ec` and ends the loop at once, so it does not count against
    // the model here.
    for (fs::recursive_directory_iterator it(bookkeeping, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().find(".incomplete") != std::string::npos) return false;
    const auto files = hubFiles(name);
    if (files.empty()) return false;
    for (const std::string& file : files) {
        const fs::path path = *folder / file;
        std::error_code sizeError;
        if (!fs::is_regular_file(path, sizeError)) return false;
        const auto size = fs::file_size(path, sizeError);
        if (sizeError || size < 4096) return false;
    }
    return true;
}

std::int64_t OnDeviceSpeechEngine::modelSizeOnDisk(std::string_view name) const {
    const auto folder = modelFolderURL(name);
    if (!folder) return 0;
    std::int64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // Files that cannot be examined are left out of the sum, and a missing folder gives 0,
        // which sizeText() words as "nothing".
        if (!it->is_regular_file(fileError) || fileError) continue;
        const auto size = it->file_size(fileError);
        if (!fileError) total += std::int64_t(size);
    }
    return total;
}

// Uses decimal units: 547,000,000 bytes read "547 MB" and 1,620,000,000 read "1.6 GB". Zero and
// negative counts read "nothing".
std::string OnDeviceSpeechEngine::sizeText(std::int64_t bytes) {
    if (bytes < 1) return "nothing";
    const double megabytes = double(bytes) / 1'000'000.0;
    if (megabytes < 1) return "less than 1 MB";
    if (megabytes < 1000) return std::to_string(std::llround(megabytes)) + " MB";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1000.0);
    return text;
}

std::string OnDeviceSpeechEngine::storedModelNote(std::int64_t bytes, bool mentionRedownload) {
    std::string note = "The accurate model is on this " + std::string(PlatformWording::deviceName) + ", using " +
                       sizeText(bytes) + ".";
    if (mentionRedownload) note += " Deleting it means it downloads again next time you record.";
    return note;
}

// The caller holds mutex_, as the three fields have to change together. Only this engine's hold on
// the runtime is dropped; a running transcription keeps its own.
void OnDeviceSpeechEngine::forget() {
    pipe_.reset();
    isModelLoaded_ = false;
    loadedModelName_.reset();
}

void OnDeviceSpeechEngine::deleteModel(const std::string& name) {
    if (!isSafeModelName(name)) throw WhisperEngineError::unsafeModelName(name);
    const auto folder = modelFolderURL(name);
    if (!folder) throw WhisperEngineError::modelFolderUnavailable();
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone is still found and
    // removed. A model that is not there is no error.
    if (fs::symlink_status(*folder, ec).type() != fs::file_type::not_found) {
        fs::remove_all(*folder, ec);
        if (ec) throw Error(ec.message() + ".");
    }
    std::lock_guard lock(mutex_);
    // Reached only once the files are gone: if removal failed, the throw above leaves the loaded
    // model in use. Deleting some other model does not unload this one.
    if (loadedModelName_ == name) forget();
}

// Fetches the model's files one after another and returns their folder. It neither checks hashes
// nor touches the busy flag; fetchModel() adds the check, and its callers hold the flag.
fs::path OnDeviceSpeechEngine::downloadModel(const std::string& name, const Progress& progress, std::stop_token stop) {
    const auto files = hubFiles(name);
    if (files.empty()) throw Error("There is no transcription model called \"" + name + "\".");
    const auto folder = modelFolderURL(name);
    if (!folder) throw WhisperEngineError::modelFolderUnavailable();
    const fs::path bookkeeping = *downloadMetadataFolderURL(name);
    // A download can take many minutes; quitting ends it.
    QuitStop quit(std::move(stop));
    WhisperModelDownloader downloader(deps_.hubBaseUrl);
    for (size_t i = 0; i < files.size(); ++i) {
        // Each file has an equal share of the progress whatever its size: with two files, the
        // second one half done reports 0.5 + 0.5 * 0.5 = 0.75.
        const double share = 1.0 / double(files.size()), before = double(i) * share;
        downloader.download(
            files[i], *folder, bookkeeping, [&](double fraction) {
                if (progress) progress(before + fraction * share);
            },
            quit.token());
    }
    return *folder;
}

void OnDeviceSpeechEngine::removeEmptyPartialDownloads() const {
    for (const auto& entry : modelTable())
        if (const auto bookkeeping = downloadMetadataFolderURL(entry.name))
            WhisperModelDownloader::removeEmptyPartials(*bookkeeping);
}

// Downloads without loading. Where loadModel() returns quietly when the engine is busy, this
// throws modelBusy, so a caller who asked for a download learns that it did not start.
void OnDeviceSpeechEngine::ensureModelDownloaded(const std::string& name, const Progress& progress,
                                                 std::stop_token stop) {
    if (isModelDownloaded(name)) return;
    {
        std::lock_guard lock(mutex_);
        if (isModelDownloading_) throw WhisperEngineError::modelBusy();
        isModelDownloading_ = true;
    }
    try {
        fetchModel(name, progress, std::move(stop));
    } catch (...) {
        std::lock_guard lock(mutex_);
        // The flag has to be cleared on failure too, or waitWhileBusy() would wait until it is
        // stopped and later loads would return without loading.
        endBusy();
        throw;
    }
    std::lock_guard lock(mutex_);
    endBusy();
}

// Downloads, then verifies, and removes the model if a hash differs. The caller must have set the
// busy flag and must not hold mutex_, which is locked here when the check fails.
void OnDeviceSpeechEngine::fetchModel(const std::string& name, const Progress& progress, std::stop_token stop) {
    // The check of a fresh download ends with the quit, as the download does.
    const QuitStop quit(stop);
    // `stop` may be moved away here because `quit` above already took its own copy for the check.
    downloadModel(name, progress, std::move(stop));
    const auto folder = modelFolderURL(name);
    const auto bookkeeping = downloadMetadataFolderURL(name);
    if (!folder || !bookkeeping) return;
    if (const auto message = ModelIntegrity::message(ModelIntegrity::verify(*folder, *bookkeeping, quit.token()))) {
        std::error_code ec;
        fs::remove_all(*folder, ec);
        std::lock_guard lock(mutex_);
        forget();
        throw WhisperEngineError::modelCorrupt(*message);
    }
}

// No file runs unless its sidecar names a hash and the file has it; a model that fails is removed,
// so the next fetch downloads it again.
void OnDeviceSpeechEngine::checkBeforeLoading(const std::string& name) {
    const auto folder = modelFolderURL(name);
    const auto bookkeeping = downloadMetadataFolderURL(name);
    if (!folder || !bookkeeping) throw WhisperEngineError::pipelineNotReady();
    std::vector<ModelIntegrity::Mismatch> mismatches;
    std::optional<std::string> unchecked;
    // Each first load reads the whole model; a quit ends that between two pieces, leaving the model as it is.
    const QuitStop quit;
    for (const std::string& file : hubFiles(name)) {
        const auto expected = ModelIntegrity::expectedHash(*bookkeeping / (file + ".metadata"));
        if (!expected) {
            unchecked = file;
            // One file without a recorded hash is enough to refuse the whole model, so the rest
            // need not be read. ModelIntegrity::verify() is more lenient and skips such files.
            break;
        }
        const auto found = ModelIntegrity::sha256Hex(*folder / file, quit.token());
        // Both sides are optional: a file that cannot be opened gives none, which differs from the
        // expected hash and so counts as a mismatch.
        if (found != expected) mismatches.push_back({file, *expected, found.value_or("")});
    }
    std::optional<std::string> message = ModelIntegrity::message(mismatches);
    if (unchecked)
        message = "The transcription model could not be checked (" + *unchecked + " has no checksum). " +
                  "nembit has removed it and will fetch it again.";
    if (!message) return;
    std::error_code ec;
    // An error in removing is ignored, as the throw below already keeps the model from being
    // loaded.
    fs::remove_all(*folder, ec);
    throw WhisperEngineError::modelCorrupt(*message);
}

// Makes the named model the loaded one, downloading it first if needed. It also returns normally
// when another download or load is under way, so a return does not prove the model is loaded;
// callers ask pipelineFor() afterwards.
void OnDeviceSpeechEngine::loadModel(const std::string& name, const Progress& progress) {
    {
        std::lock_guard lock(mutex_);
        if (isModelDownloading_ || (isModelLoaded_ && loadedModelName_ == name)) return;
        isModelDownloading_ = true;
    }
    try {
        // Always through the checked fetch: a model is never downloaded without its check.
        if (!isModelDownloaded(name)) fetchModel(name, progress);
        checkBeforeLoading(name);
        // The runtime is built before the lock is taken, as that may be slow. The three fields are
        // then set under one lock, so no reader sees a name without its pipeline.
        auto pipeline = std::make_shared<Pipeline>();
        pipeline->runtime = deps_.makeRuntime(*modelFolderURL(name) / hubFiles(name).front());
        pipeline->name = name;
        std::lock_guard lock(mutex_);
        pipe_ = std::move(pipeline);
        isModelLoaded_ = true;
        loadedModelName_ = name;
        endBusy();
    } catch (...) {
        // Leaving the try block has already released its lock, so taking the mutex again here
        // cannot deadlock.
        std::lock_guard lock(mutex_);
        endBusy();
        throw;
    }
}

// The caller holds mutex_. All waiters are woken, as several transcriptions may be waiting for the
// same download.
void OnDeviceSpeechEngine::endBusy() {
    isModelDownloading_ = false;
    idle_.notify_all();
}

// Returns false at once when the engine is idle and true after a real wait; load() in
// transcribeWithSpeakers() needs the difference to count its tries. The wait ends with the
// condition still false only when a stop was requested, which becomes MainLoopStopped.
bool OnDeviceSpeechEngine::waitWhileBusy(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!isModelDownloading_) return false;
    if (!idle_.wait(lock, stop, [this] { return !isModelDownloading_; })) throw MainLoopStopped();
    return true;
}

bool OnDeviceSpeechEngine::isModelLoaded() const {
    std::lock_guard lock(mutex_);
    return isModelLoaded_;
}

bool OnDeviceSpeechEngine::isModelDownloading() const {
    std::lock_guard lock(mutex_);
    return isModelDownloading_;
}

std::optional<std::string> OnDeviceSpeechEngine::loadedModelName() const {
    std::lock_guard lock(mutex_);
    return loadedModelName_;
}

std::shared_ptr<OnDeviceSpeechEngine::Pipeline> OnDeviceSpeechEngine::pipelineFor(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Null also when a different model is loaded, so a caller never gets a model it did not ask
    // for.
    return pipe_ && pipe_->name == name ? pipe_ : nullptr;
}

// Reads the file as mono samples at the resampler's output rate. No value means the audio could
// not be read or converted, which sends the recording to the system recogniser; a file that opens
// but holds no frames gives an empty list instead.
std::optional<std::vector<float>> OnDeviceSpeechEngine::loadSamples(const fs::path& audio, const std::stop_token& stop) {
    AudioFileReader reader(audio);
    if (!reader.isOpen() || reader.info().sampleRate <= 0) return std::nullopt;
    const double rate = reader.info().sampleRate;
    std::vector<float> samples;
    // About a second of audio at a time, so a quit is heard between blocks.
    std::vector<float> block(1 << 14);
    std::unique_ptr<MonoResampler> resampler;
    // Audio already at the output rate is copied straight through, with no resampler.
    if (rate != MonoResampler::kOutputRate) {
        resampler = MonoResampler::make(rate, 1);
        if (!resampler) return std::nullopt;
    }
    std::vector<float> converted;
    while (const size_t frames = reader.readSummedChannels(block.data(), block.size())) {
        throwIfStopped(stop);
        if (!resampler) {
            samples.insert(samples.end(), block.begin(), block.begin() + long(frames));
            continue;
        }
        converted.resize(resampler->maxOutputFrames(frames));
        const long made = resampler->convert(block.data(), frames, converted);
        if (made < 0) return std::nullopt;
        samples.insert(samples.end(), converted.begin(), converted.begin() + made);
    }
    // The resampler may still hold the last samples when the file ends; without this step the end
    // of the recording would be missing.
    if (resampler) {
        converted.resize(resampler->maxOutputFrames(block.size()));
        const long made = resampler->drain(converted);
        if (made > 0) samples.insert(samples.end(), converted.begin(), converted.begin() + made);
    }
    return samples;
}

OnDeviceTranscript OnDeviceSpeechEngine::systemSpeechRoute(const fs::path& audio, const std::string& locale, bool diarise,
                                                           const std::stop_token& stop) {
    std::shared_ptr<SystemSpeechTranscriber> systemSpeech;
    {
        // Only the pointer is read under the lock, so a long transcription does not block the rest
        // of the engine.
        std::lock_guard lock(mutex_);
        systemSpeech = deps_.systemSpeech;
    }
    if (!systemSpeech) throw WhisperEngineError::pipelineNotReady();
    auto result = systemSpeech->transcribe(audio, locale, stop);
    OnDeviceTranscript out;
    out.text = std::move(result.text);
    out.words = std::move(result.words);
    // The note is added only when speakers were asked for, to explain why the transcript has none.
    if (diarise)
        out.speakerNote = "who said what is not marked: the transcript came from " +
                          std::string(PlatformWording::fallbackRecogniser) +
                          ", which does not tell speakers apart";
    return out;
}

// Tries the chosen model, then for accurate quality the fast one, then the system recogniser.
// Unreadable audio and a recogniser failure also go to the system recogniser. The notes in the
// result say which substitute was used or why speakers are missing. A quit leaves as
// MainLoopStopped instead of a result.
OnDeviceTranscript OnDeviceSpeechEngine::transcribeWithSpeakers(const fs::path& audio,
                                                                const std::vector<std::string>& vocabulary,
                                                                const std::string& localeIdentifier,
                                                                const SpokenLanguage& language, bool diarise,
                                                                TranscriptionQuality quality, const Progress& progress,
                                                                bool fetchMissingModel) {
    // A quit ends every step below, and starts no fallback.
    const QuitStop quit;
    const std::stop_token stop = quit.token();
    auto fallback = [&](const std::exception& e) {
        // A stop may be what made the step fail, so it is looked at before a second recogniser
        // starts.
        throwIfStopped(stop);
        std::string line = kRecogniser;
        line.append(" initialization deferred, falling back to ")
            .append(PlatformWording::fallbackRecogniser)
            .append(": ")
            .append(e.what());
        logLine(kTag, line);
        OnDeviceTranscript out = systemSpeechRoute(audio, localeIdentifier, diarise, stop);
        // The recording says how it was heard: the small recogniser knows less and fewer languages.
        out.qualityNote = "the transcript came from " + std::string(PlatformWording::fallbackRecogniser) +
                          " instead of the on-device model, so it may be less accurate: " + plainReason(e);
        return out;
    };
    // While another download or load holds the engine, a transcription waits for it to end and
    // then loads its own model: nothing ever runs on a model other than the one asked for.
    auto load = [&](const std::string& name, const Progress& p) {
        if (!fetchMissingModel && !isModelDownloaded(name)) throw ModelNotFetched(name);
        for (int idleLooks = 0;;) {
            loadModel(name, p);
            if (auto pipe = pipelineFor(name)) return pipe;
            // A round that really waited is not counted. If the other work ended just before the
            // look, the engine seems idle although loadModel() had returned early, so two such
            // rounds are retried and the third gives up.
            if (!waitWhileBusy(stop) && ++idleLooks > 2) throw WhisperEngineError::pipelineNotReady();
        }
    };
    std::shared_ptr<Pipeline> pipe;
    std::optional<std::string> qualityNote;
    const std::string model = transcriptionQuality::modelName(language.whisperCode, quality);
    try {
        pipe = load(model, progress);
    } catch (const std::exception& e) {
        // Only accurate quality has a smaller model to try; fast goes straight to the system
        // recogniser.
        if (quality != TranscriptionQuality::accurate) return fallback(e);
        throwIfStopped(stop);
        logLine(kTag, model + " unavailable, falling back to the smaller model: " + e.what());
        try {
            // No progress is passed on, so the caller's progress does not start over for the
            // second model.
            pipe = load(transcriptionQuality::modelName(language.whisperCode, TranscriptionQuality::fast), {});
        } catch (const std::exception& smaller) {
            return fallback(smaller);
        }
        qualityNote = std::string("the transcript came from the fast model, as the accurate one could not be used: ") +
                      plainReason(e);
    }

    SpeechDecodingOptions options;
    options.task = SpeechTask::transcribe;
    options.language = language.whisperCode;
    // Detection is on only when the language has no code, so a chosen language is not overridden.
    options.detectLanguage = !language.whisperCode;
    options.temperature = 0.0f;
    options.temperatureIncrementOnFallback = 0.2f;
    options.temperatureFallbackCount = 5;
    options.sampleLength = 224;
    options.topK = 5;
    options.usePrefillPrompt = true;
    options.skipSpecialTokens = false;
    options.withoutTimestamps = false;
    // The word times are needed further down: they become the transcript's words, and the
    // diarisation matches them to speaker turns.
    options.wordTimestamps = true;
    options.windowClipTime = 1.0f;
    options.suppressBlank = false;
    // These limits come from the same constants as the speech gate, so the decoder and the gate do
    // not drift apart when one is changed.
    options.compressionRatioThreshold = SpeechGate::compressionRatioThreshold;
    options.logProbThreshold = SpeechGate::logProbThreshold;
    options.firstTokenLogProbThreshold = SpeechGate::firstTokenLogProbThreshold;
    options.noSpeechThreshold = SpeechGate::noSpeechThreshold;
    if (!vocabulary.empty()) {
        std::string prompt = " ";
        // The words "Ada" and "Linux" give " Ada, Linux". The prompt is encoded by the runtime
        // that will transcribe, as token numbers belong to its model.
        for (size_t i = 0; i < vocabulary.size(); ++i) prompt += (i ? ", " : "") + vocabulary[i];
        options.promptTokens = pipe->runtime->encode(prompt);
    }

    // Our recogniser reads audio only through this loader, so audio it cannot read goes to the
    // system recogniser.
    const auto samples = loadSamples(audio, stop);
    if (!samples) return fallback(Error("The audio file could not be read."));
    // Whisper models can invent words for silence, so a recording without voice returns an empty
    // transcript before the model runs.
    if (!SpeechGate::hasVoiceActivity(*samples, 1600, SpeechGate::voiceRMSThreshold)) {
        logLine("nembit", std::string("speech gate: no voice activity detected, skipping ") + kRecogniser);
        return {};
    }

    // Samples are at 16 kHz and the division drops the rest, so 40,000 samples are logged as 2 s.
    logLine("nembit", "transcribing " + std::to_string(samples->size() / 16000) + " s of audio with " + pipe->name);
    const auto started = std::chrono::steady_clock::now();
    SpeechTranscription result;
    try {
        // Held only while the runtime works, so another recording on the same model waits here but
        // can load its audio and sort out speakers in parallel.
        std::lock_guard use(pipe->use);
        result = pipe->runtime->transcribe(*samples, options, stop);
    } catch (const MainLoopStopped&) {
        throw;
    } catch (const std::exception& e) {
        return fallback(e);
    }
    logLine("nembit", "transcribed " + std::to_string(samples->size() / 16000) + " s of audio in " +
                          std::to_string(wholeSecondsSince(started)) + " s with " + pipe->name);

    std::vector<SpeechGate::Passage> passages;
    for (const SpeechSegment& segment : result.segments) {
        SpeechGate::Passage p;
        // Texts are copied, not moved, because the diarisation below still needs `result` whole.
        p.text = segment.text;
        p.seconds = double(segment.end - segment.start);
        p.noSpeechProb = segment.noSpeechProb;
        p.avgLogprob = segment.avgLogprob;
        p.compressionRatio = segment.compressionRatio;
        for (const SpeechWordTiming& w : segment.words)
            p.words.push_back({w.word, double(w.start), double(w.end), w.probability});
        passages.push_back(std::move(p));
    }
    SpeechGate::Filtered filtered = SpeechGate::filter(passages);
    logLine("nembit", "speech gate: " + filtered.logSummary());
    OnDeviceTranscript out;
    out.qualityNote = qualityNote;
    out.dropped = filtered.dropped;
    out.text = DictationCleanup::spokenText(filtered.text);
    // With nothing left to read, the result still carries the dropped passages and the quality
    // note, but no words or spans.
    if (out.text.empty()) return out;
    out.words = std::move(filtered.words);
    if (!diarise) return out;

    const auto diarisationStarted = std::chrono::steady_clock::now();
    try {
        DiarisationEngine& diarisation = deps_.diarisation ? *deps_.diarisation : DiarisationEngine::shared();
        out.spans = diarisation.diarise(*samples, {result}, stop);
        logLine("nembit", "worked out who said what in " + std::to_string(wholeSecondsSince(diarisationStarted)) + " s");
    } catch (const MainLoopStopped&) {
        throw;
    } catch (const std::exception& e) {
        logLine(kTag, std::string("diarisation failed: ") + e.what());
        out.speakerNote = e.what();
    }
    return out;
}

std::pair<std::string, std::vector<WordTimestamp>> OnDeviceSpeechEngine::transcribe(const fs::path& audio,
                                                                                   const std::vector<std::string>& vocabulary,
                                                                                   const std::string& localeIdentifier,
                                                                                   const SpokenLanguage& language) {
    // The short form: fast quality, no speakers, and the notes and dropped passages are discarded.
    auto out = transcribeWithSpeakers(audio, vocabulary, localeIdentifier, language, false, TranscriptionQuality::fast);
    return {std::move(out.text), std::move(out.words)};
}

} // namespace nembit
