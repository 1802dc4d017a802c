/*
 * Checks how edits are stamped before a sync: a changed or new element gets a time, an untouched
 * one keeps its own, and a removed one leaves a removal time. All of this rests on next, which
 * never goes back behind the earlier stamp even when that lies ahead of the clock. The last test
 * covers finding the changed keys of two JSON objects.
 */
#include "library/ActionItem.h"
#include "library/sync/SyncStamp.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

const Date kNow{800000000};
using Object = JSONValue::Object;
using Array = JSONValue::Array;

ActionItem item(const char* task, std::optional<Date> updated) {
    return {Uuid::random(), task, {}, {}, false, updated, {}, {}};
}

TEST(SyncStamp, NextOnlyMovesForward) {
    EXPECT_EQ(SyncStamp::next(std::nullopt, kNow), kNow);
    EXPECT_EQ(SyncStamp::next(kNow.adding(-5), kNow), kNow);
    // The earlier stamp is a second ahead of the clock, so the result is one millisecond after it:
    // 1 + 0.001.
    EXPECT_EQ(SyncStamp::next(kNow.adding(1), kNow), kNow.adding(1.001));
    EXPECT_EQ(SyncStamp::next(kNow, kNow), kNow.adding(0.001));
}

TEST(SyncStamp, ElementsKeepOrTakeTheirStamps) {
    const ActionItem before = item("task", Date{100});
    const std::map<Uuid, const ActionItem*> previous{{before.id, &before}};
    ActionItem lost = before;
    lost.updatedAt.reset();
    // Apart from the lost stamp nothing changed, so the old time comes back instead of the current
    // one.
    EXPECT_EQ(SyncStamp::restampElement(lost, previous, kNow).updatedAt, Date{100});
    EXPECT_EQ(SyncStamp::restampElement(item("new", std::nullopt), previous, kNow).updatedAt, kNow);
    EXPECT_EQ(SyncStamp::restampElement(item("new", Date{5}), previous, kNow).updatedAt, Date{5});
    ActionItem edited = before;
    edited.task = "edited";
    EXPECT_EQ(SyncStamp::restampElement(edited, previous, kNow).updatedAt, kNow);
    const ActionItem ahead = item("ahead", kNow.adding(2));
    ActionItem aheadEdited = ahead;
    aheadEdited.task = "edited";
    EXPECT_EQ(SyncStamp::restampElement(aheadEdited, {{ahead.id, &ahead}}, kNow).updatedAt, kNow.adding(2.001));
}

TEST(SyncStamp, ListsGiveRemovalTimesLaterThanTheRemovedStamps) {
    const std::vector<ActionItem> before{item("a", Date{10}), item("b", kNow.adding(3)), item("c", std::nullopt)};
    const std::vector<ActionItem> after{before[0]};
    const auto [stamped, removals] = SyncStamp::restampList(std::optional(before), std::optional(after), kNow);
    EXPECT_EQ(stamped, std::optional(after));
    // The removal of "b" must beat its stamp at +3, hence +3.001; "c" had no stamp and takes the
    // current time.
    EXPECT_EQ(removals, (std::map<Uuid, Date>{{before[1].id, kNow.adding(3.001)}, {before[2].id, kNow}}));

    const auto [absent, all] = SyncStamp::restampList(std::optional(before), std::optional<std::vector<ActionItem>>(), kNow);
    EXPECT_FALSE(absent);
    EXPECT_EQ(all.size(), 3u);

    // An id listed twice counts by its first occurrence.
    std::vector<ActionItem> twice{before[0], before[0]};
    // If this second occurrence counted, the removal time would be +50.001 instead of the current
    // time.
    twice[1].updatedAt = kNow.adding(50);
    const auto [none, removedTwice] =
        SyncStamp::restampList(std::optional(twice), std::optional<std::vector<ActionItem>>(), kNow);
    EXPECT_EQ(removedTwice.at(before[0].id), kNow);
}

TEST(SyncStamp, ChangedKeys) {
    const Object before{{"title", "a"}, {"updatedAt", "x"}, {"n", 1}, {"gone", true}, {"list", Array{1, 2}}, {"o", Object{{"a", 1}, {"b", 2}}}};
    Object after = before;
    after["updatedAt"] = "y";
    // The numbers 1 and 1.0 count as equal, and updatedAt is ignored.
    after["n"] = 1.0;
    EXPECT_TRUE(allChangedJSONKeys(before, after).empty());
    after.erase("gone");
    // A key that appears holding null still counts as changed.
    after["new"] = JSONValue();
    after["list"] = Array{2, 1};
    EXPECT_EQ(allChangedJSONKeys(before, after), (std::set<std::string>{"gone", "new", "list"}));
    // Only the keys asked for are reported: title is unchanged, and absent is in neither object.
    EXPECT_EQ(changedJSONKeys({"title", "list", "absent"}, before, after), std::set<std::string>{"list"});
}

} // namespace
} // namespace nembit
