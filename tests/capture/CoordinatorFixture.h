#pragma once

#include "account/AccountManager.h"
#include "account/CalendarManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "capture/MacCaptureCoordinator.h"
#include "library/AudioRecordingSession.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "notes/NoteGenerator.h"
#include "outputs/CloudflareR2Uploader.h"
#include "outputs/TeamsWebhookDispatcher.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/FakeMicrophoneProvider.h"
#include "support/FakeSystemAudioProvider.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

namespace nembit::test {

// Lets a test play a capture that dies: the stream ends without a file.
class DyingMicrophoneProvider final : public FakeCaptureProvider<MicrophoneProvider> {
public:
    DyingMicrophoneProvider() : FakeCaptureProvider(std::string(captureProviderId::microphone), "USB microphone") {}
    void die(const std::string& error) { publisher().failStream(error); }

    std::optional<std::string> endedUnexpectedly() const override { return std::nullopt; }
    std::string activeInputName() const override { return deviceName(); }
    std::vector<MicInput> inputs() const override { return {}; }
    std::optional<std::string> selectedInputID() const override { return std::nullopt; }
    std::optional<std::string> inputSelectionProblem() const override { return std::nullopt; }
    void refreshInputs() override {}
    void selectInput(const MicInput&) override {}
    void useDefaultInput() override {}
};

// The note pipeline: answers with `outcome` on the main executor, or keeps the
// answer for the test to release when `hold` is set.
class FakeNotes final : public NoteGenerator {
public:
    std::vector<Request> requests;
    std::vector<std::string> stages;
    Outcome outcome;
    std::string notesText = "Agreed to ship on Friday.";
    std::optional<std::string> suggestedTitle = "Launch review";
    bool hold = false;
    std::function<void()> held;

    void generate(Request request, Progress report, std::function<void(Outcome)> done) override {
        requests.push_back(request);
        auto answer = [this, report, done] {
            for (const auto& stage : stages) report(stage);
            done(outcome);
        };
        if (hold) held = answer;
        else Executor::main().post(answer);
    }
    void apply(const Outcome& result, AudioRecordingSession& recording) const override {
        if (!result.transcript.empty()) recording.transcriptText = result.transcript;
        if (!result.summarySkipped) recording.summary = notesText;
        if (suggestedTitle) recording.title = *suggestedTitle;
    }
};

class FakeCalendar final : public CalendarManager {
public:
    std::optional<Meeting> meeting;
    int asked = 0;
    void findCurrentMeeting(std::function<void(std::optional<Meeting>)> done) override {
        ++asked;
        Executor::main().post([this, done] { done(meeting); });
    }
};

class FakeArchive final : public CloudflareR2Uploader {
public:
    std::vector<Request> requests;
    std::optional<std::string> failure;
    void upload(Request request, Completion done) override {
        requests.push_back(request);
        const std::string path = "users/u/" + request.recordingId.toString() + ".m4a.sealed";
        Executor::main().post([this, path, done] {
            if (failure) done({}, std::make_exception_ptr(Error(*failure)));
            else done(path, nullptr);
        });
    }
};

class FakeTeams final : public TeamsWebhookDispatcher {
public:
    struct Card {
        std::string webhook, title, summary, source;
    };
    std::vector<Card> cards;
    std::optional<std::string> failure;
    void sendCard(const std::string& webhookURL, const std::string& title, const std::string& summary,
                  const std::vector<ActionItem>&, const std::string& sourceName, Completion done) override {
        cards.push_back({webhookURL, title, summary, sourceName});
        Executor::main().post([this, done] {
            done(failure ? std::make_exception_ptr(Error(*failure)) : nullptr);
        });
    }
};

// Everything the coordinator works with, in a temporary library, with the
// main executor drained by the test and a clock that moves when told.
class CoordinatorFixture : public ::testing::Test {
protected:
    CoordinatorFixture();
    ~CoordinatorFixture() override;

    MacCaptureCoordinator& coordinator() { return *coordinator_; }
    // A new coordinator over another microphone source.
    void rebuild(MicrophoneProvider& micSource);
    // A WAV file that a run "writes": `seconds` of a tone at `amplitude`.
    std::filesystem::path writeCapture(const std::string& name, double seconds, double amplitude = 0.5);
    // Starts a recording in `mode` with the consent already given.
    void record(MacCaptureMode mode);
    void drain() { main.drain(); }
    // Drains until `done` holds (work that background threads post back).
    void drainUntil(const std::function<bool()>& done) { ASSERT_TRUE(main.executor().drainUntil(done)); }
    std::vector<AudioRecordingSession> recordings() const;

    ManualMain main;
    TempDir dir;
    FakeClock clock;
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account{settings};
    FakeMicrophoneProvider mic;
    FakeSystemAudioProvider system;
    struct Permissions final : CapturePermissions {
        MicrophoneAuthorisation microphone = MicrophoneAuthorisation::authorised;
        bool screen = true;
        bool screenCaptureAllowed() override { return screen; }
        void requestScreenCaptureAccess() override {}
        MicrophoneAuthorisation microphoneStatus() override { return microphone; }
        bool requestMicrophoneAccess() override {
            microphone = MicrophoneAuthorisation::authorised;
            return true;
        }
    } permissions;
    std::unique_ptr<RecordingStore> store;
    ProcessingTracker tracker;
    FakeNotes notes;
    FakeCalendar calendar;
    FakeArchive archive;
    FakeTeams teams;
    bool canArchive = false;
    std::vector<std::filesystem::path> imported;
    // File name -> the sentence its import fails with.
    std::map<std::string, std::optional<std::string>> importFailures;
    std::unique_ptr<MacCaptureCoordinator> coordinator_;
};

} // namespace nembit::test
