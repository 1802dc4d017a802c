// The recording screen's Details tab: talk time, the conversation's figures,
// the audio file's facts and the archive and Teams actions.
#include "ui/recording/InsightsView.h"

#include "../capture/CaptureScreenshot.h"
#include "RecordingFixture.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingFileFacts.h"
#include "support/TempDir.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QMessageBox>

namespace nembit {
namespace {

using Contents = AudioFileDescription::Contents;

// Only the speaker and the times matter to the figures, so the id is random and the text is the
// same for each turn.
SpeakerSegment turn(const std::string& speaker, double start, double end) {
    return SpeakerSegment::make(Uuid::random(), speaker, std::nullopt, start, end, "words");
}

// Each test drives one view through shown() and reads back the text it displays. The view's
// callbacks capture the fixture, so the fields they use are declared before the view: they are
// built first and destroyed last.
class InsightsViewTest : public ::testing::Test {
protected:
    // With contents and onDisk left out, the view is in the state before the file probe has
    // answered. The two false values say that neither a backup nor a Teams send is running.
    InsightsView& shown(const AudioRecordingSession& session, std::optional<Contents> contents = std::nullopt,
                           std::optional<std::int64_t> onDisk = std::nullopt) {
        view.present(session, contents, onDisk, false, false);
        // The view is never put in a window here, so it is given a width and its own preferred
        // height by hand.
        view.resize(640, view.sizeHint().height());
        return view;
    }

    QStringList figures() {
        QStringList out;
        for (const auto& row : view.talkRows()) out << row.name->plainText() + " " + row.figures->plainText();
        return out;
    }
    // The values come in the order word count, pace, duration, which is the order the tables of
    // expected figures use.
    QStringList conversation() {
        QStringList out;
        for (NembitText* value : view.conversationValues()) out << value->plainText();
        return out;
    }

    // The application comes before any widget.
    bool app = (test::qtTestApp(), true);
    // Each callback adds its name here, so a test can check both which actions ran and in what
    // order.
    QStringList calls;
    bool signedIn = true;
    bool archivable = false;
    // The first group holds the actions and the second the questions the view asks. The answers
    // are read from the fields at the time of asking, so a test sets the fields and then presents
    // again.
    InsightsView view{{[this] { calls << "archive"; }, [this] { calls << "teams"; }, [this] { calls << "remove"; }},
                         {[this](const AudioRecordingSession&) { return archivable; }, [this] { return signedIn; }}};
};

TEST_F(InsightsViewTest, TalkTimeAndConversationFiguresForEdgeCases) {
    const struct {
        const char* what;
        // No list and an empty list must look alike: neither gives a talk row.
        std::optional<std::vector<SpeakerSegment>> segments;
        // Words are split at blanks, tabs and line breaks, and a run of blanks counts once, so "a
        // b\nc\td  e" is five words.
        std::optional<std::string> transcript;
        // In seconds. Minutes do not roll over into hours: 3725 is 62 minutes and 5 seconds and
        // reads 62:05. Pace needs both words and a length, or it is a dash; five words in 120
        // seconds are 2.5 a minute and read 2 WPM.
        double duration;
        // Longest talker first. A share is of all the talk added up, not of the recording's
        // length: 60 and 60 seconds that overlap make 120 seconds of talk in a 90 second
        // recording, and each reads 50%. Fractions are dropped, so 666 and 334 of 1000 read 66%
        // and 33%, and 10.5 plus 10 seconds read 20s.
        QStringList talk;
        QStringList figures; // word count, pace, duration
    } cases[] = {
        {"no segments, no transcript, no length", std::nullopt, std::nullopt, 0, {}, {"0", "-", "00:00"}},
        {"an empty list of segments", std::vector<SpeakerSegment>{}, "", 60, {}, {"0", "-", "01:00"}},
        {"one speaker", std::vector<SpeakerSegment>{turn("Ada", 0, 10.5), turn("Ada", 20, 30)}, "one two three", 0,
         {"Ada 100% \u00B7 20s"}, {"3", "-", "00:00"}},
        {"two thirds and one third", std::vector<SpeakerSegment>{turn("Ada", 0, 666), turn("Bob", 666, 1000)},
         "a b\nc\td  e", 120, {"Ada 66% \u00B7 666s", "Bob 33% \u00B7 334s"}, {"5", "2 WPM", "02:00"}},
        // Binary rounding: 29 s of 100 is 0.29, and 0.29 × 100 is 28.999…; it reads 29%.
        {"shares that rounding would shave", std::vector<SpeakerSegment>{turn("Ada", 0, 29), turn("Bob", 29, 100)},
         std::nullopt, 3725, {"Bob 71% \u00B7 71s", "Ada 29% \u00B7 29s"}, {"0", "-", "62:05"}},
        {"overlapping speakers each keep their own time",
         std::vector<SpeakerSegment>{turn("Ada", 0, 60), turn("Bob", 30, 90)}, std::nullopt, 90,
         {"Ada 50% \u00B7 60s", "Bob 50% \u00B7 60s"}, {"0", "-", "01:30"}},
        {"a reversed segment counts one second",
         std::vector<SpeakerSegment>{turn("Ada", 10, 5), turn("Bob", 0, 3)}, std::nullopt, 4500,
         {"Bob 75% \u00B7 3s", "Ada 25% \u00B7 1s"}, {"0", "-", "75:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioRecordingSession r;
        r.speakerSegments = c.segments;
        r.transcriptText = c.transcript;
        r.duration = c.duration;
        // The same view takes every case in turn, so rows left over from the case before would
        // show up as a failure.
        shown(r);
        EXPECT_EQ(figures(), c.talk);
        EXPECT_EQ(conversation(), c.figures);
        // With no talk rows the Talk time section is left out altogether, and Conversation moves
        // up to first place.
        EXPECT_EQ(view.sectionTitles().front(), c.talk.isEmpty() ? "Conversation" : "Talk time");
    }
}

TEST_F(InsightsViewTest, TalkTimeBarsFillByShareInTheFourInksInTurn) {
    AudioRecordingSession r;
    // The turns add up to 150 seconds and are already in order of length, so row i belongs to the
    // speaker listed at place i.
    r.speakerSegments = std::vector<SpeakerSegment>{turn("A", 0, 50), turn("B", 0, 40), turn("C", 0, 30),
                                                    turn("D", 0, 20), turn("E", 0, 10)};
    shown(r);
    ASSERT_EQ(view.talkRows().size(), 5u);
    // There are four inks, so the fifth speaker starts again with the first.
    const QColor inks[] = {NembitTheme::ink(), NembitTheme::inkSecondary(), NembitTheme::inkTertiary(),
                           NembitTheme::outline(), NembitTheme::ink()};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(view.talkRows()[i].bar->fillColour(), inks[i]) << i;
    // A's 50 of 150 seconds is a third of the 300 wide bar, and E's 10 of 150 is a fifteenth, 20.
    // The width follows the exact share, not the whole percent shown in the text, which would give
    // 99 and 18.
    EXPECT_DOUBLE_EQ(view.talkRows()[0].bar->fillWidth(300), 100.0);
    EXPECT_DOUBLE_EQ(view.talkRows()[4].bar->fillWidth(300), 20.0);

    r.speakerSegments = std::vector<SpeakerSegment>{turn("Solo", 0, 12)};
    shown(r);
    EXPECT_DOUBLE_EQ(view.talkRows()[0].bar->fillWidth(300), 300.0) << "one speaker fills the bar";
}

TEST_F(InsightsViewTest, FileFactsFromARealProbeOfAMissingAudioAndANonAudioFile) {
    test::TempDir dir;
    AudioRecordingSession r;
    r.sourceDeviceName = "Pocket card";
    r.fileSizeBytes = 5'000'000;

    // Before the probe is back, the saved size stands in, or the wait is said.
    r.localAudioURL = dir / "gone.m4a";
    shown(r);
    EXPECT_EQ(view.fileFact("Format")->plainText(), "Reading the file\u2026");
    // Sizes count in steps of 1024: 5,000,000 bytes divided by 1,048,576 is 4.77, shown as 4.8 MB.
    EXPECT_EQ(view.fileFact("File size")->plainText(), "4.8 MB");
    // A size is set in the monospaced face and a sentence in the sans one, so the face has to
    // change along with what the row says.
    EXPECT_EQ(view.fileFact("File size")->spec().face, NembitFace::mono);

    // A missing file says so, even though a size was saved with the record.
    RecordingFileFacts::Probe probe = RecordingFileFacts::probe(r.localAudioURL);
    // The record still holds its 5,000,000 bytes here; the probe's answer has to win over it.
    shown(r, probe.contents, probe.sizeBytes);
    EXPECT_EQ(view.fileFact("Format")->plainText(), "Not found on this device");
    EXPECT_EQ(view.fileFact("File size")->plainText(), "Not found on this device");
    EXPECT_EQ(view.fileFact("File size")->spec().face, NembitFace::sans);

    // A file that is not audio still shows its size on disk.
    r.localAudioURL = dir / "notes.TXT";
    test::writeFile(r.localAudioURL, std::string(2048, 'x'));
    probe = RecordingFileFacts::probe(r.localAudioURL);
    shown(r, probe.contents, probe.sizeBytes);
    // The kind is decided by what is in the file, and the extension is shown in small letters
    // although the name has .TXT.
    EXPECT_EQ(view.fileFact("Format")->plainText(), "Not an audio file (.txt)");
    EXPECT_EQ(view.fileFact("File size")->plainText(), "2 KB");

    // Nothing known of the size at all.
    r.fileSizeBytes = 0;
    // The probe has answered, but neither the disk nor the record gives a size above zero.
    shown(r, Contents::notAudio(), 0);
    EXPECT_EQ(view.fileFact("File size")->plainText(), "Not recorded");
    // Without a probe answer a saved size of zero does not stand in for the real one, so the row
    // goes back to waiting.
    shown(r);
    EXPECT_EQ(view.fileFact("File size")->plainText(), "Reading the file\u2026");
    EXPECT_EQ(view.fileFact("Source")->plainText(), "Pocket card");
}

TEST_F(InsightsViewTest, ArchiveAndTeamsRowsAndActions) {
    AudioRecordingSession r;
    shown(r);
    EXPECT_EQ(view.fileFact("Archive")->plainText(), "Not archived");
    EXPECT_EQ(view.fileFact("Microsoft Teams")->plainText(), "Not sent");
    EXPECT_EQ(view.archiveButton()->text(), "Back up to your archive");
    EXPECT_EQ(view.teamsButton()->text(), "Send to Teams");
    view.archiveButton()->click();
    view.teamsButton()->click();
    EXPECT_EQ(calls, (QStringList{"archive", "teams"}));

    r.isSyncedToR2 = true;
    r.r2RemotePath = "users/u/a.nsa";
    r.isDispatchedToTeams = true;
    shown(r);
    EXPECT_EQ(view.fileFact("Archive")->plainText(), "nembit archive, end-to-end encrypted");
    // The blank at the end stays because the time that would follow it is empty.
    EXPECT_EQ(view.fileFact("Microsoft Teams")->plainText(), "Sent ") << "sent, with no time kept";
    EXPECT_EQ(view.archiveButton()->text(), "Back up to your archive again");
    EXPECT_EQ(view.teamsButton()->text(), "Send to Teams again");

    r.teamsDispatchedAt = Date::fromUnixSeconds(1'780'000'000);
    // The last two arguments now say that a backup and a Teams send are both under way.
    view.present(r, std::nullopt, std::nullopt, true, true);
    EXPECT_TRUE(view.fileFact("Microsoft Teams")->plainText().startsWith("Sent "));
    // The time's wording is left open, and only its presence is checked: "Sent " is five
    // characters, so at least four more must follow.
    EXPECT_GT(view.fileFact("Microsoft Teams")->plainText().size(), 8);
    EXPECT_EQ(view.archiveButton()->text(), "Backing up\u2026");
    // A disabled button keeps a second click from starting the same work while the first is
    // running.
    EXPECT_FALSE(view.archiveButton()->isEnabled());
    EXPECT_EQ(view.teamsButton()->text(), "Sending\u2026");
    EXPECT_FALSE(view.teamsButton()->isEnabled());
}

TEST_F(InsightsViewTest, RemovingTheOldUnencryptedCopyIsOfferedOnlyWhenNothingElseReplacesItAndIsConfirmed) {
    AudioRecordingSession r;
    r.isSyncedToR2 = true;
    r.r2RemotePath = "users/u/a.m4a";
    // The first row meets every condition for the offer; each of the others changes just one of
    // them. The ending of the key tells the copies apart: .nsa is sealed, .m4a is not.
    const struct {
        const char* what;
        bool signedIn;
        bool archivable;
        const char* key;
        bool offered;
    } cases[] = {
        {"old copy, signed in, cannot be sealed again", true, false, "users/u/a.m4a", true},
        {"signed out", false, false, "users/u/a.m4a", false},
        {"the archiver will seal it again", true, true, "users/u/a.m4a", false},
        {"a sealed copy", true, false, "users/u/a.nsa", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        signedIn = c.signedIn;
        archivable = c.archivable;
        r.r2RemotePath = c.key;
        shown(r);
        // A button that is not offered does not exist at all, so callers must check removeButton()
        // for null before using it.
        EXPECT_EQ(view.removeButton() != nullptr, c.offered);
    }
    // The loop ended on a case without the button, so the state that offers it is set up again.
    signedIn = true;
    archivable = false;
    r.r2RemotePath = "users/u/a.m4a";
    shown(r);
    EXPECT_EQ(view.fileFact("Archive")->plainText(),
              "nembit archive, stored before 26 November 2026 without encryption, so nembit can read it");

    // Cancel removes nothing; the destructive choice calls the screen's removal.
    view.removeButton()->click();
    // The click returns with the question still open, so the test can look at it and answer it.
    // This check has to stop the test, because the next lines use the box.
    ASSERT_TRUE(view.confirmingLegacyRemoval());
    EXPECT_EQ(view.removalConfirmation()->text(), "Remove this audio from your archive?");
    view.removalConfirmation()->button(QMessageBox::Cancel)->click();
    // No event loop runs here, so the deferred deletes are carried out by hand before the view is
    // asked whether it is still confirming.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.confirmingLegacyRemoval());
    EXPECT_TRUE(calls.isEmpty());

    view.removeButton()->click();
    // The button is found by its role, so its wording can change without breaking the test.
    for (QAbstractButton* button : view.removalConfirmation()->buttons())
        if (view.removalConfirmation()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A single entry shows that Cancel left nothing behind and that the choice ran the removal
    // once.
    EXPECT_EQ(calls, (QStringList{"remove"}));
    EXPECT_FALSE(view.confirmingLegacyRemoval());

    // Without a removal flow the button never shows.
    InsightsView bare({[] {}, [] {}, {}}, {[](const AudioRecordingSession&) { return false; }, [] { return true; }});
    // The recording is still the old copy, the user is signed in and it cannot be archived again,
    // so the empty third action is the only reason for the button to be absent.
    bare.present(r, std::nullopt, std::nullopt, false, false);
    EXPECT_EQ(bare.removeButton(), nullptr);
}

class InsightsTabTest : public test::RecordingScreenFixture {};

TEST_F(InsightsTabTest, TheDetailsTabOfTheScreenShowsTheRecording) {
    const AudioRecordingSession r = meeting();
    RecordingDetailView* shownScreen = open(r.id, RecordingDetailView::DetailTab::insights);
    InsightsView* tab = shownScreen->insightsView();
    ASSERT_NE(tab, nullptr);
    EXPECT_TRUE(tab->isVisible());
    EXPECT_EQ(tab->sectionTitles(), (QStringList{"Talk time", "Conversation", "Source and file"}));
    ASSERT_EQ(tab->talkRows().size(), 2u);
    EXPECT_EQ(tab->talkRows()[0].figures->plainText(), "66% \u00B7 2400s");
    EXPECT_EQ(tab->conversationValues()[0]->plainText(), "12");
    EXPECT_EQ(tab->conversationValues()[2]->plainText(), "62:05");
    EXPECT_EQ(tab->fileFact("Source")->plainText(), "Desk microphone");
    // The screen's probe of the real file reaches the tab.
    EXPECT_TRUE(tab->fileFact("Format")->plainText().startsWith("Uncompressed, lossless"))
        << tab->fileFact("Format")->plainText().toStdString();
    // The expected text is worked out from the file itself, so it holds whatever length of audio
    // the fixture writes.
    EXPECT_EQ(tab->fileFact("File size")->plainText().toStdString(),
              RecordingFileFacts::sizeText(std::int64_t(std::filesystem::file_size(r.localAudioURL))));

    // The archive button runs the screen's own flow; with no archive set up, its toast says so.
    tab->archiveButton()->click();
    settle();
    ASSERT_TRUE(shownScreen->toast().has_value());
    // rfind with position 0 looks only at the start, so this checks how the message begins and
    // leaves the rest open.
    EXPECT_EQ(shownScreen->toast()->message.rfind("No archive is set up.", 0), 0u) << shownScreen->toast()->message;
    // A backup that never started must not mark the recording as archived.
    EXPECT_FALSE(rig.store->recording(r.id)->isSyncedToR2);

    test::saveScreenshot(*shownScreen, "recording-details-tab");

    // A change saved in the store shows at once, and a long value wraps rather than being cut.
    AudioRecordingSession changed = *rig.store->recording(r.id);
    // This is a copy, so the screen can learn of the changes only through the store's update()
    // below.
    changed.isDispatchedToTeams = true;
    changed.isSyncedToR2 = true;
    changed.r2RemotePath = "users/u/" + r.id.toString() + ".m4a";
    changed.sourceDeviceName = "Conference room array microphone on the third floor, east wing, beside the window";
    rig.store->update(changed);
    settle();
    // The tab is fetched again because the update may have replaced the view the old pointer
    // named.
    tab = shownScreen->insightsView();
    EXPECT_EQ(tab->teamsButton()->text(), "Send to Teams again");
    for (const char* label : {"Source", "Archive"}) {
        NembitText* value = tab->fileFact(label);
        // heightForWidth() is the height the wrapped text needs at its present width; a smaller
        // label would cut off lines.
        EXPECT_GE(value->height(), value->heightForWidth(value->width())) << label;
    }
    test::saveScreenshot(*tab, "recording-details-tab-sections");
}

} // namespace
} // namespace nembit
