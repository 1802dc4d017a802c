/*
 * Checks how RecordingSync::changes compares a recording with its previous copy and reports what
 * sync must send: the changed keys, the removed list elements with their times, and the record
 * with new stamps. Tests build a record with base(), copy it, edit the copy and pass both in along
 * with a fixed time. Edits to keys kept on this computer, or to stamps alone, must give no result.
 * The last test compares the reported keys with a plain comparison of the two records' sync JSON,
 * so the two ways of finding a change must agree.
 */
#include "library/sync/RecordingSync.h"

#include "library/sync/SyncSchema.h"
#include "library/sync/SyncStamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace nembit {
namespace {

// Passed in as the current time, so expected stamps are exact. It is later than the dates in
// base(), except for the one element stamped five seconds ahead of it.
const Date kNow{800000000};

// Each call draws new random ids, so two calls give records whose elements do not match. Tests
// that compare elements therefore copy one record instead of calling this twice. The order of the
// action items matters as well, since tests reach them by index.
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
    // Takes the stamp off one element only, so the same call shows both outcomes: element 0 gets
    // kNow and element 1 keeps Date{20}.
    r.actionItems->at(0).updatedAt.reset();
    // A null previous copy means the record is new.
    const auto diff = RecordingSync::changes(nullptr, r, kNow);
    ASSERT_TRUE(diff);
    // The set is compared whole: localAudioURL is set in base() and updatedAt is stamped, yet
    // neither may be reported. Keys such as duration that base() leaves at their defaults must be
    // there.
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
    // The id is copied before pop_back destroys the element that holds it.
    const Uuid removedId = items[3].id;
    items.pop_back();
    // The new element has no stamp, so changes() has to supply one. It lands at index 3, where the
    // removed element was, so matching by position instead of by id would mistake it for an edit.
    items.push_back({Uuid::random(), "New", {}, {}, false, std::nullopt, {}, {}});
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->changedKeys, std::set<std::string>{"actionItems"});
    const auto& stamped = *diff->record.actionItems;
    // An untouched element keeps its old stamp. Giving it a new one would make it look newer than
    // an edit made to it elsewhere.
    EXPECT_EQ(stamped[0].updatedAt, Date{10});
    EXPECT_EQ(stamped[1].updatedAt, kNow);
    // This element's old stamp, 800000005, is already later than kNow. Stamping it with kNow would
    // move it back in time, so the edit gets the old stamp plus one millisecond, 800000005.001,
    // and still counts as later.
    EXPECT_EQ(stamped[2].updatedAt, kNow.adding(5).adding(0.001));
    EXPECT_EQ(stamped[3].updatedAt, kNow);
    // A removal is listed under its list's key with the time of the comparison, not with the
    // element's own stamp of Date{30}.
    EXPECT_EQ(diff->removed, (std::map<std::string, std::map<Uuid, Date>>{{"actionItems", {{removedId, kNow}}}}));
    EXPECT_EQ(diff->record.updatedAt, kNow);
}

TEST(RecordingSync, NothingSyncedChangedGivesNothing) {
    const AudioRecordingSession before = base();
    // The first four edits touch only keys that are not synced. The last one is different:
    // duration is synced, but NaN has no JSON form, and a current record that cannot be encoded
    // also gives no result.
    const std::function<void(AudioRecordingSession&)> localOnly[] = {
        [](auto& r) { r.localAudioURL = "/elsewhere/b.wav"; },
        [](auto& r) { r.fileSizeBytes = 99; },
        [](auto& r) { r.attachmentFileNames = std::vector<std::string>{"att_1.jpg"}; },
        [](auto& r) { r.updatedAt = Date{41}; },
        [](auto& r) { r.duration = NAN; },
    };
    for (const auto& change : localOnly) {
        // Each edit starts from a fresh copy, so an earlier one cannot hide or cause a later
        // result.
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
    // This second call gives other element ids but the same title. The title is still reported as
    // changed below, which shows that the previous copy was compared as empty and not key by key.
    const AudioRecordingSession after = base();
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_TRUE(diff->changedKeys.count("title"));
    EXPECT_TRUE(diff->changedKeys.count("duration"));
    // Counting as empty does not widen the set of keys: local keys and the record's own stamp stay
    // out of it.
    EXPECT_FALSE(diff->changedKeys.count("localAudioURL"));
    EXPECT_FALSE(diff->changedKeys.count("updatedAt"));
}

TEST(RecordingSync, ALostListReportsEveryElementRemovedAndStaysAbsent) {
    const AudioRecordingSession before = base();
    AudioRecordingSession after = before;
    // Takes the whole list away, which is not the same as leaving it empty.
    after.actionItems.reset();
    const auto diff = RecordingSync::changes(&before, after, kNow);
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->changedKeys, std::set<std::string>{"actionItems"});
    // All four elements count as removed, just as if they had been deleted one by one.
    EXPECT_EQ(diff->removed.at("actionItems").size(), 4u);
    // The record must not come back with an empty list in place of the missing one.
    EXPECT_FALSE(diff->record.actionItems);
}

// The keys a change reports are those whose values differ in the record's
// sync JSON, for edits of every kind of value: a date within the millisecond
// its text keeps is no change, a number of another form is.
TEST(RecordingSync, ChangedKeysAreThoseWhoseSyncJsonDiffers) {
    // Fills in optional fields and nested lists so that the edits below have something to change.
    // An edit that reaches into a list with at() or through an optional relies on the values set
    // here.
    AudioRecordingSession full = base();
    full.transcriptText = "we ship";
    full.wordTimestamps = std::vector<WordTimestamp>{{"we", 0.5, 0.75, 0.9f}, {"ship", 0.75, 1.25, 0.8f}};
    full.speakerSegments = std::vector<SpeakerSegment>{SpeakerSegment::make(
        Uuid::random(), "Speaker 1", std::nullopt, 0.5, 1.25, "we ship", std::nullopt, std::nullopt, Date{30})};
    full.calendarAttendees = std::vector<std::string>{"Ana"};
    full.originalTranscript = OriginalTranscript{"French", std::string("nous livrons"), {{"A", "nous"}}};
    full.chatMessages = std::vector<ChatMessage>{
        {Uuid::random(), ChatMessage::MessageSender::user, "Why?", Date{50}, Date{50}}};
    full.teamsDispatchedAt = Date{60.25};
    // This is 2 to the power 53. One of the edits adds one to it, which gives an integer that no
    // double can hold exactly, so the case shows whether changes() and the sync JSON treat such a
    // number alike.
    full.channelCount = 9007199254740992;
    // The dates are chosen around the millisecond: 60.25 to 60.2502 is a shift of 0.2 ms and gives
    // the same text, while 700000000 to 700000000.002 is a shift of 2 ms and gives another.
    const std::pair<const char*, std::function<void(AudioRecordingSession&)>> edits[] = {
        {"a title", [](auto& r) { r.title = "Call two"; }},
        {"a date within its millisecond", [](auto& r) { r.createdAt = Date{700000000.0002}; }},
        {"a date by two milliseconds", [](auto& r) { r.createdAt = Date{700000000.002}; }},
        {"a date that was not there", [](auto& r) { r.importedAt = Date{70}; }},
        {"a nested date within its millisecond", [](auto& r) { r.teamsDispatchedAt = Date{60.2502}; }},
        {"zero written negative", [](auto& r) { r.duration = -0.0; }},
        {"a count past exact doubles", [](auto& r) { r.channelCount = 9007199254740993; }},
        {"a word's probability", [](auto& r) { r.wordTimestamps->at(1).probability = 0.81f; }},
        {"a word", [](auto& r) { r.wordTimestamps->at(0).word = "We"; }},
        {"a turn's text", [](auto& r) { r.speakerSegments->at(0).text = "we shipped"; }},
        {"a list emptied", [](auto& r) { r.calendarAttendees->clear(); }},
        {"a list taken away", [](auto& r) { r.calendarAttendees.reset(); }},
        {"a text kept before translation", [](auto& r) { r.originalTranscript->segmentTexts["A"] = "nous y"; }},
        {"a chat turn's sender", [](auto& r) { r.chatMessages->at(0).sender = ChatMessage::MessageSender::assistant; }},
        {"this computer's own", [](auto& r) {
             r.localAudioURL = "/elsewhere/b.wav";
             r.fileSizeBytes = 5;
         }},
        {"the record's stamp", [](auto& r) { r.updatedAt = Date{41}; }},
    };
    // Local keys are erased because jsonObject may carry them, and changes() must not report them.
    const auto syncJson = [](const AudioRecordingSession& r) {
        auto object = RecordingSync::jsonObject(r);
        for (const auto& key : SyncSchema::localKeys(SyncKind::recording)) object.erase(key);
        return object;
    };
    for (const auto& [what, edit] : edits) {
        SCOPED_TRACE(what);
        AudioRecordingSession after = full;
        edit(after);
        const auto diff = RecordingSync::changes(&full, after, kNow);
        // With a result, the stamped record is compared, since that is what would be sent. Without
        // one, the edited record is used, so a change that was wrongly missed still shows up in
        // the expected keys.
        const auto expected = allChangedJSONKeys(syncJson(full), syncJson(diff ? diff->record : after));
        std::set<std::string> keys = expected;
        // The record's stamp moves with every reported change but is never itself a reported key.
        // An edit of the stamp alone thus leaves no keys and must give no result.
        keys.erase("updatedAt");
        if (keys.empty()) {
            EXPECT_FALSE(diff);
        } else {
            ASSERT_TRUE(diff);
            EXPECT_EQ(diff->changedKeys, keys);
        }
    }
}

} // namespace
} // namespace nembit
