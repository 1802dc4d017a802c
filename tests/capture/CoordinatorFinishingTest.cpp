/*
 * Follows a capture from the stop, or a file from its import, to the final status: store the
 * recording, match the calendar, make the notes, then deliver to the archive and Teams. The
 * fixture's fakes stand at each boundary, and its clock and executors move only when a test
 * advances or drains them, so states in between can be examined. The recording is stored before
 * its notes exist, and later steps update it. Success is announced only when the library holds the
 * recording on disk. Problems with notes or deliveries become warnings and do not undo the save.
 */
#include "CoordinatorFixture.h"

#include "capture/ImportOutcome.h"
#include "library/SummaryPlaceholders.h"
#include "platform/calendar/VdirCalendarStore.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "support/TeamsStandIn.h"

#include <nlohmann/json.hpp>


namespace nembit::test {
namespace {

using Mode = CaptureMode;
// Three different ids, so a test that gets the wrong folder shows which source it came from. The
// parse result is dereferenced unchecked, so the texts have to be valid.
const Uuid kContext = *Uuid::parse("11111111-1111-4111-8111-111111111111");
const Uuid kChosen = *Uuid::parse("22222222-2222-4222-8222-222222222222");
const Uuid kGiven = *Uuid::parse("33333333-3333-4333-8333-333333333333");
const std::string kWebhook = TeamsStandIn::url();

// Adds to the fixture a log of status texts, since many of them are replaced before a drain
// returns and could not be read afterwards.
class Finishing : public CoordinatorFixture {
protected:
    Finishing() {
        // Starting from the present status keeps it out of the log. The changed signal also fires
        // for other state, so a text is logged only when it differs from the one before, and the
        // exact lists in the import tests depend on that.
        lastSeen = coordinator().statusMessage();
        watch = coordinator().changed.connect([this] {
            if (coordinator().statusMessage() == lastSeen) return;
            lastSeen = coordinator().statusMessage();
            statuses.push_back(lastSeen);
        });
    }

    // Records `seconds` of tone through `mode`'s source and stops.
    std::filesystem::path recordAndStop(Mode mode, const std::string& name = "take.wav", double seconds = 1.5) {
        const auto file = writeCapture(name, seconds);
        // The file is handed to the source that the mode will use, before recording starts,
        // because the source reports it at the stop.
        if (mode == Mode::microphoneOnly) mic.setRecordedFile(file);
        else system.setRecordedFile(file);
        record(mode);
        // The clock runs two seconds whatever the length of the file, so a test can tell a
        // measured duration of 1.5 from elapsed time.
        clock.advance(std::chrono::seconds(2));
        coordinator().stopRecording();
        drain();
        return file;
    }
    // Uses EXPECT because ASSERT can't be used in a function that returns a value. The empty
    // session avoids reading the front of an empty list once the count has failed.
    AudioRecordingSession only() {
        const auto stored = recordings();
        EXPECT_EQ(stored.size(), 1u);
        return stored.empty() ? AudioRecordingSession{} : stored.front();
    }
    bool sawStatus(const std::string& text) const {
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    }
    // Sending takes both the switch and a usable address.
    void connectTeams() {
        settings.setSendSummariesToTeams(true);
        settings.setTeamsWebhookUrl(kWebhook);
    }

    std::vector<std::string> statuses;
    std::string lastSeen;
    // Declared after the log and the last text its callback writes to, so it is destroyed before
    // them. A test that rebuilds the coordinator has to connect it again, as the old connection
    // belongs to the old one.
    Connection watch;
};

TEST_F(Finishing, AStoppedRecordingIsStoredAtOnceThenGetsItsNotes) {
    // Holding the notes job freezes the run after the recording is stored, so the first half of
    // the test sees the state a user has while waiting.
    notes.hold = true;
    notes.stages = {"Transcribing on this computer…", "Writing the notes…"};
    coordinator().setSelectedTemplate("Interview");
    const auto file = recordAndStop(Mode::microphoneOnly);

    // Stored before the notes, with the capture's facts and a placeholder.
    AudioRecordingSession first = only();
    EXPECT_TRUE(coordinator().isProcessing());
    EXPECT_EQ(first.title.rfind("Interview (", 0), 0u) << first.title;
    EXPECT_EQ(first.title.back(), ')');
    EXPECT_EQ(first.category, "Interview");
    EXPECT_EQ(first.sourceDeviceName, "Built-in microphone");
    EXPECT_EQ(first.localAudioURL, file);
    // This is the measured length of the file; the clock had moved by two seconds.
    EXPECT_DOUBLE_EQ(first.duration, 1.5);
    EXPECT_EQ(first.sampleRate, 16000);
    EXPECT_EQ(first.channelCount, 1);
    EXPECT_EQ(first.fileSizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_EQ(first.createdAt, clock.now().adding(-2)) << "made when its capture began, not at the stop";
    EXPECT_EQ(first.summary, summaryPlaceholderSaved());
    EXPECT_EQ(first.summary, "Audio saved on this computer. The notes have not been made yet.");
    ASSERT_TRUE(first.waveformSamples);
    EXPECT_EQ(first.waveformSamples->size(), 36u);
    // The waveform is scaled to its loudest point, so a steady tone reaches 1 from the first bar.
    EXPECT_EQ(first.waveformSamples->front(), 1.0f);
    EXPECT_EQ(tracker.stage(first.id), "Saving the audio…");
    EXPECT_FALSE(first.isStarred || first.isSyncedToR2 || first.isDispatchedToTeams);

    ASSERT_EQ(notes.requests.size(), 1u);
    const auto& request = notes.requests.front();
    EXPECT_EQ(request.audioFile, file);
    EXPECT_EQ(request.templateName, "Interview");
    EXPECT_EQ(request.clientFolderId, std::nullopt);
    EXPECT_TRUE(request.attendees.empty());
    EXPECT_TRUE(request.writeNotes);

    // Lets the held job report its stages and its result, which then replace the provisional title
    // and the placeholder in the same recording.
    notes.held();
    drain();
    const AudioRecordingSession done = only();
    EXPECT_EQ(done.title, "Launch review");
    EXPECT_EQ(done.summary, "Agreed to ship on Friday.");
    EXPECT_TRUE(sawStatus("Transcribing on this computer…"));
    EXPECT_TRUE(sawStatus("Writing the notes…"));
    EXPECT_EQ(coordinator().statusMessage(), "Saved to Notes.");
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
    EXPECT_EQ(tracker.stage(done.id), std::nullopt);
    EXPECT_FALSE(coordinator().isProcessing());
}

// A user in New York with an English, 12-hour clock, while it lives.
class NewYorkUser {
public:
    // The present defaults are saved in the initialiser list, before the body changes them. They
    // belong to the whole process, so without the restoring destructor later tests would run with
    // a New York user.
    NewYorkUser() : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale::getUS(), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/New_York"));
    }
    ~NewYorkUser() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        // adoptDefault takes ownership of the zone, so the pointer is released to it and not freed
        // twice.
        icu::TimeZone::adoptDefault(zone_.release());
    }

private:
    icu::Locale locale_;
    std::unique_ptr<icu::TimeZone> zone_;
};

// The title's time is the local short time of the user's locale and zone.
TEST_F(Finishing, TheTitleIsTheTemplateAndTheLocalShortTime) {
    std::string title;
    {
        NewYorkUser user;
        clock.set(Date{819128700}); // 2026-12-16 15:45 UTC as the recording begins
        // Without a suggested title from the notes, the provisional one made from template and
        // time survives to the end.
        notes.suggestedTitle.reset();
        recordAndStop(Mode::microphoneOnly);
        title = only().title;
    }
    // "10:45 AM", whichever space the locale data puts before the marker.
    EXPECT_EQ(title.rfind("Meeting (10:45", 0), 0u) << title;
    EXPECT_EQ(title.substr(title.size() - 3), "AM)") << title;
}

// A meeting recorded from nine to ten is the nine o'clock meeting: dated,
// titled and matched in the calendar by when its capture began.
TEST_F(Finishing, ARecordingCarriesTheMomentItsCaptureBegan) {
    NewYorkUser user;
    const Date nine{819122400}; // 2026-12-16 14:00 UTC, nine in New York
    // One second early, because the source opens before sound arrives: the clock reaches nine
    // exactly when the first level comes in.
    clock.set(nine.adding(-1));
    notes.suggestedTitle.reset();
    settings.setCalendarMatching(true);
    const auto calendars = dir.path() / "Calendars";
    // In a vdir each subfolder is a calendar, each .ics file an item, and displayname holds the
    // calendar's name.
    writeFile(calendars / "work/displayname", "Work");
    const auto event = [](const char* uid, const char* start, const char* title) {
        return std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:") + uid +
               "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + start + "\r\nDURATION:PT1H\r\nSUMMARY:" + title +
               "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    writeFile(calendars / "work/planning.ics", event("p1", "20261216T140000Z", "Planning"));
    // Retro starts at 15:00 UTC, the very moment of the stop. A match by stop time would pick it,
    // whereas a match by the beginning picks Planning, which covers 14:00 to 15:00.
    writeFile(calendars / "work/retro.ics", event("r1", "20261216T150000Z", "Retro"));
    VdirCalendarStore store(calendars);
    CalendarManager bridge({store, {}, clock, main.executor(), "UTC"});
    // The real calendar is set before the rebuild, since the coordinator takes its calendar when
    // it is made.
    realCalendar = &bridge;
    rebuild(mic);

    mic.setRecordedFile(writeCapture("nine.wav", 2.0));
    coordinator().setCaptureMode(Mode::microphoneOnly);
    coordinator().startRecording();
    drain();
    // The source is open a second before its first audio comes.
    clock.advance(std::chrono::seconds(1));
    // The first level marks the start of the capture. Taking the time from startRecording instead
    // would give one second to nine.
    mic.emitLevel(0.3f);
    drain();
    clock.advance(std::chrono::hours(1));
    coordinator().stopRecording();
    drainUntil([&] { return !coordinator().isProcessing(); });
    const auto stored = only();
    EXPECT_EQ(stored.createdAt, nine);
    EXPECT_EQ(stored.title.rfind("Meeting (9:00", 0), 0u) << stored.title;
    EXPECT_EQ(stored.calendarEventTitle, "Planning") << "not the meeting that starts at the stop";
    // The coordinator must not outlive the bridge.
    realCalendar = nullptr;
    rebuild(mic);
}

TEST_F(Finishing, TheStopAndTheSourcesOwnCompletionMakeOneRecording) {
    const auto file = recordAndStop(Mode::systemAudio);
    drainUntil([&] { return !system.isRunning(); });
    bool finishedAgain = false;
    // A second completion with the same file name is taken as the same capture, even from another
    // folder. Its callback still has to run, and at once, because a caller waiting on it would
    // otherwise hang.
    coordinator().finishCapture(dir.path() / "elsewhere" / file.filename(), [&] { finishedAgain = true; });
    EXPECT_TRUE(finishedAgain);
    drain();
    EXPECT_EQ(recordings().size(), 1u);
    EXPECT_EQ(coordinator().statusMessage(), "Saved to Notes.");
}

TEST_F(Finishing, TheDeviceNameSaysWhatWasRecorded) {
    struct Case {
        Mode mode;
        bool includeMicrophone;
        const char* expected;
    } cases[] = {
        {Mode::microphoneOnly, true, "Built-in microphone"},
        {Mode::systemAudio, true, "All system audio and microphone"},
        {Mode::systemAudio, false, "All system audio"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        system.setIncludeMicrophone(c.includeMicrophone);
        // Every take needs a new name: a repeated one would count as a capture already handled.
        recordAndStop(c.mode, "take" + std::to_string(++n) + ".wav");
        // Both sources must have come to rest before the next pass starts one of them.
        drainUntil([&] { return !mic.isRunning() && !system.isRunning(); });
        // The newest recording comes first in the list, so front is the one just made.
        EXPECT_EQ(recordings().front().sourceDeviceName, c.expected);
    }
}

TEST_F(Finishing, ACalendarMatchNamesTheMeetingAndItsAttendees) {
    settings.setCalendarMatching(true);
    calendar.meeting = CalendarManager::Meeting{"Weekly sync", {"Ann Lee", "bo@example.com"}, clock.now()};
    recordAndStop(Mode::microphoneOnly);
    const auto stored = only();
    EXPECT_EQ(stored.calendarEventTitle, "Weekly sync");
    EXPECT_EQ(stored.calendarAttendees, (std::vector<std::string>{"Ann Lee", "bo@example.com"}));
    ASSERT_EQ(notes.requests.size(), 1u);
    // The attendees go to the notes request as well as to the recording, so the match has to be
    // settled before the notes begin.
    EXPECT_EQ(notes.requests.front().attendees, (std::vector<std::string>{"Ann Lee", "bo@example.com"}));

    // With matching off the calendar is not asked.
    settings.setCalendarMatching(false);
    recordAndStop(Mode::microphoneOnly, "second.wav");
    // The count stays at the one question from the first recording, which proves that the calendar
    // was not consulted and its answer then dropped.
    EXPECT_EQ(calendar.asked, 1);
    EXPECT_EQ(recordings().front().calendarEventTitle, std::nullopt);
}

TEST_F(Finishing, ASlowCalendarNeverHoldsTheNotesBack) {
    settings.setCalendarMatching(true);
    calendar.meeting = CalendarManager::Meeting{"Weekly sync", {"Ann Lee"}, clock.now()};
    // The question is asked but stays open, so only the time limit can let the notes go ahead.
    calendar.holdAnswers = true;
    recordAndStop(Mode::microphoneOnly);
    EXPECT_EQ(calendar.asked, 1);
    EXPECT_TRUE(notes.requests.empty()) << "a moment's wait for the meeting match";

    // Three seconds on the test clock are past the limit. The run then goes on as if there were no
    // meeting, and ends fully instead of staying busy until the calendar answers.
    clock.advance(std::chrono::seconds(3));
    drain();
    ASSERT_EQ(notes.requests.size(), 1u);
    EXPECT_TRUE(notes.requests.front().attendees.empty());
    EXPECT_FALSE(coordinator().isProcessing()) << coordinator().statusMessage();

    // The answer that comes after the notes is let go.
    calendar.answerHeld();
    drain();
    // A late answer must neither start a second notes job nor change the recording that is already
    // complete.
    EXPECT_EQ(notes.requests.size(), 1u);
    EXPECT_EQ(only().calendarEventTitle, std::nullopt);
}

TEST_F(Finishing, ARecordingMadeDuringACalendarEventCarriesItsTitleAndAttendees) {
    settings.setCalendarMatching(true);
    const auto calendars = dir.path() / "Calendars";
    // The event began ten minutes ago and lasts an hour, so the capture falls inside it. The start
    // is written in UTC to match the Z in the format.
    const auto t = static_cast<time_t>(clock.now().adding(-600).unixSeconds());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char start[32];
    std::strftime(start, sizeof start, "%Y%m%dT%H%M%SZ", &tm);
    writeFile(calendars / "work/displayname", "Work");
    writeFile(calendars / "work/standup.ics",
              std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:s1\r\n"
                          "DTSTAMP:20260101T000000Z\r\nDTSTART:") +
                  start +
                  "\r\nDURATION:PT1H\r\nSUMMARY:Design review\r\n"
                  "ATTENDEE;CN=Ann Lee:mailto:ann@example.test\r\nATTENDEE:mailto:bo@example.test\r\n"
                  "END:VEVENT\r\nEND:VCALENDAR\r\n");
    VdirCalendarStore store(calendars);
    CalendarManager bridge({store, {}, clock, main.executor(), "UTC"});
    realCalendar = &bridge;
    rebuild(mic);
    recordAndStop(Mode::microphoneOnly);
    const auto stored = only();
    EXPECT_EQ(stored.calendarEventTitle, "Design review");
    // An attendee without a CN is known by the mail address, with the mailto prefix removed.
    EXPECT_EQ(stored.calendarAttendees, (std::vector<std::string>{"Ann Lee", "bo@example.test"}));
    // The coordinator must not outlive the bridge.
    realCalendar = nullptr;
    rebuild(mic);
}

TEST_F(Finishing, TheContextFolderFilesTheRecordingAndTheSelectionComesBack) {
    // Both a folder and no folder are tried as the earlier selection, as putting back an empty
    // choice is easily forgotten.
    for (const std::optional<Uuid>& before : {std::optional<Uuid>(kChosen), std::optional<Uuid>()}) {
        SCOPED_TRACE(before ? "a folder was selected" : "no folder was selected");
        const std::string name = before ? "with.wav" : "without.wav";
        coordinator().setSelectedFolderId(before);
        // The context is set again on each pass. It decides where this recording is filed and
        // leaves the user's own selection as it was.
        coordinator().setContextFolderId(kContext);
        const auto file = recordAndStop(Mode::microphoneOnly, name);
        drainUntil([&] { return !mic.isRunning(); });
        EXPECT_EQ(recordings().front().clientFolderId, kContext);
        EXPECT_EQ(notes.requests.back().clientFolderId, kContext);
        EXPECT_EQ(coordinator().selectedFolderId(), before);
    }
}

TEST_F(Finishing, WithAutomaticNotesOffTheTranscriptIsKeptArchivedButNotSent) {
    settings.setAutoSummarize(false);
    connectTeams();
    canArchive = true;
    // The outcome carries a transcript but no notes, as the request with writeNotes off asks for.
    notes.outcome.summarySkipped = true;
    notes.outcome.transcript = "hello there";
    recordAndStop(Mode::microphoneOnly);

    EXPECT_FALSE(notes.requests.front().writeNotes);
    const auto stored = only();
    EXPECT_EQ(stored.summary, "Transcribed on this computer. The notes are written when you ask for them.");
    EXPECT_EQ(stored.transcriptText, "hello there");
    // Teams gets notes, and here there are none yet, so nothing is sent although the connection is
    // set up. The archive holds the audio and does not depend on notes.
    EXPECT_TRUE(teams.cards.empty());
    EXPECT_TRUE(stored.isSyncedToR2);
    EXPECT_EQ(stored.r2RemotePath, "users/u/" + stored.id.toString() + ".m4a.sealed");
    EXPECT_EQ(coordinator().statusMessage(), "Saved to Notes.");
}

TEST_F(Finishing, NotesReachATeamsStandInThroughTheAppsDispatcher) {
    TeamsStandIn peer;
    HttpClient http{peer.clientOptions()};
    ThreadPoolExecutor posts{1, "teams"};
    HttpTeamsWebhookDispatcher dispatcher{http, posts, clock};
    // The fake passes its cards on to the app's own dispatcher, so this run covers the real
    // request and its JSON, sent to a local peer.
    teams.forwardTo = &dispatcher;
    connectTeams();
    recordAndStop(Mode::microphoneOnly);
    // The post runs on a pool thread, so its end may come after a single drain. Waiting for the
    // final status covers that.
    drainUntil([&] { return coordinator().statusMessage() == "Saved to Notes."; });
    EXPECT_TRUE(only().isDispatchedToTeams);
    const auto bodies = peer.bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The count is asserted first, since indexing an empty list of bodies would be undefined. In
    // the card, the title is block 0 and the notes are block 2.
    const auto card = nlohmann::json::parse(bodies[0])["attachments"][0]["content"]["body"];
    EXPECT_EQ(card[0]["text"], "Launch review");
    EXPECT_EQ(card[2]["text"], "Agreed to ship on Friday.");
}

// Each row sets both deliveries and the notes job, then checks the status, the combined notice,
// and the marks on the recording. A failure in one delivery must not keep the other from running.
TEST_F(Finishing, DeliveriesRunWhenAskedAndTheirProblemsAreCollected) {
    struct Case {
        const char* what;
        std::string webhook;
        bool archiveOn;
        std::optional<std::string> archiveFailure;
        std::optional<std::string> teamsFailure;
        std::vector<std::string> notesProblems;
        bool expectCard;
        const char* status;
        std::optional<std::string> lastError;
    } cases[] = {
        {"both delivered", kWebhook, true, {}, {}, {}, true, "Saved to Notes.", {}},
        {"an address of spaces sends nothing", "   \n", false, {}, {}, {}, false, "Saved to Notes.", {}},
        {"archive fails, Teams succeeds", kWebhook, true, "Bucket refused.", {}, {}, true, "Saved with warnings",
         "The audio was not backed up to your archive: Bucket refused."},
        {"a transcription problem comes before a Teams failure", kWebhook, false, {}, "Bad address.",
         {"The transcript came back empty."}, true, "Saved with warnings",
         "The transcript came back empty. The notes were not sent to Teams: Bad address."},
        {"a problem worded as a clause reads as a sentence in the notice", kWebhook, false, {}, {},
         {"who said what is not marked: the transcript came from the smaller recogniser built into nembit", "managed AI: Busy."},
         true, "Saved with warnings",
         "Who said what is not marked: the transcript came from the smaller recogniser built into nembit. Managed AI: Busy."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.setSendSummariesToTeams(true);
        settings.setTeamsWebhookUrl(c.webhook);
        canArchive = c.archiveOn;
        archive.failure = c.archiveFailure;
        teams.failure = c.teamsFailure;
        notes.outcome.problems = c.notesProblems;
        // The fakes and the log live through the whole loop, so what the previous row left has to
        // go before the counts below mean anything.
        teams.cards.clear();
        archive.requests.clear();
        statuses.clear();
        recordAndStop(Mode::microphoneOnly, "take" + std::to_string(++n) + ".wav");
        drainUntil([&] { return !mic.isRunning(); });

        const auto stored = recordings().front();
        EXPECT_EQ(coordinator().statusMessage(), c.status);
        if (c.lastError) {
            EXPECT_EQ(coordinator().lastError(), c.lastError);
        }
        EXPECT_EQ(archive.requests.size(), c.archiveOn ? 1u : 0u);
        // A recording is marked as backed up only when the archive ran and did not fail. The Teams
        // mark and its time follow the same rule, so a failed delivery isn't shown as done.
        EXPECT_EQ(stored.isSyncedToR2, c.archiveOn && !c.archiveFailure);
        EXPECT_EQ(sawStatus("Backing up to your archive…"), c.archiveOn);
        ASSERT_EQ(teams.cards.size(), c.expectCard ? 1u : 0u);
        if (c.expectCard) {
            EXPECT_TRUE(sawStatus("Sending the notes to Microsoft Teams…"));
            EXPECT_EQ(teams.cards[0].webhook, c.webhook);
            EXPECT_EQ(teams.cards[0].title, "Launch review");
            EXPECT_EQ(teams.cards[0].summary, "Agreed to ship on Friday.");
            EXPECT_EQ(teams.cards[0].source, "Built-in microphone");
        }
        EXPECT_EQ(stored.isDispatchedToTeams, c.expectCard && !c.teamsFailure);
        EXPECT_EQ(stored.teamsDispatchedAt.has_value(), c.expectCard && !c.teamsFailure);
    }
}

TEST_F(Finishing, TheArchiveGetsTheOwnBucketSettingsAndTheAccountsToken) {
    canArchive = true;
    settings.setR2BucketName("meetings");
    settings.setR2AccountId("acct");
    settings.setR2AccessKeyId("AKID");
    settings.setR2SecretAccessKey("secret");
    settings.setApiToken("api-token");
    recordAndStop(Mode::microphoneOnly, "one.wav");
    // Before this the account has no session token and the API token from the settings is used.
    // Once there is one it takes precedence, and it is read for each request, without rebuilding
    // the coordinator.
    account.setSessionToken("session-token");
    recordAndStop(Mode::microphoneOnly, "two.wav");

    ASSERT_EQ(archive.requests.size(), 2u);
    const auto& first = archive.requests[0];
    EXPECT_EQ(first.bucketName, "meetings");
    EXPECT_EQ(first.accountId, "acct");
    EXPECT_EQ(first.accessKeyId, "AKID");
    EXPECT_EQ(first.secretAccessKey, "secret");
    EXPECT_EQ(first.serviceAddress, "http://127.0.0.1:9");
    EXPECT_EQ(first.bearerToken, "api-token");
    EXPECT_EQ(archive.requests[1].bearerToken, "session-token");
    EXPECT_EQ(archive.requests[1].file.filename(), "two.wav");
}

TEST_F(Finishing, ASessionTheStoreRefusesIsNotReportedSavedNorDelivered) {
    AudioRecordingSession earlier;
    earlier.id = Uuid::random();
    earlier.title = "Earlier";
    // The same file name in another folder is enough for the store to refuse the new recording.
    earlier.localAudioURL = dir.path() / "old" / "take.wav";
    ASSERT_TRUE(store->add(earlier));
    connectTeams();
    canArchive = true;

    recordAndStop(Mode::microphoneOnly, "take.wav");

    EXPECT_NE(coordinator().statusMessage(), "Saved to Notes.");
    // The reason is shown as the status itself and names the file. As nothing was stored, the run
    // stops before notes and deliveries, and the stage is cleared so that no recording looks busy.
    EXPECT_EQ(coordinator().lastError(), coordinator().statusMessage());
    EXPECT_NE(coordinator().lastError()->find("take.wav"), std::string::npos);
    EXPECT_FALSE(coordinator().isProcessing());
    EXPECT_TRUE(notes.requests.empty());
    EXPECT_TRUE(archive.requests.empty());
    EXPECT_TRUE(teams.cards.empty());
    ASSERT_EQ(recordings().size(), 1u);
    EXPECT_EQ(recordings().front().title, "Earlier");
    EXPECT_TRUE(tracker.activeStages().empty());
}

// A recording the library could not write is kept in memory with its notes,
// but never called saved: the screen says why first, and says saved once a
// later try gets it onto the disk.
TEST_F(Finishing, ARecordingTheIndexCouldNotTakeIsNotCalledSavedUntilItIs) {
    // A non-empty folder where the index file belongs makes every write of the index fail, without
    // depending on file permissions.
    std::filesystem::create_directories(store->fileURL() / "blocker");
    recordAndStop(Mode::microphoneOnly, "take.wav");

    EXPECT_EQ(coordinator().statusMessage(), "Not saved yet");
    EXPECT_FALSE(sawStatus("Saved to Notes.") || sawStatus("Saved with warnings"));
    ASSERT_TRUE(coordinator().lastError());
    EXPECT_EQ(coordinator().lastError()->rfind("Your library could not be saved. ", 0), 0u) << *coordinator().lastError();
    const AudioRecordingSession held = only();
    // The run goes through to the notes despite the failed write, so nothing is lost while the app
    // stays open.
    EXPECT_EQ(held.title, "Launch review") << "the notes are kept in memory";
    EXPECT_EQ(held.summary, "Agreed to ship on Friday.");

    // With the folder gone the index can be written. Five seconds on the clock set off the store's
    // own retry, and the status follows without any call to the coordinator.
    std::filesystem::remove_all(store->fileURL());
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(coordinator().statusMessage(), "Saved to Notes.");
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
    EXPECT_TRUE(store->holdsSavedRecording(held.id));
}

// A library that writes on a writer of its own: the status says saved only
// once the write that holds the recording got through, and a write that
// fails is not called saved.
TEST_F(Finishing, ARecordingIsCalledSavedOnlyOnceTheWriteThatHoldsItEnds) {
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the write fails" : "the write gets through");
        // Loading and writing each get an executor that runs only when drained, so the test
        // decides when a write ends.
        ManualExecutor loads, writes;
        const AppPaths paths = AppPaths::underRoot(dir.path() / (fails ? "failing" : "writing"));
        RecordingStore writing(paths, clock, defaults, loads, main.executor(), nullptr, &writes);
        // The load has to be complete before the store is used: first the reading, then its result
        // on the main executor.
        loads.drain();
        drain();
        sharedStore = &writing;
        rebuild(mic);
        statuses.clear();
        // Unlike the fixture's own log this one keeps repeats, which does no harm as only the
        // presence of a text is checked.
        watch = coordinator().changed.connect([this] { statuses.push_back(coordinator().statusMessage()); });
        // The blocker goes in after the load, so that this run fails in writing and not in
        // reading.
        if (fails) std::filesystem::create_directories(writing.fileURL() / "blocker");
        recordAndStop(Mode::microphoneOnly, "take.wav");
        // At this point the run has done all it can and the write is still queued.
        EXPECT_FALSE(sawStatus("Saved to Notes.")) << "said before the write ended";
        EXPECT_TRUE(writing.savingInBackground());

        // A finished write reports back through the main executor and may lead to another write,
        // so the two are drained in turn. The limit of 100 turns makes a store that never settles
        // fail the checks below instead of hanging the test.
        for (int turn = 0; writing.savingInBackground() && turn < 100; ++turn) {
            writes.drain();
            drain();
        }
        EXPECT_EQ(coordinator().statusMessage(), fails ? "Not saved yet" : "Saved to Notes.");
        EXPECT_EQ(sawStatus("Saved to Notes."), !fails);
        EXPECT_FALSE(coordinator().isProcessing());
        // The coordinator has to let go of this store before it is destroyed at the end of the
        // pass.
        sharedStore = nullptr;
        rebuild(mic);
    }
}

// An index that could not be read as the app started is never written over:
// a recording made then is not called saved, and the status says why in the
// notice's words.
TEST_F(Finishing, ARecordingMadeWhileTheIndexCouldNotBeReadIsNotCalledSaved) {
    // The folder is there before the new store is made, so it is the first reading that fails. In
    // the tests above the store had loaded normally and only its writes failed.
    std::filesystem::create_directories(store->fileURL() / "inside");
    store = std::make_unique<RecordingStore>(AppPaths::underRoot(dir.path()), clock, defaults);
    rebuild(mic);
    watch = coordinator().changed.connect([this] { statuses.push_back(coordinator().statusMessage()); });
    ASSERT_TRUE(store->saveProblem()) << "said from the start";
    recordAndStop(Mode::microphoneOnly, "take.wav");

    EXPECT_EQ(coordinator().statusMessage(), "Not saved yet");
    EXPECT_FALSE(sawStatus("Saved to Notes."));
    ASSERT_TRUE(coordinator().lastError());
    EXPECT_EQ(coordinator().lastError()->rfind(*store->saveProblem(), 0), 0u) << *coordinator().lastError();
    EXPECT_NE(coordinator().lastError()->find("could not be read"), std::string::npos);
    EXPECT_EQ(only().summary, "Agreed to ship on Friday.") << "kept in memory with its notes";
    // The unreadable index is left exactly as it was found, even after a recording has been made
    // and given its notes.
    EXPECT_TRUE(std::filesystem::is_directory(store->fileURL()));
}

// One deleted while the library could not be written is not left "Not saved yet" once it can be.
TEST_F(Finishing, ARecordingDeletedBeforeItCouldBeSavedLeavesNoNotSavedStatus) {
    std::filesystem::create_directories(store->fileURL() / "blocker");
    recordAndStop(Mode::microphoneOnly, "take.wav");
    ASSERT_EQ(coordinator().statusMessage(), "Not saved yet");

    // The recording existed only in memory, and the coordinator was still waiting to call it
    // saved. After the delete there is nothing to wait for, so the successful retry has to bring
    // back the resting status and clear the error.
    ASSERT_TRUE(store->deleteRecording(only().id));
    std::filesystem::remove_all(store->fileURL());
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(coordinator().statusMessage(), "Ready to record");
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
}

TEST_F(Finishing, ANewRecordingMayStartWhileTheLastOneIsFinishing) {
    // The held notes keep the first recording in its processing state for the whole test.
    notes.hold = true;
    recordAndStop(Mode::microphoneOnly, "first.wav");
    // Processing goes on while the microphone comes to rest: the source only has to be free, not
    // the notes finished.
    drainUntil([&] { return !mic.isRunning(); });
    ASSERT_TRUE(coordinator().isProcessing());
    mic.setRecordedFile(writeCapture("second.wav", 0.5));
    record(Mode::microphoneOnly);
    EXPECT_TRUE(coordinator().isRecording());
    // An import, though, waits for the finishing.
    coordinator().importAudioFiles({dir.path() / "call.mp3"}, std::nullopt);
    drain();
    // The import is turned away, not queued: after the drain no file has reached the importer.
    EXPECT_TRUE(imported.empty());
}

// The same fixture under a second suite name, so the import tests are reported and can be run on
// their own.
class Import : public Finishing {};

TEST_F(Import, EachFileIsImportedInTurnAndAFailureDoesNotStopTheRest) {
    // Failures are keyed by file name, so one file of a run can fail while its neighbours succeed.
    importFailures["b.m4a"] = "The selected file does not contain readable audio.";
    coordinator().importAudioFiles({dir.path() / "a.mp3", dir.path() / "b.m4a", dir.path() / "c.wav"}, std::nullopt);
    EXPECT_TRUE(coordinator().isProcessing());
    drain();

    // The complete sequence is compared, which proves that the files go one after another: no text
    // of c.wav appears before b.m4a has failed. The final name is the file name without its
    // extension.
    const std::vector<std::string> expected = {
        "Importing a.mp3…", "Transcribing imported audio…", "Imported a",
        "Importing b.m4a…", "Transcribing imported audio…", "Import failed",
        "Importing c.wav…", "Transcribing imported audio…", "Imported c",
    };
    EXPECT_EQ(statuses, expected);
    // The error of the second file is still there after the third succeeded, so a later success
    // doesn't hide it.
    EXPECT_EQ(coordinator().lastError(), "The selected file does not contain readable audio.");
    EXPECT_FALSE(coordinator().isProcessing());
    EXPECT_EQ(recordings().size(), 2u);

    // An empty list does nothing.
    statuses.clear();
    coordinator().importAudioFiles({}, std::nullopt);
    drain();
    EXPECT_TRUE(statuses.empty());
}

// The end of a run tells, once, what became of each file, after the run stops counting as an import.
TEST_F(Import, TheEndOfARunTellsWhatBecameOfEachFile) {
    importFailures["b.m4a"] = "The selected file does not contain readable audio.";
    std::vector<Toast> ends;
    const Connection ended = coordinator().importEnded.connect([&](const ImportOutcome& outcome) {
        // Checked inside the callback, because a listener may want to start the next import and
        // would be refused if this one still counted.
        EXPECT_FALSE(coordinator().isImporting());
        ends.push_back(outcome.toast());
    });
    coordinator().importAudioFiles({dir.path() / "a.mp3", dir.path() / "b.m4a", dir.path() / "c.wav"}, std::nullopt);
    EXPECT_TRUE(coordinator().isImporting());
    drain();
    // Several files give a count, and each problem is led by its file name. A single file, as
    // below, is named directly. A file that failed makes the whole message a failure, and a
    // delivery problem alone makes it a warning.
    EXPECT_EQ(ends, (std::vector<Toast>{{"Imported 2 of 3 files. b.m4a: The selected file does not contain readable audio.",
                                         Toast::Kind::failure}}));

    connectTeams();
    teams.failure = "The Teams address was refused.";
    coordinator().importAudioFiles({dir.path() / "Retro.mp3"}, std::nullopt);
    drain();
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1], (Toast{"Imported Retro. The notes were not sent to Teams: The Teams address was refused.",
                              Toast::Kind::warning}));
}

TEST_F(Import, AnImportTheIndexCouldNotTakeIsNotCalledImported) {
    std::vector<Toast> ends;
    const Connection ended = coordinator().importEnded.connect([&](const ImportOutcome& outcome) {
        ends.push_back(outcome.toast());
    });
    // The file itself is imported without trouble; only the index write is blocked, so the result
    // is held in memory and the end of the run reports a failure.
    std::filesystem::create_directories(store->fileURL() / "blocker");
    coordinator().importAudioFiles({dir.path() / "Retro.mp3"}, std::nullopt);
    drain();
    EXPECT_FALSE(sawStatus("Imported Retro"));
    EXPECT_EQ(coordinator().statusMessage(), "Not saved yet");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].isFailure());
    EXPECT_NE(ends[0].message.find("Your library could not be saved."), std::string::npos) << ends[0].message;
    EXPECT_EQ(recordings().size(), 1u) << "kept in memory";

    // Once a later try gets it onto the disk, the status says so.
    std::filesystem::remove_all(store->fileURL());
    clock.advance(std::chrono::seconds(5));
    // After the retry, the text is the one the import would have ended with, not the wording used
    // for recordings.
    EXPECT_EQ(coordinator().statusMessage(), "Imported Retro");
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
}

TEST_F(Import, AnImportedFileIsDeliveredEvenWithItsNotesSkipped) {
    connectTeams();
    canArchive = true;
    coordinator().importAudioFiles({dir.path() / "Team call.mp3"}, std::nullopt);
    drain();
    EXPECT_TRUE(sawStatus("Backing up to your archive…"));
    // The import had ended its stage; the deliveries do not make the recording busy again.
    EXPECT_TRUE(tracker.activeStages().empty());
    ASSERT_EQ(teams.cards.size(), 1u);
    // Here the placeholder is sent in place of notes. This differs from a recording with skipped
    // notes, which sends nothing to Teams.
    EXPECT_EQ(teams.cards[0].summary, summaryPlaceholderTranscribed());
    EXPECT_EQ(coordinator().statusMessage(), "Imported Team call");
    EXPECT_TRUE(recordings().front().isDispatchedToTeams);

    // A failed delivery lowers the status to a warning, but the file stays imported.
    teams.failure = "The Teams address was refused.";
    coordinator().importAudioFiles({dir.path() / "Retro.mp3"}, std::nullopt);
    drain();
    EXPECT_EQ(coordinator().statusMessage(), "Imported with warnings");
    EXPECT_EQ(coordinator().lastError(), "The notes were not sent to Teams: The Teams address was refused.");
}

// What went wrong with an imported file's transcript or notes is said with what went wrong delivering it, so an
// import whose notes failed is not called imported without a word.
TEST_F(Import, WhatWentWrongWithTheNotesIsSaidAsAWarning) {
    std::vector<Toast> ends;
    const Connection ended = coordinator().importEnded.connect([&](const ImportOutcome& outcome) {
        ends.push_back(outcome.toast());
    });
    importProblems["Retro.mp3"] = {"The transcript came back empty."};
    connectTeams();
    teams.failure = "The Teams address was refused.";
    coordinator().importAudioFiles({dir.path() / "Retro.mp3"}, std::nullopt);
    drain();
    EXPECT_EQ(coordinator().statusMessage(), "Imported with warnings");
    // The transcript's problem comes first and the delivery's second, in the order in which they
    // happened.
    EXPECT_EQ(coordinator().lastError(),
              "The transcript came back empty. The notes were not sent to Teams: The Teams address was refused.");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (Toast{"Imported Retro. The transcript came back empty. The notes were not sent to Teams: "
                              "The Teams address was refused.",
                              Toast::Kind::warning}));

    teams.failure.reset();
    coordinator().importAudioFiles({dir.path() / "Retro.mp3", dir.path() / "Plan.mp3"}, std::nullopt);
    drain();
    // The status line speaks for the last file alone, and Plan went through without trouble. The
    // earlier warning about Retro survives only in the closing message, so that has to cover the
    // whole run.
    EXPECT_EQ(coordinator().statusMessage(), "Imported Plan");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1], (Toast{"Imported 2 files. Retro.mp3: The transcript came back empty.", Toast::Kind::warning}));
}

TEST_F(Import, TheFolderIsTheGivenOneElseTheContextElseTheSelection) {
    struct Case {
        const char* what;
        // Each row takes away the strongest source of the one before, so the next in rank has to
        // step in. Setting an empty value clears what the previous row left behind.
        std::optional<Uuid> given, context, selected, expected;
    } cases[] = {
        {"given wins", kGiven, kContext, kChosen, kGiven},
        {"then the context", {}, kContext, kChosen, kContext},
        {"then the selection", {}, {}, kChosen, kChosen},
        {"else none", {}, {}, {}, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        coordinator().setContextFolderId(c.context);
        coordinator().setSelectedFolderId(c.selected);
        // New file names keep the imports apart, and front then gives the recording of this row.
        coordinator().importAudioFiles({dir.path() / ("file" + std::to_string(++n) + ".mp3")}, c.given);
        drain();
        EXPECT_EQ(recordings().front().clientFolderId, c.expected);
    }
}

} // namespace
} // namespace nembit::test
