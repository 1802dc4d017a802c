/*
 * Pins down how sync state is kept as a JSON file: a save followed by a load gives an equal state,
 * whether the save writes directly or goes through a shared write queue. Most checks load with a
 * newly made reader, so the result comes from disk and not from the memory of the object that
 * saved. Damaged files are written by hand to show what a load drops, keeps or starts afresh. The
 * last two tests cover when an item needs pushing and which key a stored state belongs to.
 */
#include "sync/engine/SyncStateFile.h"

#include "base/Executor.h"
#include "library/sync/SyncWrites.h"

#include "support/SyncEngineRig.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace nembit {
namespace {

using nlohmann::json;
const Date kNow{800000000};

// An item entry with no optional member. Tests add it to a hand-written state file, or erase one
// member to make an entry that does not load.
json requiredOnly(const char* kind = "recording") {
    return {{"kind", kind},         {"revision", 3},         {"dirty", true}, {"deletedOnServer", false},
            {"stamps", json::object()}, {"removed", json::object()}, {"unreadable", false}};
}

TEST(SyncStateFile, RoundTripsEveryFieldAndLeavesAbsentOnesOut) {
    test::TempDir dir;
    SyncStateFile file(dir / "Sync" / "state.json");
    SyncState state;
    state.cursor = 42;
    // The fractions in these dates (.5 here, 1.25 below) are exact in binary, so the equality
    // check after loading shows that parts of a second survive.
    state.lastSyncedAt = Date{799999000.5};
    state.keyId = "00112233445566778899aabb";
    state.excluded = std::set<std::string>{"x"};
    state.resyncSeen = std::set<std::string>{};
    state.resyncSwept = true;
    SyncItemState full(SyncKind::folder);
    full.revision = 7;
    full.dirty = true;
    full.deletedAt = Date{1.25};
    full.deletedOnServerAt = Date{2};
    full.stamps = {{"name", Date{3}}};
    full.removed = {{"customWords", {{"old", Date{4}}}}};
    full.localUpdatedAt = Date{5};
    full.expiredOnServer = true;
    full.edits = 9;
    full.added = SyncItemState::ListTimes{{"customWords", {{"new", Date{6}}}}};
    full.takesAccount = true;
    full.pulled = true;
    full.refusedAt = 9;
    full.refusal = "Too big";
    full.unreadable = true;
    full.unreadableVersion = "1.0";
    full.unreadableBecause = std::string(SyncItemState::tooLarge);
    state.items["a"] = full;
    SyncItemState bare(SyncKind::library);
    // Empty lists must leave no trace in the file: the check below finds no "added" member for
    // this item, and the loaded item still equals this one.
    bare.setAddedLists({});
    state.items["b"] = bare;
    file.save(state);

    struct stat st {};
    ASSERT_EQ(::stat((dir / "Sync" / "state.json").c_str(), &st), 0);
    // The mask drops the file type bits from the mode, leaving the permissions: read and write for
    // the owner, nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    const auto written = json::parse(test::readFile(dir / "Sync" / "state.json"));
    EXPECT_FALSE(written["items"]["b"].contains("added"));
    EXPECT_FALSE(written["items"]["b"].contains("edits"));
    EXPECT_FALSE(written.contains("resyncSkipped"));

    SyncStateFile again(dir / "Sync" / "state.json");
    const auto load = again.load(kNow);
    EXPECT_EQ(load.state, state);
    EXPECT_FALSE(load.setAside);
}

// One file saved after each step of a session: what loads is always the
// state as it was last saved, whichever items came, changed or went.
TEST(SyncStateFile, EverySaveLeavesTheStateAsItWas) {
    test::TempDir dir;
    const auto path = dir / "Sync" / "state.json";
    SyncStateFile file(path);
    SyncState state;
    // The steps build on one another, so their order matters. The keys go b, d, f, then a, b, d,
    // f, g, then a, b, e, f, g, then a, b, e, then none, which covers changes at the start, middle
    // and end.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"empty", [] {}},
        {"three items",
         [&] {
             for (const char* key : {"b", "d", "f"}) state.items[key] = SyncItemState(SyncKind::recording);
         }},
        {"nothing changed", [] {}},
        {"one stamped", [&] { state.items["d"].stamps["title"] = Date{7}; }},
        {"first and last added", [&] { state.items["a"] = state.items["g"] = SyncItemState(SyncKind::folder); }},
        {"one gone, one new in its place",
         [&] {
             state.items.erase("d");
             state.items["e"].revision = 4;
         }},
        {"the last two gone", [&] { state.items.erase("f"), state.items.erase("g"); }},
        {"only the cursor", [&] { state.cursor = 12; }},
        {"the file taken away", [&] { std::filesystem::remove(path); }},
        {"all gone", [&] { state.items.clear(); }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        // After "the file taken away" the state equals the one saved a step earlier, yet this save
        // must write the whole file again. Skipping it as unchanged would leave nothing to load.
        file.save(state);
        EXPECT_EQ(SyncStateFile(path).load(kNow).state, state);
    }
}

// Given the library's writes, a save returns before the file is written and
// the writer takes the newest state only; a load reads what still waits, and
// a write that failed is made again by the next save, changed or not.
TEST(SyncStateFile, SavedOnTheLibrarysWriterTheNewestStateWins) {
    test::TempDir dir;
    const auto path = dir / "Sync" / "state.json";
    // Neither executor runs anything until drained, so the test decides when a write happens. It
    // never drains main, so the repeated write further down cannot depend on a result delivered
    // there.
    ManualExecutor main, writer;
    const auto writes = std::make_shared<SyncWrites>(&writer, main, nullptr);
    SyncStateFile file(path, writes);
    SyncState state;
    state.items["a"] = SyncItemState(SyncKind::recording);
    file.save(state);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the save returns before the write";
    state.cursor = 5;
    state.items["a"].dirty = true;
    file.save(state);
    EXPECT_EQ(writer.drain(), 1u) << "one write for both saves";
    EXPECT_EQ(SyncStateFile(path).load(kNow).state, state);

    state.cursor = 6;
    file.save(state);
    // The writer has not been drained since cursor 6 was saved. This reader finds it because it
    // shares the same writes object; one made from the path alone has only the disk to go by.
    EXPECT_EQ(SyncStateFile(path, writes).load(kNow).state, state) << "a load after a save reads it";

    // The folder refuses the write: the next save, with nothing changed, writes it once it takes it.
    std::filesystem::remove(path);
    // A directory that is not empty now stands at the file's path, so the file cannot be put there
    // and the write of cursor 7 fails.
    std::filesystem::create_directories(path / "blocker");
    state.cursor = 7;
    file.save(state);
    writer.drain();
    std::filesystem::remove_all(path);
    // The state is the same as in the failed save. It is written because only a write that
    // succeeded counts as saved; the save after it, following a success, queues nothing.
    file.save(state);
    writer.drain();
    EXPECT_EQ(SyncStateFile(path).load(kNow).state, state);
    file.save(state);
    EXPECT_EQ(writer.pending(), 0u) << "written and unchanged: nothing to write";
}

TEST(SyncStateFile, AnItemWithOnlyRequiredMembersLoads) {
    test::TempDir dir;
    test::writeFile(dir / "state.json", json{{"cursor", 1}, {"items", {{"k", requiredOnly()}}}}.dump());
    SyncStateFile file(dir / "state.json");
    const auto s = file.load(kNow).state.items.at("k");
    // An absent edit count reads as zero.
    EXPECT_EQ(s.editCount(), 0);
    EXPECT_FALSE(s.added);
    EXPECT_FALSE(s.localUpdatedAt);
    EXPECT_FALSE(s.refusal);
}

// The damaged entry costs only itself; the file is kept beside before any save.
TEST(SyncStateFile, ABadItemCostsOnlyItselfAndTheFileIsKept) {
    test::TempDir dir;
    json bad = requiredOnly();
    // One missing required member is enough to make the entry unreadable, while the cursor and the
    // good entry still load.
    bad.erase("unreadable");
    const std::string text = json{{"cursor", 9}, {"items", {{"good", requiredOnly()}, {"bad", bad}}}}.dump();
    test::writeFile(dir / "state.json", text);
    test::LogCapture log;
    SyncStateFile file(dir / "state.json");
    const auto load = file.load(kNow);
    EXPECT_EQ(load.state.cursor, 9);
    EXPECT_EQ(load.state.items.size(), 1u);
    EXPECT_TRUE(load.state.items.count("good"));
    ASSERT_TRUE(load.setAside);
    EXPECT_EQ(test::readFile(*load.setAside), text);
    EXPECT_TRUE(log.contains("could not be read"));
    file.save(load.state);
    // Saving the reduced state must not touch the copy set aside, which is the only place the bad
    // entry still exists.
    EXPECT_EQ(test::readFile(*load.setAside), text);
}

TEST(SyncStateFile, AFileThatIsNoStateIsSetAsideAndStartsFresh) {
    test::TempDir dir;
    // Three ways to be no state: text that does not parse, valid JSON that is not an object, and
    // an object without a cursor.
    for (const std::string text : {"{broken", "[]", R"({"items":{}})"}) {
        test::writeFile(dir / "state.json", text);
        SyncStateFile file(dir / "state.json");
        const auto load = file.load(kNow);
        EXPECT_EQ(load.state, SyncState{}) << text;
        ASSERT_TRUE(load.setAside) << text;
        EXPECT_EQ(test::readFile(*load.setAside), text);
        EXPECT_FALSE(std::filesystem::exists(dir / "state.json"));
    }
}

TEST(SyncItemState, NeedsPush) {
    struct Case {
        bool dirty;
        bool deleted;
        std::optional<std::int64_t> refusedAt;
        std::optional<std::int64_t> edits;
        std::optional<bool> takesAccount;
        bool unreadable;
        bool needs;
    };
    // A refusal holds until a later edit: refused at 3 with 3 edits stays back, with 4 it goes.
    // Refused at 0 with no count also stays back, as absent counts as 0. A deletion needs pushing
    // even when not dirty, but takesAccount holds back an item both dirty and deleted.
    const Case cases[] = {
        {true, false, 3, 3, {}, false, false},  {true, false, 3, 4, {}, false, true},
        {false, true, {}, {}, {}, false, true}, {true, true, {}, {}, true, false, false},
        {false, false, {}, {}, {}, false, false}, {true, false, 0, {}, {}, false, false},
        // A copy this computer could not read is never written over.
        {true, false, {}, {}, {}, true, false},
    };
    for (const auto& c : cases) {
        SyncItemState s;
        s.dirty = c.dirty;
        if (c.deleted) s.deletedAt = Date{1};
        s.refusedAt = c.refusedAt;
        s.edits = c.edits;
        s.takesAccount = c.takesAccount;
        s.unreadable = c.unreadable;
        EXPECT_EQ(s.needsPush(), c.needs) << c.dirty << c.deleted << c.refusedAt.value_or(-1) << c.edits.value_or(-1);
    }
}

TEST(SyncEngineKeyBinding, StateOfAnotherKeyStartsFreshAndAbsentKeyIsKept) {
    test::SyncEngineRig rig;
    auto c = rig.computer("a");
    const std::string fingerprint = SyncEngine::keyFingerprint(rig.key);
    EXPECT_EQ(fingerprint.size(), 24u);
    // The fingerprint depends on the key's bytes alone: a second key object built from the same
    // bytes gives the same one. The size is passed along, so a zero byte would not cut the copy
    // short.
    EXPECT_EQ(fingerprint, SyncEngine::keyFingerprint(SecretBytes(std::string(
                               reinterpret_cast<const char*>(rig.key.data()), rig.key.size()))));
    // The key id is compared with case, so the upper-case form counts as another key. This case
    // needs a fingerprint with at least one letter, or both forms would be equal.
    auto upper = fingerprint;
    for (auto& ch : upper) ch = char(std::toupper(ch));
    struct Case {
        std::optional<std::string> keyId;
        bool kept;
    };
    for (const Case& k : {Case{std::nullopt, true}, Case{fingerprint, true}, Case{upper, false},
                          Case{std::string(24, '0'), false}}) {
        json file{{"cursor", 77}, {"items", {{"k", requiredOnly()}}}};
        if (k.keyId) file["keyId"] = *k.keyId;
        test::writeFile(c->stateFile(), file.dump());
        // The file has to be in place before the restart, since the new engine takes its state
        // from it.
        rig.restart(*c);
        EXPECT_EQ(c->engine->state().cursor, k.kept ? 77 : 0) << k.keyId.value_or("none");
        EXPECT_EQ(c->engine->state().items.size(), k.kept ? 1u : 0u);
        // Kept or started fresh, the state now carries the current key's fingerprint, so a file
        // that had no key id is bound to this key from the next save on.
        EXPECT_EQ(c->engine->state().keyId, fingerprint);
        c->engine->saveState();
        EXPECT_EQ(json::parse(test::readFile(c->stateFile()))["keyId"], fingerprint);
    }
}

} // namespace
} // namespace nembit
