/*
 * Exercises a tracker that keeps one line of text per recording id and, apart from it, lets each
 * recording hold one note run. The watched variant copies the whole stage map at each willChange,
 * so a test can tell how many notifications came and that they arrived before the map changed.
 * Runs are checked through the value beginNoteRun hands out, which endNoteRun must be given back.
 */
#include "library/ProcessingTracker.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The connection is declared last because its initialiser uses the tracker and its lambda appends
// to seenBefore. The lambda holds this, so an instance must stay where it was built.
struct WatchedTracker {
    ProcessingTracker tracker;
    std::vector<ProcessingTracker::Stages> seenBefore; // the map as each notification found it
    Connection connection = tracker.willChange.connect([this] { seenBefore.push_back(tracker.activeStages()); });
};

TEST(ProcessingTracker, OneLinePerRecordingIndependentOfOthers) {
    WatchedTracker w;
    auto& t = w.tracker;
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_FALSE(t.isBusy());
    EXPECT_FALSE(t.stage(a).has_value());

    t.setStage("Transcribing imported audio…", a);
    t.setStage("Writing the notes…", a);
    t.setStage("Saving the audio…", b);
    // Three calls leave two entries, as the second line for a replaced its first.
    EXPECT_EQ(t.activeStages(), (ProcessingTracker::Stages{{a, "Writing the notes…"}, {b, "Saving the audio…"}}));

    t.clearStage(a);
    EXPECT_FALSE(t.stage(a).has_value());
    EXPECT_EQ(t.stage(b), "Saving the audio…");
    t.clearStage(a); // nothing to clear: others stay
    EXPECT_EQ(t.stage(b), "Saving the audio…");
    EXPECT_TRUE(t.isBusy());
    t.clearStage(b);
    EXPECT_FALSE(t.isBusy());
}

TEST(ProcessingTracker, EmptyTextStillMeansBusy) {
    ProcessingTracker t;
    const Uuid a = Uuid::random();
    t.setStage("", a);
    // Busy goes by whether an entry exists, not by its text.
    EXPECT_TRUE(t.isBusy());
    EXPECT_EQ(t.stage(a), "");
    t.setStage("  Writing  ", a);
    EXPECT_EQ(t.stage(a), "  Writing  "); // kept as given, never trimmed
}

TEST(ProcessingTracker, ObserversHearOfEachChangeBeforeItLands) {
    WatchedTracker w;
    const Uuid a = Uuid::random();
    w.tracker.setStage("Writing the notes…", a);
    w.tracker.clearStage(a);
    w.tracker.setActiveStages({{a, "Waiting to be transcribed"}});
    // Three changes give three snapshots, each one step behind: empty, then the writing line, then
    // empty again after the clear. The waiting line is in none of them, so it is read from the
    // tracker below.
    const std::vector<ProcessingTracker::Stages> expected = {{}, {{a, "Writing the notes…"}}, {}};
    EXPECT_EQ(w.seenBefore, expected);
    EXPECT_EQ(w.tracker.stage(a), "Waiting to be transcribed");
}

// A recording has one note run at a time, apart from its stage line: a second is refused until the first
// gives it back, a run that no longer holds the recording gives nothing back, and each change is heard.
TEST(ProcessingTracker, ARecordingHasOneNoteRunAtATimeApartFromItsStage) {
    WatchedTracker w;
    auto& t = w.tracker;
    std::vector<Uuid> ended;
    Connection hearing = t.noteRunEnded.connect([&](const Uuid& id) { ended.push_back(id); });
    const Uuid a = Uuid::random(), b = Uuid::random();

    t.setStage("Backing up to your archive…", a);
    EXPECT_FALSE(t.hasNoteRun(a)) << "a stage line is no note run";
    const auto first = t.beginNoteRun(a);
    ASSERT_TRUE(first);
    EXPECT_TRUE(t.hasNoteRun(a));
    EXPECT_FALSE(t.beginNoteRun(a)) << "a second run on the same recording";
    const auto other = t.beginNoteRun(b);
    ASSERT_TRUE(other) << "another recording's run is its own";
    // The refused second run on a sent no notification, or this would be 4.
    EXPECT_EQ(w.seenBefore.size(), 3u) << "the stage and the two runs that began";

    t.clearStage(a);
    EXPECT_TRUE(t.hasNoteRun(a)) << "the run outlasts the stage line";
    t.endNoteRun(a, *first);
    EXPECT_FALSE(t.hasNoteRun(a));
    EXPECT_EQ(ended, std::vector<Uuid>{a});
    const auto second = t.beginNoteRun(a);
    ASSERT_TRUE(second);
    // This value was already given back above, so it must not match the run that now holds a.
    t.endNoteRun(a, *first);
    EXPECT_TRUE(t.hasNoteRun(a)) << "the first run, given back twice, leaves the second in place";
    t.endNoteRun(a, *other);
    EXPECT_TRUE(t.hasNoteRun(a)) << "another recording's run gives nothing back here";
    EXPECT_EQ(ended, std::vector<Uuid>{a});
    t.endNoteRun(a, *second);
    t.endNoteRun(b, *other);
    EXPECT_FALSE(t.hasNoteRun(a) || t.hasNoteRun(b));
    EXPECT_EQ(ended, (std::vector<Uuid>{a, a, b}));
}

} // namespace
} // namespace nembit
