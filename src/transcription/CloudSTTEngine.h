#pragma once

#include "app/TranscriptionEngineMode.h"
#include "library/SpeakerSegment.h"
#include "platform/secrets/SecretBackend.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

class CloudTranscriptionAccess;
class HttpClient;
class KeychainStore;
class PlanTranscription;
class UserDefaults;

// Cloud speech-to-text: ElevenLabs Scribe and OpenAI audio transcription on
// the user's own key, each one multipart upload, and the service route.
// Blocking: run it off the main thread. Never falls back by itself: it
// throws, and the caller transcribes on this computer.
class CloudSTTEngine {
public:
    // One timed word of a reply, as the speaker grouping takes it.
    struct SpokenWord {
        std::string text;
        std::optional<std::string> type; // absent counts as "word"
        std::optional<double> start;
        std::optional<double> end;
        std::optional<std::string> speaker;
    };
    struct Result {
        std::string text;
        // Empty for OpenAI.
        std::vector<SpeakerSegment> speakers;
    };

    static constexpr std::string_view elevenLabsKeyName = "nembit.key.elevenlabs";
    static constexpr std::string_view elevenLabsModelKey = "nembit.elevenLabs.model";
    static constexpr std::string_view defaultElevenLabsModel = "scribe_v3";
    static const std::vector<std::string>& elevenLabsModelChoices();
    static constexpr std::size_t maxElevenLabsKeyterms = 100;

    // The public hosts; tests point them at a stand-in.
    struct Endpoints {
        std::string elevenLabs = "https://api.elevenlabs.io";
        std::string openAI = "https://api.openai.com";
    };
    struct Dependencies {
        HttpClient& http;
        KeychainStore& keychain;
        UserDefaults& defaults;
        CloudTranscriptionAccess& access;
        // The service route; none until it is installed.
        PlanTranscription* service = nullptr;
        Endpoints endpoints{};
    };

    explicit CloudSTTEngine(Dependencies dependencies);
    ~CloudSTTEngine();

    static CloudSTTEngine& shared();
    static void installSharedFactory(std::function<std::unique_ptr<CloudSTTEngine>()> factory);

    // Throws CloudSTTError, the consent subsystem's refusal, a service
    // refusal, a file error, HttpError, or json::DecodeError. `language`:
    // none, "" and "auto" leave it to the service.
    Result transcribe(const std::filesystem::path& file, TranscriptionEngineMode mode,
                      const std::vector<std::string>& vocabulary, const std::optional<std::string>& language);
    Result transcribeWithElevenLabs(const std::filesystem::path& file, const std::string& key,
                                    const std::vector<std::string>& vocabulary,
                                    const std::optional<std::string>& language);
    Result transcribeWithOpenAI(const std::filesystem::path& file, const std::string& key,
                                const std::vector<std::string>& vocabulary, const std::optional<std::string>& language);

    // The chosen route as it will really run; main thread.
    TranscriptionEngineMode effective(TranscriptionEngineMode mode);
    bool isAvailable(TranscriptionEngineMode mode);

    // The ElevenLabs key in the keyring; empty when there is none.
    std::string elevenLabsKey();
    // Trims and stores it; blank deletes it. Whether it was stored. Waits for the keyring and its unlock
    // prompt: the window saves with queueElevenLabsKey.
    bool setElevenLabsKey(std::string_view key);
    // The same on the keyring's own queue: returns at once, and `done` is told how the keyring answered, on
    // the main thread; `stop` ends a wait on the unlock prompt.
    void queueElevenLabsKey(std::string_view key, std::function<void(SecretBackend::Written)> done,
                            std::stop_token stop = {});
    std::string elevenLabsModel() const;
    void setElevenLabsModel(std::string_view model);
    // Checks the key against ElevenLabs' model list and moves the stored model
    // to the newest Scribe model when ElevenLabs no longer lists it. Throws
    // CloudSTTError or HttpError.
    void elevenLabsModels();

    // Timed words grouped into consecutive stretches of one speaker.
    static std::vector<SpeakerSegment> speakerSegments(const std::vector<SpokenWord>& words);
    // "speaker_N" reads "Speaker N+1"; any other id is its own label.
    static std::string speakerLabel(const std::string& id);
    // MIME type of the file part, by the lower-cased file name.
    static std::string elevenLabsMimeType(const std::filesystem::path& file);
    static std::string openAIMimeType(const std::filesystem::path& file);
    // Greatest first, with runs of digits compared as numbers.
    static void sortModelIdsNewestFirst(std::vector<std::string>& ids);
    // The body text an error carries: its first `limit` characters, or "HTTP n" when it is not UTF-8.
    static std::string errorDetail(int status, std::string_view body, std::size_t limit);

private:
    Dependencies deps_;
};

} // namespace nembit
