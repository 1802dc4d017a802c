// The recording screen's side column: the recording's facts, its archive and
// Teams state, and its to-dos ticked off against the real store.
#include "ui/recording/RecordingFacts.h"

#include "../capture/CaptureScreenshot.h"
#include "RecordingFixture.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/main/ScreenParts.h"

#include <QDateTime>
#include <QLabel>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace nembit {
namespace {

using test::RecordingScreenFixture;

// The helpers go back to the screen or the store on each call, so a check after a tick sees the
// present state and not rows or values kept from before it.
class RecordingFactsTest : public RecordingScreenFixture {
protected:
    RecordingFacts* panel() { return screen->factsPanel(); }

    // For a recording that is in the store and has a list of to-dos: both are dereferenced without
    // a check. An empty list gives an empty result.
    std::vector<bool> ticks(const Uuid& id) {
        std::vector<bool> out;
        for (const ActionItem& item : *rig.store->recording(id)->actionItems) out.push_back(item.isCompleted);
        return out;
    }
    QStringList factLabels() {
        QStringList labels;
        for (DetailLine* line : panel()->factRows()) labels << line->label();
        return labels;
    }
    // Gives a null string when no row has the label, so a missing fact fails a comparison with its
    // expected text instead of crashing.
    QString fact(const QString& label) {
        for (DetailLine* line : panel()->factRows())
            if (line->label() == label) return line->valueView()->plainText();
        return {};
    }
};

TEST_F(RecordingFactsTest, ShowsTheFactsAndTicksATodoOffInTheStore) {
    // The fixture's meeting also goes into the store, and r is a copy of it. Later changes have to
    // be read through rig.store, as r stays as it was.
    const AudioRecordingSession r = meeting();
    open(r.id, RecordingDetailView::DetailTab::notes);
    ASSERT_NE(panel(), nullptr);
    EXPECT_TRUE(panel()->isVisible());

    EXPECT_EQ(factLabels(), (QStringList{"Date", "Duration", "Source", "Template", "Meeting"}));
    // 3725.9 rounds to 3726 seconds, which is 62 times 60 plus 6. Minutes are not carried over
    // into hours.
    EXPECT_EQ(fact("Duration"), "62m 06s") << "3725.9 s, rounded as the header rounds";
    EXPECT_EQ(fact("Template"), "Product review");
    EXPECT_EQ(fact("Meeting"), "Q3 roadmap");
    EXPECT_EQ(panel()->archiveButton()->text(), "Back up to your archive");
    EXPECT_EQ(panel()->teamsNotice(), nullptr) << "never sent to Teams: no Teams line";

    ASSERT_EQ(panel()->todoRows().size(), 3u);
    EXPECT_EQ(panel()->doneCount()->plainText(), "1 of 3 done");
    EXPECT_EQ(panel()->todoRows()[0]->accessibleName(), "Done, Draft the release note");
    EXPECT_TRUE(panel()->todoRows()[0]->taskView()->font().strikeOut());
    // text() gives the markup, so this checks that the assignee's name is set apart by weight. The
    // spoken name, checked after the tick, has the task without the assignee.
    EXPECT_EQ(panel()->todoRows()[1]->taskView()->text(),
              "<span style=\"font-weight:600\">Bob</span> Fix the export");
    EXPECT_EQ(panel()->todoRows()[1]->dueView()->plainText(), "by Friday");
    EXPECT_EQ(panel()->todoRows()[2]->taskView()->text(), "Book the demo room") << "a blank assignee is left out";
    EXPECT_EQ(panel()->todoRows()[2]->dueView(), nullptr) << "empty due words: no second line";
    test::saveScreenshot(*screen, "recording-side-panel");

    // A click anywhere on the row ticks the to-do in the store, and the panel follows at once.
    QTest::mouseClick(panel()->todoRows()[1], Qt::LeftButton, {}, QPoint(panel()->todoRows()[1]->width() - 4, 6));
    // Lets the panel catch up with the store. The row is then fetched from the panel again, since
    // the one clicked may have been replaced.
    settle();
    EXPECT_TRUE(rig.store->recording(r.id)->actionItems->at(1).isCompleted);
    EXPECT_EQ(panel()->doneCount()->plainText(), "2 of 3 done");
    EXPECT_EQ(panel()->todoRows()[1]->accessibleName(), "Done, Fix the export");
    EXPECT_TRUE(panel()->todoRows()[1]->taskView()->font().strikeOut());

    // And off again.
    panel()->todoRows()[1]->click();
    settle();
    EXPECT_FALSE(rig.store->recording(r.id)->actionItems->at(1).isCompleted);
    EXPECT_EQ(panel()->doneCount()->plainText(), "1 of 3 done");
}

TEST_F(RecordingFactsTest, ATickKeepsWhatChangedInTheStoreSinceTheRowWasDrawn) {
    const AudioRecordingSession r = meeting();
    open(r.id, RecordingDetailView::DetailTab::notes);
    // Kept on purpose across the update below, so that the click comes from a row drawn with the
    // older recording.
    TodoTickRow* row = panel()->todoRows()[2];

    // Another part of the app saves the recording after the row was drawn...
    AudioRecordingSession changed = *rig.store->recording(r.id);
    // The title and the first to-do change, while the click goes to the third. A tick that wrote
    // back the recording as it was drawn would undo both.
    changed.title = "Roadmap planning, final";
    changed.actionItems->at(0).task = "Draft and send the release note";
    rig.store->update(changed);

    // ...and the click on the row as it was drawn lands afterwards.
    row->click();
    settle();
    // Fetched after the click, since a pointer taken earlier might not outlast the update.
    const AudioRecordingSession* stored = rig.store->recording(r.id);
    EXPECT_EQ(stored->title, "Roadmap planning, final");
    EXPECT_EQ(stored->actionItems->at(0).task, "Draft and send the release note");
    EXPECT_TRUE(stored->actionItems->at(2).isCompleted);
    EXPECT_TRUE(stored->actionItems->at(0).isCompleted) << "the other to-dos keep their ticks";
    EXPECT_FALSE(stored->actionItems->at(1).isCompleted);
}

TEST_F(RecordingFactsTest, AClickOnATodoOfARecordingGoneMeanwhileChangesNothing) {
    const AudioRecordingSession r = meeting();
    AudioRecordingSession other = meeting();
    open(r.id, RecordingDetailView::DetailTab::notes);
    TodoTickRow* row = panel()->todoRows()[1];

    // The to-do is removed from the notes before the click lands.
    AudioRecordingSession changed = *rig.store->recording(r.id);
    // The row was drawn for index 1, where the third to-do now stands. A tick that went by
    // position alone would mark that one and give true, true in place of true, false.
    changed.actionItems->erase(changed.actionItems->begin() + 1);
    rig.store->update(changed);
    row->click();
    settle();
    EXPECT_EQ(ticks(r.id), (std::vector<bool>{true, false}));

    // The whole recording goes before the click lands.
    row = panel()->todoRows()[0];
    // The store loses the recording with no settle before the click, so the row is still the one
    // drawn for it. The click must neither fail nor bring the recording back.
    rig.store->deleteRecording(r.id);
    row->click();
    settle();
    EXPECT_EQ(rig.store->recording(r.id), nullptr);
    EXPECT_EQ(ticks(other.id), (std::vector<bool>{true, false, false})) << "another recording's to-dos are left alone";
}

TEST_F(RecordingFactsTest, ARecordingWithoutTodosOrMeetingStillOffersToSendAndSaysSo) {
    AudioRecordingSession r = meeting();
    // An empty list, not an absent one: the panel then says there are no to-dos and leaves out the
    // count.
    r.actionItems = std::vector<ActionItem>{};
    // An empty meeting title counts as no meeting, so the Meeting row is missing from the facts
    // below.
    r.calendarEventTitle = "";
    r.isSyncedToR2 = true;
    r.isDispatchedToTeams = true;
    rig.store->update(r);
    open(r.id, RecordingDetailView::DetailTab::notes);

    EXPECT_EQ(factLabels(), (QStringList{"Date", "Duration", "Source", "Template"}));
    EXPECT_EQ(panel()->noTodos()->plainText(), "No to-dos in these notes.");
    EXPECT_EQ(panel()->doneCount(), nullptr);
    // The three send buttons do not depend on there being to-dos, so they stay enabled here.
    ASSERT_EQ(panel()->sendButtons().size(), 3u);
    for (QAbstractButton* send : panel()->sendButtons()) EXPECT_TRUE(send->isEnabled());
    ASSERT_NE(panel()->archiveNotice(), nullptr);
    EXPECT_EQ(panel()->archiveNotice()->textView()->plainText(), "In your archive");
    EXPECT_EQ(panel()->archiveButton()->text(), "Again");
    ASSERT_NE(panel()->teamsNotice(), nullptr);
    EXPECT_EQ(panel()->teamsNotice()->textView()->plainText(), "Sent to Teams");
    EXPECT_EQ(panel()->teamsAgainButton()->text(), "Again");
}

TEST_F(RecordingFactsTest, LongTextsWrapInTheColumnInsteadOfBeingCut) {
    AudioRecordingSession r = meeting();
    r.calendarEventTitle = "Quarterly roadmap planning with the whole product and design group";
    // Added at the end, so the row under test is the last one, and given a long due text so that
    // both of its labels have to wrap.
    r.actionItems->push_back(todo("Write up the migration plan for the export service and share it with the "
                                  "platform team before the review",
                                  "Christopher", "before the end of the month, once the numbers are in", false));
    rig.store->update(r);
    open(r.id, RecordingDetailView::DetailTab::notes);
    settle();

    TodoTickRow* longRow = panel()->todoRows().back();
    QLabel* task = longRow->taskView();
    // Makes sure the text needs more than two lines at this width. With a short text the height
    // checks below would pass without proving that it wraps.
    ASSERT_GT(task->heightForWidth(task->width()), 2 * QFontMetrics(task->font()).height()) << "the task wraps";
    // A label is cut when it is lower than the height its text needs at its width. The casts give
    // the three views one common type for the list. The last fact row is the long meeting title.
    for (QLabel* text : {static_cast<QLabel*>(task), static_cast<QLabel*>(longRow->dueView()),
                         static_cast<QLabel*>(panel()->factRows().back()->valueView())})
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    EXPECT_LE(panel()->factRows().back()->valueView()->geometry().right(), panel()->factRows().back()->width());
}

TEST(RecordingFactsPanel, ButtonsStartTheScreensFlowsAndWaitWhileTheyRun) {
    test::qtTestApp();
    // Comes before the rig, which is built on its executor.
    test::ManualMain main;
    test::CaptureCoordinatorRig rig{main.executor()};
    QStringList started;
    // The callbacks note their names instead of starting anything, so the list shows which flow a
    // button belongs to and in what order the clicks came.
    RecordingFacts panel(*rig.store, {[&] { started << "archive"; }, [&] { started << "teams"; },
                                         [&] { started << "reminders"; }, [&] { started << "calendar"; }});
    // Not added to the store: the panel is shown from the recording passed to present.
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.isDispatchedToTeams = true;

    panel.present(r, false, false);
    panel.archiveButton()->click();
    panel.teamsAgainButton()->click();
    for (QAbstractButton* send : panel.sendButtons()) send->click();
    // "teams" comes twice, first from the button beside the Teams state and then from the first
    // send button, so the two share one flow.
    EXPECT_EQ(started, (QStringList{"archive", "teams", "teams", "reminders", "calendar"}));

    // While a back-up and a send run, their buttons say so and take no second start.
    panel.present(r, true, true);
    EXPECT_EQ(panel.archiveButton()->text(), "Backing up\u2026");
    EXPECT_FALSE(panel.archiveButton()->isEnabled());
    EXPECT_EQ(panel.teamsAgainButton()->text(), "Sending\u2026");
    EXPECT_FALSE(panel.teamsAgainButton()->isEnabled());
    EXPECT_FALSE(panel.sendButtons()[0]->isEnabled()) << "the Teams tag";
    // Reminders and calendar do not wait for a back-up or a Teams send, so they stay enabled.
    EXPECT_TRUE(panel.sendButtons()[1]->isEnabled());
    EXPECT_TRUE(panel.sendButtons()[2]->isEnabled());
}

TEST(RecordingFactsPanel, DurationAndDateTexts) {
    // The seconds are rounded before they are split into minutes: 59.6 becomes 60 and reads "1m
    // 00s", not "0m 60s". Negative and not-a-number lengths read as zero.
    const struct {
        double seconds;
        const char* text;
    } durations[] = {
        // Rounded as the header rounds: a 16.6 s recording is "17 secs" there and "0m 17s" here.
        {16.6, "0m 17s"},
        {16.4, "0m 16s"},
        {59.6, "1m 00s"},
        {3600, "60m 00s"},
        {3725.9, "62m 06s"},
        {0, "0m 00s"},
        {-5, "0m 00s"},
        {std::nan(""), "0m 00s"},
    };
    for (const auto& d : durations) EXPECT_EQ(RecordingFacts::factDurationText(d.seconds), d.text) << d.seconds;

    // Built in local time and turned into Unix seconds, so the expected text holds in whatever
    // time zone the test runs. The 30 seconds are dropped, not rounded up to 14:08.
    const QDateTime local(QDate(2026, 3, 5), QTime(14, 7, 30), Qt::LocalTime);
    EXPECT_EQ(RecordingFacts::factDateText(Date::fromUnixSeconds(double(local.toSecsSinceEpoch()))),
              "5 Mar 2026, 14:07");
}

} // namespace
} // namespace nembit
