/*
 * Runs real microphone and system audio sources through the coordinator and checks the saved WAV
 * files against tones played during each recording. The fixture swaps the real sources in before
 * the test and puts the rig's own back afterwards. One coordinator serves all the cases in turn,
 * so consent state and the list of recordings carry over from case to case. Each case starts a
 * recording, plays its tone, stops after about two seconds and reads the file back.
 */
#include "CoordinatorFixture.h"

#include "capture/LiveMicAudioProvider.h"
#include "capture/SystemAudioCaptureProvider.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/PulseConnection.h"
#include "support/AudioFixtures.h"
#include "support/TonePlayer.h"

namespace nembit::test {
namespace {

using Mode = CaptureMode;
// Limits each single wait, not the whole test.
constexpr auto kPatience = std::chrono::seconds(60);

// The coordinator over the real sources, the test's sound server and the real
// clock, started as the user starts it: from the consent sheet, then by the
// record action alone.
class LiveStart : public CoordinatorFixture {
protected:
    void SetUp() override {
        const auto problem = soundServerProblem();
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(problem.empty()) << problem;
        liveClock = &Clock::system();
        rebuild(realMic, realSystem);
    }
    void TearDown() override {
        // The coordinator holds the real sources: it goes before they do.
        liveClock = nullptr;
        rebuild(mic, system);
    }
    bool waitFor(const std::function<bool()>& done) { return main.executor().drainUntil(done, kPatience); }

    // Must stay declared above the two sources: members are initialised in declaration order, and
    // both constructors read it.
    std::filesystem::path folder = dir.path() / "Recordings";
    LiveMicAudioProvider realMic{folder, Clock::system(), [] { return PulseConnection::shared(); }};
    SystemAudioCaptureProvider realSystem{folder, Clock::system(), CapturePermissions::granted(),
                                          [] { return PulseConnection::shared(); }};
};

TEST_F(LiveStart, NothingListensBeforeTheAnswerAndTheFileHoldsWhatWasShownFromItsFirstAudio) {
    settings.setConsentReminder(true);
    struct Case {
        const char* name;
        Mode mode;
        bool withMicrophone;
        std::vector<std::string> sinks;
        double frequency;
    };
    // A sound that starts with the press, in whatever the source records.
    const std::vector<Case> cases = {
        {"microphone only, from the consent sheet", Mode::microphoneOnly, false, {"nembit_mic"}, 1000},
        {"all system audio", Mode::systemAudio, false, {"nembit_speakers"}, 700},
        {"system audio and microphone", Mode::systemAudio, true, {"nembit_speakers", "nembit_mic"}, 1300},
        {"microphone only, again", Mode::microphoneOnly, false, {"nembit_mic"}, 1600},
    };
    // Counts finished recordings, so zero also marks the first case, the one that expects the
    // sheet.
    std::size_t made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        realSystem.setIncludeMicrophone(c.withMicrophone);
        coordinator().setCaptureMode(c.mode);
        coordinator().startRecording();
        drain();
        const bool sheet = coordinator().consentPending();
        EXPECT_EQ(sheet, made == 0) << "asked before the first recording of the launch only";
        if (sheet) {
            EXPECT_EQ(recordingStreamsOfThisProgram(0), 0) << "nothing listens while the sheet is up";
        }

        std::vector<std::unique_ptr<TonePlayer>> sound;
        for (const auto& sink : c.sinks) sound.push_back(std::make_unique<TonePlayer>(sink, c.frequency));
        if (sheet) coordinator().acceptConsent();
        ASSERT_TRUE(waitFor([&] { return coordinator().elapsedSeconds() >= 2.0; })) << coordinator().statusMessage();
        coordinator().stopRecording();
        // Read before the wait below, so it is the time shown right at the stop.
        const double shown = coordinator().elapsedSeconds();
        ASSERT_TRUE(waitFor([&] { return recordings().size() == made + 1 && !coordinator().isProcessing(); }));
        ++made;
        // The tones play until the file is finished, then stop before the next case begins.
        sound.clear();

        // Relies on the newest recording coming first; otherwise the second case would look for
        // 700 Hz in the 1000 Hz file.
        const auto wav = readWav(recordings().front().localAudioURL);
        ASSERT_TRUE(wav);
        // At 16000 samples a second, 32000 samples give 2.0 seconds, and the 0.1 tolerance is 1600
        // samples.
        const double saved = static_cast<double>(wav->samples.size()) / 16000;
        EXPECT_NEAR(saved, shown, 0.1) << "the time shown is the time the file holds";
        ASSERT_GE(wav->samples.size(), 1600u);
        const std::vector<float> first(wav->samples.begin(), wav->samples.begin() + 1600);
        EXPECT_GT(toneShare(first, c.frequency, 16000), 0.3) << "the sound is in the file's first tenth of a second";
    }
}

} // namespace
} // namespace nembit::test
