#include "library/sync/RecordingSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nembit {
namespace {

const Date kNow{800000000};

AudioRecordingSession base() {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Call";
    r.createdAt = Date{700000000};
    r.localAudioURL = "/data/Documents/Recordings/a.wav";
    r.category = "Meeting";
    r.actionItems = std::vector<ActionItem>{
        {Uuid::random(), "Unchanged", {}, {}, false, Date{10}, {}, {}},
        {Uuid::random(), "Edited", {}, {}, false, Date{20}, {}, {}},
        {Uuid::random(), "Stamped ahead", {}, {}, false, kNow.adding(5), {}, {}},
        {Uuid::random(), "Removed", {}, {}, false, Date{30}, {}, {}},
    };
    r.updatedAt = Date{40};
    return r;
}

TEST(RecordingSync, NewRecordReportsAllSyncedKeysAndStampsItsElements) {
    AudioRecordingSession r = base();
    r.actionItems->at(0).updatedAt.reset();
    const auto diff = RecordingSync::changes(nullptr, r, kNow);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->changedKeys, (std::set<std::string>{"id", "title", "createdAt", "duration", "source",
                                                        "sourceDeviceName", "sampleRate", "channelCount", "category",
                                                        "isStarred", "actionItems", "isSyncedToR2",
                                                        "isDispatchedToTeams"}));
    EXPECT_TRUE(diff->removed.empty());
    EXPECT_EQ(diff->record.updatedAt, kNow);
    // A new element without a stamp gets the time; one that has a stamp keeps it.
    EXPECT_EQ(diff->record.actionItems->at(0).updatedAt, kNow);
    EXPECT_EQ(diff->record.actionItems->at(1).updatedAt, Date{20});
}

TEST(RecordingSync, ChangedElementsAreStampedAndRemovedOnesListed) {
    const AudioRecordingSession before = base();
    AudioRecordingSession after = before;
    auto& items = *after.actionItems;
    items[1].isCompleted = true;
    items[2].task = "Edited too";
    const Uuid removedId = items[3].id;
    items.pop_back();
    items.push_back({Uuid::random(), "New", {}, {}, false, std::nullopt, {}, {}});
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->changedKeys, std::set<std::string>{"actionItems"});
    const auto& stamped = *diff->record.actionItems;
    EXPECT_EQ(stamped[0].updatedAt, Date{10});
    EXPECT_EQ(stamped[1].updatedAt, kNow);
    EXPECT_EQ(stamped[2].updatedAt, kNow.adding(5).adding(0.001));
    EXPECT_EQ(stamped[3].updatedAt, kNow);
    EXPECT_EQ(diff->removed, (std::map<std::string, std::map<Uuid, Date>>{{"actionItems", {{removedId, kNow}}}}));
    EXPECT_EQ(diff->record.updatedAt, kNow);
}

TEST(RecordingSync, NothingSyncedChangedGivesNothing) {
    const AudioRecordingSession before = base();
    const std::function<void(AudioRecordingSession&)> localOnly[] = {
        [](auto& r) { r.localAudioURL = "/elsewhere/b.wav"; },
        [](auto& r) { r.fileSizeBytes = 99; },
        [](auto& r) { r.attachmentFileNames = std::vector<std::string>{"att_1.jpg"}; },
        [](auto& r) { r.updatedAt = Date{41}; },
        [](auto& r) { r.duration = NAN; },
    };
    for (const auto& change : localOnly) {
        AudioRecordingSession after = before;
        change(after);
        EXPECT_FALSE(RecordingSync::changes(&before, after, kNow));
    }
}

// The current element lacks the stamp its previous copy had: it takes that
// stamp, and nothing changed.
TEST(RecordingSync, AnElementThatOnlyLostItsStampChangesNothing) {
    const AudioRecordingSession before = base();
    AudioRecordingSession after = before;
    after.actionItems->at(1).updatedAt.reset();
    EXPECT_FALSE(RecordingSync::changes(&before, after, kNow));
}

// A previous copy that no longer encodes is compared as empty: every synced key changed.
TEST(RecordingSync, APreviousCopyThatCannotBeEncodedCountsAsEmpty) {
    AudioRecordingSession before = base();
    before.duration = NAN;
    const AudioRecordingSession after = base();
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_TRUE(diff->changedKeys.count("title"));
    EXPECT_TRUE(diff->changedKeys.count("duration"));
    EXPECT_FALSE(diff->changedKeys.count("localAudioURL"));
    EXPECT_FALSE(diff->changedKeys.count("updatedAt"));
}

TEST(RecordingSync, ALostListReportsEveryElementRemovedAndStaysAbsent) {
    const AudioRecordingSession before = base();
    AudioRecordingSession after = before;
    after.actionItems.reset();
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->changedKeys, std::set<std::string>{"actionItems"});
    EXPECT_EQ(diff->removed.at("actionItems").size(), 4u);
    EXPECT_FALSE(diff->record.actionItems);
}

} // namespace
} // namespace nembit
