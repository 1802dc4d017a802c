/*
 * Builds the note pipeline, the summary engine and the translation engine, each on first use and
 * then kept for the rest of the run. The pipeline and the re-summary use the same summary engine.
 * On-device speech reaches the pipeline as a function and cloud speech as an adapter, which moves
 * the blocking upload to the background executor and brings the answer back to the main one. For a
 * title or category the pipeline passes an audio path, which is looked up in the recording store.
 */
#include "wiring/ProductionNotes.h"

#include "account/AccountManager.h"
#include "account/ConnectionsManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "notes/CloudTranscription.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"
#include "notes/TemplateResummary.h"
#include "notes/TranslationEngine.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/PlanTranscription.h"
#include "transcription/TranscriptionModelWait.h"
#include "wiring/ProductionQueue.h"

namespace nembit {

namespace {

// The cloud speech engines as the note pipeline sees them: the upload runs on the background
// executor (it blocks, asking the main thread for keys and consent) and answers on the main one.
class ProductionCloudTranscription final : public CloudTranscription {
public:
    bool isAvailable(TranscriptionEngineMode mode) const override { return CloudSTTEngine::shared().isAvailable(mode); }

    // Returns once the task is posted. On the main executor, done then gets either the text and
    // speakers with a null error, or an empty result with the error.
    void transcribe(const std::filesystem::path& audio, TranscriptionEngineMode mode,
                    std::optional<std::string> language, std::vector<std::string> keyterms,
                    Completion done) override {
        // The path is copied and the other arguments are moved into the task, because the caller's
        // own may be gone before it runs.
        Executor::background().post([audio, mode, language = std::move(language), keyterms = std::move(keyterms),
                                     done = std::move(done)] {
            Result result;
            std::exception_ptr error;
            try {
                auto heard = CloudSTTEngine::shared().transcribe(audio, mode, keyterms, language);
                result = {std::move(heard.text), std::move(heard.speakers)};
            } catch (...) {
                // Nothing thrown by the engine leaves the task. The exception keeps its type,
                // which isRefusal below depends on.
                error = std::current_exception();
            }
            Executor::main().post([done, result = std::move(result), error] { done(result, error); });
        });
    }

    // An exception_ptr does not show its type, so the error is thrown again and caught by type. A
    // null error, or one of another type, answers false.
    bool isRefusal(const std::exception_ptr& error) const override {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const PlanTranscription::Refusal&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// The library's recording with this audio file.
const AudioRecordingSession* recordingWithAudio(const std::filesystem::path& audio) {
    // The first match wins. Paths are compared as written, without being resolved: /a/../b/x.wav
    // does not match /b/x.wav. The pointer returned is not owned, and the callers below copy the
    // one field they need at once.
    for (const auto& r : RecordingStore::shared().recordings())
        if (r.localAudioURL == audio) return &r;
    return nullptr;
}

} // namespace

LLMSummaryEngine& productionSummaryEngine() {
    // Sign-in and the custom templates are asked for through functions, so a later sign-in or a
    // new template is seen without building the engine again.
    static LLMSummaryEngine engine({AIChatEngine::shared(), [] { return AccountManager::shared().isSignedIn(); },
                                    [] { return CustomSummaryTemplateStore::loadAllAsTemplates(UserDefaults::standard()); }});
    return engine;
}

void productionResummary(const AudioRecordingSession& recording, const std::string& templateName,
                         std::function<void(SummaryResult, std::exception_ptr)> done) {
    // Sign-in and the imported memory profile are read once, as this call is made. The pipeline
    // below takes them as functions instead, because it outlives such changes.
    TemplateResummary::run(recording, templateName,
                           {AppSettings::shared(), ClientFolderStore::shared(), AIConnectionsManager::shared(),
                            productionSummaryEngine(), AccountManager::shared().isSignedIn(),
                            ConnectionsManager::shared().importedMemoryProfile()},
                           std::move(done));
}

TranslationEngine& productionTranslation() {
    static TranslationEngine engine(AIChatEngine::shared(), AIConnectionsManager::shared());
    return engine;
}

NoteGenerator& productionNotes() {
    // The model wait captured by the last function is the one the transcription queue uses too, so
    // both go by the same state when deciding whether a model may be fetched.
    static NotePipeline notes({
        AppSettings::shared(),
        ClientFolderStore::shared(),
        AIConsent::shared(),
        AIConnectionsManager::shared(),
        productionSummaryEngine(),
        Executor::background(),
        [](const std::filesystem::path& audio, const std::vector<std::string>& vocabulary, const std::string& locale,
           const SpokenLanguage& language, bool diarise, TranscriptionQuality quality, bool fetchModel,
           const std::function<void(double)>& onDownload) {
            // The last two arguments change places: the pipeline passes fetchModel before
            // onDownload, the engine takes onDownload first.
            return OnDeviceSpeechEngine::shared().transcribeWithSpeakers(audio, vocabulary, locale, language, diarise,
                                                                          quality, onDownload, fetchModel);
        },
        std::make_shared<ProductionCloudTranscription>(),
        [] { return AccountManager::shared().isSignedIn(); },
        [] { return ConnectionsManager::shared().importedMemoryProfile(); },
        [](const std::filesystem::path& audio) -> std::optional<std::string> {
            // The title is copied out; no value means that no stored recording has this audio
            // file.
            if (const AudioRecordingSession* r = recordingWithAudio(audio)) return r->title;
            return std::nullopt;
        },
        [](const std::filesystem::path& audio) -> std::optional<std::string> {
            if (const AudioRecordingSession* r = recordingWithAudio(audio)) return r->category;
            return std::nullopt;
        },
        [model = productionModelWait()](const std::string& name) { return model->mayFetch(name); },
    });
    return notes;
}

} // namespace nembit
