/*
 * Checks a typed key-value store kept in a JSON file, mostly by writing through one UserDefaults
 * and reading through a second one on the same path, which sees only what reached the disk.
 * Setters change memory at once and the file is written later; flush(), persist() or the store's
 * destruction waits for that. Problems are reported through loadProblem() and lastSaveError()
 * rather than thrown, and LogCapture collects the log lines that go with them.
 */
#include "base/UserDefaults.h"

#include "base/Clock.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace nembit {
namespace {

namespace fs = std::filesystem;

TEST(UserDefaults, ValuesPersistAcrossInstances) {
    test::TempDir dir;
    const fs::path file = dir / "config/user-defaults.json";
    {
        UserDefaults d(file);
        d.setString("spokenLanguage", "English");
        d.setBool("autoSummarize", false);
        d.setInteger("simultaneousTranscriptions", 3);
        d.setDouble("volume", 0.5);
        d.setStringArray("customWords", {"Nembit", "R2"});
        // The explicit length of 4 keeps the zero byte and the bracket after it, where a plain
        // literal would end at the zero. Data has to survive the JSON file byte for byte.
        d.setData("transcriptionQueue.items", std::string("[\x01\x00]", 4));
        d.setString("gone", "x");
        d.remove("gone");
    }
    UserDefaults d(file);
    EXPECT_EQ(d.string("spokenLanguage"), "English");
    EXPECT_EQ(d.boolean("autoSummarize"), false);
    EXPECT_EQ(d.integer("simultaneousTranscriptions"), 3);
    EXPECT_EQ(d.number("volume"), 0.5);
    EXPECT_EQ(d.stringArray("customWords"), (std::vector<std::string>{"Nembit", "R2"}));
    EXPECT_EQ(d.data("transcriptionQueue.items"), std::string("[\x01\x00]", 4));
    EXPECT_FALSE(d.contains("gone"));
    EXPECT_FALSE(d.loadProblem());
}

TEST(UserDefaults, AValueOfTheWrongTypeReadsAsAbsent) {
    test::TempDir dir;
    test::writeFile(dir / "d.json",
                    R"({"flag":"true","count":"3","half":2.5,"whole":3.0,"words":["a",1],"text":7,"blob":"raw"})");
    // Nothing is converted between types: "true" is no boolean and "3" no integer. A number reads
    // as an integer only when it is whole, so 3.0 gives 3 and 2.5 gives nothing, and one element
    // that is no string makes the whole array absent. contains() looks at the key alone, so it
    // still finds "flag".
    UserDefaults d(dir / "d.json");
    EXPECT_EQ(d.boolean("flag"), std::nullopt);
    EXPECT_EQ(d.integer("count"), std::nullopt);
    EXPECT_EQ(d.integer("half"), std::nullopt);
    EXPECT_EQ(d.integer("whole"), 3);
    EXPECT_EQ(d.stringArray("words"), std::nullopt);
    EXPECT_EQ(d.string("text"), std::nullopt);
    EXPECT_EQ(d.data("blob"), std::nullopt);
    EXPECT_EQ(d.boolean("missing"), std::nullopt);
    EXPECT_TRUE(d.contains("flag"));
}

TEST(UserDefaults, DamagedFileIsSetAsideReportedAndNeverOverwritten) {
    test::TempDir dir;
    test::LogCapture log;
    const fs::path file = dir / "d.json";
    test::writeFile(file, "{\"spokenLanguage\": \"Eng");
    // A fixed clock makes the name of the set-aside copy predictable: 1781578495 is 02:54:55 UTC
    // on 16 June 2026, hence 20260616-025455.
    FakeClock clock(Date::fromUnixSeconds(1781578495));
    UserDefaults d(file, &clock);
    ASSERT_TRUE(d.loadProblem());
    EXPECT_NE(d.loadProblem()->find("d.unreadable-20260616-025455.json"), std::string::npos);
    EXPECT_EQ(test::readFile(dir / "d.unreadable-20260616-025455.json"), "{\"spokenLanguage\": \"Eng");
    EXPECT_EQ(d.string("spokenLanguage"), std::nullopt);
    d.setString("spokenLanguage", "German");
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(UserDefaults(file).string("spokenLanguage"), "German");
    // The damage is logged once; the later change and flush add no line.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(UserDefaults, NoValueBlocksLaterSaves) {
    test::TempDir dir;
    test::LogCapture log;
    const fs::path file = dir / "d.json";
    {
        UserDefaults d(file);
        d.setDouble("volume", 0.5);
        // JSON has no NaN or infinity, so such a value is dropped: "volume" keeps its earlier 0.5,
        // and "speed", which had no value, stays absent.
        EXPECT_NO_THROW(d.setDouble("volume", std::nan("")));
        EXPECT_NO_THROW(d.setDouble("speed", INFINITY));
        // Text that is not UTF-8 is stored with U+FFFD in place of the bad bytes, so it cannot
        // make the whole file fail to save.
        d.setString("title", "caf\xe9");
        d.setStringArray("words", {"ok", "\xff"});
        d.setBool("later", true);
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(d.lastSaveError(), std::nullopt);
    }
    UserDefaults d(file);
    EXPECT_EQ(d.number("volume"), 0.5);
    EXPECT_FALSE(d.contains("speed"));
    EXPECT_EQ(d.string("title"), "caf\uFFFD");
    EXPECT_EQ(d.stringArray("words"), (std::vector<std::string>{"ok", "\uFFFD"}));
    EXPECT_EQ(d.boolean("later"), true);
}

TEST(UserDefaults, AFileNestedDeeperThanAnyRealOneIsSetAside) {
    test::TempDir dir;
    test::LogCapture log;
    const fs::path file = dir / "d.json";
    // The brackets balance, so this is well-formed JSON, and its depth of 5000 arrays is the only
    // reason to refuse it.
    const std::string deep = "{\"x\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
    test::writeFile(file, deep);
    FakeClock clock(Date::fromUnixSeconds(1781578495));
    {
        UserDefaults d(file, &clock);
        EXPECT_TRUE(d.loadProblem());
        d.setBool("saved", true);
        ASSERT_TRUE(d.flush());
        EXPECT_EQ(d.lastSaveError(), std::nullopt);
    }
    EXPECT_EQ(test::readFile(dir / "d.unreadable-20260616-025455.json"), deep);
    EXPECT_EQ(UserDefaults(file).boolean("saved"), true);
}

TEST(UserDefaults, TheFileEndsWithTheNewestValuesFromEveryThread) {
    test::TempDir dir;
    const fs::path file = dir / "d.json";
    UserDefaults d(file);
    // Changes faster than the file is written, from two threads at once.
    const auto count = [&d](const std::string& key) {
        // The list grows by one element a round, so only the last round gives 300; a shorter list
        // in the file would mean that an older state was written last.
        for (int i = 1; i <= 300; ++i) d.setStringArray(key, std::vector<std::string>(std::size_t(i), key));
    };
    std::thread other(count, "other");
    count("mine");
    // Joined before the flush so that the flush covers the last change of both threads.
    other.join();
    ASSERT_TRUE(d.flush());
    const UserDefaults reread(file);
    EXPECT_EQ(reread.stringArray("mine"), std::vector<std::string>(300, "mine"));
    EXPECT_EQ(reread.stringArray("other"), std::vector<std::string>(300, "other"));
}

TEST(UserDefaults, TheLastChangesAreWrittenWhenTheStoreGoesAsAtQuit) {
    test::TempDir dir;
    const fs::path file = dir / "d.json";
    std::vector<std::string> words;
    for (int i = 0; i < 100000; ++i) words.push_back("Acme" + std::to_string(i));
    {
        UserDefaults d(file);
        // A long list still being written when the last change comes, and no flush: the store just goes.
        d.setStringArray("customWords", words);
        words.push_back("Zeta");
        d.setStringArray("customWords", words);
        d.setBool("last", true);
    }
    // Opened only after the first store is destroyed, so it finds the longer list and "last" only
    // if the destructor waited for the pending write.
    const UserDefaults reread(file);
    EXPECT_EQ(reread.stringArray("customWords"), words);
    EXPECT_EQ(reread.boolean("last"), true);
}

TEST(UserDefaults, AFailedSaveIsReportedAndTheNextGoodOneClearsIt) {
    test::TempDir dir;
    test::LogCapture log;
    // The file's folder is a file: no save can make the folder.
    test::writeFile(dir / "config", "not a folder");
    UserDefaults d(dir / "config/d.json");
    d.setBool("saved", true);
    // flush() returns true although the save failed, so its result does not say that the values
    // are on disk; lastSaveError() does. persist() differs and returns false for a failed save.
    ASSERT_TRUE(d.flush());
    ASSERT_TRUE(d.lastSaveError());
    EXPECT_NE(d.lastSaveError()->find("Could not save d.json"), std::string::npos) << *d.lastSaveError();
    EXPECT_TRUE(log.contains("[UserDefaults] could not save: Could not save d.json"));
    EXPECT_EQ(d.boolean("saved"), true) << "kept in memory";

    // With the file out of the way the folder can be made. The next change writes the whole store,
    // so "saved", set while saving failed, reaches the disk along with "later".
    fs::remove(dir / "config");
    d.setBool("later", true);
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(d.lastSaveError(), std::nullopt);
    EXPECT_EQ(UserDefaults(dir / "config/d.json").boolean("saved"), true);
}

// A value a restart relies on is on disk when persist returns, even while the
// rest of the app keeps changing other values all the while; a save that
// fails says so.
TEST(UserDefaults, APersistedChangeIsOnDiskWhileOtherChangesKeepComing) {
    test::TempDir dir;
    const fs::path file = dir / "d.json";
    UserDefaults d(file);
    std::atomic<bool> stop{false};
    std::thread busy([&] {
        for (std::int64_t i = 0; !stop; ++i) d.setInteger("windowX", i);
    });
    d.setInteger("attempts", 1);
    const bool persisted = d.persist();
    // Read while the other thread is still changing values; after the stop, a later write could
    // have brought "attempts" to disk and hidden an early return of persist().
    const auto onDisk = UserDefaults(file).integer("attempts");
    stop = true;
    busy.join();
    // Checked only after the join, because leaving the test with a joinable std::thread would
    // terminate the process.
    EXPECT_TRUE(persisted);
    EXPECT_EQ(onDisk, 1);

    test::writeFile(dir / "config", "not a folder");
    UserDefaults unsaved(dir / "config/d.json");
    unsaved.setBool("declined", true);
    EXPECT_FALSE(unsaved.persist());
}

TEST(UserDefaults, InMemoryStoreWritesNoFile) {
    // An empty path means a store without a file.
    UserDefaults d({});
    d.setBool("x", true);
    EXPECT_EQ(d.boolean("x"), true);
    EXPECT_TRUE(d.file().empty());
}

} // namespace
} // namespace nembit
