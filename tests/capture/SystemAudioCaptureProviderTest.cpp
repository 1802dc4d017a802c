/*
 * Plays tones into the test speakers and microphone of a running sound server, records them
 * through SystemAudioCaptureProvider, and checks the WAV files, states, levels and error sentences
 * that result. The fixture gives the provider a temporary folder, a fake clock, scripted
 * permission answers and a connection factory. A test chooses the source and the microphone
 * setting before start(), hands the result to a CaptureRun, waits for audio in the folder, then
 * calls stop() or lets the recording end by itself. Recorded content is judged by frequency: each
 * player has its own tone, so the tone's share of the samples tells whose sound was kept.
 */
#include "base/Clock.h"
#include "capture/SystemAudioCaptureProvider.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/MeetingApplications.h"
#include "platform/audio/PulseConnection.h"
#include "support/AudioFixtures.h"
#include "support/CaptureRun.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "support/TonePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>


namespace nembit {
namespace {

using ErrorCase = SystemAudioCaptureProvider::ErrorCase;

// A square wave has an RMS equal to its amplitude, so the input fixes the level exactly: 0.1 times
// 4.5 is 0.45, 1/4.5 just reaches 1, and 0.5 would give 2.25 but is held at 1.
TEST(SystemAudioLevelTest, IsTheRmsTimesFourAndAHalfWithinZeroAndOne) {
    struct Case {
        float rms;
        float level;
    };
    for (auto c : {Case{0.1f, 0.45f}, Case{1.0f / 4.5f, 1.0f}, Case{0.5f, 1.0f}, Case{0.0f, 0.0f}}) {
        const std::vector<float> square = {c.rms, -c.rms, c.rms, -c.rms};
        EXPECT_NEAR(SystemAudioCaptureProvider::levelOf(square), c.level, 1e-5) << c.rms;
    }
}

// Either name is enough to find an application: "zoom" is found by its binary with an empty
// display name, and Google Chrome by its display name with an empty binary. A program outside the
// list, or one with two empty names, gives nullopt, not an empty identifier.
TEST(MeetingApplicationsTest, MapsTheDesktopNamesOfTheThirteenApplications) {
    EXPECT_EQ(MeetingApplications::meetingAppBundleIdentifiers().size(), 13u);
    struct Case {
        std::string name, binary;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"Firefox", "firefox-esr", "org.mozilla.firefox"},
        {"", "zoom", "us.zoom.xos"},
        {"Google Chrome", "", "com.google.Chrome"},
        {"Slack", "slack", "com.tinyspeck.slackmacgap"},
        {"Totem", "totem", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingApplications::bundleIdentifier(c.name, c.binary), c.bundle) << c.name;
}

// Permission answers a test decides.
class ScriptedPermissions final : public CapturePermissions {
public:
    bool screen = true;
    // What screen becomes once access has been requested. With screen false and this true, the
    // user says yes when asked; with both false, the user refuses.
    bool screenAfterRequest = true;
    bool microphone = true;
    // Counts the questions put to the user, so a test can also prove that none was asked.
    int microphoneRequests = 0;
    bool screenCaptureAllowed() override { return screen; }
    // Gives no answer of its own; the outcome shows in the next call of screenCaptureAllowed.
    void requestScreenCaptureAccess() override { screen = screenAfterRequest; }
    MicrophoneAuthorisation microphoneStatus() override {
        return microphone ? MicrophoneAuthorisation::authorised : MicrophoneAuthorisation::denied;
    }
    bool requestMicrophoneAccess() override {
        ++microphoneRequests;
        return microphone;
    }
};

// Providers are locals of the test bodies, so they are destroyed before the executor, folder,
// clock and permissions held here. A member that a provider uses must stay in the fixture, or it
// could go away while a recording still needs it.
class SystemAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a machine without a usable
        // sound server gets one clear reason instead of a string of timeouts.
        const auto problem = test::soundServerProblem();
        ASSERT_TRUE(problem.empty()) << problem;
    }
    // The factory is a parameter so that a test can pass one that throws and so act out a server
    // that cannot be reached; by default the program's shared connection is used.
    std::unique_ptr<SystemAudioCaptureProvider> makeProvider(
        SystemAudioCaptureProvider::ConnectionFactory connect = [] { return PulseConnection::shared(); }) {
        return std::make_unique<SystemAudioCaptureProvider>(recordings(), clock, permissions, std::move(connect));
    }
    // Only names the folder and does not create it, which lets a test tell that a failed or merely
    // prepared recording wrote nothing.
    std::filesystem::path recordings() const { return dir.path() / "Recordings"; }
    std::size_t fileCount() const {
        // A directory_iterator on a missing folder throws, so a folder that does not exist yet
        // counts as zero files.
        if (!std::filesystem::exists(recordings())) return 0;
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(recordings()), {}));
    }
    // Refreshes the list and waits for it to be published.
    void refresh(SystemAudioCaptureProvider& provider) {
        bool published = false;
        // Connected before the refresh is asked for, so that the notice cannot be missed.
        auto c = provider.didChange.connect([&] { published = true; });
        provider.refreshSources();
        ASSERT_TRUE(main.executor().drainUntil([&] { return published; }));
    }
    std::optional<SystemAudioSource> listed(const SystemAudioCaptureProvider& provider, const std::string& id) {
        for (const auto& s : provider.availableSources())
            if (s.id == id) return s;
        return std::nullopt;
    }
    // Records a second and a half and returns the file.
    std::optional<test::WavContents> record(SystemAudioCaptureProvider& provider, std::filesystem::path* pathOut = nullptr) {
        test::CaptureRun run(provider.start());
        EXPECT_TRUE(run.waitForWrittenSeconds(recordings(), 1.5));
        const auto path = provider.stop();
        EXPECT_TRUE(run.waitForEnd());
        EXPECT_TRUE(path);
        if (!path) return std::nullopt;
        EXPECT_EQ(run.states().back(), AudioCaptureState::completed(*path));
        const auto levels = run.levels();
        // One loud level is enough: the first ones may come before the tone is heard, and the
        // meter returns to zero at the end.
        EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](float l) { return l > 0.5f; }));
        if (pathOut) *pathOut = *path;
        return test::readWav(*path);
    }

    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock;
    ScriptedPermissions permissions;
};

TEST_F(SystemAudioCaptureTest, PreparingOpensNoStreamAndARunSaysWhenItsFirstAudioCame) {
    auto provider = makeProvider();
    provider->setIncludeMicrophone(true);
    ASSERT_EQ(test::recordingStreamsOfThisProgram(0), 0);
    provider->prepare();
    EXPECT_EQ(test::recordingStreamsOfThisProgram(0), 0) << "nothing listens while the question is asked";
    EXPECT_EQ(fileCount(), 0u) << "nothing is written before the start";
    EXPECT_EQ(provider->secondsSinceFirstAudio(), std::nullopt);

    test::CaptureRun run(provider->start());
    EXPECT_EQ(test::recordingStreamsOfThisProgram(2), 2) << "the output's monitor and the microphone";
    // The first audio has to be stamped before the clock moves. The clock is then advanced by
    // exactly two seconds, which is why an exact comparison with 2.0 works.
    ASSERT_TRUE(run.waitForWrittenSeconds(recordings(), 0.2));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(provider->secondsSinceFirstAudio(), 2.0);
    ASSERT_TRUE(provider->stop());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(test::recordingStreamsOfThisProgram(0), 0);
}

TEST_F(SystemAudioCaptureTest, RecordsEverythingTheComputerPlays) {
    test::TonePlayer tone("nembit_speakers", 470);
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    EXPECT_EQ(provider->deviceName(), "All system audio");
    std::vector<float> published;
    auto levels = provider->currentLevelDidChange.connect([&](float level) { published.push_back(level); });
    std::filesystem::path path;
    auto wav = record(*provider, &path);
    // Runs what is still queued for the main executor before the published levels are read, so
    // that a closing zero that arrives late is counted.
    main.drain();
    ASSERT_FALSE(published.empty());
    EXPECT_GT(*std::max_element(published.begin(), published.end()), 0.5f);
    EXPECT_EQ(published.back(), 0.0f) << "the meter falls back when the recording ends";
    EXPECT_EQ(provider->currentLevel(), 0.0f);
    ASSERT_TRUE(wav);
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(nembit-\d{8}-\d{6}\.wav)"))) << path;
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->bitsPerSample, 16);
    // The helper waited for 1.5 seconds, which is 24000 samples; asking for 16000, one second,
    // leaves room for audio not kept at the stop.
    EXPECT_GE(wav->samples.size(), 16000u);
    // Other tests may play into the same speakers meanwhile, so the tone need
    // not be alone; it stands well clear of a frequency nobody plays.
    const double share = test::toneShare(wav->samples, 470, 16000);
    // Two bounds work together: the share must not be negligible, and it must be 20 times that of
    // 1900 Hz, so that broadband noise, which raises both frequencies, does not pass for the tone.
    EXPECT_GT(share, 0.02);
    EXPECT_GT(share, 20 * test::toneShare(wav->samples, 1900, 16000));
    EXPECT_LT(test::toneShare(wav->samples, 1000, 16000), 0.005) << "the microphone was left out";
    EXPECT_EQ(permissions.microphoneRequests, 0) << "no microphone, no microphone question";
    EXPECT_EQ(provider->stop(), path) << "a second stop returns the same file";
}

TEST_F(SystemAudioCaptureTest, MixesTheMicrophoneIntoTheSystemAudio) {
    test::TonePlayer speakers("nembit_speakers", 520);
    test::TonePlayer microphone("nembit_mic", 1300);
    auto provider = makeProvider();
    // The microphone is on without being asked for; tests that want system audio alone have to
    // switch it off.
    ASSERT_TRUE(provider->includeMicrophone());
    // Other tests may play into the same devices meanwhile, so neither tone
    // need be strong; each stands well clear of a frequency nobody plays.
    const auto bothTones = [](const std::vector<float>& samples) {
        const double unplayed = test::toneShare(samples, 1900, 16000);
        for (double played : {520.0, 1300.0}) {
            const double share = test::toneShare(samples, played, 16000);
            // Written as a negated condition so that a share that is not a number counts as not
            // heard; every comparison with NaN is false.
            if (!(share > 0.002 && share > 20 * unplayed)) return false;
        }
        return true;
    };
    // On a busy machine one of the two streams may start a while after the
    // other; the recording goes on until both have been heard.
    test::CaptureRun run(provider->start());
    // The predicate decides when to stop, not only the length. Stopping at a fixed 1.5 seconds
    // could cut the recording before the slower stream has joined.
    EXPECT_TRUE(run.waitForWrittenAudio(recordings(), 1.5, bothTones));
    const auto path = provider->stop();
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_TRUE(path);
    const auto wav = test::readWav(*path);
    ASSERT_TRUE(wav);
    // Measured again on the finished file, since the wait saw the audio while it was still being
    // written, and here each tone that fails is reported by its frequency.
    const double unplayed = test::toneShare(wav->samples, 1900, 16000);
    for (double played : {520.0, 1300.0}) {
        const double share = test::toneShare(wav->samples, played, 16000);
        EXPECT_GT(share, 0.002) << played;
        EXPECT_GT(share, 20 * unplayed) << played;
    }
    // The scripted status is already authorised, yet access is requested exactly once in a run
    // that includes the microphone.
    EXPECT_EQ(permissions.microphoneRequests, 1);
}

TEST_F(SystemAudioCaptureTest, BothSourcesKeepTheirTimeAndTheFileLastsAsLongAsTheRecording) {
    // Marks every half second from the speakers and from the microphone, each
    // played at its own rate; whatever the two streams' rates and buffers,
    // the file holds the time recorded and each mark where it was played.
    constexpr double kPeriod = 0.5;
    struct Case {
        double speakersRate, microphoneRate;
    };
    // Neither 44100 nor 48000 is the file's rate of 16000, so both streams are converted. Swapping
    // the rates shows that the timing does not depend on which source has which.
    for (const auto c : {Case{44100, 48000}, Case{48000, 44100}}) {
        SCOPED_TRACE(std::to_string(c.speakersRate) + " Hz speakers, " + std::to_string(c.microphoneRate) + " Hz microphone");
        test::TonePlayer speakers("nembit_speakers", 850, c.speakersRate, {kPeriod, 0.06});
        test::TonePlayer microphone("nembit_mic", 2300, c.microphoneRate, {kPeriod, 0.06});
        auto provider = makeProvider();
        ASSERT_TRUE(provider->includeMicrophone());
        std::optional<std::filesystem::path> path;
        std::chrono::duration<double> recorded{}, total{};
        {
            test::CaptureRun run(provider->start());
            // An idle test sink may take a moment to deliver its first block.
            ASSERT_TRUE(main.executor().drainUntil([&] { return !run.levels().empty(); }));
            // Time is taken from the first level, not from start(), so that the sink's wake-up is
            // not counted as audio lost. It uses the steady clock because the fixture's clock does
            // not follow real time.
            const auto heard = std::chrono::steady_clock::now();
            EXPECT_TRUE(run.waitForWrittenSeconds(recordings(), 5));
            const auto stopping = std::chrono::steady_clock::now();
            path = provider->stop();
            // Ends just before stop() was called and gives the lower bound for the file's length;
            // total also covers the stop itself and gives the upper bound. With 5.1 seconds
            // recorded and 5.2 in total, a file of 4.8 to 5.35 seconds passes.
            recorded = stopping - heard;
            total = std::chrono::steady_clock::now() - heard;
            EXPECT_TRUE(run.waitForEnd());
        }
        ASSERT_TRUE(path);
        const auto wav = test::readWav(*path);
        ASSERT_TRUE(wav);
        // The waits are given the folder and not a file, so the next pass must find it empty.
        std::filesystem::remove(*path);
        const double seconds = static_cast<double>(wav->samples.size()) / 16000.0;
        // The first buffer heard holds a little of the time before it, and
        // what the server still holds when the streams close is not kept.
        EXPECT_LE(seconds, total.count() + 0.15) << "samples were made up";
        EXPECT_GE(seconds, recorded.count() - 0.3) << "audio was lost";
        for (const double frequency : {850.0, 2300.0}) {
            const auto onsets = test::toneOnsets(wav->samples, frequency, 16000);
            SCOPED_TRACE(std::to_string(frequency) + " Hz marks");
            // A stream the server starts late joins where the recording is, and
            // one that falls behind on a busy machine gives up the stretch the
            // other has already filled: marks may be missing, but those it does
            // hold stay on their beat.
            ASSERT_GE(onsets.size(), 4u);
            for (std::size_t k = 1; k < onsets.size(); ++k) {
                // Onsets closer than a quarter of a second would mean that one mark was split or
                // written twice.
                EXPECT_GT(onsets[k] - onsets[k - 1], kPeriod / 2) << "mark " << k;
                // std::remainder gives the signed distance to the nearest multiple of the period:
                // an onset 1.53 seconds after the first gives 0.03, and one at 1.98 gives -0.02. A
                // missing mark leaves a gap of a whole period and still gives 0, while audio
                // shifted by 0.2 seconds fails.
                EXPECT_NEAR(std::remainder(onsets[k] - onsets[0], kPeriod), 0.0, 0.05) << "mark " << k;
            }
        }
    }
}

TEST_F(SystemAudioCaptureTest, RecordsOnlyTheChosenApplication) {
    test::TonePlayer browser("nembit_speakers", 660, "Firefox");
    test::TonePlayer other("nembit_speakers", 440, "Music player");
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    refresh(*provider);
    // The identifier of a listed application is "app." followed by its bundle identifier, here the
    // one that MeetingApplications gives for Firefox.
    const auto entry = listed(*provider, "app.org.mozilla.firefox");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Firefox");
    EXPECT_TRUE(entry->isMeetingApp);
    EXPECT_EQ(provider->availableSources().front(), SystemAudioSource::allSystemAudio());
    provider->setSelectedSource(*entry);
    EXPECT_EQ(provider->deviceName(), "Firefox");

    auto wav = record(*provider);
    ASSERT_TRUE(wav);
    // The bound can be far stricter than the 0.02 used for all system audio, because nothing but
    // this application's stream should be in the file.
    EXPECT_GT(test::toneShare(wav->samples, 660, 16000), 0.8);
    EXPECT_LT(test::toneShare(wav->samples, 440, 16000), 0.01) << "other programs are left out";
}

TEST_F(SystemAudioCaptureTest, AnApplicationThatQuitFailsClearlyInsteadOfRecordingEverything) {
    // Something else is playing, so a start that fell back to all system audio would find sound to
    // record and the test would notice.
    test::TonePlayer other("nembit_speakers", 440, "Music player");
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    provider->setSelectedSource(SystemAudioSource::application("com.microsoft.edgemac", "Microsoft Edge"));
    try {
        provider->start();
        FAIL() << "the start must fail";
    } catch (const SystemAudioCaptureProvider::SystemAudioCaptureError& e) {
        EXPECT_EQ(e.which(), ErrorCase::applicationNotRunning);
        EXPECT_STREQ(e.what(), "Microsoft Edge is no longer running, so its audio cannot be recorded. Open it "
                               "again, or choose All system audio.");
        EXPECT_EQ(provider->state(), AudioCaptureState::failed(e.what()));
    }
    EXPECT_EQ(fileCount(), 0u) << "a failed start leaves no file";
    // Stopping after a failed start returns no file, and it also clears the failure: the state
    // goes from failed to idle.
    EXPECT_EQ(provider->stop(), std::nullopt);
    EXPECT_EQ(provider->state(), AudioCaptureState::idle());
}

TEST_F(SystemAudioCaptureTest, AnApplicationQuittingMidRecordingEndsItAndKeepsTheAudio) {
    auto chat = std::make_unique<test::TonePlayer>("nembit_speakers", 660, "Discord");
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    provider->setSelectedSource(SystemAudioSource::application("com.hnc.Discord", "Discord"));
    test::CaptureRun run(provider->start());
    ASSERT_TRUE(run.waitForWrittenSeconds(recordings(), 1.0));
    // Destroying the player takes away the whole program and not just its stream. That is what
    // ends the recording here; in the Webex test the program's connection outlives the stream, and
    // the recording goes on.
    chat.reset();
    // Nobody has called stop() yet; the run must end without it.
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_FALSE(run.endError()) << "an application that quits is no failure of the recording";
    ASSERT_TRUE(run.states().back().is(AudioCaptureState::Kind::completed)) << describe(run.states().back());
    const auto path = run.states().back().fileURL();
    auto wav = test::readWav(path);
    ASSERT_TRUE(wav) << "the file is complete";
    EXPECT_GE(wav->samples.size(), 16000u);
    EXPECT_GT(test::toneShare(wav->samples, 660, 16000), 0.8);
    // A stop that comes after the recording ended by itself still returns the finished file, so a
    // caller need not know which came first.
    EXPECT_EQ(provider->stop(), path);
}

// The loudest sample of a stretch of the file, in seconds.
float peak(const std::vector<float>& samples, double from, double to) {
    const auto begin = static_cast<std::size_t>(from * 16000);
    // A stretch that runs past the end is measured up to the last sample, and one that lies wholly
    // beyond it gives 0, which reads as silence. Callers therefore check the file's length first.
    const auto end = std::min(samples.size(), static_cast<std::size_t>(to * 16000));
    float loudest = 0;
    for (std::size_t i = begin; i < end; ++i) loudest = std::max(loudest, std::abs(samples[i]));
    return loudest;
}

TEST_F(SystemAudioCaptureTest, FollowsTheApplicationThroughStreamsItOpensAndClosesWhileRecording) {
    // The meeting application runs but plays nothing yet.
    PulseConnection meeting("Webex");
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    provider->setSelectedSource(SystemAudioSource::application("com.cisco.webexmeetingsapp", "Webex"));
    test::CaptureRun run(provider->start());
    ASSERT_TRUE(run.waitForWrittenSeconds(recordings(), 0.6)) << "silence is recorded while it plays nothing";
    {
        // Its call starts after the recording did.
        test::TonePlayer call("nembit_speakers", 660, "Webex");
        // The call plays from about 0.6 to 2.2 seconds of the recording; the checks on the file
        // further down rely on these times.
        ASSERT_TRUE(run.waitForWrittenSeconds(recordings(), 2.2));
    }
    // Started only after the call has closed, so that the last stretch of the file would hold this
    // tone if the provider let other programs in.
    test::TonePlayer other("nembit_speakers", 440, "Music player");
    ASSERT_TRUE(run.waitForWrittenSeconds(recordings(), 3.6)) << describe(run.states().back());
    EXPECT_FALSE(run.ended()) << "the application still runs with no stream open";
    const auto path = provider->stop();
    ASSERT_TRUE(path);
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_FALSE(run.endError());

    auto wav = test::readWav(*path);
    ASSERT_TRUE(wav);
    // Three seconds guarantee that the slices below stay within the samples, and that the silence
    // check from 2.9 seconds on has something to measure.
    ASSERT_GE(wav->samples.size(), 3u * 16000u);
    EXPECT_LT(peak(wav->samples, 0.0, 0.4), 0.01f) << "nothing played before the call";
    // Samples 12000 to 28000 are the stretch from 0.75 to 1.75 seconds, well inside the call, so
    // its start and end do not lower the share.
    const std::vector<float> call(wav->samples.begin() + 12000, wav->samples.begin() + 28000);
    EXPECT_GT(test::toneShare(call, 660, 16000), 0.8) << "the stream opened later is in the file";
    EXPECT_LT(peak(wav->samples, 2.9, 3.4), 0.01f) << "silence once the call ended; other programs stay out";
}

TEST_F(SystemAudioCaptureTest, FullStorageStopsTheRecordingWithAClearSentenceAndKeepsWhatWasWritten) {
    test::TonePlayer tone("nembit_speakers", 470);
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    // Files of this process may not grow past about half a second of audio.
    test::FileSizeLimit limit(44 + 8000 * 2);
    test::CaptureRun run(provider->start());
    const bool ended = run.waitForEnd();
    // The limit holds for the whole process, so it is lifted before an assertion can leave the
    // test and before anything else has to write a file.
    limit.lift();
    ASSERT_TRUE(ended) << "the recording stops by itself";

    // What was recorded is kept, so the run ends by itself and says why, as the microphone's does.
    const auto states = run.states();
    ASSERT_FALSE(states.empty());
    // Running out of space must not show up as a failed state at any moment, because the audio
    // written so far is kept; the reason is given by endedUnexpectedly() instead.
    for (const auto& state : states) EXPECT_FALSE(state.is(AudioCaptureState::Kind::failed)) << describe(state);
    // The words in brackets are the system's own text for the error EFBIG, which a write past the
    // permitted file size returns.
    EXPECT_EQ(provider->endedUnexpectedly(), "The recording could not be written to storage. Check there is free "
                                             "space on this computer and try again. (File too large)");
    ASSERT_TRUE(states.back().is(AudioCaptureState::Kind::completed));
    auto wav = test::readWav(states.back().fileURL());
    ASSERT_TRUE(wav) << "the header is complete";
    EXPECT_GT(wav->samples.size(), 0u);
    // The limit of 16044 bytes is the 44-byte WAV header plus 8000 samples of two bytes, half a
    // second at 16000 Hz, so a readable file cannot hold more than 8000 samples.
    EXPECT_LE(wav->samples.size(), 8000u);
}

TEST_F(SystemAudioCaptureTest, StartsInTheSameSecondNeverShareAFileAndAStartWhileRecordingFails) {
    auto provider = makeProvider();
    provider->setIncludeMicrophone(false);
    // A stop before any start is harmless: it returns no file and leaves the state idle.
    EXPECT_EQ(provider->stop(), std::nullopt);
    EXPECT_EQ(provider->state(), AudioCaptureState::idle());
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 2; ++i) {
        // The fake clock is not advanced between the two passes, so both file names are built from
        // the same second and the provider has to tell them apart in some other way.
        test::CaptureRun run(provider->start());
        try {
            provider->start();
            ADD_FAILURE() << "a start while recording must fail";
        } catch (const SystemAudioCaptureProvider::SystemAudioCaptureError& e) {
            EXPECT_EQ(e.which(), ErrorCase::alreadyCapturing);
            EXPECT_STREQ(e.what(), "System audio is already being recorded.");
        }
        // The refused second start must not touch the run in progress: the state is still
        // streaming, not failed, and the stop that follows returns its file.
        EXPECT_TRUE(provider->state().is(AudioCaptureState::Kind::streaming)) << "the recording goes on";
        files.push_back(provider->stop().value());
    }
    EXPECT_NE(files[0], files[1]);
    // Both files are read only after the second recording has finished, which shows that it did
    // not overwrite the first.
    EXPECT_TRUE(test::readWav(files[0]) && test::readWav(files[1]));
}

TEST_F(SystemAudioCaptureTest, RefusedPermissionsAndAnUnreachableServerFailTheStart) {
    struct Case {
        const char* name;
        bool screen, screenAfterRequest, microphone, includeMicrophone, serverUp;
        ErrorCase expected;
        std::string sentence;
    };
    // Each row lets the start pass every step before the one it tests. In the last row the screen
    // is refused at first but allowed once asked, so the start gets as far as the connection and
    // fails there.
    const Case cases[] = {
        {"screen refused", false, false, true, false, true, ErrorCase::screenRecordingDenied,
         "nembit is not allowed to record system audio. Turn on nembit in system settings › Privacy & Security › "
         "Screen & System Audio Recording."},
        {"microphone refused", true, true, false, true, true, ErrorCase::microphoneDenied,
         "nembit is not allowed to use the microphone. Turn on nembit in system settings › Privacy & Security › "
         "Microphone."},
        {"no sound server", false, true, true, false, false, ErrorCase::streamStartFailed,
         "System audio recording did not start: the server is gone."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the default answers and the request count, so that no row inherits what the
        // one before it left behind.
        permissions = ScriptedPermissions{};
        permissions.screen = c.screen;
        permissions.screenAfterRequest = c.screenAfterRequest;
        permissions.microphone = c.microphone;
        auto provider = c.serverUp ? makeProvider() : makeProvider([]() -> std::shared_ptr<PulseConnection> {
            // The text thrown here ends up in the user's sentence, after "System audio recording
            // did not start: ".
            throw Error("the server is gone.");
        });
        provider->setIncludeMicrophone(c.includeMicrophone);
        try {
            provider->start();
            ADD_FAILURE() << "the start must fail";
        } catch (const SystemAudioCaptureProvider::SystemAudioCaptureError& e) {
            EXPECT_EQ(e.which(), c.expected);
            // One side is a std::string, so the texts are compared and not the pointers.
            EXPECT_EQ(e.what(), c.sentence);
        }
        EXPECT_EQ(provider->state(), AudioCaptureState::failed(c.sentence));
        EXPECT_EQ(fileCount(), 0u);
    }
}

TEST_F(SystemAudioCaptureTest, TheSourceListFollowsTheRunningApplications) {
    // Other tests play as "Firefox"; this one plays as the chat application alone.
    auto provider = makeProvider();
    {
        test::TonePlayer chat("nembit_speakers", 660, "Slack");
        test::TonePlayer other("nembit_speakers", 440, "Music player");
        refresh(*provider);
        const auto entry = listed(*provider, "app.com.tinyspeck.slackmacgap");
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, "Slack");
        const auto sources = provider->availableSources();
        // A program that is not a known meeting application is not offered, even while it is
        // playing.
        EXPECT_TRUE(std::none_of(sources.begin(), sources.end(),
                                 [](const SystemAudioSource& s) { return s.name == "Music player"; }));
        provider->setSelectedSource(*entry);
    }
    // The server forgets a program a moment after it disconnects.
    for (int i = 0; i < 100 && listed(*provider, "app.com.tinyspeck.slackmacgap"); ++i) refresh(*provider);
    // The selection was the application that quit, and the refresh that no longer finds it moves
    // the selection back to all system audio.
    EXPECT_EQ(provider->selectedSource(), SystemAudioSource::allSystemAudio()) << "the application has quit";
    EXPECT_FALSE(listed(*provider, "app.com.tinyspeck.slackmacgap"));

    // A listing that fails leaves "All system audio" only and keeps the selection.
    auto unreachable = makeProvider([]() -> std::shared_ptr<PulseConnection> { throw Error("gone"); });
    const auto chosen = SystemAudioSource::application("us.zoom.xos", "Meetings");
    unreachable->setSelectedSource(chosen);
    refresh(*unreachable);
    EXPECT_EQ(unreachable->availableSources(), std::vector<SystemAudioSource>{SystemAudioSource::allSystemAudio()});
    // A failed listing says nothing about which applications run, so it must not be taken as proof
    // that the chosen one has quit.
    EXPECT_EQ(unreachable->selectedSource(), chosen);
}

} // namespace
} // namespace nembit
