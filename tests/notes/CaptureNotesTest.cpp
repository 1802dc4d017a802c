#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "base/AppPaths.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderStore.h"
#include "library/SummaryResult.h"
#include "notes/LLMSummaryEngine.h"
#include "notes/NotePipeline.h"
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
    ~CaptureNotesTest() override { EXPECT_TRUE(background.waitUntilIdle(std::chrono::seconds(30))); }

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
                           nullptr, [] { return false; }, [] { return std::string(); }, {}, {}}};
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
    // The writer holds its answer until the test has looked (and at most 30 s).
    struct Writer {
        std::mutex mutex;
        std::condition_variable released;
        bool asked = false, release = false;
        void let() {
            std::lock_guard lock(mutex);
            release = true;
            released.notify_all();
        }
        bool wasAsked() {
            std::lock_guard lock(mutex);
            return asked;
        }
    };
    const auto writer = std::make_shared<Writer>();
    peer.server().Post("/v1/messages", [writer, &main = main.executor()](const httplib::Request&,
                                                                          httplib::Response& out) {
        std::unique_lock lock(writer->mutex);
        writer->asked = true;
        main.post([] {}); // wakes the test's wait
        writer->released.wait_for(lock, std::chrono::seconds(30), [&] { return writer->release; });
        out.set_content(json{{"content", json::array({{{"type", "text"},
                                                       {"text", R"({"executiveSummary": "Ships Friday."})"}}})}}
                            .dump(),
                        "application/json");
    });
    struct LetGo {
        std::shared_ptr<Writer> writer;
        ~LetGo() { writer->let(); }
    } letGoAtEnd{writer};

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

} // namespace
} // namespace nembit
