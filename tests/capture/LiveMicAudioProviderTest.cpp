/*
 * Tests the live microphone provider, first its drop ledger and level meter alone, then whole
 * recordings against a real PulseAudio server. Test tones are played into a sink that feeds the
 * input, CaptureRun collects the stream a start returns, and the finished WAV file is read back
 * and measured. Audio arrives in real time while timestamps come from a fake clock. The later
 * tests take things away: the server, the input, the listener or the disk space.
 */
#include "base/Clock.h"
#include "capture/LiveMicAudioProvider.h"
#include "capture/RecordingFiles.h"
#include "platform/audio/AudioInputs.h"
#include "platform/audio/PulseConnection.h"
#include "support/AudioFixtures.h"
#include "support/CaptureRun.h"
#include "support/FileSizeLimit.h"
#include "support/FullDisk.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "support/TonePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>


namespace nembit {
namespace {

using Drop = LiveMicAudioProvider::CaptureDrop;
using Response = LiveMicAudioProvider::DropResponse::Kind;

// One ledger belongs to one recording. What it has written so far decides the answer: with nothing
// written, the drop is a failure with a sentence for the user; with audio in the file, the
// recording stops and keeps it.
TEST(DropLedgerTest, TheFirstDropDecidesAndLaterOnesAreOnlyCounted) {
    struct Case {
        std::int64_t framesWritten;
        Drop drop;
        // Added in brackets at the end of the sentence, but only if it holds text: an empty detail
        // gives the same kind of plain sentence as none.
        std::optional<std::string> detail;
        Response first;
        std::string reason;
    };
    const Case cases[] = {
        {0, Drop::conversionFailed, "bad data", Response::reportFailure,
         "This microphone's audio could not be processed, so nothing was recorded. Try another microphone, or "
         "disconnect and reconnect this one. (bad data)"},
        {0, Drop::writeFailed, "", Response::reportFailure,
         "The recording could not be written to storage. Check there is free space on this computer and try again."},
        {0, Drop::converterUnavailable, std::nullopt, Response::reportFailure,
         LiveMicAudioProvider::sentence(Drop::converterUnavailable)},
        {4096, Drop::writeFailed, "No space left on device", Response::stopAndKeepAudio, ""},
    };
    for (const auto& c : cases) {
        LiveMicAudioProvider::DropLedger ledger;
        ledger.framesWritten = c.framesWritten;
        const auto first = ledger.record(c.drop, c.detail);
        EXPECT_EQ(first.kind, c.first);
        EXPECT_EQ(first.reason, c.reason);
        // A different kind of drop is also already reported: the first one decides for the whole
        // recording, not for its kind alone.
        EXPECT_EQ(ledger.record(Drop::outputBufferUnavailable, std::nullopt).kind, Response::alreadyReported);
        EXPECT_EQ(ledger.record(c.drop, c.detail).kind, Response::alreadyReported);
        // Two of the three calls had this kind. The one in between went to its own counter.
        EXPECT_EQ(ledger.counts[static_cast<int>(c.drop)], 2);
    }
}

TEST(LiveMicLevelTest, ReadsDecibelsBetweenMinus60AndFullScale) {
    const std::vector<float> square = {1, -1, 1, -1};
    // The scale runs from -60 dB at 0 to 0 dB at 1, so -40 dB reads (60 - 40) / 60 = 1/3.
    const std::vector<float> quiet(64, 0.01f); // -40 dBFS
    // Silence has no finite decibel value, so it has to come out as 0 and not as minus infinity.
    EXPECT_FLOAT_EQ(LiveMicAudioProvider::measureLevel(std::vector<float>(64, 0.0f)), 0.0f);
    EXPECT_FLOAT_EQ(LiveMicAudioProvider::measureLevel(square), 1.0f);
    EXPECT_NEAR(LiveMicAudioProvider::measureLevel(quiet), 1.0f / 3.0f, 1e-5);
    // No samples also means 0. An average over nothing would divide by zero.
    EXPECT_FLOAT_EQ(LiveMicAudioProvider::measureLevel({}), 0.0f);
}

// Against the test's sound server: nembit_microphone, fed by the nembit_mic sink, is the default input.
class LiveMicCaptureTest : public ::testing::Test {
protected:
    // A missing sound server fails the test here, before its body runs, and does not skip it.
    void SetUp() override {
        const auto problem = test::soundServerProblem();
        ASSERT_TRUE(problem.empty()) << problem;
    }
    // Takes the way to connect as a parameter, so a test can put in one that throws and play a
    // server that is out of reach.
    std::unique_ptr<LiveMicAudioProvider> makeProvider(LiveMicAudioProvider::ConnectionFactory connect =
                                                           [] { return PulseConnection::shared(); }) {
        return std::make_unique<LiveMicAudioProvider>(recordings(), clock, std::move(connect));
    }
    std::filesystem::path recordings() const { return dir.path() / "Documents" / "Recordings"; }
    std::vector<std::filesystem::path> wavFiles() const {
        std::vector<std::filesystem::path> out;
        // The folder is missing until something makes it, and that counts as no files. Every entry
        // is returned whatever its ending, so an unfinished leftover would be noticed too.
        if (std::filesystem::exists(recordings()))
            for (const auto& e : std::filesystem::directory_iterator(recordings())) out.push_back(e.path());
        return out;
    }

    test::ManualMain main;
    test::TempDir dir;
    FakeClock clock;
};

TEST_F(LiveMicCaptureTest, RecordsTheDefaultInputInto16kMonoWavWithLevels) {
    // Plays before the recording starts, so the tone is already there when the input opens.
    test::TonePlayer tone("nembit_mic", 1000);
    auto mic = makeProvider();
    test::CaptureRun run(mic->start());
    EXPECT_EQ(mic->state(), AudioCaptureState::streaming(0));
    ASSERT_TRUE(run.waitForAudioSeconds(1.5));
    const auto path = mic->stop();
    ASSERT_TRUE(path);
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_FALSE(run.endError());

    EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex(R"(Nembit_Live_\d{8}_\d{6}_[0-9A-F]{8}\.wav)")))
        << *path;
    EXPECT_EQ(path->parent_path(), recordings());
    auto wav = test::readWav(*path);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->bitsPerSample, 16);
    // The file may hold more than the listener received, but not less.
    EXPECT_GE(wav->samples.size(), run.samplesReceived()) << "every streamed buffer is in the file";
    // Other tests may play into the same input meanwhile, so the tone need not be alone.
    EXPECT_GT(test::toneShare(wav->samples, 1000, 16000), 0.3);
    // A control: at a frequency other than the tone's, the measured share must be close to
    // nothing.
    EXPECT_LT(test::toneShare(wav->samples, 1900, 16000), 0.005);

    const auto levels = run.levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()), 0.8f) << "a -6 dBFS tone reads about 0.9";
    ASSERT_FALSE(run.states().empty());
    // The last state in the stream carries the file path, and the provider's own state and a
    // repeated stop must agree with it.
    EXPECT_EQ(run.states().back(), AudioCaptureState::completed(*path));
    EXPECT_EQ(mic->state(), AudioCaptureState::completed(*path));
    EXPECT_EQ(mic->stop(), path) << "a repeated stop returns the same file";
}

TEST_F(LiveMicCaptureTest, StartsInTheSameSecondGetTheirOwnFilesAndAStartWhileRunningFails) {
    auto mic = makeProvider();
    EXPECT_EQ(mic->stop(), std::nullopt) << "a stop before any start writes nothing";
    EXPECT_EQ(mic->state(), AudioCaptureState::idle());

    test::CaptureRun first(mic->start());
    // Caught by hand and not with EXPECT_THROW, because both the error case and its text are
    // checked.
    try {
        mic->start();
        FAIL() << "a second start must fail";
    } catch (const LiveMicAudioProvider::LiveMicError& e) {
        EXPECT_EQ(e.which(), LiveMicAudioProvider::LiveMicErrorCase::alreadyCapturing);
        EXPECT_STREQ(e.what(), "A recording is already running.");
    }
    // The refused start must leave the running recording as it was.
    EXPECT_TRUE(mic->state().is(AudioCaptureState::Kind::streaming));
    const auto a = mic->stop();
    test::CaptureRun second(mic->start()); // the clock has not moved
    const auto b = mic->stop();
    ASSERT_TRUE(a && b);
    // The fake clock gives both runs the same date and time in their names, so only the part after
    // these can tell them apart.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(test::readWav(*a) && test::readWav(*b));
}

TEST_F(LiveMicCaptureTest, AConsumerThatStopsListeningStopsTheRecordingWithACompleteFile) {
    test::TonePlayer tone("nembit_mic", 1000);
    auto mic = makeProvider();
    {
        // The block is the test: leaving it destroys the run, and with it the only listener, with
        // no call to stop().
        test::CaptureRun run(mic->start());
        ASSERT_TRUE(run.waitForAudioSeconds(0.5));
    } // stops listening
    ASSERT_TRUE(main.executor().drainUntil([&] { return mic->state().is(AudioCaptureState::Kind::completed); }));
    auto wav = test::readWav(mic->state().fileURL());
    ASSERT_TRUE(wav);
    // Half a second at 16000 samples a second is 8000 samples.
    EXPECT_GE(wav->samples.size(), 8000u);
}

TEST_F(LiveMicCaptureTest, StopsAreSafeFromSeveralThreadsAtOnce) {
    test::TonePlayer tone("nembit_mic", 1000);
    auto mic = makeProvider();
    test::CaptureRun run(mic->start());
    ASSERT_TRUE(run.waitForAudioSeconds(0.3));
    // Given its full size before the threads start, so each one writes to its own element and
    // nothing moves under them.
    std::vector<std::optional<std::filesystem::path>> results(4);
    {
        // The jthreads join when this block ends, so the results are complete before they are
        // read.
        std::vector<std::jthread> stoppers;
        for (auto& r : results) stoppers.emplace_back([&] { r = mic->stop(); });
    }
    // Whichever call does the work, the others must return the same path and not an empty result.
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    ASSERT_TRUE(run.waitForEnd());
    const auto states = run.states();
    const auto completed = std::count_if(states.begin(), states.end(), [](const AudioCaptureState& s) {
        return s.is(AudioCaptureState::Kind::completed);
    });
    EXPECT_EQ(completed, 1) << "the stream ends once";
    EXPECT_TRUE(test::readWav(*results[0]));
}

TEST_F(LiveMicCaptureTest, AFailedStartThrowsAndLeavesNoFile) {
    // The lambda only throws, so its return type has to be written out for it to fit the factory.
    auto mic = makeProvider([]() -> std::shared_ptr<PulseConnection> { throw Error("Could not reach the sound server."); });
    EXPECT_THROW(mic->start(), Error);
    EXPECT_EQ(mic->state(), AudioCaptureState::failed("Could not reach the sound server."));
    EXPECT_TRUE(wavFiles().empty());
    // The failed state must not leave a path behind that a later stop would hand out as a
    // recording.
    EXPECT_EQ(mic->stop(), std::nullopt) << "no file belongs to a start that failed";
}

TEST_F(LiveMicCaptureTest, PreparingOpensNoInputAndARunSaysWhenItsFirstAudioCame) {
    test::TonePlayer tone("nembit_mic", 1000);
    auto mic = makeProvider();
    ASSERT_EQ(test::recordingStreamsOfThisProgram(0), 0);
    mic->prepare();
    EXPECT_EQ(test::recordingStreamsOfThisProgram(0), 0) << "nothing listens while the question is asked";
    EXPECT_TRUE(wavFiles().empty()) << "nothing is written before the start";
    // Preparing does not count as audio: there is no value at all, which differs from 0 seconds.
    EXPECT_EQ(mic->secondsSinceFirstAudio(), std::nullopt);

    test::CaptureRun run(mic->start());
    EXPECT_EQ(test::recordingStreamsOfThisProgram(1), 1);
    ASSERT_TRUE(run.waitForAudioSeconds(0.5));
    clock.advance(std::chrono::milliseconds(1500));
    // An exact comparison works because the time comes from the fake clock, which moved by 1.5 s
    // and nothing else, however long the real audio took.
    EXPECT_EQ(mic->secondsSinceFirstAudio(), 1.5);
    ASSERT_TRUE(mic->stop());
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(test::recordingStreamsOfThisProgram(0), 0);
    EXPECT_EQ(wavFiles().size(), 1u);

    // The next run counts from its own first audio.
    test::CaptureRun again(mic->start());
    ASSERT_TRUE(again.waitForAudioSeconds(0.2));
    // The fake clock has not moved since this run's first audio. A moment kept from the last run
    // would still give 1.5.
    EXPECT_EQ(mic->secondsSinceFirstAudio(), 0) << "not the last run's";
    ASSERT_TRUE(mic->stop());
    ASSERT_TRUE(again.waitForEnd());
}

// An input of the test's own standing in for a USB microphone: it hears what
// is played into its sink.
class ScratchMicrophone {
public:
    explicit ScratchMicrophone(const std::string& name) : name_(name) {
        // A null sink takes the played sound and the remap source offers its monitor as an input
        // under its own name. A bare monitor would not do, since the provider leaves monitors out
        // of its list.
        sinkModule_ = load("module-null-sink sink_name=" + sinkName() + " sink_properties=device.description=Scratch");
        // The source names the sink's monitor as its master, so it is loaded only if the sink was.
        // Otherwise sourceModule_ stays -1 and loaded() is false.
        if (sinkModule_ >= 0)
            sourceModule_ = load("module-remap-source source_name=" + name + " master=" + sinkName() +
                                 ".monitor source_properties=device.description=USB");
    }
    ~ScratchMicrophone() {
        // The source goes before the sink it draws from. If a test has already unplugged it, this
        // call does nothing.
        unplug();
        unload(sinkModule_);
    }
    bool loaded() const { return sourceModule_ >= 0; }
    // Removes only the input. The sink stays, so a tone still playing into it is not cut off and
    // the recording alone sees the loss.
    void unplug() { unload(sourceModule_); }
    const std::string& id() const { return name_; }
    std::string sinkName() const { return name_ + "_feed"; }

private:
    // pactl prints the number of the loaded module, which is needed later to unload it. If the
    // command cannot be run or prints no number, the result is -1.
    static int load(const std::string& arguments) {
        int module = -1;
        if (FILE* p = popen(("pactl load-module " + arguments).c_str(), "r")) {
            if (std::fscanf(p, "%d", &module) != 1) module = -1;
            pclose(p);
        }
        return module;
    }
    // Takes the number by reference and sets it to -1, so a second call for the same module
    // returns at once.
    static void unload(int& module) {
        if (module < 0) return;
        const std::string command = "pactl unload-module " + std::to_string(module);
        EXPECT_EQ(std::system(command.c_str()), 0);
        module = -1;
    }

    std::string name_;
    int sinkModule_ = -1;
    int sourceModule_ = -1;
};

TEST_F(LiveMicCaptureTest, TheListShowsInputsAndNotWhatTheOutputsPlay) {
    auto mic = makeProvider();
    mic->refreshInputs();
    ASSERT_TRUE(main.executor().drainUntil([&] { return !mic->inputs().empty(); }));
    std::vector<std::string> ids;
    for (const auto& input : mic->inputs()) ids.push_back(input.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "nembit_microphone"), ids.end());
    // PulseAudio gives every sink a monitor source that hears what the sink plays. Listed as
    // inputs, these would pass for microphones.
    for (const char* monitor : {"nembit_speakers.monitor", "nembit_mic.monitor"})
        EXPECT_EQ(std::find(ids.begin(), ids.end(), monitor), ids.end()) << monitor;
}

// A list that is empty because the sound server cannot be reached says so, and one that reached it does not.
TEST_F(LiveMicCaptureTest, AListingThatCannotReachTheSoundServerSaysSo) {
    auto unreachable = makeProvider([]() -> std::shared_ptr<PulseConnection> {
        throw Error("Could not reach the sound server: Connection refused");
    });
    unreachable->refreshInputs();
    // Looked at without a drain: both the list and the reason for its being empty are there when
    // refreshInputs() returns.
    EXPECT_TRUE(unreachable->inputs().empty());
    EXPECT_TRUE(unreachable->soundServerUnreachable());
    auto reached = makeProvider();
    reached->refreshInputs();
    EXPECT_FALSE(reached->inputs().empty());
    EXPECT_FALSE(reached->soundServerUnreachable());
}

TEST_F(LiveMicCaptureTest, AChosenInputIsRecordedAndUnpluggingItEndsTheRecordingKeepingTheAudio) {
    // The process number keeps the names apart when two test programs use the same sound server.
    ScratchMicrophone usb("nembit_test_usb_" + std::to_string(::getpid()));
    ASSERT_TRUE(usb.loaded());
    auto mic = makeProvider();
    mic->refreshInputs();
    // Held in a local, so the iterator found below points into a list that stays alive.
    const auto inputs = mic->inputs();
    auto chosen = std::find_if(inputs.begin(), inputs.end(), [&](const MicInput& i) { return i.id == usb.id(); });
    ASSERT_NE(chosen, inputs.end());
    mic->selectInput(*chosen);
    ASSERT_TRUE(main.executor().drainUntil([&] { return mic->activeInputName() == chosen->name; }));

    // Declared outside the block, because the tone and the run have to be gone before the file is
    // examined and the next start is made.
    std::optional<std::filesystem::path> path;
    {
        test::TonePlayer tone(usb.sinkName(), 700);
        test::CaptureRun run(mic->start());
        ASSERT_TRUE(run.waitForAudioSeconds(1.0));
        EXPECT_FALSE(mic->inputSelectionProblem());
        usb.unplug();
        ASSERT_TRUE(run.waitForEnd());
        ASSERT_FALSE(run.states().empty());
        // Completed and not failed: the loss of the input is told through endedUnexpectedly(),
        // while the stream ends with a usable file.
        ASSERT_TRUE(run.states().back().is(AudioCaptureState::Kind::completed));
        path = run.states().back().fileURL();
    }
    EXPECT_EQ(mic->endedUnexpectedly(), LiveMicAudioProvider::message(LiveMicAudioProvider::SystemStop::inputDeviceChanged));
    auto wav = test::readWav(*path);
    ASSERT_TRUE(wav);
    // The run waited for one second of audio, which is 16000 samples.
    EXPECT_GE(wav->samples.size(), 16000u);
    // This sink belongs to the test alone, so the tone can be asked for a larger share than on the
    // shared input.
    EXPECT_GT(test::toneShare(wav->samples, 700, 16000), 0.5);

    // The choice is still set; the next start falls back to the default input and says so.
    test::CaptureRun next(mic->start());
    EXPECT_FALSE(mic->endedUnexpectedly()) << "cleared by the next start";
    EXPECT_EQ(mic->inputSelectionProblem(),
              "That microphone is no longer connected, so this recording uses the computer's default input.");
    // The choice outlives the lost input until a refresh sees that it is missing from the list and
    // clears it together with the warning.
    mic->stop();
    mic->refreshInputs();
    EXPECT_FALSE(mic->selectedInputID()) << "a refresh drops a choice that is gone";
    EXPECT_FALSE(mic->inputSelectionProblem());
}

// A start on a full disk makes no file and says, as the other full-disk cases do, what to free.
TEST_F(LiveMicCaptureTest, OnAFullDiskNothingStartsAndTheSentenceSaysWhatToFree) {
    const auto disk = dir.path() / "disk";
    std::filesystem::create_directories(disk);
    // The body runs in a child process, so it reports what happened as one string for the parent
    // to compare.
    const auto said = test::onFullDisk(disk, [&] {
        // This connection would throw as well. The disk-full sentence can therefore come out only
        // if the space is checked before the sound server is contacted.
        LiveMicAudioProvider mic(disk / "Recordings", clock, []() -> std::shared_ptr<PulseConnection> {
            throw Error("no sound server in this child");
        });
        std::string answer;
        try {
            mic.start();
            answer = "started";
        } catch (const RecordingFiles::DiskFullError& e) {
            answer = e.what();
        } catch (const std::exception& e) {
            answer = std::string("another error: ") + e.what();
        }
        std::error_code ec;
        // The error code keeps a missing folder from throwing. A file left behind is added to the
        // answer and so makes the comparison fail.
        for (const auto& entry : std::filesystem::directory_iterator(disk / "Recordings", ec))
            answer += " | left " + entry.path().filename().string();
        return answer;
    });
    if (!said) GTEST_SKIP() << "this machine cannot give a child process a full disk";
    EXPECT_EQ(*said, std::string(RecordingFiles::diskFullAtStart));
}

TEST_F(LiveMicCaptureTest, FullStorageStopsTheRecordingWithAClearSentenceAndKeepsWhatWasWritten) {
    test::TonePlayer tone("nembit_mic", 1000);
    auto mic = makeProvider();
    // Files of this process may not grow past about half a second of audio.
    test::FileSizeLimit limit(44 + 8000 * 2);
    // The limit above is the 44-byte header plus 8000 samples of 2 bytes, 16044 bytes in all, or
    // half a second at 16000 samples a second.
    test::CaptureRun run(mic->start());
    const bool ended = run.waitForEnd();
    // Lifted before the first assertion, which may leave the test, since the limit holds for every
    // file this process writes.
    limit.lift();
    ASSERT_TRUE(ended) << "the recording stops by itself";

    ASSERT_FALSE(run.states().empty());
    const auto last = run.states().back();
    ASSERT_TRUE(last.is(AudioCaptureState::Kind::completed));
    const auto why = mic->endedUnexpectedly().value_or("");
    EXPECT_NE(why.find("could not be written to storage"), std::string::npos) << why;
    // The system's own text for a file past its size limit, passed on as the detail in brackets.
    EXPECT_NE(why.find("(File too large)"), std::string::npos) << why;
    auto wav = test::readWav(last.fileURL());
    ASSERT_TRUE(wav) << "the header is complete";
    EXPECT_GT(wav->samples.size(), 0u);
    EXPECT_LE(wav->samples.size(), 8000u);
    // The length in the header must match the samples present, 2 bytes each, so a write that was
    // cut short may not be counted.
    EXPECT_EQ(wav->dataSize, wav->samples.size() * 2);
}

} // namespace
} // namespace nembit
