/*
 * Turns an audio file into a transcript and then into notes. Transcribing gathers the vocabulary,
 * settles engine and consent, and falls back from the cloud to this device; writing the notes
 * tries a list of AI writers in turn and ends with the on-device extract. Each stage keeps its
 * state in one shared run object that its callbacks pass along. Slow work runs on the background
 * executor and its results come back to the main thread. Callbacks hold a weak pointer to alive_
 * and check it before touching the pipeline, which may be gone by then.
 */
#include "notes/NotePipeline.h"

#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "app/TranscriptionQuality.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/Text.h"
#include "library/ClientFolderStore.h"
#include "library/SummaryResult.h"
#include "notes/CloudTranscription.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NoteOutcome.h"
#include "notes/SpeakerNaming.h"
#include "notes/SpokenIntentDetector.h"
#include "notes/TemplateResummary.h"
#include "transcription/DictationCleanup.h"
#include "transcription/TranscriptionModelWait.h"
#include "transcription/TranscriptionQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string_view>
#include <unordered_set>

namespace nembit {

namespace {

const std::string kDevice(PlatformWording::deviceName);

// No destination means the audio stays on this device, which is how decideEngine tells a cloud
// engine from the local one.
std::optional<AIDestination> destinationOf(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::openAI: return AIDestination::openAIAudio;
    case TranscriptionEngineMode::elevenLabs: return AIDestination::elevenLabsAudio;
    case TranscriptionEngineMode::planElevenLabs: return AIDestination::planElevenLabsAudio;
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    return std::nullopt;
}

// Empty for the on-device engine; the callers use the name in texts about a cloud engine.
std::string nameInTexts(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::openAI: return "OpenAI";
    case TranscriptionEngineMode::elevenLabs: return "ElevenLabs";
    case TranscriptionEngineMode::planElevenLabs: return "ElevenLabs through nembit";
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    return {};
}

std::string qualityWord(TranscriptionQuality quality) {
    return quality == TranscriptionQuality::accurate ? "accurate" : "fast";
}

// Cleaned speaker turns; turns with nothing left are dropped.
std::vector<SpeakerSegment> cleaned(std::vector<SpeakerSegment> turns) {
    // Cleaning comes before the test for empty text, so a turn that cleaning empties is dropped as
    // well.
    for (auto& t : turns) t.text = DictationCleanup::spokenText(t.text);
    std::erase_if(turns, [](const SpeakerSegment& t) { return t.text.empty(); });
    return turns;
}

// Progress is optional, and calling an empty std::function would throw.
void say(const NoteGenerator::Progress& report, const std::string& text) {
    if (report) report(text);
}

AIDestination destinationOf(AIProvider provider) { return aiDestination::fromProvider(provider); }

} // namespace

// The state of one transcription, kept alive by whichever callback is pending. Problems gather in
// the result across attempts, so a cloud failure is still listed after the device has done the
// work.
struct NotePipeline::TranscribeRun {
    TranscribeRequest request;
    Progress report;
    std::function<void(Transcription)> done;
    std::vector<std::string> keyterms;
    // What the request or the settings asked for; effective is what decideEngine allowed after
    // consent and availability.
    TranscriptionEngineMode requested = TranscriptionEngineMode::onDeviceWhisper;
    TranscriptionEngineMode effective = TranscriptionEngineMode::onDeviceWhisper;
    // True when the request itself named an engine; handed to the consent prompts.
    bool askAgain = false;
    Transcription result;
    // Whether this run has to give the gate's permit back when its on-device work ends.
    bool holdsPermit = false;
    // Off once the queue's wait gave up on the model: only what is on the disk is used.
    bool fetchModel = true;
};

// The state of one round of notes. It outlives a single writer: tryWriter moves through the
// writers by index, and finishNotes may start the list over for another template.
struct NotePipeline::NotesRun {
    struct Writer {
        enum class Kind { ownKey, managed } kind;
        AIProvider provider;
        std::string key;
        std::string model;
    };
    Transcription transcription;
    NotesRequest request;
    Progress report;
    std::function<void(Outcome)> done;
    SpokenIntentDetector::Match match;
    std::string templateName;
    // The recording's template as the notes are asked for, and whether the user picked it meanwhile.
    std::optional<std::string> recordingTemplate;
    // Keeps a template named aloud from overriding the user's pick, both in the notes and in the
    // outcome.
    bool picked = false;
    std::string text;
    std::vector<std::string> labels;
    std::string memory;
    std::string language;
    // In the order they are tried. The list stays unchanged once writeNotes has filled it, so an
    // index held by a callback remains valid.
    std::vector<Writer> writers;
    // Failures of the writers, apart from those of the transcription, so that a restart can clear
    // these alone.
    std::vector<std::string> problems;
    // The first destination that consent ruled out, mentioned if the extract ends up writing the
    // notes.
    std::optional<AIDestination> refused;
};

// Drops duplicates while keeping the first occurrence, and adds a sorted copy. Beta, Alpha, Beta
// gives keyterms Beta, Alpha and sorted Alpha, Beta. The keyterms go to the cloud engines, the
// sorted list to the on-device one.
NotePipeline::Vocabulary NotePipeline::vocabularyOf(std::vector<std::string> words) {
    Vocabulary out;
    // The set holds views into words, so its strings must be copied out and not moved while the
    // loop runs.
    std::unordered_set<std::string_view> seen;
    seen.reserve(words.size());
    for (const auto& w : words)
        if (seen.insert(w).second) out.keyterms.push_back(w);
    out.sorted = out.keyterms;
    std::sort(out.sorted.begin(), out.sorted.end());
    return out;
}

NotePipeline::NotePipeline(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Callbacks still pending hold weak pointers to alive_ and give up once it has expired.
NotePipeline::~NotePipeline() { *alive_ = false; }

// Chains both stages. The transcribed callback runs between them, so the caller can save the text
// before the notes are begun.
void NotePipeline::generate(Request request, Progress report, std::function<void(Outcome)> done) {
    TranscribeRequest transcribeRequest;
    transcribeRequest.audioFile = request.audioFile;
    transcribeRequest.clientFolderId = request.clientFolderId;
    transcribeRequest.engine = request.engine;
    NotesRequest notesRequest;
    notesRequest.audioFile = request.audioFile;
    notesRequest.templateName = request.templateName;
    notesRequest.attendees = request.attendees;
    notesRequest.clientFolderId = request.clientFolderId;
    notesRequest.autoSummarize = request.writeNotes;
    std::weak_ptr<bool> alive = alive_;
    transcribe(std::move(transcribeRequest), report,
               [this, alive, notesRequest, report, transcribed = std::move(request.transcribed),
                done = std::move(done)](Transcription transcription) mutable {
                   if (alive.expired()) return;
                   if (transcribed) transcribed(transcription);
                   // Checked a second time because the transcribed callback is the caller's code
                   // and may have destroyed the pipeline.
                   if (alive.expired()) return;
                   writeNotes(std::move(transcription), std::move(notesRequest), report, std::move(done));
               });
}

// --- Transcription ---

void NotePipeline::transcribe(TranscribeRequest request, Progress report, std::function<void(Transcription)> done) {
    auto run = std::make_shared<TranscribeRun>();
    run->request = std::move(request);
    run->report = std::move(report);
    run->done = std::move(done);
    // Read at the very start, so writeNotes can compare it with the template at its own start and
    // notice a pick made in between.
    run->result.recordingTemplate = templateOf(run->request.audioFile);

    std::vector<std::string> words;
    // The client's words come ahead of the general ones, and vocabularyOf keeps that order in the
    // keyterms.
    if (auto folder = deps_.folders.folder(run->request.clientFolderId); folder && folder->customWords)
        words = *folder->customWords;
    words.insert(words.end(), deps_.settings.customWords().begin(), deps_.settings.customWords().end());
    // Sorting out a long word list waits on nothing here: it goes to the background.
    std::weak_ptr<bool> alive = alive_;
    deps_.background.post([this, alive, run, words = std::move(words)]() mutable {
        Vocabulary vocabulary = vocabularyOf(std::move(words));
        Executor::main().post([this, alive, run, vocabulary = std::move(vocabulary)]() mutable {
            if (alive.expired()) return;
            run->keyterms = std::move(vocabulary.keyterms);
            run->result.vocabulary = std::move(vocabulary.sorted);
            chooseEngine(run);
        });
    });
}

void NotePipeline::chooseEngine(const std::shared_ptr<TranscribeRun>& run) {
    run->askAgain = run->request.engine.has_value();
    // An engine named in the request beats the setting, and a setting that does not read as an
    // engine falls back to this device.
    run->requested = run->request.engine.value_or(
        transcriptionEngineMode::fromRawValue(deps_.settings.transcriptionEngine())
            .value_or(TranscriptionEngineMode::onDeviceWhisper));

    std::weak_ptr<bool> alive = alive_;
    switch (run->requested) {
    case TranscriptionEngineMode::onDeviceWhisper: decideEngine(run, true); return;
    case TranscriptionEngineMode::openAI:
    case TranscriptionEngineMode::elevenLabs:
        // The answer itself is ignored, since decideEngine asks the consent store again. Passing
        // true says that no separate yes for this recording was needed.
        deps_.consent.request(*destinationOf(run->requested), run->askAgain, [this, alive, run](bool) {
            if (!alive.expired()) decideEngine(run, true);
        });
        return;
    // This engine asks about the one recording, by file and title, so the answer has to travel on
    // to decideEngine.
    case TranscriptionEngineMode::planElevenLabs: {
        say(run->report, "Waiting for you to say whether ElevenLabs can have this recording");
        auto title = deps_.recordingTitle ? deps_.recordingTitle(run->request.audioFile) : std::nullopt;
        deps_.consent.requestUpload(AIDestination::planElevenLabsAudio, run->request.audioFile, std::move(title),
                                    run->askAgain, [this, alive, run](bool agreed) {
                                        if (!alive.expired()) decideEngine(run, agreed);
                                    });
        return;
    }
    }
}

void NotePipeline::decideEngine(const std::shared_ptr<TranscribeRun>& run, bool uploadAgreed) {
    const auto destination = destinationOf(run->requested);
    // The order matters: destination and cloud are tested before they are dereferenced.
    const bool usable = destination && uploadAgreed && deps_.cloud && deps_.cloud->isAvailable(run->requested) &&
                        deps_.consent.isAllowed(*destination);
    run->effective = usable ? run->requested : TranscriptionEngineMode::onDeviceWhisper;
    if (destination && !usable) {
        // The text can name ElevenLabs outright, because the plan's engine is the one path that
        // can arrive here with uploadAgreed false.
        if (!uploadAgreed)
            run->result.problems.push_back("Transcribed on this " + kDevice +
                                           ", because you had not said yes to sending this recording to ElevenLabs");
        else if (!deps_.consent.isAllowed(*destination))
            run->result.problems.push_back("Transcribed on this " + kDevice + ", because uploading to " +
                                           nameInTexts(run->requested) + " is not allowed");
    }
    if (run->effective == TranscriptionEngineMode::onDeviceWhisper) transcribeHere(run);
    else transcribeInCloud(run);
}

// Tries the cloud once. An error or a blank text leads on to transcribeHere, so the caller gets a
// single answer through done either way.
void NotePipeline::transcribeInCloud(const std::shared_ptr<TranscribeRun>& run) {
    say(run->report, run->effective == TranscriptionEngineMode::planElevenLabs
                         ? std::string("Sending the audio to ElevenLabs through nembit\u2026")
                         : "Transcribing with " + nameInTexts(run->effective) + "\u2026");
    std::weak_ptr<bool> alive = alive_;
    deps_.cloud->transcribe(
        run->request.audioFile, run->effective, deps_.settings.spokenLanguageEntry().whisperCode, run->keyterms,
        [this, alive, run](CloudTranscription::Result result, std::exception_ptr error) {
            if (alive.expired()) return;
            if (error) {
                // A refusal already reads as a full explanation and is shown as it is; other
                // errors are wrapped in a sentence that says where the work went instead.
                const bool refusal = deps_.cloud->isRefusal(error);
                run->result.problems.push_back(
                    refusal ? sentenceOf(error)
                            : "Cloud transcription did not work, so the recording was transcribed on this " + kDevice +
                                  ": " + sentenceOf(error));
                transcribeHere(run);
                return;
            }
            run->result.speakers = cleaned(std::move(result.speakers));
            run->result.transcript = std::move(result.text);
            // Blank text does not count as a result. The device then listens as well, and no
            // problem is added for the cloud attempt.
            if (!text::trimmed(run->result.transcript).empty()) {
                run->done(std::move(run->result));
                return;
            }
            transcribeHere(run);
        });
}

// Waits for the model first and takes the gate afterwards, so a recording still waiting for its
// model does not hold up others that could run. Without a model wait, transcribeAfterGate sees to
// the gate itself.
void NotePipeline::transcribeHere(const std::shared_ptr<TranscribeRun>& run) {
    std::weak_ptr<bool> alive = alive_;
    if (!run->request.modelWait) {
        transcribeAfterGate(run);
        return;
    }
    const TranscriptionQuality quality = deps_.settings.effectiveTranscriptionQuality();
    const std::string model = transcriptionQuality::modelName(deps_.settings.spokenLanguageEntry().whisperCode, quality);
    run->request.modelWait->wait(model, qualityWord(quality), run->report,
                                 [this, alive, run](ModelWait::Answer answer) {
        if (alive.expired()) return;
        // The gate has not been taken yet, so there is no permit to return. The interrupted flag
        // tells the caller that this is not a finished transcription.
        if (answer == ModelWait::Answer::stop) {
            Transcription interrupted;
            interrupted.problems = std::move(run->result.problems);
            interrupted.vocabulary = std::move(run->result.vocabulary);
            interrupted.interrupted = true;
            run->done(std::move(interrupted));
            return;
        }
        // Any other answer than ready still transcribes, but with what is on the disk.
        run->fetchModel = answer == ModelWait::Answer::ready;
        const auto& gate = run->request.gate;
        // Without a gate the run goes straight on, and holdsPermit stays false so that nothing is
        // released later.
        if (!gate || gate->tryAcquire()) {
            run->holdsPermit = gate != nullptr;
            transcribeAfterGate(run);
            return;
        }
        say(run->report, TranscriptionQueue::waitingText);
        gate->acquire([this, alive, run] {
            run->holdsPermit = true;
            // The permit is granted even when the pipeline has gone meanwhile. It must go back, or
            // the recordings behind this one would keep waiting.
            if (alive.expired()) {
                run->request.gate->release();
                return;
            }
            transcribeAfterGate(run);
        });
    });
}

void NotePipeline::transcribeAfterGate(const std::shared_ptr<TranscribeRun>& run) {
    // Without the queue's model wait, the gate is still honoured.
    const auto& gate = run->request.gate;
    // Runs from transcribeHere may already hold the permit. Testing holdsPermit keeps one run from
    // taking two, of which just one would be released.
    if (gate && !run->holdsPermit) {
        std::weak_ptr<bool> alive = alive_;
        if (!gate->tryAcquire()) {
            say(run->report, TranscriptionQueue::waitingText);
            gate->acquire([this, alive, run] {
                run->holdsPermit = true;
                if (alive.expired()) return run->request.gate->release();
                // Enters the method again from the top; with holdsPermit now set, the gate is
                // passed and the work starts.
                transcribeAfterGate(run);
            });
            return;
        }
        run->holdsPermit = true;
    }
    const bool diarise = deps_.settings.speakerDiarisation();
    say(run->report, diarise ? "Transcribing on this " + kDevice + " and working out who said what\u2026"
                             : "Transcribing on this " + kDevice + "\u2026");
    // The settings are read before the job is posted and captured by value, so a change made while
    // it runs does not reach this transcription.
    const SpokenLanguage language = deps_.settings.spokenLanguageEntry();
    const std::string locale = deps_.settings.speechLocaleCode();
    const TranscriptionQuality quality = deps_.settings.effectiveTranscriptionQuality();
    std::weak_ptr<bool> alive = alive_;
    // Without the queue's wait, the wait's give-up still holds: the model is fetched only when it allows.
    auto mayFetch = run->request.modelWait ? nullptr : deps_.mayFetchModel;
    // The job works on copies of onDevice and mayFetch and on the shared run, not on the
    // pipeline's members, so it can finish after the pipeline is destroyed.
    deps_.background.post([this, alive, run, language, locale, quality, diarise, onDevice = deps_.onDevice,
                           mayFetch = std::move(mayFetch)] {
        // Starts at -1 so that 0 percent is reported too.
        auto lastPercent = std::make_shared<std::atomic<int>>(-1);
        const Progress report = run->report;
        const std::string word = qualityWord(quality);
        auto progress = [report, lastPercent, word](double fraction) {
            // 0.424 and 0.429 both become 42, so the second is not reported. A fraction that is
            // not finite counts as 0, because converting it to int would be undefined.
            const int percent = std::isfinite(fraction) ? static_cast<int>(fraction * 100) : 0;
            // Whole percents only, so a download does not flood the main thread.
            if (!report || lastPercent->exchange(percent) == percent) return;
            TranscriptionModelWait::showDownloadProgress(report, word, fraction);
        };
        std::optional<OnDeviceTranscript> heard;
        std::string failure;
        // An exception has to end here as a text, so that the main thread still hears of the
        // failure, returns the permit and calls done.
        try {
            if (!onDevice) throw std::runtime_error("Transcription on this " + kDevice + " is not set up.");
            // Both must agree before a model is downloaded: the answer from the queue's wait and,
            // where there was no such wait, mayFetch for this very model.
            const bool fetch =
                run->fetchModel &&
                (!mayFetch || mayFetch(transcriptionQuality::modelName(language.whisperCode, quality)));
            heard = onDevice(run->request.audioFile, run->result.vocabulary, locale, language, diarise, quality, fetch,
                             progress);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "An unknown error occurred.";
        }
        Executor::main().post([this, alive, run, heard = std::move(heard), failure] {
            // Before the check for a living pipeline, so the permit is returned in either case,
            // and before done, so the next recording need not wait for this one's notes.
            if (run->holdsPermit) run->request.gate->release();
            if (alive.expired()) return;
            Transcription& t = run->result;
            // Replaces text, times and turns together, including what a blank cloud answer may
            // have left in the result.
            if (heard) {
                t.transcript = heard->text;
                t.timestamps = heard->words;
                t.speakers = cleaned(SpeakerNaming::segments(heard->spans));
                // These notes come along with a good transcript. Problems alone therefore do not
                // mean failure, which is why NoteOutcome also looks for blank text.
                if (heard->qualityNote) t.problems.push_back(*heard->qualityNote);
                if (heard->speakerNote) t.problems.push_back(*heard->speakerNote);
                if (auto dropped = DictationCleanup::SpeechGate::droppedSummary(heard->dropped))
                    t.problems.push_back(*dropped);
            } else {
                // The text stays blank beside a problem, the combination that NoteOutcome takes as
                // failed and that keeps an earlier transcript.
                t.problems.push_back("transcription failed: " + failure);
                logLine("Nembit", "transcription failed: " + failure);
                t.timestamps.reset();
            }
            run->done(std::move(t));
        });
    });
}

// --- Notes ---

std::optional<std::string> NotePipeline::templateOf(const std::filesystem::path& audio) const {
    // Without a lookup or an audio path there is no template to compare, so a pick by the user is
    // not detected.
    if (!deps_.recordingTemplate || audio.empty()) return std::nullopt;
    return deps_.recordingTemplate(audio);
}

void NotePipeline::writeNotes(Transcription transcription, NotesRequest request, Progress report,
                              std::function<void(Outcome)> done) {
    const std::optional<std::string> recordingTemplate = templateOf(request.audioFile);
    // A template the user picked while the recording was transcribed is the one the notes follow, over any
    // named aloud in it.
    const bool picked = recordingTemplate && transcription.recordingTemplate &&
                        *recordingTemplate != *transcription.recordingTemplate;
    if (picked) request.templateName = *recordingTemplate;
    // The transcript still goes back to the caller, but spoken templates and clients are not
    // looked for. Posting the answer means done does not run inside this call.
    if (!request.autoSummarize) {
        Outcome outcome;
        outcome.recordingTemplate = recordingTemplate;
        outcome.transcript = std::move(transcription.transcript);
        outcome.timestamps = std::move(transcription.timestamps);
        outcome.speakers = std::move(transcription.speakers);
        outcome.problems = std::move(transcription.problems);
        outcome.summarySkipped = true;
        Executor::main().post([done = std::move(done), outcome = std::move(outcome)] { done(outcome); });
        return;
    }
    auto run = std::make_shared<NotesRun>();
    run->transcription = std::move(transcription);
    run->request = std::move(request);
    run->report = std::move(report);
    run->done = std::move(done);
    const Transcription& t = run->transcription;

    say(run->report, t.transcript.empty() ? "Saving the recording\u2026" : "Writing the notes\u2026");
    run->match = SpokenIntentDetector::detect(t.transcript, deps_.folders.folders());
    run->recordingTemplate = recordingTemplate;
    run->picked = picked;
    // A pick by the user comes first, then a template named aloud, then the requested one.
    run->templateName = picked ? run->request.templateName : run->match.templateName.value_or(run->request.templateName);
    // The spoken client serves here when the request has none. Its own words were not part of the
    // vocabulary gathered for transcribing, so they join it now for the notes.
    const auto vocabularyFolder = run->request.clientFolderId ? run->request.clientFolderId : run->match.clientFolderId;

    // A set, so words found in both lists go into the memory text once and in sorted order.
    std::set<std::string> words(t.vocabulary.begin(), t.vocabulary.end());
    if (auto folder = deps_.folders.folder(vocabularyFolder); folder && folder->customWords)
        words.insert(folder->customWords->begin(), folder->customWords->end());
    run->memory = TemplateResummary::memoryWithVocabulary(deps_.memoryContext ? deps_.memoryContext() : std::string(),
                                                          {words.begin(), words.end()});
    run->language = deps_.settings.summaryLanguage();
    // With speaker turns the writers get the labelled text, whose labels come from the same turns
    // as run->labels.
    run->text = t.speakers.empty() ? t.transcript : SpeakerNaming::labelledTranscript(t.speakers);
    run->labels = SpeakerNaming::labels(t.speakers);

    // The usable provider goes first, then the others that have a key, then the managed AI when
    // signed in. With OpenAI active, a Claude key as well and a signed-in user, the order is
    // OpenAI, Claude, managed.
    const auto& ai = deps_.connections;
    const auto active = ai.usableProvider();
    if (active && !ai.key(*active).empty())
        run->writers.push_back({NotesRun::Writer::Kind::ownKey, *active, ai.key(*active), ai.model(*active)});
    for (AIProvider p : {AIProvider::claude, AIProvider::openai, AIProvider::gemini}) {
        // Already in the list, if it had a key; a failing provider should not be tried twice.
        if (p == active) continue;
        const auto it = ai.keys().find(p);
        if (it == ai.keys().end() || it->second.empty()) continue;
        run->writers.push_back({NotesRun::Writer::Kind::ownKey, p, it->second, ai.model(p)});
    }
    // The empty key is what makes LLMSummaryEngine use the managed AI.
    if (deps_.isSignedIn && deps_.isSignedIn())
        run->writers.push_back({NotesRun::Writer::Kind::managed, ai.preferredProvider(), "", ""});
    tryWriter(run, 0);
}

// Tries the writer at index and calls itself with the next one after a failure or a refused
// consent. Reaching the end of the list means the extract, so each round ends in finishNotes while
// the pipeline lives.
void NotePipeline::tryWriter(const std::shared_ptr<NotesRun>& run, std::size_t index) {
    std::weak_ptr<bool> alive = alive_;
    if (index == run->writers.size()) {
        // The extract, which never fails.
        if (run->refused)
            run->problems.push_back("Summarised on this " + kDevice + ", because sending transcripts to " +
                                    std::string(aiDestination::company(*run->refused)) + " is not allowed");
        const std::string trimmed = text::trimmed(run->text);
        SummaryResult summary;
        // Blank text gets the fixed summary and no writer stamp here.
        if (trimmed.empty()) {
            summary = LLMSummaryEngine::emptyTranscriptSummary();
        } else {
            // A view into the run's own timestamps, which stay put while the extract reads them.
            std::span<const WordTimestamp> words;
            if (run->transcription.timestamps) words = *run->transcription.timestamps;
            summary = LLMSummaryEngine::onDeviceExtract(trimmed, run->templateName, words);
            // summarize would stamp its result; the extract is called directly here, so the stamp
            // is set by hand.
            summary.writtenBy = "extract";
        }
        Executor::main().post([this, alive, run, summary = std::move(summary)]() mutable {
            if (!alive.expired()) finishNotes(run, std::move(summary));
        });
        return;
    }
    const auto& writer = run->writers[index];
    // Captures the run and the index and looks the writer up again, since the answer to a consent
    // question may come long after this method has returned.
    auto call = [this, alive, run, index] {
        if (alive.expired()) return;
        const auto& w = run->writers[index];
        TemplateResummary::Request notes;
        notes.templateName = run->templateName;
        notes.transcript = run->text;
        notes.speakerLabels = run->labels;
        notes.attendees = run->request.attendees;
        notes.memoryContext = run->memory;
        notes.language = run->language;
        notes.wordTimes = run->transcription.timestamps.value_or(std::vector<WordTimestamp>{});
        LLMSummaryEngine::Request r = TemplateResummary::engineRequest(notes, {w.provider, w.key, w.model});
        deps_.summaries.summarize(std::move(r), [this, alive, run, index](SummaryResult result, std::exception_ptr error) {
            if (alive.expired()) return;
            if (!error) return finishNotes(run, std::move(result));
            const auto& w = run->writers[index];
            const std::string description = sentenceOf(error);
            // A failed provider is listed by name, so the user can tell which key had trouble. A
            // refusal by the managed AI explains itself and is neither prefixed nor logged.
            if (w.kind == NotesRun::Writer::Kind::ownKey) {
                const std::string name(aiProvider::displayName(w.provider));
                run->problems.push_back(name + ": " + description);
                logLine("Nembit", "summary provider " + name + " failed: " + description);
            } else if (deps_.cloud && deps_.cloud->isRefusal(error)) {
                run->problems.push_back(description);
            } else {
                run->problems.push_back("managed AI: " + description);
                logLine("Nembit", "managed AI failed: " + description);
            }
            tryWriter(run, index + 1);
        });
    };
    if (writer.kind == NotesRun::Writer::Kind::managed) return call();

    const AIDestination destination = destinationOf(writer.provider);
    // Keeps the first refusal and goes on. If a later writer succeeds, the refusal does not show
    // up among the problems.
    auto skip = [this, run, index, destination] {
        if (!run->refused) run->refused = destination;
        tryWriter(run, index + 1);
    };
    switch (deps_.consent.state(destination)) {
    case AIConsentState::allowed: return call();
    case AIConsentState::declined: return skip();
    case AIConsentState::unasked:
        // With nobody to put the question to the user, unasked is treated like declined, so the
        // notes do not hang on an answer that cannot come.
        if (!deps_.consent.hasPresenter()) return skip();
        deps_.consent.request(destination, false, [alive, call, skip](bool allowed) {
            if (alive.expired()) return;
            if (allowed) call();
            else skip();
        });
        return;
    }
}

void NotePipeline::finishNotes(const std::shared_ptr<NotesRun>& run, SummaryResult summary) {
    // A template the user picked while these notes were written: this run writes them again for it, so the
    // later pick wins and no second run is needed.
    if (const auto now = templateOf(run->request.audioFile);
        now && run->recordingTemplate && *now != *run->recordingTemplate) {
        // Must follow the new pick. Otherwise the next finish would see the same difference again
        // and the notes would be rewritten without end.
        run->recordingTemplate = now;
        run->picked = true;
        run->templateName = *now;
        run->request.templateName = *now;
        // The writers are all tried afresh, so complaints from the discarded round would be stale
        // or doubled. The transcription's own problems stay in run->transcription.
        run->problems.clear();
        run->refused.reset();
        say(run->report, "Writing the notes\u2026");
        // This works because the transcript is moved out of the run further down, after the last
        // possible restart.
        tryWriter(run, 0);
        return;
    }
    Outcome outcome;
    Transcription& t = run->transcription;
    outcome.transcript = std::move(t.transcript);
    outcome.timestamps = std::move(t.timestamps);
    outcome.speakers = std::move(t.speakers);
    outcome.summary = std::make_shared<const SummaryResult>(std::move(summary));
    // Left out after a pick by the user, because NoteOutcome::applyNotes would write it over the
    // picked template.
    if (!run->picked) outcome.detectedTemplate = run->match.templateName;
    outcome.detectedFolderId = run->match.clientFolderId;
    // Lets NoteOutcome::applyNotes notice a template picked between this point and the moment the
    // notes are stored.
    outcome.recordingTemplate = run->recordingTemplate;
    // Transcription problems come first, then those of the writers, in the order in which they
    // happened.
    outcome.problems = std::move(t.problems);
    outcome.problems.insert(outcome.problems.end(), run->problems.begin(), run->problems.end());
    run->done(std::move(outcome));
}

void NotePipeline::applyTranscription(const Transcription& transcription, AudioRecordingSession& recording) const {
    NoteOutcome::applyTranscription(transcription, recording);
}

void NotePipeline::applyNotes(const Outcome& outcome, AudioRecordingSession& recording) const {
    NoteOutcome::applyNotes(outcome, recording);
}

} // namespace nembit
