#pragma once

#include "library/NoteGenerator.h"
#include "transcription/OnDeviceTranscript.h"

#include <functional>
#include <memory>

namespace nembit {

class AIConnectionsManager;
class AIConsent;
class AppSettings;
class ClientFolderStore;
class CloudTranscription;
class Executor;
class LLMSummaryEngine;
struct SpokenLanguage;
enum class TranscriptionQuality;

// The note pipeline: transcribes a recording with the chosen engine after consent (falling back to
// this computer), finds a template or client named aloud, and has the notes written by the first
// writer that succeeds: the user's own keys, the managed AI, the on-device extract. It never fails;
// what goes wrong becomes a sentence in the result's problems. Main thread.
class NotePipeline final : public NoteGenerator {
public:
    // Blocking, on a background thread: on-device transcription of a file. Without
    // `fetchModel` a model that is not on the disk is not downloaded for it.
    using OnDeviceTranscribe = std::function<OnDeviceTranscript(
        const std::filesystem::path& audio, const std::vector<std::string>& vocabulary, const std::string& locale,
        const SpokenLanguage& language, bool diarise, TranscriptionQuality quality, bool fetchModel,
        const std::function<void(double)>& onDownload)>;

    struct Dependencies {
        AppSettings& settings;
        ClientFolderStore& folders;
        AIConsent& consent;
        AIConnectionsManager& connections;
        LLMSummaryEngine& summaries;
        Executor& background;
        OnDeviceTranscribe onDevice;
        // None: the cloud engines are not installed, and every cloud mode counts as unavailable.
        std::shared_ptr<CloudTranscription> cloud;
        std::function<bool()> isSignedIn;
        // The imported assistant memory as one text.
        std::function<std::string()> memoryContext;
        // The title of the library recording with this audio file, for the upload question.
        std::function<std::optional<std::string>(const std::filesystem::path&)> recordingTitle;
        // That recording's template: one the user picks while it is transcribed is the one its notes follow.
        std::function<std::optional<std::string>(const std::filesystem::path&)> recordingTemplate{};
        // On a background thread, for a transcription that does not wait for the model (all
        // but the queue's): whether it may download the missing model. None: it may.
        std::function<bool(const std::string& model)> mayFetchModel;
    };

    // A transcription's custom words (the folder's, then the user's): each
    // once in the order first seen, as the cloud engines take them, and sorted.
    struct Vocabulary {
        std::vector<std::string> keyterms;
        std::vector<std::string> sorted;
    };
    static Vocabulary vocabularyOf(std::vector<std::string> words);

    explicit NotePipeline(Dependencies dependencies);
    ~NotePipeline() override;

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override;
    void transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) override;
    void writeNotes(Transcription transcription, NotesRequest request, Progress report,
                    std::function<void(Outcome)> done) override;
    void applyTranscription(const Transcription& transcription, AudioRecordingSession& recording) const override;
    void applyNotes(const Outcome& outcome, AudioRecordingSession& recording) const override;

private:
    struct TranscribeRun;
    struct NotesRun;
    void chooseEngine(const std::shared_ptr<TranscribeRun>& run);
    void decideEngine(const std::shared_ptr<TranscribeRun>& run, bool uploadAgreed);
    void transcribeInCloud(const std::shared_ptr<TranscribeRun>& run);
    void transcribeHere(const std::shared_ptr<TranscribeRun>& run);
    void transcribeAfterGate(const std::shared_ptr<TranscribeRun>& run);
    void finishTranscription(const std::shared_ptr<TranscribeRun>& run);
    void tryWriter(const std::shared_ptr<NotesRun>& run, std::size_t index);
    void finishNotes(const std::shared_ptr<NotesRun>& run, SummaryResult summary);
    std::optional<std::string> templateOf(const std::filesystem::path& audio) const;

    Dependencies deps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
