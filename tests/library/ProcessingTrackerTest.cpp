#include "library/ProcessingTracker.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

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
    const std::vector<ProcessingTracker::Stages> expected = {{}, {{a, "Writing the notes…"}}, {}};
    EXPECT_EQ(w.seenBefore, expected);
    EXPECT_EQ(w.tracker.stage(a), "Waiting to be transcribed");
}

} // namespace
} // namespace nembit
