#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "base/AppPaths.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "library/SummaryResult.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"
#include "notes/TemplateResummary.h"
#include "platform/http/HttpClient.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

#include "support/AITestRig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace nembit {
namespace {

using nlohmann::json;

struct MainHolder {
    test::ManualMain main;
};

// A recording made with the capture coordinator goes through the real note pipeline, with an
// Anthropic stand-in on this computer writing the notes.
class CaptureNotesTest : public ::testing::Test, protected MainHolder, public test::CaptureCoordinatorRig {
protected:
    CaptureNotesTest() : CaptureCoordinatorRig(main.executor()) {
        aiAccount.base = peer.baseUrl();
        realNotes = &pipeline;
        rebuild(mic);
    }
    // A request still in flight on the pool ends before the client and engines it uses go.
    ~CaptureNotesTest() override {
        for (const auto& writer : heldWriters_) writer->let();
        EXPECT_TRUE(background.waitUntilIdle(std::chrono::seconds(30)));
    }

    // A second of the microphone, stopped: the coordinator then goes on to the notes.
    void recordAndStop() {
        mic.setRecordedFile(writeCapture("take.wav", 1.0));
        coordinator().setCaptureMode(CaptureMode::microphoneOnly);
        coordinator().startRecording();
        main.drain();
        ASSERT_TRUE(coordinator().isRecording()) << coordinator().statusMessage();
        clock.advance(std::chrono::seconds(2));
        coordinator().stopRecording();
    }

    // The Anthropic stand-in's writer, holding its answer, these notes, until let go (and at most 30 s); it
    // lets go at the latest when the test ends.
    struct HeldWriter {
        std::mutex mutex;
        std::condition_variable released;
        bool asked = false, release = false;
        // The system prompt of each request, in turn.
        std::vector<std::string> systems;
        void let() {
            std::lock_guard lock(mutex);
            release = true;
            released.notify_all();
        }
        bool wasAsked() {
            std::lock_guard lock(mutex);
            return asked;
        }
        std::vector<std::string> askedWith() {
            std::lock_guard lock(mutex);
            return systems;
        }
    };
    std::shared_ptr<HeldWriter> holdWriter(const std::string& notes) {
        return holdWriter([notes](const std::string&) { return notes; });
    }
    // The notes follow what the request's system prompt asks for.
    std::shared_ptr<HeldWriter> holdWriter(std::function<std::string(const std::string& system)> notesFor) {
        auto writer = std::make_shared<HeldWriter>();
        peer.server().Post("/v1/messages", [writer, notesFor, &main = main.executor()](const httplib::Request& in,
                                                                                        httplib::Response& out) {
            const std::string system = json::parse(in.body).value("system", std::string());
            std::unique_lock lock(writer->mutex);
            writer->asked = true;
            writer->systems.push_back(system);
            main.post([] {}); // wakes the test's wait
            writer->released.wait_for(lock, std::chrono::seconds(30), [&] { return writer->release; });
            out.set_content(
                json{{"content", json::array({{{"type", "text"}, {"text", notesFor(system)}}})}}.dump(),
                "application/json");
        });
        heldWriters_.push_back(writer);
        return writer;
    }

    ThreadPoolExecutor background{2, "capture-notes"};
    AIConsent consent{defaults, main.executor()};
    test::LoopbackServer peer;
    HttpClient http{peer.clientOptions()};
    test::FakeServiceAccount aiAccount;
    AIChatEngine chat{{http, background, main.executor(), consent, &aiAccount, [] { return AIProvider::claude; },
                       {peer.baseUrl(), peer.baseUrl(), peer.baseUrl()}}};
    AIConnectionsManager connections{keychain, defaults, chat, &aiAccount};
    ClientFolderStore folders{dir / "client_folders_v1.json", clock};
    LLMSummaryEngine summaries{{chat, [] { return false; }, {}}};
    NotePipeline pipeline{{settings, folders, consent, connections, summaries, background,
                           [](const std::filesystem::path&, const std::vector<std::string>&, const std::string&,
                              const SpokenLanguage&, bool, TranscriptionQuality, bool,
                              const std::function<void(double)>&) {
                               OnDeviceTranscript t;
                               t.text = "Let's ship the launch on Friday. Ben will write the post.";
                               return t;
                           },
                           nullptr, [] { return false; }, [] { return std::string(); }, {},
                           [this](const std::filesystem::path& audio) -> std::optional<std::string> {
                               for (const auto& r : recordings())
                                   if (r.localAudioURL == audio) return r.category;
                               return std::nullopt;
                           },
                           {}}};
    std::vector<std::shared_ptr<HeldWriter>> heldWriters_;
};

TEST_F(CaptureNotesTest, ACaptureIsSavedWithItsTranscriptAndTheVendorsNotes) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    peer.server().Post("/v1/messages", [](const httplib::Request&, httplib::Response& out) {
        const std::string notes =
            R"({"suggestedTitle": "Launch on Friday", "executiveSummary": "The launch ships Friday.",
                "keyDecisions": ["Ship Friday"], "actionItems": [{"task": "Write the post", "assignee": "Ben"}]})";
        out.set_content(json{{"content", json::array({{{"type", "text"}, {"text", notes}}})}}.dump(),
                        "application/json");
    });
    recordAndStop();
    ASSERT_TRUE(main.executor().drainUntil([&] { return coordinator().statusMessage() == "Saved to Notes."; }))
        << coordinator().statusMessage();

    const auto stored = recordings();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].transcriptText, "Let's ship the launch on Friday. Ben will write the post.");
    EXPECT_EQ(stored[0].summary, "The launch ships Friday.");
    EXPECT_EQ(stored[0].summaryWrittenBy, "claude");
    EXPECT_EQ(stored[0].keyDecisions, std::vector<std::string>{"Ship Friday"});
    ASSERT_TRUE(stored[0].actionItems);
    EXPECT_EQ(stored[0].actionItems->front().assignee, "Ben");
}

// The app quits, or crashes, while the notes are being written: the transcript made minutes
// before is already saved on the recording, which then offers to write its notes.
TEST_F(CaptureNotesTest, TheTranscriptIsSavedBeforeTheNotesAreAskedFor) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    // The writer holds its answer until the test has looked.
    const auto writer = holdWriter(R"({"executiveSummary": "Ships Friday."})");

    recordAndStop();
    ASSERT_TRUE(main.executor().drainUntil([&] { return writer->wasAsked(); }));
    EXPECT_EQ(tracker.stage(recordings().at(0).id), "Writing the notes\u2026");

    // What a restart reads from the disk now.
    UserDefaults otherDefaults{""};
    RecordingStore afterRestart(AppPaths::underRoot(dir.path()), clock, otherDefaults);
    ASSERT_EQ(afterRestart.recordings().size(), 1u);
    const AudioRecordingSession& saved = afterRestart.recordings()[0];
    EXPECT_EQ(saved.transcriptText, "Let's ship the launch on Friday. Ben will write the post.");
    EXPECT_FALSE(saved.summary) << "no stand-in notes: the recording offers to write them";
}

// The capture's run holds its recording from its first save until its notes are saved, so the recording
// screen starts no second run meanwhile; a template picked then is kept on the recording, and the run,
// finding it when its notes come, writes them again with it. The back-up that follows is no note run.
TEST_F(CaptureNotesTest, ATemplatePickedWhileTheNotesAreWrittenIsTheOneTheRunWritesThemWith) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    canArchive = true;
    // The writer holds its answer until the pick is in.
    const auto writer = holdWriter([](const std::string& system) {
        return system.find("This is a Interview recording.") != std::string::npos
                   ? R"({"executiveSummary": "Interview notes."})"
                   : R"({"executiveSummary": "Meeting notes."})";
    });

    recordAndStop();
    ASSERT_TRUE(main.executor().drainUntil([&] { return writer->wasAsked(); }));
    const Uuid id = recordings().at(0).id;
    ASSERT_EQ(store->recording(id)->category, "Meeting");
    EXPECT_TRUE(tracker.hasNoteRun(id));
    EXPECT_FALSE(tracker.beginNoteRun(id)) << "no second run on it";
    // Picked on the recording screen, which keeps the pick for the run under way.
    store->modify(id, [](AudioRecordingSession& held) { held.category = "Interview"; });
    writer->let();
    // What the recording shows as its back-up begins.
    std::optional<std::string> backingUpStage;
    bool backingUpRun = true;
    archive.asked = [&](const CloudflareR2Uploader::Request& request) {
        backingUpStage = tracker.stage(request.recordingId);
        backingUpRun = tracker.hasNoteRun(request.recordingId);
    };
    ASSERT_TRUE(main.executor().drainUntil([&] { return coordinator().statusMessage() == "Saved to Notes."; }))
        << coordinator().statusMessage();

    const auto asked = writer->askedWith();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("This is a Meeting recording."), std::string::npos);
    EXPECT_NE(asked[1].find("This is a Interview recording."), std::string::npos);
    const AudioRecordingSession* saved = store->recording(id);
    EXPECT_EQ(saved->category, "Interview");
    EXPECT_EQ(saved->summary, "Interview notes.");
    EXPECT_EQ(saved->transcriptText, "Let's ship the launch on Friday. Ben will write the post.");
    ASSERT_EQ(archive.requests.size(), 1u);
    EXPECT_EQ(backingUpStage, "Backing up to your archive…");
    EXPECT_FALSE(backingUpRun) << "the back-up is no note run";
}

// A template picked on the recording while it waits for the calendar, before its notes are asked for, is the
// one they are written with, though the capture screen still names another.
TEST_F(CaptureNotesTest, ATemplatePickedBeforeTheNotesAreAskedForIsTheOneTheyAreWrittenWith) {
    ASSERT_TRUE(connections.setKey("k-claude", AIProvider::claude));
    consent.record(AIDestination::claude, true);
    settings.setCalendarMatching(true);
    calendar.holdAnswers = true;
    const auto writer = holdWriter([](const std::string& system) {
        return system.find("This is a Interview recording.") != std::string::npos
                   ? R"({"executiveSummary": "Interview notes."})"
                   : R"({"executiveSummary": "Meeting notes."})";
    });
    writer->let();

    recordAndStop();
    ASSERT_TRUE(main.executor().drainUntil([&] { return calendar.asked > 0; }));
    const Uuid id = recordings().at(0).id;
    EXPECT_TRUE(tracker.hasNoteRun(id));
    store->modify(id, [](AudioRecordingSession& held) { held.category = "Interview"; });
    calendar.answerHeld();
    ASSERT_TRUE(main.executor().drainUntil([&] { return coordinator().statusMessage() == "Saved to Notes."; }))
        << coordinator().statusMessage();

    const auto asked = writer->askedWith();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("This is a Interview recording."), std::string::npos);
    EXPECT_EQ(store->recording(id)->category, "Interview");
    EXPECT_EQ(store->recording(id)->summary, "Interview notes.");
}

} // namespace
} // namespace nembit
