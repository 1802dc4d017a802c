/*
 * Checks that a quit request stops a running or starting recording and stores it with its details
 * and waveform before the callback lets the app go. Work is queued, so the tests issue a request,
 * look at the state, drain the queue and look again. Quitting uses the shared coordinator fixture,
 * while StalledStop drives its source by hand to leave a stop hanging.
 */
#include "CoordinatorFixture.h"

#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "support/TempDir.h"

namespace nembit::test {
namespace {

using Mode = CaptureMode;
using namespace std::chrono_literals;
const Uuid kClient = *Uuid::parse("33333333-3333-4333-8333-333333333333");

class Quitting : public CoordinatorFixture {
protected:
    // Asks to quit and counts how often the app is let go.
    void quit() {
        coordinator().finishBeforeQuit(8000ms, [this] { ++released; });
    }
    // A count, not a flag, so two quit requests that each fired the callback would show up as 2.
    int released = 0;
};

TEST_F(Quitting, ARecordingIsStoredWithItsTitleTemplateAndClientBeforeTheAppMayExit) {
    struct Case {
        Mode mode;
        // True skips the drain after the start, so the quit meets a start that is still pending
        // and must store that recording too.
        bool stillStarting;
    } cases[] = {{Mode::systemAudio, false}, {Mode::microphoneOnly, false}, {Mode::systemAudio, true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(n));
        released = 0;
        const auto file = writeCapture("quit" + std::to_string(++n) + ".wav", 1.0);
        if (c.mode == Mode::microphoneOnly) mic.setRecordedFile(file);
        else system.setRecordedFile(file);
        coordinator().setSelectedTemplate("Interview");
        coordinator().setSelectedFolderId(kClient);
        coordinator().setCaptureMode(c.mode);
        coordinator().startRecording();
        if (!c.stillStarting) drain();
        ASSERT_TRUE(coordinator().isRecording() || coordinator().isStartingRecording());

        quit();
        quit(); // a second request while storing changes nothing
        EXPECT_EQ(released, 0) << "nothing is let go before the recording is stored";
        drain();
        EXPECT_EQ(released, 1);
        EXPECT_FALSE(mic.isRunning() || system.isRunning()) << "the source was stopped";
        const auto stored = recordings();
        // The cases share one library, so it holds 1, 2, then 3 recordings, with the newest in
        // front.
        ASSERT_EQ(stored.size(), static_cast<std::size_t>(n));
        EXPECT_EQ(stored.front().localAudioURL, file);
        EXPECT_EQ(stored.front().category, "Interview");
        EXPECT_FALSE(stored.front().title.empty());
        EXPECT_EQ(stored.front().clientFolderId, kClient);
        // The library's file already holds it, for the next launch.
        const std::string index = readFile(store->fileURL());
        EXPECT_NE(index.find(stored.front().id.toString()), std::string::npos);
    }
}

TEST_F(Quitting, TheRecordingIsStoredWithTheWaveformOfItsAudioBeforeTheAppMayExit) {
    system.setRecordedFile(writeCapture("cut.wav", 1.0, 0.3));
    record(Mode::systemAudio);
    // Filled inside the callback: a waveform added to the recording after the app was let go would
    // not count.
    std::optional<std::vector<float>> atExit;
    coordinator().finishBeforeQuit(8000ms, [&] {
        ++released;
        const auto stored = recordings();
        if (!stored.empty()) atExit = stored.front().waveformSamples;
    });
    drain();
    ASSERT_EQ(released, 1);
    ASSERT_TRUE(atExit) << "the app was let go with a flat waveform";
    ASSERT_EQ(atExit->size(), 36u);
    // A steady tone at 0.3 is 0.75 in every bar; a missing one would be the floor of 0.12.
    for (float bar : *atExit) EXPECT_NEAR(bar, 0.75f, 0.02f);
}

TEST_F(Quitting, NothingRecordingLetsTheAppGoAtOnce) {
    EXPECT_FALSE(coordinator().hasRecordingToStore());
    quit();
    drain();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(recordings().empty());
}

// A source whose stop never comes back: the quit waits only so long.
class StalledStop : public ::testing::Test, protected ManualMainHolder {
protected:
    // Must stay above rig, which is built from it, because members are initialised in the order
    // they are declared.
    ManualExecutor stalled;
    CaptureCoordinatorRig rig{stalled};
};

TEST_F(StalledStop, TheWaitIsBounded) {
    rig.coordinator().setCaptureMode(Mode::systemAudio);
    rig.coordinator().startRecording();
    // The source's queue runs first, then the main one. It is not drained again, so the later stop
    // never finishes.
    stalled.drain();
    main.drain();
    ASSERT_TRUE(rig.coordinator().isRecording());
    int released = 0;
    rig.coordinator().finishBeforeQuit(8000ms, [&] { ++released; });
    main.drain();
    // 7 s is inside the 8 s limit and 2 s more makes 9 s. The last 10 s show that the callback
    // does not fire again.
    rig.clock.advance(7s);
    main.drain();
    EXPECT_EQ(released, 0);
    rig.clock.advance(2s);
    main.drain();
    EXPECT_EQ(released, 1) << "the app may exit after the limit";
    rig.clock.advance(10s);
    main.drain();
    EXPECT_EQ(released, 1);
}

} // namespace
} // namespace nembit::test
