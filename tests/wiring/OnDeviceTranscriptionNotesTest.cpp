/*
 * Takes a short recording through the on-device notes generator and checks the outcome it reports.
 * The speech engine is real, but its model server is a local one and the recogniser behind it
 * gives a fixed answer, so the transcript is known beforehand. Work and callbacks wait on manual
 * executors until the run helper drains them, which keeps the tests on one thread of control.
 */
#include "wiring/OnDeviceTranscriptionNotes.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "app/TranscriptionEngineMode.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/AudioRecordingSession.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/DiarisationEngine.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/SystemSpeechTranscriber.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

class FixedSystemSpeech final : public SystemSpeechTranscriber {
public:
    // Ignores the audio and the second argument, so the tone that run() writes still gives two
    // timed words, the two counted in the outcome's timestamps.
    Result transcribe(const std::filesystem::path&, const std::string&) override {
        return {"Hello world", {{"Hello", 0.1, 0.4, 0.9f}, {"world", 0.5, 0.9, 0.9f}}};
    }
};

class OnDeviceTranscriptionNotesTest : public ::testing::Test {
protected:
    test::ManualMain main;
    ManualExecutor background;
    test::TempDir dir;
    FakeClock clock;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    test::LoopbackServer hub; // serves no model, so the system recogniser transcribes
    DiarisationEngine diarisation;
    // The engine gets the hub's address and a plain pointer to diarisation, so both must be
    // declared above it and outlive it.
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.baseUrl(), {}, std::make_shared<FixedSystemSpeech>(), &diarisation}};
    OnDeviceTranscriptionNotes notes{engine, settings, background};

    // Writes one second of mono sound, 16000 samples at 16000 Hz, and returns the outcome passed
    // to the last callback. The callbacks refer to locals here and to the caller's list, so both
    // executors are drained before returning.
    NoteGenerator::Outcome run(std::vector<std::string>& stages) {
        test::writeWav(dir / "rec.wav", test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
        std::optional<NoteGenerator::Outcome> outcome;
        notes.generate({dir / "rec.wav", std::nullopt, "General", {}, true},
                       [&](const std::string& s) { stages.push_back(s); },
                       [&](NoteGenerator::Outcome o) { outcome = std::move(o); });
        background.drain();
        main.drain();
        // ASSERT cannot be used in a function that returns a value, so a callback that did not
        // come is recorded as a failure and an empty outcome is returned.
        EXPECT_TRUE(outcome);
        return outcome.value_or(NoteGenerator::Outcome{});
    }
};

TEST_F(OnDeviceTranscriptionNotesTest, TheRecordingIsTranscribedOnThisComputerAndSaysNotesAreMissing) {
    settings.setSpeakerDiarisation(true);
    std::vector<std::string> stages;
    const auto outcome = run(stages);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "Transcribing on this computer and working out who said what\u2026");
    EXPECT_EQ(outcome.transcript, "Hello world");
    ASSERT_TRUE(outcome.timestamps);
    EXPECT_EQ(outcome.timestamps->size(), 2u);
    EXPECT_TRUE(outcome.summarySkipped);
    EXPECT_EQ(outcome.problems.back(), "Notes are not available in this build yet.");
    // Speaker labels were asked for, but this recogniser gives none. That is reported as a problem
    // next to the transcript, ahead of the one about notes, and does not fail the run.
    EXPECT_NE(outcome.problems.front().find("does not tell speakers apart"), std::string::npos);

    AudioRecordingSession recording;
    notes.apply(outcome, recording);
    EXPECT_EQ(recording.transcriptText, "Hello world");
    EXPECT_EQ(recording.wordTimestamps, outcome.timestamps);
}

TEST_F(OnDeviceTranscriptionNotesTest, OtherEnginesSayTheyAreNotInThisBuild) {
    settings.setTranscriptionEngine(std::string(transcriptionEngineMode::rawValue(TranscriptionEngineMode::openAI)));
    std::vector<std::string> stages;
    const auto outcome = run(stages);
    EXPECT_TRUE(outcome.transcript.empty());
    // Choosing another engine still ends in an outcome, with problems in place of a transcript.
    // The count is asserted first because the next check indexes the list.
    ASSERT_EQ(outcome.problems.size(), 2u);
    EXPECT_EQ(outcome.problems[0],
              "This transcription engine is not available in this build yet: choose transcription on this computer.");
}

} // namespace
} // namespace nembit
