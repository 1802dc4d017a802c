/*
 * Checks a folder list that lives in one JSON file: its ordering and trimming, the field changes
 * it hands to sync, its handling of damaged or unwritable files, and how a deletion touches
 * recordings and chats. The fixture's open() builds a store on a temporary path with callbacks
 * that record sync batches and removed folders, so a test acts on the store and then reads those
 * records, the log or the file. Opening another store on the same path shows what reached the
 * disk. A fake clock makes stamps and set-aside file names exact.
 */
#include "library/ClientFolderStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Json.h"
#include "base/UserDefaults.h"
#include "library/ClientFolderDeletion.h"
#include "library/LocaleCollator.h"
#include "library/RecordingStore.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "library/sync/SyncRemovedStore.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

// Another program taking a name between the moment it is chosen and the
// rename: when armed, the next rename towards `takeName` finds a file there.
namespace {
std::string takeName;
std::string theirBytes = "another program's file";
// Matches the exact string, so takeName must be spelled just as the caller passes the path.
// Disarming comes before the write, so a second attempt, or a rename made by writeFile itself,
// meets no further interference.
void takeTheNameOnce(const char* to) {
    if (takeName.empty() || takeName != to) return;
    takeName.clear();
    nembit::test::writeFile(to, theirBytes);
}
} // namespace

// Defined in the test program, this is found ahead of the C library's rename, for every test here
// and not just the one that arms it. The real function has to come through dlsym with RTLD_NEXT,
// since calling rename by name would recurse.
extern "C" int rename(const char* from, const char* to) noexcept {
    takeTheNameOnce(to);
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
    return real(from, to);
}

// Covers moves made through the flag-taking call as well. Both wrappers share takeName, so code
// that falls back from one to the other meets the planted file once. toDir plays no part in the
// match: only a path spelled like takeName counts.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) noexcept {
    takeTheNameOnce(to);
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, int, const char*, unsigned)>(::dlsym(RTLD_NEXT, "renameat2"));
    return real(fromDir, from, toDir, to, flags);
}

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;
using Set = std::set<std::string>;

// The digits return in later expectations: a file set aside at this moment has 20260301-093000 in
// its name.
const Date kStart = *iso8601::parse("2026-03-01T09:30:00Z", false);

// Stores made by open() hold callbacks that capture this fixture, so they must not outlive it. dir
// is declared before file because file's initialiser uses it.
class ClientFolderStoreTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir / "Documents/client_folders_v1.json";
    FakeClock clock{kStart};
    LocaleCollator collator{"en_US"};
    // One element for each call of the sync sink, holding the whole batch of that call.
    std::vector<std::vector<SyncLocalChange>> reports;
    std::vector<std::pair<ClientFolder, Date>> kept;
    bool copiesKept = true;
    test::LogCapture log;

    // Each call builds a new store from whatever file points to at that moment, so a test can
    // prepare the file or redirect the path first, and can call again to act out a restart.
    std::unique_ptr<ClientFolderStore> open() {
        auto store = std::make_unique<ClientFolderStore>(
            file, clock, [this](const ClientFolder& f, Date at) {
                // The result tells the store whether a copy exists; a removal from sync goes
                // through only when it does.
                if (copiesKept) kept.emplace_back(f, at);
                return copiesKept;
            }, &collator);
        store->setSyncSink([this](const std::vector<SyncLocalChange>& c) { reports.push_back(c); });
        return store;
    }
    std::vector<std::string> names(const ClientFolderStore& store) {
        std::vector<std::string> out;
        for (const auto& f : store.folders()) out.push_back(f.name);
        return out;
    }
    // Returns an empty list both when nothing was reported and when the last batch was empty.
    // Tests clear reports before a step so that an older batch can't pass for the new one.
    std::vector<SyncLocalChange> lastReport() {
        if (reports.empty()) return {};
        return reports.back();
    }
};

TEST_F(ClientFolderStoreTest, CreateTrimsAndKeepsFoldersInNameOrder) {
    auto store = open();
    EXPECT_FALSE(store->create(" \n\t ", "#4F46E5", std::nullopt, std::nullopt));
    EXPECT_TRUE(store->folders().empty());

    // The three spellings of alpha differ only in case and come out in order of creation. Plain
    // byte order would give ALPHA, Alpha, alpha instead.
    store->create("beta", "#10B981", std::nullopt, std::nullopt);
    // Blank notes and an empty word list are both stored as absent, not as empty values.
    const auto alpha = store->create("  Alpha \n", "#4F46E5", std::string("  "), Words{});
    store->create("alpha", "#06B6D4", std::string("  Met at the expo. "), Words{"Kubernetes"});
    store->create("ALPHA", "#06B6D4", std::nullopt, std::nullopt);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Alpha", "alpha", "ALPHA", "beta"}));

    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->name, "Alpha");
    EXPECT_EQ(alpha->notes, std::nullopt);
    EXPECT_EQ(alpha->customWords, std::nullopt);
    EXPECT_EQ(alpha->createdAt, kStart);
    EXPECT_EQ(alpha->updatedAt, std::nullopt); // the value as built; the stored copy is stamped
    EXPECT_EQ(store->folder(alpha->id)->updatedAt, kStart);
    EXPECT_EQ(store->folders()[1].notes, "Met at the expo.");

    // An edit to a blank name or of an unknown id changes nothing.
    store->update(alpha->id, "   ", "#000000", std::nullopt, std::nullopt);
    store->update(Uuid::random(), "Gamma", "#000000", std::nullopt, std::nullopt);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"Alpha", "alpha", "ALPHA", "beta"}));
    // The rejected edit also carried #000000. The old colour shows that a blank name drops the
    // whole edit, not just the name.
    EXPECT_EQ(store->folder(alpha->id)->colourHex, "#4F46E5");
    EXPECT_FALSE(store->folder(std::nullopt));
    EXPECT_FALSE(store->folder(Uuid::random()));

    // A rename re-sorts.
    store->update(alpha->id, "zeta", "#4F46E5", std::nullopt, std::nullopt);
    EXPECT_EQ(names(*store), (std::vector<std::string>{"alpha", "ALPHA", "beta", "zeta"}));
}

TEST_F(ClientFolderStoreTest, SavesReportFieldsKeyByKeyAndWordsOneByOne) {
    auto store = open();
    const Date t0 = clock.now();
    // Empty notes count as absent, so "notes" is missing from the reported keys. updatedAt is not
    // reported either, although the stored folder is stamped.
    const auto plain = *store->create("Acme", "#4F46E5", std::string(""), std::nullopt);
    EXPECT_EQ(lastReport(), (std::vector{SyncLocalChange::edited(
                                SyncKind::folder, plain.id, Set{"colourHex", "createdAt", "id", "name"}, {}, t0)}));

    // Words travel as a set edit of their own, ahead of the plain keys and in the same batch. The
    // vector comparison makes that order part of the expectation.
    const auto worded = *store->create("Globex", "#10B981", std::nullopt, Words{"a", "b"});
    EXPECT_EQ(
        lastReport(),
        (std::vector{SyncLocalChange::setEdited(SyncKind::folder, worded.id, "customWords", Set{"a", "b"}, {}, t0),
                     SyncLocalChange::edited(SyncKind::folder, worded.id, Set{"colourHex", "createdAt", "id", "name"},
                                             {}, t0)}));

    // One edit of the same folder. The rows build on each other, so each expected change is the
    // difference from what the row before left behind, and moving a row alters the results.
    struct Step {
        const char* what;
        std::string colour;
        std::optional<std::string> notes;
        std::optional<Words> words;
        std::vector<SyncLocalChange> expected;
    };
    const Date t1 = t0.adding(60);
    // Going from {a, b} to {b, c} reports c added and a removed, with b unmentioned. An absent
    // list leaves the words alone, while an empty one clears them. Reordering b, c to c, b changes
    // no membership, so customWords is reported as a plain key. In the last row the notes match
    // once trimmed, so nothing is reported.
    const Step steps[] = {
        {"colour only",
         "#EF4444",
         std::nullopt,
         std::nullopt,
         {SyncLocalChange::edited(SyncKind::folder, worded.id, Set{"colourHex"}, {}, t1)}},
        {"a b to b c",
         "#EF4444",
         std::nullopt,
         Words{"b", "c"},
         {SyncLocalChange::setEdited(SyncKind::folder, worded.id, "customWords", Set{"c"}, Set{"a"}, t1)}},
        {"no list keeps the words",
         "#EF4444",
         std::string("Prefers mornings"),
         std::nullopt,
         {SyncLocalChange::edited(SyncKind::folder, worded.id, Set{"notes"}, {}, t1)}},
        {"reordering is no set change",
         "#EF4444",
         std::string("Prefers mornings"),
         Words{"c", "b"},
         {SyncLocalChange::edited(SyncKind::folder, worded.id, Set{"customWords"}, {}, t1)}},
        {"an empty list removes them",
         "#EF4444",
         std::string("Prefers mornings"),
         Words{},
         {SyncLocalChange::setEdited(SyncKind::folder, worded.id, "customWords", {}, Set{"b", "c"}, t1)}},
        {"the same values again", "#EF4444", std::string(" Prefers mornings "), std::nullopt, {}},
    };
    // Must match the 60 seconds in t1, which the expected changes were built with before the clock
    // moved.
    clock.advance(std::chrono::seconds(60));
    for (const auto& step : steps) {
        reports.clear();
        store->update(worded.id, "Globex", step.colour, step.notes, step.words);
        EXPECT_EQ(lastReport(), step.expected) << step.what;
        // The row without changes is skipped because updatedAt already holds t1 from earlier rows,
        // so checking it there would show nothing.
        if (!step.expected.empty()) { EXPECT_EQ(store->folder(worded.id)->updatedAt, t1) << step.what; }
    }
    EXPECT_EQ(store->folder(worded.id)->customWords, std::nullopt);

    reports.clear();
    store->deleteFolder(plain.id);
    EXPECT_EQ(lastReport(), (std::vector{SyncLocalChange::deleted(SyncKind::folder, plain.id, t1)}));
    reports.clear();
    // With the file gone beforehand, finding it again proves that deleting an unknown id still
    // writes.
    fs::remove(file);
    store->deleteFolder(Uuid::random());
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::exists(file)); // rewritten all the same
}

TEST_F(ClientFolderStoreTest, FoldersFromSyncAreSavedQuietly) {
    auto store = open();
    const auto local = *store->create("Acme", "#4F46E5", std::nullopt, Words{"a"});
    reports.clear();

    ClientFolder remote = local;
    remote.name = "Acme Corp";
    remote.customWords = Words{"a", "z"};
    // Older than the local copy's stamp, yet the remote folder must still replace it: the store
    // does not compare dates when applying a remote folder.
    remote.updatedAt = kStart.adding(-500);
    store->applyRemote(remote);
    ClientFolder arrived{Uuid::random(), "Initech", "#8B5CF6", std::nullopt, std::nullopt, kStart, std::nullopt};
    store->applyRemote(arrived);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(store->folder(local.id), remote); // whole, with its own stamp
    EXPECT_EQ(store->folder(arrived.id), arrived);

    // A later local edit is found against what sync brought.
    clock.advance(std::chrono::seconds(5));
    // Only q is new against the synced {a, z}. A comparison with the last local words, {a}, would
    // wrongly report z as a local addition too.
    store->update(local.id, "Acme Corp", "#4F46E5", std::nullopt, Words{"a", "z", "q"});
    EXPECT_EQ(lastReport(), (std::vector{SyncLocalChange::setEdited(SyncKind::folder, local.id, "customWords", Set{"q"},
                                                                    {}, clock.now())}));

    // A removal from another device keeps a copy aside and reports nothing.
    reports.clear();
    // Copied by value, because the checks below need the folder after the store has dropped it.
    const auto before = *store->folder(arrived.id);
    store->applyRemoteRemoval(arrived.id);
    // An unknown id hands no copy to the callback, which is why kept holds one entry and not two.
    store->applyRemoteRemoval(Uuid::random());
    EXPECT_TRUE(reports.empty());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].first, before);
    EXPECT_EQ(kept[0].second, clock.now());
    EXPECT_FALSE(store->folder(arrived.id));

    // The removed-by-sync store keeps the folder's JSON for a restore.
    const SyncRemovedStore removed(dir / "removed.json", dir / "Removed by sync");
    // keepingIn yields a callback of the same shape as the one in open(), called directly here to
    // see what it writes.
    ClientFolderStore::keepingIn(removed)(before, clock.now());
    ASSERT_EQ(removed.entries().size(), 1u);
    const auto entry = removed.entries()[0];
    EXPECT_EQ(entry.kind, SyncKind::folder);
    EXPECT_EQ(entry.title, "Initech");
    EXPECT_EQ(entry.removedAt, clock.now());
    EXPECT_EQ(json::decode<ClientFolder>(json::parse(entry.payload)), before);

    // A folder restored from the removed-by-sync store comes back as new.
    store->add(before);
    // Adding a folder that is already present must not replace the creation report with another
    // one. The change is dated by the clock, not by the folder's createdAt.
    store->add(before);
    EXPECT_EQ(lastReport(),
              (std::vector{SyncLocalChange::edited(SyncKind::folder, before.id,
                                                   Set{"colourHex", "createdAt", "id", "name"}, {}, clock.now())}));
}

TEST_F(ClientFolderStoreTest, AFolderWhoseCopyCannotBeKeptStaysWhenSyncRemovesIt) {
    // The removed list's folder is blocked by a file, so no copy can be written.
    test::writeFile(dir / "blocked", "");
    // Built without open() because it needs the real keeping callback. The path runs through a
    // regular file, so creating anything beneath it fails.
    auto store = std::make_unique<ClientFolderStore>(
        file, clock, ClientFolderStore::keepingIn(SyncRemovedStore(dir / "blocked/removed.json", dir / "aside")),
        &collator);
    const auto folder = *store->create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    store->applyRemoteRemoval(folder.id);
    ASSERT_TRUE(store->folder(folder.id));
    EXPECT_TRUE(log.contains("could not keep a removed note"));
    EXPECT_TRUE(log.contains("kept \"Acme\" although sync removed it"));
    // The first store is closed so that the next line reads the folder from disk, showing that it
    // stayed there as well as in memory.
    store.reset();
    EXPECT_TRUE(open()->folder(folder.id));
}

TEST_F(ClientFolderStoreTest, FileHoldsOneCompactArrayAndReadsBack) {
    {
        auto store = open();
        store->create("Acme", "#4F46E5", std::string("Notes"), Words{"Kubernetes"});
    }
    const std::string text = test::readFile(file);
    const auto array = json::parse(text);
    ASSERT_TRUE(array.is_array());
    EXPECT_EQ(array[0]["createdAt"], "2026-03-01T09:30:00Z");
    EXPECT_EQ(array[0]["updatedAt"], "2026-03-01T09:30:00Z");
    EXPECT_EQ(text.find('\n'), std::string::npos);

    auto reopened = open();
    ASSERT_EQ(reopened->folders().size(), 1u);
    EXPECT_EQ(reopened->folders()[0].customWords, Words{"Kubernetes"});
    EXPECT_FALSE(reopened->loadRecovery());

    // Whole seconds with a numeric offset read too.
    test::writeFile(file, R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Acme","colourHex":"#1",)"
                          R"("createdAt":"2026-03-01T19:30:00+10:00"}])");
    // 19:30 at +10:00 is 09:30 UTC, the same instant as kStart. The entry also lacks notes,
    // customWords and updatedAt, so those keys may be missing.
    EXPECT_EQ(open()->folders().at(0).createdAt, kStart);
}

TEST_F(ClientFolderStoreTest, OneBadFolderCostsOnlyItself) {
    // The second entry has no colourHex and the third has fractional seconds in createdAt. Either
    // is enough to reject an entry, leaving Good and a count of 2.
    const std::string damaged =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Good","colourHex":"#1","createdAt":"2026-03-01T09:30:00Z"},)"
        R"({"id":"0F4C7B9E-1D2A-4B3C-8D9E-0A1B2C3D4E5F","name":"No colour","createdAt":"2026-03-01T09:30:00Z"},)"
        R"({"id":"1F4C7B9E-1D2A-4B3C-8D9E-0A1B2C3D4E5F","name":"Fraction","colourHex":"#1","createdAt":"2026-03-01T09:30:00.5Z"}])";
    struct Case {
        const char* what;
        std::string contents;
        std::vector<std::string> kept;
        // Counts rejected entries of a readable array. It is 0 when the file as a whole is not an
        // array, as there are no entries to count.
        std::size_t unreadable;
    } cases[] = {
        {"two bad folders", damaged, {"Good"}, 2},
        {"not JSON", "{not json", {}, 0},
        {"an object", R"({"folders":[]})", {}, 0},
    };
    for (const auto& c : cases) {
        // The clock stands still, so each case sets its file aside under the same name. A leftover
        // from the previous case would already occupy it.
        fs::remove_all(dir / "Documents");
        test::writeFile(file, c.contents);
        auto store = open();
        EXPECT_EQ(names(*store), c.kept) << c.what;
        ASSERT_TRUE(store->loadRecovery()) << c.what;
        const auto& recovery = *store->loadRecovery();
        ASSERT_TRUE(recovery.setAside) << c.what;
        EXPECT_EQ(recovery.setAside->filename(), "client_folders_v1.unreadable-20260301-093000.json");
        EXPECT_EQ(test::readFile(*recovery.setAside), c.contents) << c.what;
        EXPECT_EQ(recovery.unreadableFolders, c.unreadable) << c.what;
        EXPECT_TRUE(log.contains("It was kept as client_folders_v1.unreadable-20260301-093000.json")) << c.what;

        // The next save writes a fresh file and leaves the kept one alone.
        store->create("New", "#4F46E5", std::nullopt, std::nullopt);
        EXPECT_EQ(test::readFile(*recovery.setAside), c.contents) << c.what;
        // For the damaged array this is Good plus New, so 2. Rejected entries survive only in the
        // file set aside.
        EXPECT_EQ(json::parse(test::readFile(file)).size(), c.kept.size() + 1) << c.what;
    }
}

TEST_F(ClientFolderStoreTest, SettingTheFileAsideNeverReplacesAFileThatTookItsName) {
    test::writeFile(file, "{not json");
    const fs::path chosen = dir / "Documents/client_folders_v1.unreadable-20260301-093000.json";
    // Armed before open() because the file is set aside while the store loads.
    takeName = chosen.string();
    auto store = open();
    // takeName is global, so it is cleared in case no rename used it up; otherwise it would stay
    // armed for later tests.
    takeName.clear();
    EXPECT_EQ(test::readFile(chosen), theirBytes);
    ASSERT_TRUE(store->loadRecovery());
    ASSERT_TRUE(store->loadRecovery()->setAside);
    // With the first choice taken, the store moves on to a numbered name instead of overwriting.
    EXPECT_EQ(store->loadRecovery()->setAside->filename(), "client_folders_v1.unreadable-20260301-093000-2.json");
    EXPECT_EQ(test::readFile(*store->loadRecovery()->setAside), "{not json");
}

TEST_F(ClientFolderStoreTest, AFileThatCannotBeReadIsNeverWrittenOver) {
    fs::create_directories(file); // exists, but cannot be read as a file
    auto store = open();
    ASSERT_TRUE(store->loadRecovery());
    // Unlike a damaged file, whose bytes can be moved aside before saving goes on, an unreadable
    // one stops saves altogether.
    EXPECT_TRUE(store->loadRecovery()->writesBlocked);
    store->create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(log.contains("not saving"));
    EXPECT_FALSE(reports.empty()); // sync still hears of the change
}

TEST_F(ClientFolderStoreTest, AFailedSaveIsReported) {
    test::writeFile(dir / "blocker", "a file where a folder should be");
    // Has to be changed before open(), which passes the path to the store. Saving then fails
    // because the parent is a regular file.
    file = dir / "blocker/client_folders_v1.json";
    auto store = open();
    std::vector<std::string> failures;
    auto connection = store->saveFailed.connect([&](const std::string& why) { failures.push_back(why); });
    store->create("Acme", "#4F46E5", std::nullopt, std::nullopt);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(store->lastSaveError(), failures[0]);
    EXPECT_TRUE(log.contains("[ClientFolderStore] Error saving: "));
    EXPECT_EQ(names(*store), std::vector<std::string>{"Acme"}); // kept in memory
    // Sync is told even though the save failed, so reporting does not depend on the disk.
    EXPECT_FALSE(reports.empty());
}

TEST_F(ClientFolderStoreTest, DeletionUnfilesThenDropsChatsThenTheFolder) {
    AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{fs::path()};
    RecordingStore recordings{paths, clock, defaults};
    auto folders = open();
    const auto acme = *folders->create("Acme", "#4F46E5", std::nullopt, Words{"Kubernetes"});
    const auto other = *folders->create("Globex", "#10B981", std::nullopt, std::nullopt);
    auto filed = [&](const std::string& title, std::optional<Uuid> folder) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.category = "Meeting";
        r.sourceDeviceName = "Microphone";
        r.localAudioURL = paths.recordings() / (title + ".wav");
        r.clientFolderId = folder;
        recordings.add(r);
        return r.id;
    };
    const Uuid first = filed("First", acme.id);
    const Uuid second = filed("Second", acme.id);
    const Uuid elsewhere = filed("Elsewhere", other.id);

    std::map<Uuid, std::size_t> chats{{acme.id, 1}, {other.id, 2}};
    std::vector<std::string> events;
    // Stands in for the chat library with a count and a delete. Looking up an unknown id through
    // chats[id] inserts a zero entry, so a count taken after the deletion would put acme back and
    // upset the map comparison below.
    ClientFolderDeletion::LibraryChats chatStore{[&](const Uuid& id) { return chats[id]; },
                                                 [&](const Uuid& id) {
                                                     events.push_back("chats");
                                                     chats.erase(id);
                                                 }};
    // Connected after the folders and recordings are set up, so events holds only what the
    // deletion causes.
    auto r1 = recordings.recordingsChanged.connect([&] { events.push_back("recordings"); });
    auto f1 = folders->foldersChanged.connect([&] { events.push_back("folders"); });

    // First and Second are counted and Elsewhere is not, giving 2. The wording follows each
    // number: "2 recordings stay" but "1 Ask nembit chat is".
    EXPECT_EQ(ClientFolderDeletion::message(acme.name, ClientFolderDeletion::recordingCount(recordings, acme.id),
                                            chatStore.chatsInFolder(acme.id), false),
              "\u201CAcme\u201D and its notes and vocabulary are removed from this computer. Its 2 recordings stay in "
              "your notes, unfiled. Its 1 Ask nembit chat is deleted with it.");

    reports.clear();
    ClientFolderDeletion::perform(acme.id, recordings, chatStore, *folders, [&] { events.push_back("window"); });
    // Recordings are unfiled while the folder still exists, so none points at a missing one in
    // between. Both are unfiled with a single change signal, and the window callback runs last.
    EXPECT_EQ(events, (std::vector<std::string>{"recordings", "chats", "folders", "window"}));
    EXPECT_EQ(recordings.recording(first)->clientFolderId, std::nullopt);
    EXPECT_EQ(recordings.recording(second)->clientFolderId, std::nullopt);
    EXPECT_EQ(recordings.recording(elsewhere)->clientFolderId, other.id);
    EXPECT_EQ(chats, (std::map<Uuid, std::size_t>{{other.id, 2}}));
    EXPECT_FALSE(folders->folder(acme.id));
    EXPECT_EQ(lastReport(), (std::vector{SyncLocalChange::deleted(SyncKind::folder, acme.id, clock.now())}));

    // A folder nobody holds any more: nothing to unfile, the folder save changes nothing.
    events.clear();
    // An empty final callback is allowed. With no recordings to unfile there is no recordings
    // signal, but the chat deletion and the folder signal still happen.
    ClientFolderDeletion::perform(acme.id, recordings, chatStore, *folders, {});
    EXPECT_EQ(events, (std::vector<std::string>{"chats", "folders"}));
}

} // namespace
} // namespace nembit
