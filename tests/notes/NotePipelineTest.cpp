/*
 * Runs the note pipeline through its stages: the engine and consent are settled, the audio is
 * transcribed by a cloud service or on this computer, and the notes are written by the first
 * willing AI or else by the local extract. The fixture replaces the services with a loopback
 * server and scripted transcribers, and pumps the main executor until the callback delivers an
 * outcome. Keys, consents and stubbed replies must be set before a run. Failures along the way
 * mostly appear as sentences in the outcome's problems, which the tests compare with the writer,
 * the stages reported and the requests recorded.
 */
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "app/PlatformWording.h"
#include "app/SpokenLanguage.h"
#include "app/TranscriptionQuality.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/AudioFileImporter.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolderStore.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/SummaryResult.h"
#include "library/TranscriptAlignment.h"
#include "notes/CloudTranscription.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"
#include "notes/TemplateResummary.h"
#include "ai/AIProviderError.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/SpeechRecognitionRequest.h"
#include "support/LoopbackServer.h"
#include "support/ModelHubStandIn.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/DiarisationEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/SystemSpeechTranscriber.h"
#include "transcription/TranscriptionGate.h"
#include "transcription/TranscriptionModelWait.h"

#include "support/AITestRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include <condition_variable>

namespace nembit {
namespace {

using nlohmann::json;

std::string anthropicReply(const std::string& text) {
    // The text goes in as a JSON string, so notes passed here are escaped by dump() and come out
    // again as JSON for the summary engine to parse.
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})}}.dump();
}

// The system recogniser over a whole file: PocketSphinx, as the app's last on-device fallback.
class PocketSphinxFileSpeech final : public SystemSpeechTranscriber {
public:
    // Makes the callback-driven recogniser synchronous: the whole file is fed at once, final
    // pieces are collected under the mutex, and the call sleeps on the condition variable until
    // the recogniser is done.
    Result transcribe(const std::filesystem::path& audio, const std::string&, std::stop_token) override {
        auto recognizer = PocketSphinxRecognizer::make("en-US");
        if (!recognizer) throw std::runtime_error("no PocketSphinx model");
        auto request = std::make_shared<SpeechRecognitionRequest>();
        std::mutex mutex;
        std::condition_variable cv;
        std::string text;
        bool ended = false;
        auto task = recognizer->recognitionTask(request, [&](std::optional<SpeechRecognitionResult> result,
                                                             std::optional<std::string> error) {
            std::lock_guard lock(mutex);
            // Partial results are passed over, because a later result would repeat their words.
            // Final pieces are joined with one space, without a leading one.
            if (result && result->isFinal) text += (text.empty() ? "" : " ") + result->formattedString;
            // A final result alone does not end the wait, as one may come for each stretch of
            // speech; it must arrive after the audio was closed. An error ends the wait at once,
            // keeping the text heard so far.
            if (error || (result && result->isFinal && request->audioEnded())) ended = true;
            cv.notify_all();
        });
        const auto samples = test::readWavSamples(audio);
        request->append(samples);
        // Closing the audio is what lets a final result count as the last. Without it only an
        // error or the timeout would end the wait.
        request->endAudio();
        std::unique_lock lock(mutex);
        // The predicate covers a callback that came before the wait began. After 60 seconds the
        // text collected so far is returned, be it complete or not.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return ended; });
        return {text, {}};
    }
};

class FakeCloud final : public CloudTranscription {
public:
    bool available = true;
    std::exception_ptr error;
    bool refusal = false;
    // Blank by default, so a test that sets no result exercises the fall back to this computer.
    Result result{"  ", {}};
    int calls = 0;
    std::vector<std::string> keyterms;
    bool isAvailable(TranscriptionEngineMode) const override { return available; }
    void transcribe(const std::filesystem::path&, TranscriptionEngineMode, std::optional<std::string>,
                    std::vector<std::string> terms, Completion done) override {
        ++calls;
        keyterms = terms;
        // The answer is posted, so the caller has returned before its completion runs, as with a
        // real upload. result and error are read when the post runs, not when the call was made.
        Executor::main().post([this, done] { done(result, error); });
    }
    bool isRefusal(const std::exception_ptr&) const override { return refusal; }
};

class NotePipelineTest : public ::testing::Test {
protected:
    NotePipelineTest() {
        rigAccount.base = peer.baseUrl();
        // The scripted transcriber looks at the fixture's fields on each call, so a test can
        // change heard or onDeviceFails between runs. It ignores the audio path, which is why runs
        // can name a file that does not exist.
        onDevice = [this](const std::filesystem::path&, const std::vector<std::string>& vocabulary, const std::string&,
                          const SpokenLanguage&, bool, TranscriptionQuality, bool,
                          const std::function<void(double)>&) {
            seenVocabulary = vocabulary;
            if (onDeviceFails) throw std::runtime_error("the file could not be read");
            OnDeviceTranscript t;
            t.text = heard;
            t.words = heardWords;
            t.spans = spans;
            return t;
        };
    }

    // Transcription on this computer by `engine`, as the app's pipeline has it.
    void transcribeWith(OnDeviceSpeechEngine& engine) {
        // The engine is held by reference and must outlive the runs that use it.
        onDevice = [&engine](const std::filesystem::path& audio, const std::vector<std::string>& vocabulary,
                             const std::string& locale, const SpokenLanguage& language, bool diarise,
                             TranscriptionQuality quality, bool fetchModel,
                             const std::function<void(double)>& progress) {
            // The last two arguments change places here: the pipeline passes fetchModel before
            // progress, the engine takes them the other way round.
            return engine.transcribeWithSpeakers(audio, vocabulary, locale, language, diarise, quality, progress,
                                                 fetchModel);
        };
    }

    // Built on first use and then kept, so several runs in one test share a pipeline. The closures
    // reach onDevice, recordingTemplate and modelWait through the fixture, so those can be
    // replaced even after it is built. An unset recordingTemplate means no recording is known, and
    // an unset modelWait means fetching is allowed.
    NotePipeline& pipeline() {
        if (!pipeline_)
            pipeline_ = std::make_unique<NotePipeline>(NotePipeline::Dependencies{
                settings, folders, consent, connections, summaries, background,
                [this](auto&&... args) { return onDevice(args...); }, cloud,
                [this] { return rigAccount.isSignedIn(); }, [] { return std::string(); },
                [](const std::filesystem::path&) { return std::optional<std::string>("Rec"); },
                [this](const std::filesystem::path& audio) {
                    return recordingTemplate ? recordingTemplate(audio) : std::nullopt;
                },
                [this](const std::string& model) { return !modelWait || modelWait->mayFetch(model); }});
        return *pipeline_;
    }

    NoteGenerator::Outcome generate(bool notes = true, std::string theme = "Meeting",
                                    std::filesystem::path audio = "/nowhere.wav") {
        // Stays empty until the completion runs, which is how the loop below tells an outcome that
        // arrived from one still on its way. On a timeout the caller gets a default Outcome and
        // the test is marked failed.
        std::optional<NoteGenerator::Outcome> outcome;
        pipeline().generate({audio, std::nullopt, std::move(theme), {}, notes},
                            [this](const std::string& s) { stages.push_back(s); },
                            [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
        EXPECT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(90)));
        return outcome.value_or(NoteGenerator::Outcome{});
    }

    void answerNotes(const std::string& path, const std::string& body) {
        // The request is recorded before the reply is written, so once an outcome has come of the
        // reply, the request is in seen.
        peer.server().Post(path, [this, body](const httplib::Request& in, httplib::Response& out) {
            seen.add(in);
            out.set_content(body, "application/json");
        });
    }

    // Declared first, so it exists before the members built on its executor and is destroyed after
    // them.
    test::ManualMain main;
    ThreadPoolExecutor background{2, "notes-test"};
    test::TempDir dir;
    FakeClock clock;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    AIConsent consent{defaults, main.executor()};
    test::LoopbackServer peer;
    HttpClient http{peer.clientOptions()};
    test::FakeServiceAccount rigAccount;
    test::SeenRequests seen;
    // The three vendor addresses are the same local server. Requests are told apart by path:
    // /v1/messages is Anthropic's, /v1/chat/completions OpenAI's and /v1beta/models/ Gemini's.
    AIChatEngine chat{{http, background, main.executor(), consent, &rigAccount, [] { return AIProvider::claude; },
                       {peer.baseUrl(), peer.baseUrl(), peer.baseUrl()}}};
    AIConnectionsManager connections{keychain, defaults, chat, &rigAccount};
    ClientFolderStore folders{dir / "client_folders_v1.json", clock};
    LLMSummaryEngine summaries{{chat, [this] { return rigAccount.isSignedIn(); }, {}}};
    std::shared_ptr<FakeCloud> cloud = std::make_shared<FakeCloud>();
    NotePipeline::OnDeviceTranscribe onDevice;
    // The first sentence holds a task, a name and a day for the extract to find; the second holds
    // no task.
    std::string heard = "We need to send the contract to Anna by Friday. Thanks everyone for coming today.";
    std::vector<WordTimestamp> heardWords;
    std::vector<DiarisedSpan> spans;
    bool onDeviceFails = false;
    std::vector<std::string> seenVocabulary;
    std::vector<std::string> stages;
    // The template of the library's recording with the audio, when the library has one.
    std::function<std::optional<std::string>(const std::filesystem::path&)> recordingTemplate;
    // The queue's wait for the model, which the transcriptions outside the queue ask too.
    std::shared_ptr<TranscriptionModelWait> modelWait;
    // Declared last so that it is destroyed first, while the settings, folders, consent and
    // engines it was given still exist.
    std::unique_ptr<NotePipeline> pipeline_;
};

TEST_F(NotePipelineTest, SpeechIsTranscribedOnThisComputerAndNotesComeFromAVendor) {
    // Without the installed model there is nothing to test, so the test is skipped rather than
    // failed. The same goes for the speech tools below.
    if (!PocketSphinxRecognizer::make("en-US")) GTEST_SKIP() << "the PocketSphinx en-US model is not installed";
    std::filesystem::path speech;
    try {
        speech = test::renderSpeech(dir.path(), test::kSpokenSentence, "awb", "Import_speech");
    } catch (const std::exception& e) {
        GTEST_SKIP() << "flite or sox is missing: " << e.what();
    }
    test::LoopbackServer hub; // serves no model, so the system recogniser transcribes
    DiarisationEngine diarisation;
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.baseUrl(), {}, std::make_shared<PocketSphinxFileSpeech>(),
                                 &diarisation}};
    // Turned off so the run needs no speaker separation; the recogniser returns plain text.
    settings.setSpeakerDiarisation(false);
    transcribeWith(engine);
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    // Registered before the import, because the import runs on to the notes by itself.
    answerNotes("/v1/messages",
                anthropicReply(R"({"suggestedTitle": "Call tomorrow", "executiveSummary": "A call was asked for.",
                    "keyDecisions": ["Call tomorrow morning"],
                    "actionItems": [{"task": "Call back tomorrow morning", "assignee": null, "dueDate": "tomorrow"}],
                    "sections": [{"title": "Discussion highlights", "points": ["**Call:** tomorrow morning"]}]})"));

    // Imported into a library of its own, as the app's import does.
    AppPaths paths = AppPaths::underRoot(dir / "library");
    RecordingStore store{paths, clock, defaults};
    ProcessingTracker tracker;
    // The importer gets the fixture's pipeline, so the keys and consents set above apply to the
    // imported file.
    AudioFileImporter importer{{paths.recordings(), store, tracker, pipeline(), settings, clock, background, {}}};
    auto import = [&] {
        std::optional<AudioRecordingSession> result;
        std::exception_ptr error;
        bool finished = false;
        importer.importFile(speech, std::nullopt, {}, [&](std::optional<AudioRecordingSession> r, std::vector<std::string>, std::exception_ptr e) {
            result = std::move(r);
            error = e;
            finished = true;
        });
        EXPECT_TRUE(main.executor().drainUntil([&] { return finished; }, std::chrono::seconds(90)));
        EXPECT_FALSE(error) << sentenceOf(error);
        // The recording is read back from the store by id instead of taken from the callback, so
        // the checks below see what was saved. A copy is returned, as the pointer belongs to the
        // store.
        const AudioRecordingSession* saved = result ? store.recording(result->id) : nullptr;
        return saved ? *saved : AudioRecordingSession{};
    };

    const AudioRecordingSession recording = import();
    EXPECT_EQ(recording.transcriptText, "Hello world please call me tomorrow morning");
    EXPECT_EQ(recording.summary, "A call was asked for.");
    EXPECT_EQ(recording.summaryWrittenBy, "claude");
    EXPECT_EQ(recording.title, "Call tomorrow");
    EXPECT_EQ(recording.keyDecisions, std::vector<std::string>{"Call tomorrow morning"});
    ASSERT_TRUE(recording.actionItems);
    ASSERT_EQ(recording.actionItems->size(), 1u);
    EXPECT_EQ(recording.actionItems->front().dueDate, "tomorrow");
    ASSERT_TRUE(recording.templateSections);
    // One section came in the reply and one is kept, in addition to the decisions and the to-do,
    // which have fields of their own.
    EXPECT_EQ(recording.templateSections->size(), 1u);
    const json sent = json::parse(seen.last().body);
    // The text sent is the transcript as recognised, without a full stop.
    EXPECT_EQ(sent["messages"][0]["content"], "Transcript:\nHello world please call me tomorrow morning");

    // The same recording without any key: the extract writes.
    connections.setKey("", AIProvider::claude);
    const AudioRecordingSession again = import();
    EXPECT_EQ(again.summaryWrittenBy, "extract");
    // The extract closes the sentence with a full stop that the recogniser did not give.
    EXPECT_EQ(again.summary, "Hello world please call me tomorrow morning.");
    // Still the one request of the first import: the second was written without the network.
    EXPECT_EQ(seen.count(), 1u);
}

TEST_F(NotePipelineTest, WithoutAnyKeyTheExtractWritesWithoutAskingAnything) {
    // With a presenter attached a question could be shown, so its absence below means none was
    // needed, not that none was possible.
    consent.attachPresenter();
    const auto outcome = generate();
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->writtenBy, "extract");
    // The task is the first sentence without its full stop, and the assignee is the name found in
    // it.
    EXPECT_EQ(outcome.summary->actionItems.front().task, "We need to send the contract to Anna by Friday");
    EXPECT_EQ(outcome.summary->actionItems.front().assignee, "Anna");
    EXPECT_TRUE(outcome.problems.empty());
    EXPECT_FALSE(consent.question());
    // The full list is compared: no stage mentions a provider or a wait for an answer.
    EXPECT_EQ(stages, (std::vector<std::string>{"Transcribing on this computer and working out who said what\u2026",
                                                "Writing the notes\u2026"}));
}

TEST_F(NotePipelineTest, TheExtractOfATranscriptWithoutSentenceEndsGoesByThePausesOfItsWords) {
    // As the system recogniser hears it: no sentence ends, and a pause before "thanks".
    heard = "we need to send the contract to anna by friday thanks everyone for coming today";
    double at = 0;
    // The words are cut by the same function the alignment code offers, so each timed word
    // corresponds to a piece of the transcript.
    for (std::string_view word : TranscriptAlignment::pieces(heard)) {
        // Words last 0.3 seconds and start 0.35 apart, leaving gaps of 0.05. "friday", the tenth,
        // ends at 3.45, and "thanks" starts at 3.5 + 0.8 = 4.3. That gap of 0.85 seconds is the
        // single long pause, and so the sentence break.
        if (word == "thanks") at += 0.8;
        heardWords.push_back({std::string(word), at, at + 0.3, 0.8f});
        at += 0.35;
    }
    const auto outcome = generate();
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->writtenBy, "extract");
    const std::vector<std::string> sentences = {"we need to send the contract to anna by friday",
                                                "thanks everyone for coming today"};
    EXPECT_EQ(outcome.summary->keyDecisions, sentences);
    EXPECT_EQ(outcome.summary->actionItems.front().task, sentences[0]);

    // Written again with another template, the recording's word times go with it.
    AudioRecordingSession r;
    r.title = "Call";
    r.transcriptText = heard;
    // Without these times the stored text would offer no sentence break, since it has no
    // punctuation either.
    r.wordTimestamps = heardWords;
    std::optional<SummaryResult> again;
    TemplateResummary::run(r, "Interview", {settings, folders, connections, summaries, false, ""},
                           [&](SummaryResult s, std::exception_ptr) { again = std::move(s); });
    ASSERT_TRUE(main.executor().drainUntil([&] { return again.has_value(); }));
    // No key has been set, so this second run is the extract's as well and has to split at the
    // same pause.
    EXPECT_EQ(again->keyDecisions, sentences);
}

TEST_F(NotePipelineTest, RefusedProvidersGiveWayAndOnlyTheExtractNamesTheRefusal) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    // A recorded no differs from no record: the key is there, but the provider is passed over.
    consent.record(AIDestination::claude, false);
    auto outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "extract");
    // The sentence names the company that would have received the transcript and says why the
    // local writer was used.
    EXPECT_EQ(outcome.problems,
              std::vector<std::string>{"Summarised on this computer, because sending transcripts to Anthropic is not allowed"});

    // Claude's refusal still stands, so this run passes over it and goes on to the next provider
    // with a key.
    ASSERT_TRUE(connections.setKey("k-openai", AIProvider::openai));
    consent.record(AIDestination::openai, true);
    answerNotes("/v1/chat/completions",
                json{{"choices", json::array({{{"message", {{"content", R"({"executiveSummary": "Open."})"}}}}})}}.dump());
    outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "openai");
    // The refusal goes unmentioned once another AI has written the notes; the sentence is there to
    // explain the extract.
    EXPECT_TRUE(outcome.problems.empty());
}

TEST_F(NotePipelineTest, AFailingProviderIsReportedAndTheNextWriterGoesOn) {
    ASSERT_TRUE(connections.setKey("k-gemini", AIProvider::gemini));
    consent.record(AIDestination::gemini, true);
    // A pattern, because the model's name is part of this vendor's path.
    peer.server().Post(R"(/v1beta/models/.*)", [](const httplib::Request&, httplib::Response& out) {
        out.status = 500;
        out.set_content(R"({"error":{"message":"down"}})", "application/json");
    });
    // Capturing starts before the run so that the failure's line is caught.
    test::LogCapture log;
    const auto outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "extract");
    ASSERT_EQ(outcome.problems.size(), 1u);
    // Only the prefix is compared; what follows depends on how the failure is worded. Unlike a
    // refusal, a failure is reported under the provider's name.
    EXPECT_EQ(outcome.problems[0].rfind("Gemini: ", 0), 0u) << outcome.problems[0];
    EXPECT_TRUE(log.contains("[Nembit] summary provider Gemini failed: "));
}

TEST_F(NotePipelineTest, TheActiveProviderGoesFirstAndWithoutASheetUnaskedProvidersAreSkipped) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    ASSERT_TRUE(connections.setKey("k-gemini", AIProvider::gemini));
    // Without this preference the order would not be pinned down, and the name in the sentence
    // below depends on who comes first.
    connections.setPreferredProvider(AIProvider::gemini);
    // Nobody has been asked and no window can ask: both are skipped, the first one named.
    auto outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "extract");
    // One sentence for two skipped providers: it names Google because Gemini, the preferred one,
    // was first in line.
    EXPECT_EQ(outcome.problems,
              std::vector<std::string>{"Summarised on this computer, because sending transcripts to Google is not allowed"});

    consent.record(AIDestination::gemini, true);
    consent.record(AIDestination::claude, true);
    // Only Gemini's path has a reply, although Claude is now allowed too. The single request
    // counted below shows that the run stopped at the first success.
    answerNotes(R"(/v1beta/models/.*)",
                json{{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", R"({"executiveSummary": "G."})"}}})}}}}})}}.dump());
    outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "gemini");
    EXPECT_EQ(seen.count(), 1u);
}

TEST_F(NotePipelineTest, SignedInWithoutKeysTheManagedAIWrites) {
    // No key is set in this test, so the signed-in account is the remaining AI writer. Its own
    // consent is needed as well.
    rigAccount.signedIn = true;
    rigAccount.token = "tok";
    consent.record(AIDestination::managed, true);
    // The notes are a string inside the service's JSON reply, hence the escaped quotes.
    answerNotes("/chat", R"({"reply": "{\"executiveSummary\": \"Managed notes.\"}"})");
    const auto outcome = generate();
    EXPECT_EQ(outcome.summary->writtenBy, "managed");
    EXPECT_EQ(outcome.summary->executiveSummary, "Managed notes.");
    EXPECT_TRUE(outcome.problems.empty());
}

TEST_F(NotePipelineTest, ANoToTheServiceUploadTranscribesHereAndSaysWhy) {
    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::planElevenLabs)));
    consent.attachPresenter();
    std::optional<NoteGenerator::Outcome> outcome;
    // Called directly instead of through generate(), which would wait for an outcome that cannot
    // come before the question below is answered.
    pipeline().generate({"/nowhere.wav", std::nullopt, "Meeting", {}, true},
                        [this](const std::string& s) { stages.push_back(s); },
                        [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
    // The run pauses here: the upload question has to be pending before it can be answered.
    ASSERT_TRUE(main.executor().drainUntil([&] { return bool(consent.pendingUpload()); }));
    // The title comes from the fixture's title function, which gives "Rec" for whatever file it is
    // asked about.
    EXPECT_EQ(consent.pendingUpload()->recordingTitle, "Rec");
    consent.answerUpload(*consent.pendingUpload(), false);
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(stages.front(), "Waiting for you to say whether ElevenLabs can have this recording");
    EXPECT_EQ(outcome->problems.front(),
              "Transcribed on this computer, because you had not said yes to sending this recording to ElevenLabs");
    // The no came before anything was handed to the cloud engine, so nothing was uploaded.
    EXPECT_EQ(cloud->calls, 0);
}

TEST_F(NotePipelineTest, ReSummaryTriesTheWritersInOrderAndKeepsTickedOffToDos) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    int calls = 0;
    peer.server().Post("/v1/messages", [&](const httplib::Request& in, httplib::Response& out) {
        seen.add(in);
        // The first request fails and later ones succeed, so the same recording can be run twice
        // with different ends.
        if (++calls == 1) {
            out.status = 529;
            out.set_content(R"({"error":{"message":"busy"}})", "application/json");
            return;
        }
        out.set_content(anthropicReply(R"({"executiveSummary": "Again.", "actionItems": [{"task": "Send the deck"}]})"),
                        "application/json");
    });
    AudioRecordingSession r;
    r.title = "Budget review";
    r.transcriptText = "We will send the deck.";
    ActionItem done;
    done.id = Uuid::random();
    // Differs from the reply's "Send the deck" in its capital and full stop, so it matches only if
    // those are ignored.
    done.task = "send the deck.";
    done.isCompleted = true;
    r.actionItems = std::vector<ActionItem>{done};

    // Wraps the callback into a returned pair of summary and error. Notes are written from the
    // stored transcript, so no transcription takes place.
    auto run = [&](const AudioRecordingSession& recording) {
        std::optional<std::pair<SummaryResult, std::exception_ptr>> result;
        TemplateResummary::run(recording, "Interview", {settings, folders, connections, summaries, false, ""},
                               [&](SummaryResult s, std::exception_ptr e) { result.emplace(std::move(s), e); });
        EXPECT_TRUE(main.executor().drainUntil([&] { return result.has_value(); }));
        return result.value_or(std::pair<SummaryResult, std::exception_ptr>{});
    };
    // The only own key fails: its error is the run's, and nothing falls back to the extract.
    auto [failed, error] = run(r);
    EXPECT_TRUE(test::errorAs<AIProviderError>(error));
    auto [summary, none] = run(r);
    ASSERT_FALSE(none) << sentenceOf(none);
    EXPECT_EQ(summary.writtenBy, "claude");
    // Running returns a summary and leaves the recording alone; this step writes it in. r still
    // has its old to-do here, which the merge needs for the tick.
    TemplateResummary::applyTemplateSummary(r, summary, "Interview");
    EXPECT_EQ(r.category, "Interview");
    ASSERT_EQ(r.actionItems->size(), 1u);
    // The old id is kept along with the tick, so the to-do remains the same item rather than a new
    // one with equal wording.
    EXPECT_EQ(r.actionItems->front().id, done.id);
    EXPECT_TRUE(r.actionItems->front().isCompleted);
    // The template's name is put into a fixed phrase, so "a Interview" is the exact text to look
    // for.
    EXPECT_NE(json::parse(seen.last().body)["system"].get<std::string>().find("This is a Interview recording."),
              std::string::npos);

    // A blank transcript is turned away with an error, where the pipeline's own run gives the
    // no-speech notes instead.
    r.transcriptText = " ";
    EXPECT_EQ(sentenceOf(run(r).second), "Transcribe the recording before applying a template");
}

TEST_F(NotePipelineTest, AnEnginePickedForTheRecordingAsksAgainWhereTheSettingDoesNot) {
    consent.attachPresenter();
    // An earlier no is on record, and a presenter is attached, so asking again would be possible
    // in both halves of the test.
    consent.record(AIDestination::openAIAudio, false);
    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI)));
    // The setting: a declined destination is not asked again.
    auto outcome = generate();
    EXPECT_FALSE(consent.question());
    EXPECT_EQ(outcome.problems.front(), "Transcribed on this computer, because uploading to OpenAI is not allowed");

    // A pick for this recording asks again; a yes sends the audio.
    cloud->result = {"Picked engine words.", {}};
    std::optional<NoteGenerator::Outcome> picked;
    NoteGenerator::Request request{"/nowhere.wav", std::nullopt, "Meeting", {}, false};
    // The engine is set on the request, not in the settings. That alone turns the recorded no into
    // a new question.
    request.engine = TranscriptionEngineMode::openAI;
    // No progress function is passed; the run accepts an empty one. The outcome waits until the
    // question has been answered.
    pipeline().generate(request, {}, [&](NoteGenerator::Outcome o) { picked = std::move(o); });
    ASSERT_TRUE(main.executor().drainUntil([&] { return bool(consent.question()); }));
    // The yes is given for the same destination that was declined above, and the paused run goes
    // on to the upload.
    consent.answer(AIDestination::openAIAudio, true);
    ASSERT_TRUE(main.executor().drainUntil([&] { return picked.has_value(); }));
    EXPECT_EQ(picked->transcript, "Picked engine words.");
    EXPECT_TRUE(picked->problems.empty());
}

TEST_F(NotePipelineTest, NoNotesAskedForGivesTheTranscriptionAlone) {
    // The exception thrown by the transcriber does not reach the caller: the run still completes,
    // with the message among its problems.
    onDeviceFails = true;
    const auto outcome = generate(false);
    EXPECT_TRUE(outcome.summarySkipped);
    EXPECT_FALSE(outcome.summary);
    EXPECT_EQ(outcome.problems, std::vector<std::string>{"transcription failed: the file could not be read"});
    // Just the transcribing stage was reported, as no notes were asked for.
    EXPECT_EQ(stages.size(), 1u);
}

TEST_F(NotePipelineTest, ATranscriptFromAFallbackRecogniserSaysSoAmongTheProblems) {
    const std::string note = "the transcript came from the smaller recogniser built into nembit instead of the on-device "
                             "model, so it may be less accurate: the model is being downloaded";
    // Replaces the fixture's transcriber with one that succeeds but adds a note about its quality.
    onDevice = [&note](const std::filesystem::path&, const std::vector<std::string>&, const std::string&,
                       const SpokenLanguage&, bool, TranscriptionQuality, bool, const std::function<void(double)>&) {
        OnDeviceTranscript t;
        t.text = "Hello world";
        t.qualityNote = note;
        return t;
    };
    const auto outcome = generate(false);
    EXPECT_EQ(outcome.transcript, "Hello world");
    // The transcript is usable, so the note stands beside it as a problem rather than in place of
    // it.
    EXPECT_NE(std::find(outcome.problems.begin(), outcome.problems.end(), note), outcome.problems.end());
}

TEST_F(NotePipelineTest, NothingHeardGivesTheNoSpeechNotes) {
    // Silence is not a failure: the transcriber returns normally, with empty text.
    heard = "";
    auto outcome = generate();
    EXPECT_EQ(outcome.summary->executiveSummary, "No speech was transcribed for this recording.");
    // No writer is named, not even the extract, since the sentence is a fixed one. The last stage
    // is the saving, with no writing step after it.
    EXPECT_FALSE(outcome.summary->writtenBy);
    EXPECT_EQ(stages.back(), "Saving the recording\u2026");
}

TEST_F(NotePipelineTest, ATemplateAndClientNamedAloudAreDetectedAndTheFolderWordsJoinTheVocabulary) {
    const auto acme = folders.create("Acme Labs", "#4F46E5", std::nullopt, std::vector<std::string>{"Kubernetes"});
    ASSERT_TRUE(acme);
    // "Kubernetes" is in both the folder's list and the user's, so it could appear twice in the
    // vocabulary.
    settings.setCustomWords({"Zed", "Kubernetes"});
    heard = "This is the standup for Acme Labs. We will finish the review today.";
    // The run is started as an "Interview", and the spoken "standup" overrules that, because
    // nobody picked another template in the meantime.
    const auto outcome = generate(true, "Interview");
    EXPECT_EQ(outcome.detectedTemplate, "Stand-up");
    EXPECT_EQ(outcome.detectedFolderId, acme->id);
    // One entry for the shared word, and the list is in sorted order rather than in the order the
    // words were entered.
    EXPECT_EQ(seenVocabulary, (std::vector<std::string>{"Kubernetes", "Zed"}));
}

// A template the user picks while the recording is transcribed is the one its notes follow, over one named
// aloud; the outcome says which template the recording had as the notes were asked for.
TEST_F(NotePipelineTest, ATemplatePickedWhileTheRecordingIsTranscribedIsTheOneItsNotesFollow) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    answerNotes("/v1/messages", anthropicReply(R"({"executiveSummary": "Notes."})"));
    heard = "This is the standup. We will finish the review today.";
    std::string category = "Meeting";
    // Stands for the library's lookup by file. It reads category on each call, so a change made
    // during a run is seen by the next look.
    recordingTemplate = [&](const std::filesystem::path& audio) {
        return audio == "/library/take.wav" ? std::optional(category) : std::nullopt;
    };
    const auto notesFor = [&](std::optional<std::string> pick) {
        // Reset before each run, so that the recording starts out with the template named in the
        // request.
        category = "Meeting";
        std::optional<NoteGenerator::Outcome> outcome;
        pipeline().generate({"/library/take.wav", std::nullopt, "Meeting", {}, true},
                            [&](const std::string& stage) {
                                // The pick falls after the run has started and before the notes
                                // are asked for, which is the moment under test.
                                if (pick && stage.starts_with("Transcribing")) category = *pick;
                            },
                            [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
        EXPECT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(90)));
        return outcome.value_or(NoteGenerator::Outcome{});
    };
    const auto asked = [&] { return json::parse(seen.last().body)["system"].get<std::string>(); };

    const auto picked = notesFor("Interview");
    // Three templates compete: "Meeting" in the request, "Stand-up" in the speech and "Interview"
    // in the library. The changed one wins.
    EXPECT_NE(asked().find("This is a Interview recording."), std::string::npos);
    EXPECT_EQ(picked.recordingTemplate, "Interview");
    EXPECT_FALSE(picked.detectedTemplate) << "the pick is later than what was said";

    const auto kept = notesFor(std::nullopt);
    EXPECT_NE(asked().find("This is a Stand-up recording."), std::string::npos);
    // Still "Meeting": this field tells what the recording had, while the template heard aloud is
    // reported separately. Merging compares it with the category to see whether the user has moved
    // on.
    EXPECT_EQ(kept.recordingTemplate, "Meeting");
    EXPECT_EQ(kept.detectedTemplate, "Stand-up");
}

// A template the user picks while the notes are written: when they come, the run writes them again with
// it, so its outcome is the later pick's notes and the pick stays; what was said aloud no longer counts.
TEST_F(NotePipelineTest, ATemplatePickedWhileTheNotesAreWrittenHasThemWrittenAgainWithIt) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    heard = "This is the standup. We will finish the review today.";
    std::string category = "Meeting";
    recordingTemplate = [&](const std::filesystem::path& audio) {
        return audio == "/library/take.wav" ? std::optional(category) : std::nullopt;
    };
    std::vector<std::string> asked;
    peer.server().Post("/v1/messages", [&](const httplib::Request& in, httplib::Response& out) {
        const std::string system = json::parse(in.body)["system"].get<std::string>();
        seen.add(in);
        // Picked on the main thread while the first notes are on their way.
        if (seen.count() == 1) main.executor().post([&] { category = "Interview"; });
        // The reply depends on the prompt, so the text of the final summary shows which of the two
        // requests it came from.
        const bool interview = system.find("This is a Interview recording.") != std::string::npos;
        out.set_content(anthropicReply(interview ? R"({"executiveSummary": "Interview notes."})"
                                                 : R"({"executiveSummary": "Stand-up notes."})"),
                        "application/json");
    });

    // The path has to be the one the lookup knows; with the default path no recording would be
    // found and no pick noticed.
    const auto outcome = generate(true, "Meeting", "/library/take.wav");
    // The first request follows the spoken "Stand-up". When its notes arrive the category has gone
    // from "Meeting" to "Interview", so a second request is made. With no further change the run
    // ends there.
    ASSERT_EQ(seen.count(), 2u);
    const auto system = [](const test::SeenRequest& request) {
        return json::parse(request.body)["system"].get<std::string>();
    };
    EXPECT_NE(system(seen.all()[0]).find("This is a Stand-up recording."), std::string::npos);
    EXPECT_NE(system(seen.all()[1]).find("This is a Interview recording."), std::string::npos);
    ASSERT_TRUE(outcome.summary);
    EXPECT_EQ(outcome.summary->executiveSummary, "Interview notes.");
    EXPECT_EQ(outcome.recordingTemplate, "Interview") << "applied, the notes go with the pick";
    EXPECT_FALSE(outcome.detectedTemplate);
    // The repeated writing is reported as a stage of its own, so the user sees it twice.
    EXPECT_EQ(std::count(stages.begin(), stages.end(), "Writing the notes\u2026"), 2);
}

// A long word list (a glossary pasted in) reaches both engines once each word,
// the folder's first for the cloud, sorted for this computer.
TEST_F(NotePipelineTest, AHundredThousandCustomWordsReachTheEnginesOnceEach) {
    std::vector<std::string> folderWords, userWords;
    // Runs from term99999 down to term50000, in falling order, so that keeping this order can be
    // told from sorting.
    for (int i = 0; i < 50000; ++i) folderWords.push_back("term" + std::to_string(99999 - i));
    for (int i = 0; i < 100000; ++i) userWords.push_back("term" + std::to_string(i));
    // Repeats a word that is already in both lists. The user's list has 100001 entries, of which
    // 50001 are also in the folder's.
    userWords.push_back("term99999");
    const auto client = folders.create("Glossary", "#4F46E5", std::nullopt, folderWords);
    ASSERT_TRUE(client);
    settings.setCustomWords(userWords);

    // The expected cloud list is the folder's 50000 words as given, followed by term0 to
    // term49999, the user's words that the folder lacks: 100000 in total.
    std::vector<std::string> keyterms = folderWords;
    for (int i = 0; i < 50000; ++i) keyterms.push_back("term" + std::to_string(i));
    std::vector<std::string> sorted = keyterms;
    // Sorted as text, so term10 comes before term2.
    std::sort(sorted.begin(), sorted.end());

    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI)));
    consent.record(AIDestination::openAIAudio, true);
    cloud->result = {"Cloud words here.", {}};
    std::optional<NoteGenerator::Outcome> outcome;
    // The folder's id is passed along, which is how its words come into the run. No notes are
    // asked for, as the word lists matter to transcription alone.
    pipeline().generate({"/nowhere.wav", client->id, "Meeting", {}, false}, {},
                        [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(90)));
    EXPECT_EQ(cloud->keyterms, keyterms);

    settings.setTranscriptionEngine(
        std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::onDeviceWhisper)));
    // Emptied first, or the loop below would end at once on the previous outcome.
    outcome.reset();
    pipeline().generate({"/nowhere.wav", client->id, "Meeting", {}, false}, {},
                        [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(90)));
    EXPECT_EQ(seenVocabulary, sorted);
}

TEST_F(NotePipelineTest, CloudEnginesNeedConsentAndFallBackToThisComputer) {
    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI)));
    // No consent is recorded and no presenter is attached to ask for it, so the run goes on as if
    // the answer were no.
    auto outcome = generate();
    EXPECT_EQ(cloud->calls, 0);
    ASSERT_FALSE(outcome.problems.empty());
    EXPECT_EQ(outcome.problems[0], "Transcribed on this computer, because uploading to OpenAI is not allowed");

    consent.record(AIDestination::openAIAudio, true);
    // With consent given the upload is tried, and its failure leads to the same fall back, this
    // time with the service's own message in the sentence.
    cloud->error = std::make_exception_ptr(std::runtime_error("Server said no."));
    outcome = generate();
    EXPECT_EQ(cloud->calls, 1);
    EXPECT_EQ(outcome.problems[0],
              "Cloud transcription did not work, so the recording was transcribed on this computer: Server said no.");
    EXPECT_EQ(outcome.transcript, heard);

    // A blank cloud result is replaced by this computer's without a sentence.
    cloud->error = nullptr;
    stages.clear();
    outcome = generate();
    EXPECT_TRUE(outcome.problems.empty());
    EXPECT_EQ(outcome.transcript, heard);
    // The cloud stage was reported first, so the upload was tried; the blank answer was then
    // dropped quietly.
    EXPECT_EQ(stages.front(), "Transcribing with OpenAI\u2026");

    // The first turn holds nothing but a sound tag, and the second has a doubled space and one
    // before the full stop. Tidying empties the first, which is then left out, and turns the
    // second into "Hi there."
    cloud->result = {"Cloud words here.", {SpeakerSegment::make(Uuid::random(), "Speaker 1", "S1", 0, 1, " [music] "),
                                           SpeakerSegment::make(Uuid::random(), "Speaker 2", "S2", 1, 2, "Hi  there .")}};
    outcome = generate();
    EXPECT_EQ(outcome.transcript, "Cloud words here.");
    ASSERT_EQ(outcome.speakers.size(), 1u);
    EXPECT_EQ(outcome.speakers[0].text, "Hi there.");
    EXPECT_FALSE(outcome.timestamps);
}

TEST_F(NotePipelineTest, TheQueuesGateAndModelWaitAreHonoured) {
    class GiveUp final : public NoteGenerator::ModelWait {
    public:
        Answer answer = Answer::stop;
        // Records the second argument and answers by a post, so the pipeline has returned from
        // wait() before it gets the answer.
        void wait(const std::string&, const std::string& word, NoteGenerator::Progress,
                  std::function<void(Answer)> done) override {
            words.push_back(word);
            Executor::main().post([this, done] { done(answer); });
        }
        std::vector<std::string> words;
    };
    auto wait = std::make_shared<GiveUp>();
    auto gate = std::make_shared<TranscriptionGate>(1, main.executor());
    // The test takes the gate's one slot itself, so a transcription that reaches the gate has to
    // queue.
    ASSERT_TRUE(gate->tryAcquire());

    std::optional<NoteGenerator::Transcription> result;
    pipeline().transcribe({"/nowhere.wav", std::nullopt, std::nullopt, gate, wait},
                          [this](const std::string& s) { stages.push_back(s); },
                          [&](NoteGenerator::Transcription t) { result = std::move(t); });
    ASSERT_TRUE(main.executor().drainUntil([&] { return result.has_value(); }));
    // The run ended although the slot was still taken, so the wait for the model comes before the
    // gate, and a stop there never needs the slot.
    EXPECT_TRUE(result->interrupted);
    EXPECT_EQ(wait->words, std::vector<std::string>{"fast"});

    wait->answer = NoteGenerator::ModelWait::Answer::ready;
    result.reset();
    stages.clear();
    pipeline().transcribe({"/nowhere.wav", std::nullopt, std::nullopt, gate, wait},
                          [this](const std::string& s) { stages.push_back(s); },
                          [&](NoteGenerator::Transcription t) { result = std::move(t); });
    // Pumps just until the first stage appears. With the gate full the run cannot get past it, so
    // the list below holds that one stage.
    ASSERT_TRUE(main.executor().drainUntil([&] { return !stages.empty(); }));
    EXPECT_EQ(stages, std::vector<std::string>{"Waiting to be transcribed"});
    // Giving the slot back lets the waiting run take it and go on to transcribe.
    gate->release();
    ASSERT_TRUE(main.executor().drainUntil([&] { return result.has_value(); }));
    EXPECT_EQ(stages.back(), "Transcribing on this computer and working out who said what\u2026");
    EXPECT_FALSE(result->interrupted);
    EXPECT_EQ(result->transcript, heard);
    // The run returned its slot at the end; had it kept it, the next recording in the queue would
    // wait for good.
    EXPECT_EQ(gate->inUse(), 0);
}

// After the queue's wait gave up on the model, the transcription fetches nothing more, so
// the wait alone decides when the model's host is tried again; a model the wait found
// ready is loaded, and fetched, as ever.
TEST_F(NotePipelineTest, AfterTheModelWaitGaveUpTheTranscriptionFetchesNothing) {
    test::ModelHubStandIn hub;
    // The host turns requests down but still lists their paths, so an attempt can be counted
    // without a model to download.
    hub.refuse = true;
    // No system recogniser is given, so the engine has only the model to work with, and the test
    // looks at the requests rather than at the words.
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.base(), {}, {}, nullptr}};
    settings.setSpeakerDiarisation(false);
    transcribeWith(engine);
    using Answer = NoteGenerator::ModelWait::Answer;
    class Answering final : public NoteGenerator::ModelWait {
    public:
        explicit Answering(Answer answer) : answer_(answer) {}
        void wait(const std::string&, const std::string&, NoteGenerator::Progress,
                  std::function<void(Answer)> done) override {
            Executor::main().post([this, done] { done(answer_); });
        }

    private:
        Answer answer_;
    };
    // The answer is the one thing that differs between the two passes: modelWait is unset in this
    // test, so the fixture's own check would allow fetching both times.
    for (const auto& [answer, fetches] : {std::pair{Answer::withoutModel, false}, std::pair{Answer::ready, true}}) {
        SCOPED_TRACE(fetches ? "ready" : "without the model");
        // Requests of the previous pass remain in the list, so the growth is measured instead of
        // the total.
        const std::size_t before = hub.paths().size();
        std::optional<NoteGenerator::Transcription> result;
        pipeline().transcribe({"/nowhere.wav", std::nullopt, std::nullopt, nullptr, std::make_shared<Answering>(answer)},
                              {}, [&](NoteGenerator::Transcription t) { result = std::move(t); });
        ASSERT_TRUE(main.executor().drainUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(result->interrupted);
        EXPECT_EQ(hub.paths().size() > before, fetches);
    }
}

// The system's recogniser, hearing the same words in every file.
class HeardBySystem final : public SystemSpeechTranscriber {
public:
    // Fixed words that the tests can recognise show that the fallback produced the transcript.
    Result transcribe(const std::filesystem::path&, const std::string&, std::stop_token) override {
        return {"Heard by the system.", {}};
    }
};

// While the queue's wait has given up on the model, a live recording, an
// import and Transcribe again (none of which waits) fall back at once as the
// queue's recordings do, and share its one download a start and an hour. The
// warning says in plain words that the model could not be downloaded; the
// file and the transfer's words go to the log.
TEST_F(NotePipelineTest, WhileTheModelIsGivenUpEveryRecordingFallsBackAtOnce) {
    test::ModelHubStandIn hub;
    hub.refuse = true;
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.base(), {}, std::make_shared<HeardBySystem>(), nullptr}};
    settings.setSpeakerDiarisation(false);
    transcribeWith(engine);
    auto env = TranscriptionModelWait::Environment::live(engine, clock);
    // Reported as online whatever the machine's state, so the outcome depends on the refusing host
    // alone.
    env.isOnline = [] { return true; };
    // Sleeping moves the fake clock forward instead of blocking, so the wait's pauses pass at once
    // and still count as time.
    env.sleep = [this](int seconds, std::stop_token) { clock.advance(std::chrono::seconds(seconds)); };
    // Kept outside the wait object, so that it can be handed to a second one later and carry over
    // what the first remembered.
    UserDefaults remembered{dir / "remembered.json"};
    modelWait = std::make_shared<TranscriptionModelWait>(env, &remembered);
    // Worked out from the same settings the recordings use, so the wait gives up on the very model
    // they will ask for.
    const std::string model = transcriptionQuality::modelName(settings.spokenLanguageEntry().whisperCode,
                                                              settings.effectiveTranscriptionQuality());
    // The wait runs to its end here, directly on the test's thread. The recordings that follow
    // start from a model already given up.
    ASSERT_EQ(modelWait->wait(model, {}, {}), TranscriptionModelWait::Outcome::gaveUp);
    // Capturing starts after the wait has ended, so the line checked below stems from a
    // recording's own attempt.
    test::LogCapture log;

    // How many times a recording made now asks the host for the model, and what it says.
    auto record = [&] {
        const std::size_t before = hub.paths().size();
        const auto outcome = generate(false);
        EXPECT_EQ(outcome.transcript, "Heard by the system.");
        EXPECT_EQ(outcome.problems,
                  std::vector<std::string>{"the transcript came from " +
                                           std::string(PlatformWording::fallbackRecogniser) +
                                           " instead of the on-device model, so it may be less accurate: The "
                                           "transcription model could not be downloaded."});
        // The number of paths added by this one recording; the attempts of the wait and of earlier
        // recordings are left out.
        return hub.paths().size() - before;
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(record(), 0u) << "recording " << i << " within the hour";
    // The hour is made to pass on the fake clock, which is the one the wait was built with.
    clock.advance(std::chrono::minutes(60));
    EXPECT_EQ(record(), 1u) << "an hour on, one recording tries the host";
    EXPECT_TRUE(log.contains("did not download")) << "the transfer's own words are in the log";
    // The attempt just made used up the hour's one try, so the next recording falls back without
    // asking.
    EXPECT_EQ(record(), 0u);

    // After a restart the first recording, live or queued, takes the start's one try.
    modelWait = std::make_shared<TranscriptionModelWait>(env, &remembered);
    // No time has passed since the last attempt, so this try is owed to the start and not to the
    // hour.
    EXPECT_EQ(record(), 1u);
    const std::size_t before = hub.paths().size();
    EXPECT_EQ(modelWait->wait(model, {}, {}), TranscriptionModelWait::Outcome::gaveUp);
    EXPECT_EQ(hub.paths().size(), before) << "the queue's wait does not try again";
}

} // namespace
} // namespace nembit
