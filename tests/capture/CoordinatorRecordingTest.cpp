/*
 * Drives the capture coordinator through fake sources, settings, permissions and a fake clock, and
 * checks what the user would see: flags, status line, errors, elapsed time, level and stored
 * recordings. Calls such as start and stop change some state at once and leave the rest to queued
 * work, so many tests check once before drain() and once after it. The suites share one fixture
 * and cover recording, consent, templates, and sources with permissions. Where one test loops over
 * several cases, the coordinator and library carry over from case to case.
 */
#include "CoordinatorFixture.h"

namespace nembit::test {
namespace {

using Mode = CaptureMode;
// The two folders differ so a test can tell which one is selected: a start switches from kChosen
// to kContext, and a start that falls through must go back to kChosen.
const Uuid kContext = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kChosen = *Uuid::parse("22222222-2222-4222-8222-222222222222");

class Recording : public CoordinatorFixture {};

TEST_F(Recording, StartsTheChosenSourceAndNamesItOnTheStatusLine) {
    struct Case {
        Mode mode;
        // Changes the label only for system audio: the microphone-only case sets it too and its
        // text still names just the microphone.
        bool withMicrophone;
        const char* starting;
        const char* recording;
    } cases[] = {
        {Mode::microphoneOnly, true, "Starting the microphone…", "Recording Built-in microphone"},
        {Mode::systemAudio, false, "Starting the recording…", "Recording All system audio"},
        {Mode::systemAudio, true, "Starting the recording…", "Recording All system audio and microphone"},
    };
    EXPECT_EQ(coordinator().statusMessage(), "Ready to record");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording);
        system.setIncludeMicrophone(c.withMicrophone);
        coordinator().setCaptureMode(c.mode);
        coordinator().startRecording();
        // The start is only queued here, so the status already says what is starting while the
        // recording flag is still false.
        EXPECT_TRUE(coordinator().isStartingRecording());
        EXPECT_FALSE(coordinator().isRecording());
        EXPECT_EQ(coordinator().statusMessage(), c.starting);
        drain();
        EXPECT_FALSE(coordinator().isStartingRecording());
        EXPECT_TRUE(coordinator().isRecording());
        EXPECT_EQ(coordinator().statusMessage(), c.recording);
        EXPECT_EQ(mic.isRunning(), c.mode == Mode::microphoneOnly);
        EXPECT_EQ(system.isRunning(), c.mode == Mode::systemAudio);

        // Nothing was written: the stop makes no recording.
        coordinator().stopRecording();
        EXPECT_EQ(coordinator().statusMessage(), "Finishing the recording…");
        drain();
        EXPECT_FALSE(mic.isRunning() || system.isRunning());
        EXPECT_EQ(coordinator().statusMessage(), "Ready to record");
        EXPECT_TRUE(recordings().empty());
    }
}

TEST_F(Recording, PressingRecordTwiceStartsOneRecording) {
    coordinator().setCaptureMode(Mode::microphoneOnly);
    coordinator().startRecording();
    coordinator().startRecording();
    // A second way in, which must be ignored as well while a start is pending. Three calls may
    // give only one source start.
    coordinator().beginRecording();
    drain();
    EXPECT_TRUE(coordinator().isRecording());
    EXPECT_EQ(mic.startCount(), 1);
}

TEST_F(Recording, AStartThatFailsShowsTheReasonAndRecordsNothing) {
    const std::string reason = "Could not read the microphone's audio format.";
    mic.setStartError(reason);
    coordinator().setSelectedFolderId(kChosen);
    coordinator().setContextFolderId(kContext);
    coordinator().setCaptureMode(Mode::microphoneOnly);
    coordinator().startRecording();
    // The context folder takes over as soon as the start is asked for. Once the drain has
    // delivered the failure, the user's own choice is back.
    EXPECT_EQ(coordinator().selectedFolderId(), kContext);
    drain();

    EXPECT_FALSE(coordinator().isRecording());
    EXPECT_FALSE(coordinator().isStartingRecording());
    EXPECT_EQ(coordinator().lastError(), reason);
    EXPECT_EQ(coordinator().statusMessage(), reason);
    EXPECT_EQ(coordinator().selectedFolderId(), kChosen);
    EXPECT_FALSE(mic.isRunning());
    // With no recording running, two seconds of clock time must not move the elapsed time.
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(coordinator().elapsedSeconds(), 0);

    // The next start clears the old error and can succeed.
    mic.setStartError(std::nullopt);
    coordinator().startRecording();
    // Checked before the drain: the old error goes when the start is asked for, not when it
    // succeeds.
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
    drain();
    EXPECT_TRUE(coordinator().isRecording());
}

// On a full disk the start says so once, in the sentence the other full-disk cases use, the status line only
// naming it; the clock no longer shows the last recording's time.
TEST_F(Recording, AStartOnAFullDiskSaysSoOnceAndTheClockShowsNoTime) {
    // An earlier recording leaves 10 s on the clock. Without it, the zero expected at the end
    // would prove nothing, since the clock would never have moved.
    record(Mode::microphoneOnly);
    clock.advance(std::chrono::seconds(10));
    mic.setRecordedFile(writeCapture("earlier.wav", 10));
    coordinator().stopRecording();
    drain();
    ASSERT_EQ(coordinator().elapsedSeconds(), 10.0);

    mic.setDiskFull(true);
    int clockChanges = 0;
    // Connected after the first recording has ended, so its ticks are not counted and a change
    // seen here comes from the failed start.
    auto counted = coordinator().elapsedChanged.connect([&] { ++clockChanges; });
    coordinator().startRecording();
    drain();
    EXPECT_FALSE(coordinator().isRecording());
    EXPECT_EQ(coordinator().lastError(), std::string(RecordingFiles::diskFullAtStart));
    EXPECT_EQ(coordinator().statusMessage(), "Not recording: the disk is full");
    EXPECT_EQ(coordinator().elapsedSeconds(), 0);
    EXPECT_GE(clockChanges, 1) << "the clock is told to show 00:00";
}

TEST_F(Recording, TheClockCountsQuarterSecondsWhileRecording) {
    record(Mode::microphoneOnly);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(coordinator().elapsedSeconds(), 10.0);
    coordinator().stopRecording();
    // The stop has been asked for but not yet carried out. The time is frozen by the request, so
    // these five seconds must not be added.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(coordinator().elapsedSeconds(), 10.0);
    drain();

    record(Mode::microphoneOnly);
    EXPECT_EQ(coordinator().elapsedSeconds(), 0);
    clock.advance(std::chrono::milliseconds(600));
    // Only whole quarter seconds show: 600 ms holds two ticks of 250 ms, which gives 0.5, and the
    // remaining 100 ms wait for the next tick.
    EXPECT_EQ(coordinator().elapsedSeconds(), 0.5);
}

// A source is open before its first audio comes (an idle sound server may
// take a second or two): the clock and the recording start with that audio,
// so the time shown is the time the file holds.
TEST_F(Recording, TheClockCountsFromTheFirstAudioToTheStop) {
    // Started by hand and not with record(), because after record() the clock counts at once, as
    // the test above shows, and here the gap before the first audio is the point.
    coordinator().setCaptureMode(Mode::microphoneOnly);
    coordinator().startRecording();
    drain();
    ASSERT_TRUE(coordinator().isRecording());
    const Date started = clock.now();
    clock.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(coordinator().elapsedSeconds(), 0) << "nothing is recorded yet";

    // The source heard its first audio half a second before the main thread got to it.
    mic.setSecondsSinceFirstAudio(0.5);
    // The first level is the sign that audio has come. It arrives 1.5 s after the start and the
    // source says its audio is 0.5 s old, so the clock begins at 0.5 and not at 0.
    mic.emitLevel(0.2f);
    drain();
    EXPECT_EQ(coordinator().elapsedSeconds(), 0.5);
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(coordinator().elapsedSeconds(), 10.5);
    // A stop between two ticks shows the time up to the stop.
    clock.advance(std::chrono::milliseconds(125));
    const auto file = writeCapture("late.wav", 10.625);
    mic.setRecordedFile(file);
    coordinator().stopRecording();
    // 0.5 + 10 + 0.125 = 10.625, which is not a multiple of a quarter second: the stop sets the
    // exact time in place of the last tick's 10.5.
    EXPECT_DOUBLE_EQ(coordinator().elapsedSeconds(), 10.625);
    drain();
    ASSERT_EQ(recordings().size(), 1u);
    // The level came at 1.5 s for audio that was 0.5 s old, so the recording dates from 1.0 s
    // after the start.
    EXPECT_EQ(recordings().front().createdAt, started.adding(1.0)) << "made when its first audio came";
    EXPECT_DOUBLE_EQ(recordings().front().duration, coordinator().elapsedSeconds());
}

TEST_F(Recording, TheLevelFollowsTheRunningSource) {
    record(Mode::microphoneOnly);
    mic.emitLevel(0.4f);
    drain();
    EXPECT_FLOAT_EQ(coordinator().currentLevel(), 0.4f);
    coordinator().stopRecording();
    // Checked before the drain, so the meter falls to zero with the request and does not wait for
    // the source to stop.
    EXPECT_EQ(coordinator().currentLevel(), 0);
    drain();

    record(Mode::systemAudio);
    system.publishLevel(0.7f);
    drain();
    EXPECT_FLOAT_EQ(coordinator().currentLevel(), 0.7f);
    coordinator().stopRecording();
    drain();
    // The system source's published level moves the meter only while recording.
    system.publishLevel(0.9f);
    drain();
    EXPECT_EQ(coordinator().currentLevel(), 0);
}

TEST_F(Recording, AFailureWhileRunningIsShownAndTheRecordingGoesOn) {
    record(Mode::microphoneOnly);
    // Unlike a source that ends, this one reports a problem and keeps running, so the coordinator
    // shows the text as both error and status but must not stop.
    mic.failWhileRunning("Some audio could not be written to the file.");
    drain();
    EXPECT_TRUE(coordinator().isRecording());
    EXPECT_EQ(coordinator().lastError(), "Some audio could not be written to the file.");
    EXPECT_EQ(coordinator().statusMessage(), "Some audio could not be written to the file.");
    EXPECT_TRUE(mic.isRunning());
}

TEST_F(Recording, ASourceThatEndsByItselfEndsTheRecordingAndKeepsTheAudio) {
    struct Case {
        Mode mode;
        // Makes the source end without any call to stopRecording(), in the way that belongs to
        // each mode.
        std::function<void()> end;
        // Compared as a C string, so the constant whose data() is used in the last case has to end
        // in a null character.
        const char* endedEarly;
    } cases[] = {
        {Mode::microphoneOnly,
         [this] { mic.endForSystemStop("The input device changed."); },
         "The input device changed."},
        {Mode::systemAudio, [this] { system.endOnItsOwn(); },
         "The recording stopped on its own. What was recorded has been kept."},
        // A source that knows why it stopped says so in place of the plain sentence.
        {Mode::systemAudio, [this] { system.endOnItsOwn(std::string(RecordingFiles::diskFullWhileRecording)); },
         RecordingFiles::diskFullWhileRecording.data()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.endedEarly);
        // A new file name for each case, so the newest stored recording can be matched to the run
        // that made it.
        const auto file = writeCapture("take" + std::to_string(++n) + ".wav", 1.0);
        if (c.mode == Mode::microphoneOnly) mic.setRecordedFile(file);
        else system.setRecordedFile(file);
        record(c.mode);
        clock.advance(std::chrono::seconds(3));
        c.end();
        drain();

        EXPECT_FALSE(coordinator().isRecording());
        // The reason for the early end is kept apart from the status line, which goes on to report
        // that the recording was saved.
        EXPECT_EQ(coordinator().endedEarly(), c.endedEarly);
        EXPECT_EQ(coordinator().currentLevel(), 0);
        EXPECT_EQ(coordinator().statusMessage(), "Saved to Notes.");
        const auto stored = recordings();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.front().localAudioURL, file);
        // The clock stopped with the recording.
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(coordinator().elapsedSeconds(), 3.0);
    }
    // One recording for each case: an end that was handled twice would leave more.
    EXPECT_EQ(recordings().size(), std::size(cases));
}

TEST_F(Recording, AStreamThatDiesWithoutItsFileEndsTheRecordingAndKeepsTheAudio) {
    DyingMicrophoneProvider dying;
    // Puts the coordinator on the dying microphone. This has to come before record(), which would
    // otherwise start the fixture's own one.
    rebuild(dying);
    const auto file = writeCapture("dying.wav", 1.0);
    dying.setRecordedFile(file);
    record(Mode::microphoneOnly);
    clock.advance(std::chrono::seconds(1));

    dying.die("The audio device went away.");
    drain();

    EXPECT_FALSE(coordinator().isRecording());
    EXPECT_FALSE(dying.isRunning());
    // The source gave an error but no reason of its own for ending, so the plain sentence is used
    // here and the device's text goes to lastError().
    EXPECT_EQ(coordinator().endedEarly(), "The recording stopped on its own. What was recorded has been kept.");
    EXPECT_EQ(coordinator().lastError(), "The audio device went away.");
    const auto stored = recordings();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().localAudioURL, file);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(coordinator().elapsedSeconds(), 1.0);
}

TEST_F(Recording, RecordingAgainRightAfterAStopKeepsBoth) {
    const auto first = writeCapture("first.wav", 0.5);
    mic.setRecordedFile(first);
    record(Mode::microphoneOnly);
    coordinator().stopRecording();
    // No drain between stop and start: the new run is requested while the first one is still to be
    // stopped and stored.
    coordinator().startRecording();
    drain();
    EXPECT_TRUE(coordinator().isRecording());
    EXPECT_EQ(coordinator().endedEarly(), std::nullopt);

    const auto second = writeCapture("second.wav", 0.5);
    // Set once the drain has carried out the first stop, so that stop has already handed over
    // first.wav.
    mic.setRecordedFile(second);
    clock.advance(std::chrono::seconds(1));
    // The first run's own end must not stop the second.
    drainUntil([&] { return recordings().size() == 1 && !coordinator().isProcessing(); });
    EXPECT_TRUE(mic.isRunning());
    coordinator().stopRecording();
    drain();
    const auto stored = recordings();
    ASSERT_EQ(stored.size(), 2u);
    // Newest first: the second recording comes before the one stored earlier.
    EXPECT_EQ(stored[0].localAudioURL, second);
    EXPECT_EQ(stored[1].localAudioURL, first);
}

TEST_F(Recording, StopEndsTheSourceThatWasStartedEvenWhenTheModeChanged) {
    const auto file = writeCapture("mic.wav", 0.5);
    mic.setRecordedFile(file);
    record(Mode::microphoneOnly);
    // Only the choice for the next recording changes. A stop that went by the current mode would
    // end the idle system source and leave the microphone running.
    coordinator().setCaptureMode(Mode::systemAudio);
    coordinator().stopRecording();
    drain();
    EXPECT_FALSE(mic.isRunning());
    ASSERT_EQ(recordings().size(), 1u);
}

// Turns the consent reminder on before each test. In the other suites a start goes ahead without a
// question.
class Consent : public CoordinatorFixture {
protected:
    Consent() {
        settings.setConsentReminder(true);
        coordinator().setCaptureMode(Mode::microphoneOnly);
    }
};

TEST_F(Consent, TheFirstRecordOfALaunchAsksAndAYesHoldsForTheLaunch) {
    EXPECT_TRUE(coordinator().shouldAskConsent());
    coordinator().startRecording();
    drain();
    // The start halts at the question: neither the starting flag nor the microphone may be on
    // until there is an answer.
    EXPECT_TRUE(coordinator().consentPending());
    EXPECT_FALSE(coordinator().isStartingRecording());
    EXPECT_FALSE(mic.isRunning());
    // The sheet is up: another press does nothing.
    coordinator().startRecording();
    drain();
    EXPECT_FALSE(mic.isRunning());

    coordinator().acceptConsent();
    EXPECT_FALSE(coordinator().consentPending());
    // Set by the yes itself, before the recording runs. This is what lets the second start further
    // down go ahead without asking.
    EXPECT_TRUE(coordinator().consentAskedThisLaunch());
    drain();
    EXPECT_TRUE(coordinator().isRecording());
    coordinator().stopRecording();
    drain();

    coordinator().startRecording();
    EXPECT_FALSE(coordinator().consentPending());
    drain();
    EXPECT_TRUE(coordinator().isRecording());
}

TEST_F(Consent, NotYetPutsTheFolderBackAndTheNextRecordAsksAgain) {
    coordinator().setSelectedFolderId(kChosen);
    coordinator().setContextFolderId(kContext);
    coordinator().startRecording();
    EXPECT_EQ(coordinator().selectedFolderId(), kContext);
    // A no undoes the start as a failure does, by putting the chosen folder back. It does not
    // count as asked, so the next start puts the question again.
    coordinator().declineConsent();
    drain();
    EXPECT_FALSE(coordinator().consentPending());
    EXPECT_FALSE(coordinator().consentAskedThisLaunch());
    EXPECT_EQ(coordinator().selectedFolderId(), kChosen);
    EXPECT_FALSE(mic.isRunning());

    coordinator().startRecording();
    EXPECT_TRUE(coordinator().consentPending());
}

TEST_F(Consent, WhileTheQuestionIsAskedTheSourceIsPreparedButNothingStartsBeforeTheAnswer) {
    struct Case {
        Mode mode;
        bool agree;
    } cases[] = {{Mode::microphoneOnly, false}, {Mode::systemAudio, false}, {Mode::systemAudio, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(displayLabel(c.mode)) + (c.agree ? ", agreed" : ", not yet"));
        coordinator().setCaptureMode(c.mode);
        const bool micMode = c.mode == Mode::microphoneOnly;
        // The fakes' counters keep running over all cases, so each case looks at the difference
        // from these values.
        const int micPrepared = mic.prepares(), systemPrepared = system.prepares();
        const int started = mic.startCount() + system.startCount();
        coordinator().startRecording();
        drain();
        // Only the source of the chosen mode is prepared, and once. The other one is left alone.
        EXPECT_EQ(mic.prepares() - micPrepared, micMode ? 1 : 0);
        EXPECT_EQ(system.prepares() - systemPrepared, micMode ? 0 : 1);
        EXPECT_EQ(mic.startCount() + system.startCount(), started) << "nothing records before the answer";
        if (c.agree) {
            coordinator().acceptConsent();
            drain();
            EXPECT_TRUE(system.isRunning());
        } else {
            coordinator().declineConsent();
            drain();
            EXPECT_EQ(mic.startCount() + system.startCount(), started);
        }
    }
}

TEST_F(Consent, WithTheReminderOffNothingIsAsked) {
    settings.setConsentReminder(false);
    EXPECT_FALSE(coordinator().shouldAskConsent());
    coordinator().startRecording();
    EXPECT_FALSE(coordinator().consentPending());
    drain();
    EXPECT_TRUE(coordinator().isRecording());
}

class Templates : public CoordinatorFixture {};

TEST_F(Templates, TheDefaultTemplateIsFollowedOnlyWhileIdle) {
    EXPECT_EQ(coordinator().selectedTemplate(), "Meeting");
    settings.setDefaultTheme("Interview");
    // The changed setting reaches the coordinator through the queue, so the new template can be
    // read only after this drain.
    drain();
    EXPECT_EQ(coordinator().selectedTemplate(), "Interview");

    record(Mode::microphoneOnly);
    settings.setDefaultTheme("Boardroom");
    drain();
    // A recording keeps the template it was started with, even when the default changes under it.
    EXPECT_EQ(coordinator().selectedTemplate(), "Interview");
}

TEST_F(Templates, ChoicesAreTheFiveBuiltInsPlusACustomDefault) {
    // Whole lists are compared, so the order counts too: built-ins first, then a custom default at
    // the end.
    const std::vector<std::string> builtIns = {"Meeting", "One-on-one", "Interview", "Quick memo", "Boardroom"};
    settings.setDefaultTheme("Interview");
    EXPECT_EQ(coordinator().templateChoices(), builtIns);
    settings.setDefaultTheme("Sales call");
    auto withCustom = builtIns;
    withCustom.push_back("Sales call");
    EXPECT_EQ(coordinator().templateChoices(), withCustom);
    // Names are matched by exact case: "meeting" is not the built-in "Meeting", so it is added at
    // the end as a custom template.
    settings.setDefaultTheme("meeting");
    EXPECT_EQ(coordinator().templateChoices().back(), "meeting");
}

TEST(CaptureModeLabels, AreTheDisplayTexts) {
    EXPECT_EQ(displayLabel(CaptureMode::systemAudio), "App audio");
    EXPECT_EQ(displayLabel(CaptureMode::microphoneOnly), "Microphone only");
}

class SourcesAndPermissions : public CoordinatorFixture {};

TEST_F(SourcesAndPermissions, TheApplicationListIsAskedForOnceTheCoordinatorRuns) {
    system.setRunningApplications({SystemAudioSource::application("us.zoom.xos", "Zoom")});
    // No refresh is called in this test. The drain alone has to bring the application into the
    // list.
    drain();
    EXPECT_EQ(system.availableSources().back().name, "Zoom");
}

TEST_F(SourcesAndPermissions, TheMicrophoneStatusIsReadAgainWhenAsked) {
    permissions.microphone = MicrophoneAuthorisation::denied;
    EXPECT_FALSE(coordinator().isMicrophoneAuthorised());
    coordinator().refreshMicrophoneStatus();
    EXPECT_EQ(coordinator().microphoneStatus(), MicrophoneAuthorisation::denied);
    bool answered = false;
    // Asking works even after a refusal: the fake grants it, and the answer replaces the denied
    // status once the queue has run.
    coordinator().requestMicrophoneAccess([&] { answered = true; });
    drain();
    EXPECT_TRUE(answered);
    EXPECT_EQ(coordinator().microphoneStatus(), MicrophoneAuthorisation::authorised);
    permissions.screen = false;
    // Read at the moment of the call, with no refresh or drain after the change.
    EXPECT_FALSE(coordinator().hasScreenRecordingAccess());
}

} // namespace
} // namespace nembit::test
