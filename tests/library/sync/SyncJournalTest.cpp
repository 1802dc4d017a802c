/*
 * Checks SyncJournal, which keeps the local changes that are waiting for sync in one file per
 * owner. Changes are folded into one entry per unit, holding the latest time for each key, removal
 * and addition, and a deletion time if the unit was deleted. Recording loads the file, folds the
 * new changes in and saves it, while forgetting takes entries out and deletes the file once none
 * are left. Content that cannot be read is set aside under another name. The last test checks the
 * tables and set comparison in SyncSchema.
 */
#include "library/sync/SyncJournal.h"

#include "base/Log.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncLibraryItem.h"
#include "library/sync/SyncSchema.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace nembit {
namespace {

const Date kNow{800000000};
// Changes in these tests happen at t0 or a few seconds after it, well before the kNow that is
// passed to the journal's calls. A result thus shows which of the two times was used.
const Date t0{700000000};
const Uuid kId = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A");
// The same id as kId in lower case, which is the form the journal uses for its entry keys.
const std::string kKey = "a1b2c3d4-0000-4000-8000-00000000000a";

// The second change names the same id with another kind and an earlier time. The entry stays a
// recording, the title keeps t0+10 over t0+3, and the removed element keeps t0+5 over t0. Times
// are therefore compared, and the last change in the list does not simply win.
TEST(SyncJournal, FoldKeepsLatestTimesAndTheFirstKind) {
    const Uuid element = *Uuid::parse("E1E1E1E1-0000-4000-8000-000000000001");
    auto entries = SyncJournal::fold(
        {SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {{"actionItems", {{element, t0.adding(5)}}}},
                                 t0.adding(10)),
         SyncLocalChange::edited(SyncKind::folder, kId, {"title", "notes"}, {{"actionItems", {{element, t0}}}},
                                 t0.adding(3)),
         SyncLocalChange::deleted(SyncKind::recording, kId, t0.adding(20))},
        {});
    const auto& e = entries.at(kKey);
    EXPECT_EQ(e.kind, SyncKind::recording);
    EXPECT_EQ(e.keys.at("title"), t0.adding(10));
    EXPECT_EQ(e.keys.at("notes"), t0.adding(3));
    EXPECT_EQ(e.removed.at("actionItems").at("e1e1e1e1-0000-4000-8000-000000000001"), t0.adding(5));
    EXPECT_EQ(e.deletedAt, t0.adding(20));

    // Starts from the entries of the first fold. The edit at t0+30 is later than the deletion at
    // t0+20, so the deletion is cleared.
    entries = SyncJournal::fold({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0.adding(30))},
                                entries);
    EXPECT_FALSE(entries.at(kKey).deletedAt);
}

TEST(SyncJournal, SetEditsKeepTextAndAStringInBothEndsRemoved) {
    // "gRPC" is added at t0 and removed a second later, so it moves from added to removed. "Both"
    // is added and removed in the same change, and there the removal wins. Strings keep their
    // upper and lower case, unlike unit ids.
    const auto entries = SyncJournal::fold(
        {SyncLocalChange::setEdited(SyncKind::folder, kId, "customWords", {"Kubernetes", "gRPC"}, {}, t0),
         SyncLocalChange::setEdited(SyncKind::folder, kId, "customWords", {"Both"}, {"Both", "gRPC"}, t0.adding(1))},
        {});
    const auto& e = entries.at(kKey);
    EXPECT_EQ(e.added.at("customWords"), (std::map<std::string, Date>{{"Kubernetes", t0}}));
    EXPECT_EQ(e.removed.at("customWords"),
              (std::map<std::string, Date>{{"Both", t0.adding(1)}, {"gRPC", t0.adding(1)}}));
    // The key of the set itself also carries the time of the latest change.
    EXPECT_EQ(e.keys.at("customWords"), t0.adding(1));
}

TEST(SyncJournal, RecordForgetAndFileLifecycle) {
    test::TempDir dir;
    const auto journal = SyncJournal::forOwner(dir.path(), "acct1");
    // Recording nothing must not create a file.
    journal.record({}, kNow);
    EXPECT_FALSE(std::filesystem::exists(*journal.file()));

    const Uuid other = Uuid::random();
    journal.record({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0),
                    SyncLocalChange::deleted(SyncKind::folder, other, t0)},
                   kNow);
    struct stat st {};
    ASSERT_EQ(::stat(journal.file()->c_str(), &st), 0);
    // The mask leaves only the permission bits, without the file type. The journal may be read and
    // written by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    const auto loaded = journal.load(kNow);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.at(kKey).keys.at("title"), t0);

    // Forgetting a key that has no entry changes nothing.
    journal.forget({"not-there"}, kNow);
    EXPECT_EQ(journal.load(kNow), loaded);
    // These are the last two entries, so the file itself goes and no empty journal stays behind.
    journal.forget({kKey, other.toLowerString()}, kNow);
    EXPECT_FALSE(std::filesystem::exists(*journal.file()));
}

TEST(SyncJournal, UnsafeOwnerTagGetsNoFile) {
    test::TempDir dir;
    // The tag becomes part of a file name. One that is empty, starts with a dot or has a slash
    // gives a journal without a file, so nothing can be written outside the directory through it.
    for (const char* tag : {"../escape", "", ".hidden", "a/b"}) EXPECT_FALSE(SyncJournal::forOwner(dir.path(), tag).file());
    EXPECT_TRUE(SyncJournal::forOwner(dir.path(), "unowned").file());
}

// One bad entry costs only itself; the file's bytes are kept beside it.
TEST(SyncJournal, ABadEntryCostsOnlyItselfAndTheFileIsKept) {
    test::TempDir dir;
    const auto journal = SyncJournal::forOwner(dir.path(), "acct1");
    // The "bad" entry has no "removed" map, while the first one is complete.
    nlohmann::json j = {
        {kKey, {{"kind", "recording"}, {"keys", {{"title", "2023-05-01T10:00:00.000Z"}}}, {"removed", nlohmann::json::object()}, {"added", nlohmann::json::object()}}},
        {"bad", {{"kind", "recording"}, {"keys", nlohmann::json::object()}, {"added", nlohmann::json::object()}}},
    };
    test::writeFile(*journal.file(), j.dump());
    std::vector<std::string> lines;
    // The sink refers to the local list of lines, so the previous one must be put back before this
    // test returns.
    const auto previous = setLogSink([&](const std::string& line) { lines.push_back(line); });
    const Uuid later = Uuid::random();
    // Recording has to read the file first, and that is when the bad entry is noticed. The
    // original is set aside before the new content replaces it.
    journal.record({SyncLocalChange::edited(SyncKind::recording, later, {"notes"}, {}, t0)}, kNow);
    setLogSink(previous);

    const auto entries = journal.load(kNow);
    // The complete old entry and the new one remain, and only "bad" is gone.
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_TRUE(entries.count(kKey));
    EXPECT_TRUE(entries.count(later.toLowerString()));
    int asides = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        if (f.path().filename().string().find(".unreadable-") != std::string::npos) {
            ++asides;
            // The copy holds the whole original text, good entry included, byte for byte.
            EXPECT_EQ(test::readFile(f.path()), j.dump());
        }
    // The load above reads the rewritten file, which has no bad entry any more, so there is still
    // just one copy.
    EXPECT_EQ(asides, 1);
    EXPECT_FALSE(lines.empty());
    // The set-aside copy is not another owner's journal.
    EXPECT_TRUE(journal.others().empty());
}

TEST(SyncJournal, AFileThatIsNoJournalIsSetAsideNotOverwritten) {
    test::TempDir dir;
    const auto journal = SyncJournal::forOwner(dir.path(), "acct1");
    test::writeFile(*journal.file(), "{not json");
    journal.record({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0)}, kNow);
    // Nothing could be taken over from the broken text, so the journal starts again with only the
    // new change.
    EXPECT_EQ(journal.load(kNow).size(), 1u);
    bool kept = false;
    for (const auto& f : std::filesystem::directory_iterator(dir.path()))
        if (f.path().filename().string().find(".unreadable-") != std::string::npos)
            kept = test::readFile(f.path()) == "{not json";
    EXPECT_TRUE(kept);
}

TEST(SyncJournal, OthersListsOtherOwnersOnly) {
    test::TempDir dir;
    const auto mine = SyncJournal::forOwner(dir.path(), "acct1");
    const auto unowned = SyncJournal::forOwner(dir.path(), SyncJournal::unownedName);
    const auto change = std::vector{SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0)};
    mine.record(change, kNow);
    unowned.record(change, kNow);
    // Two files that are not journals, which others() must pass over even though they lie in the
    // same directory.
    test::writeFile(dir / "state.json", "{}");
    test::writeFile(dir / "journal-x.txt", "{}");
    const auto others = mine.others();
    // Stops the test here if the count is wrong, since the next line reads the first element.
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].file(), unowned.file());
}

// Adopting merges per key, the later time winning, so no stamp of the source is lost.
TEST(SyncJournal, AdoptMergesPerKeyAndErasesTheSource) {
    test::TempDir dir;
    const auto source = SyncJournal::forOwner(dir.path(), SyncJournal::unownedName);
    const auto target = SyncJournal::forOwner(dir.path(), "acct1");
    // Neither file exists yet. Adopting an absent journal must not leave an empty one at the
    // target.
    SyncJournal::adopt(source, target, kNow);
    EXPECT_FALSE(std::filesystem::exists(*target.file()));

    const Uuid onlySource = Uuid::random();
    source.record({SyncLocalChange::edited(SyncKind::recording, kId, {"title", "notes"}, {}, t0.adding(10)),
                   SyncLocalChange::edited(SyncKind::recording, onlySource, {"title"}, {}, t0)},
                  kNow);
    // Both journals now have the title of the same unit, at t0+10 in the source and t0+20 in the
    // target. Only the source has its notes.
    target.record({SyncLocalChange::edited(SyncKind::recording, kId, {"title"}, {}, t0.adding(20))}, kNow);
    SyncJournal::adopt(source, target, kNow);
    EXPECT_FALSE(std::filesystem::exists(*source.file()));
    // The title keeps the target's later time and the notes come over with t0+10. Replacing the
    // whole entry from either side would lose one of the two.
    const auto entries = target.load(kNow);
    EXPECT_EQ(entries.at(kKey).keys,
              (std::map<std::string, Date>{{"title", t0.adding(20)}, {"notes", t0.adding(10)}}));
    EXPECT_TRUE(entries.count(onlySource.toLowerString()));
}

TEST(SyncJournal, MergingADeletionWithALaterEditBringsTheUnitBack) {
    SyncJournal::Entry deleted{SyncKind::recording, {{"title", t0}}, {}, {}, t0.adding(5)};
    SyncJournal::Entry edited{SyncKind::recording, {{"notes", t0.adding(9)}}, {}, {}, std::nullopt};
    SyncJournal::Entry a = deleted;
    // Merges the second entry into the first. The edit at t0+9 is later than the deletion at t0+5,
    // so the unit lives on.
    SyncJournal::mergeEntry(a, edited);
    EXPECT_FALSE(a.deletedAt);
    edited.keys = {{"notes", t0.adding(1)}};
    SyncJournal::Entry b = edited;
    // The other way round: the edit is at t0+1, before the deletion, and the deletion is merged
    // into it. It must hold although it was not there in the first entry.
    SyncJournal::mergeEntry(b, deleted);
    EXPECT_EQ(b.deletedAt, t0.adding(5));
}

TEST(SyncSchema, TablesAndSetChanges) {
    EXPECT_TRUE(SyncSchema::listRules(SyncKind::folder).empty());
    EXPECT_EQ(SyncSchema::listRules(SyncKind::recording).at("speakerSegments").orderBy, "startTime");
    EXPECT_TRUE(SyncSchema::setKeys(SyncKind::recording).empty());
    EXPECT_TRUE(SyncSchema::setKeys(SyncKind::conversation).empty());
    EXPECT_EQ(SyncSchema::setKeys(SyncKind::library), std::set<std::string>{"customWords"});
    using V = std::vector<std::string>;
    // The result lists what was added first and what was removed second: going from a, b to b, c
    // adds c and removes a.
    EXPECT_EQ(SyncSchema::setChanges(V{"a", "b"}, V{"b", "c"}), (SyncSchema::SetChanges{{"c"}, {"a"}}));
    // A missing list counts as empty, and a string that occurs twice is reported once.
    EXPECT_EQ(SyncSchema::setChanges(std::nullopt, V{"a", "a"}), (SyncSchema::SetChanges{{"a"}, {}}));
    // Strings are compared with their case, so "A" turning into "a" is one removal and one
    // addition.
    EXPECT_EQ(SyncSchema::setChanges(V{"A"}, V{"a"}), (SyncSchema::SetChanges{{"a"}, {"A"}}));
    EXPECT_EQ(SyncLibraryItem::id().toLowerString(), SyncLibraryItem::key);
}

} // namespace
} // namespace nembit
