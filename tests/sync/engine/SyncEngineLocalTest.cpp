/*
 * Checks what a sync engine notes down about changes made on its own computer, without running a
 * sync pass. A test feeds change batches straight to recordChanges, or lets the library report
 * them through its sink or journal, and then reads the engine's state map. That map is keyed by
 * the lower-case UUID string and holds the stamps, removals, revision and flags that decide what a
 * later pass would send. Times are offsets from one fixed date.
 */
#include "library/sync/SyncLibraryItem.h"
#include "library/sync/SyncCoding.h"
#include "support/SyncEngineRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::SyncComputer;
using test::SyncEngineRig;

// The letters are upper case while the state map is keyed in lower case, so a lookup has to go
// through kKey.
const Uuid kId = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A");
const std::string kKey = kId.toLowerString();

class SyncEngineLocalTest : public ::testing::Test {
protected:
    SyncEngineRig rig;
    ~SyncEngineLocalTest() override { rig.finish(); }
    std::unique_ptr<SyncComputer> c = rig.computer("a");
    SyncEngine& engine() { return *c->engine; }
    // Throws std::out_of_range when the item is not tracked. The reference points into live state,
    // so it shows later changes but must not be held across a deletion, which can erase the entry.
    const SyncItemState& item(const std::string& key = kKey) { return engine().state().items.at(key); }
    Date t0 = Date{800000000};
    // Recorded times are kept to the millisecond, as they travel.
    static std::string text(Date d) { return SyncCoding::dateString(d); }
};

TEST_F(SyncEngineLocalTest, StampsNeverMoveBackAndRemovalsKeepTheLaterTime) {
    const Uuid element = Uuid::random();
    // Both edits carry t0, so the second title stamp would tie with the first and goes one
    // millisecond past it. The removal keeps the later of its two times, 10 s, although the second
    // change says t0.
    engine().recordChanges({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {{"highlights", {{element, t0.adding(10)}}}}, t0),
                            SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {{"highlights", {{element, t0}}}}, t0)});
    EXPECT_EQ(text(item().stamps.at("title")), text(t0.adding(0.001)));
    EXPECT_EQ(item().removed.at("highlights").at(element.toLowerString()), t0.adding(10));
    // Dated 50 s before the recorded stamp, this edit still moves it on by a millisecond, from t0
    // + 0.001 to t0 + 0.002.
    engine().recordChanges({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0.adding(-50))});
    EXPECT_EQ(text(item().stamps.at("title")), text(t0.adding(0.002)));
    EXPECT_EQ(item().editCount(), 3);
    EXPECT_TRUE(item().dirty);
}

TEST_F(SyncEngineLocalTest, SetEditsGiveOldWordsTheListStampAndBumpPastRemovals) {
    c->library->putQuietly(SyncKind::folder, kId, {{"customWords", JSONValue::Array{"a", "b", "c"}}}, t0);
    // The library already lists a, b and c with no recorded times. Recording d must give them a
    // time too, and with no earlier list stamp to use they get the earliest date; only d takes the
    // time of the edit.
    engine().recordChanges({SyncLocalChange::setEdited(SyncKind::folder, kId, "customWords", {"d"}, {}, t0.adding(5))});
    const auto added = item().addedLists().at("customWords");
    // Before any recorded time: the earliest date sync writes.
    EXPECT_EQ(SyncCoding::dateString(added.at("a")), "0001-01-01T00:00:00.000Z");
    EXPECT_EQ(added.at("d"), t0.adding(5));
    EXPECT_EQ(item().stamps.at("customWords"), t0.adding(5));

    // Removed at 20, added back at 10: the addition lands just after the removal.
    engine().recordChanges({SyncLocalChange::setEdited(SyncKind::folder, kId, "customWords", {}, {"x"}, t0.adding(20)),
                            SyncLocalChange::setEdited(SyncKind::folder, kId, "customWords", {"x"}, {}, t0.adding(10))});
    EXPECT_EQ(text(item().addedLists().at("customWords").at("x")), text(t0.adding(20.001)));
}

TEST_F(SyncEngineLocalTest, Deletions) {
    // No state: nothing recorded.
    engine().recordChanges({SyncLocalChange::deleted(SyncKind::recording, kId, t0)});
    EXPECT_FALSE(engine().state().items.count(kKey));
    // Never on the service: forgotten.
    engine().recordChanges({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0)});
    engine().recordChanges({SyncLocalChange::deleted(SyncKind::recording, kId, t0)});
    EXPECT_FALSE(engine().state().items.count(kKey));
    // On the service with a later stamp: the deletion comes 0.001 s after it.
    engine().recordChanges({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0.adding(30))});
    // At revision 0 the service has no copy, so a deletion can simply forget the item, as above. A
    // revision above 0 makes the engine keep the entry, with a deletion to send.
    engine().state().items.at(kKey).revision = 4;
    engine().recordChanges({SyncLocalChange::deleted(SyncKind::recording, kId, t0)});
    EXPECT_EQ(text(*item().deletedAt), text(t0.adding(30.001)));
    // The pending edit is dropped, yet the item still needs a push because its deletion has to
    // reach the service.
    EXPECT_FALSE(item().dirty);
    EXPECT_TRUE(item().needsPush());
}

TEST_F(SyncEngineLocalTest, AnExcludedItemRecordsNothingButTheBatchStillSavesAndSchedules) {
    engine().excludeItems({kId});
    // With the old file gone, the check below can only pass if this batch wrote the state again.
    std::filesystem::remove(c->stateFile());
    engine().recordChanges({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0)});
    EXPECT_TRUE(engine().state().items.empty());
    EXPECT_TRUE(std::filesystem::exists(c->stateFile()));
    EXPECT_EQ(c->clock.pendingTimers(), 1u);
}

TEST_F(SyncEngineLocalTest, ScanComparesDatesSkipsExcludedAndReplaysJournals) {
    const Uuid same = Uuid::random(), later = Uuid::random(), undated = Uuid::random(), excluded = Uuid::random();
    // All three were last known at t0 and differ in the library's date: equal, one second later,
    // or missing. Only the later date marks an item dirty; a missing one is no sign of a change.
    for (const auto& id : {same, later, undated}) {
        SyncItemState s(SyncKind::recording);
        s.localUpdatedAt = t0;
        engine().state().items[id.toLowerString()] = s;
    }
    c->library->putQuietly(SyncKind::recording, same, {}, t0);
    c->library->putQuietly(SyncKind::recording, later, {}, t0.adding(1));
    c->library->putQuietly(SyncKind::recording, undated, {}, std::nullopt);
    c->library->putQuietly(SyncKind::recording, excluded, {}, t0);
    const Uuid fresh = Uuid::random();
    // With no state entry, an item counts as new and becomes dirty even without a date.
    c->library->putQuietly(SyncKind::folder, fresh, {}, std::nullopt);
    engine().excludeItems({excluded});

    // Changes made while the engine did not listen: journalled, then replayed.
    const Uuid journalled = Uuid::random();
    c->library->setField(SyncKind::recording, journalled, "title", "Offline");
    const Uuid gone = Uuid::random();
    SyncItemState onService(SyncKind::recording);
    // A revision is needed here, since replaying a deletion for an item that was never sent would
    // forget the entry instead of setting deletedAt.
    onService.revision = 3;
    engine().state().items[gone.toLowerString()] = onService;
    c->library->putQuietly(SyncKind::recording, gone, {}, t0);
    c->library->deleteItem(SyncKind::recording, gone);
    ASSERT_FALSE(c->library->journalEntries().empty());
    // Another journal's entry for an untracked item stays where it is.
    const auto other = SyncJournal::forOwner(c->folder, "unowned");
    const Uuid stranger = Uuid::random();
    other.record({SyncLocalChange::edited(SyncKind::recording, stranger, {"title"}, {}, t0)}, t0);
    SyncJournal::Entries notUuid{{"not-a-uuid", {}}};

    engine().scanLibrary();
    EXPECT_FALSE(item(same.toLowerString()).dirty);
    EXPECT_TRUE(item(later.toLowerString()).dirty);
    EXPECT_FALSE(item(undated.toLowerString()).dirty);
    EXPECT_TRUE(item(gone.toLowerString()).deletedAt);
    EXPECT_TRUE(item(fresh.toLowerString()).dirty);
    EXPECT_FALSE(engine().state().items.count(excluded.toLowerString()));
    EXPECT_TRUE(item(journalled.toLowerString()).dirty);
    EXPECT_TRUE(item(journalled.toLowerString()).stamps.count("title"));
    EXPECT_TRUE(c->library->journalEntries().empty());
    EXPECT_EQ(other.load(t0).size(), 1u);
    EXPECT_TRUE(engine().replayJournal(notUuid).empty());
    EXPECT_TRUE(c->library->hasSink());

    // Stopped: the next batch goes to the journal, and the next scan takes it in.
    engine().stop();
    // No sink is connected after the stop, so the engine hears nothing of this edit until
    // scanLibrary replays the journal.
    c->library->setField(SyncKind::recording, same, "title", "Later");
    EXPECT_FALSE(item(same.toLowerString()).dirty);
    engine().scanLibrary();
    EXPECT_TRUE(item(same.toLowerString()).dirty);
}

TEST_F(SyncEngineLocalTest, OwnershipSteps) {
    const Uuid lib = SyncLibraryItem::id();
    EXPECT_FALSE(engine().libraryHasLocalChanges());
    c->library->putQuietly(SyncKind::library, lib, {{"customWords", JSONValue::Array{"a"}}}, t0);
    const Uuid rec = Uuid::random();
    c->library->putQuietly(SyncKind::recording, rec, {}, t0);
    EXPECT_TRUE(engine().libraryHasLocalChanges());
    const auto untracked = engine().untrackedItems();
    ASSERT_EQ(untracked.size(), 1u);
    EXPECT_EQ(untracked[0].second, rec);

    // The feed is read again from its start only when the account's copy was ever read or written here.
    struct Row {
        std::int64_t revision;
        std::int64_t cursorAfter;
    };
    // A revision of 5 shows that the account's copy was once read or written here, so the cursor
    // falls from 50 to 0. With revision 0 it stays at 50.
    for (const Row row : {Row{5, 0}, Row{0, 50}}) {
        SCOPED_TRACE(row.revision);
        engine().state().cursor = 50;
        SyncItemState s(SyncKind::library);
        s.revision = row.revision;
        s.dirty = true;
        s.stamps = {{"customWords", t0}};
        engine().state().items[std::string(SyncLibraryItem::key)] = s;
        // Adoption gives up the pending local edits: the item was dirty before and needs no push
        // after. Its localUpdatedAt becomes the library's own date, so a scan that compares dates
        // finds no new change.
        engine().adoptAccountLibrary();
        const auto& adopted = item(std::string(SyncLibraryItem::key));
        EXPECT_EQ(adopted.revision, 0);
        EXPECT_EQ(engine().state().cursor, row.cursorAfter);
        EXPECT_TRUE(adopted.takesAccount.value_or(false));
        EXPECT_FALSE(adopted.needsPush());
        EXPECT_EQ(adopted.localUpdatedAt, t0);
    }

    engine().markChanged(SyncKind::library, lib);
    EXPECT_EQ(item(std::string(SyncLibraryItem::key)).stamps.at("customWords"), c->clock.now());
    // An item the library cannot export changes nothing.
    const auto before = engine().state();
    engine().markChanged(SyncKind::recording, Uuid::random());
    EXPECT_EQ(engine().state(), before);
}

} // namespace
} // namespace nembit
