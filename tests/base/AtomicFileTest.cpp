/*
 * Exercises writeFileAtomically, readFileIfExists, setFileAside and isInsideFolder on real files,
 * each test in a temporary folder of its own. A write takes either one text or a list of pieces,
 * and can report each stretch written through a callback. The tests read the result back from disk
 * and also count folder entries and check permission bits, since a leftover file or a wrong mode
 * would not show in the content. Failure tests check that Error is thrown and that what stood at
 * the path before is still there.
 */
#include "base/AtomicFile.h"

#include "base/Error.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, WritesCreatingFoldersAndLeavesNoTemporaryBehind) {
    test::TempDir dir;
    // Neither a nor b exists yet, so the first write has to make both; the second finds them and
    // replaces the file.
    const fs::path file = dir / "a/b/index.json";
    writeFileAtomically(file, "first");
    writeFileAtomically(file, "second");
    EXPECT_EQ(test::readFile(file), "second");
    // One entry means only index.json is left after two writes.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(readFileIfExists(file), "second");
    EXPECT_EQ(readFileIfExists(dir / "missing.json"), std::nullopt);
}

// Pieces beyond one system call's batch, empty ones and a large one among
// them, come out whole and in order.
TEST(AtomicFile, ManyPiecesAreWrittenInOrder) {
    test::TempDir dir;
    std::vector<std::string> owned;
    for (int i = 0; i < 2500; ++i) owned.push_back(i % 7 == 0 ? "" : std::to_string(i) + ",");
    // 1800 % 7 is 1, so this replaces a non-empty piece with 3 MiB, with many small pieces on both
    // sides.
    owned[1800] = std::string(3 << 20, 'x');
    // The views point into the strings in owned, so owned must not grow or change from here on.
    std::vector<std::string_view> pieces(owned.begin(), owned.end());
    std::string expected;
    for (const auto& piece : owned) expected += piece;
    writeFileAtomically(dir / "state.json", pieces);
    EXPECT_EQ(test::readFile(dir / "state.json"), expected);
}

// A writer told each stretch as it is written, to let its pages go, is told
// every byte once and in order, pieces larger than a write's batch in parts;
// the stretches are the pieces' own bytes.
TEST(AtomicFile, EachStretchIsToldOnceWrittenAndTogetherTheyAreTheFile) {
    test::TempDir dir;
    std::vector<std::string> owned;
    for (int i = 0; i < 1500; ++i) owned.push_back(i % 5 == 0 ? "" : std::to_string(i) + ",");
    // Pieces 700 and 701 are neighbours, so the end of one large piece meets the start of another;
    // 700 would otherwise be empty, as 700 % 5 is 0.
    owned[700] = std::string(9 << 20, 'y');
    owned[701] = std::string(5 << 20, 'z');
    std::vector<std::string_view> pieces(owned.begin(), owned.end());
    std::string expected;
    for (const auto& piece : owned) expected += piece;
    std::string told;
    bool largeInParts = false;
    writeFileAtomically(dir / "index.json", pieces, [&](std::string_view stretch) {
        // Compares addresses, not content: a stretch copied into another buffer would fail even
        // with equal bytes.
        const auto inside = [&](const std::string& piece) {
            return stretch.data() >= piece.data() && stretch.data() + stretch.size() <= piece.data() + piece.size();
        };
        // The whole stretch must lie in a single piece, so one that ran across two pieces fails
        // here.
        EXPECT_TRUE(std::any_of(owned.begin(), owned.end(), inside));
        EXPECT_FALSE(stretch.empty());
        largeInParts = largeInParts || (inside(owned[700]) && stretch.size() < owned[700].size());
        told += stretch;
    });
    EXPECT_EQ(test::readFile(dir / "index.json"), expected);
    // Equality of the joined text also proves order and number: a stretch told twice, late or not
    // at all would change it.
    EXPECT_TRUE(told == expected);
    EXPECT_TRUE(largeInParts) << "a large piece is told as it goes, not once whole";
}

mode_t modeOf(const fs::path& path) {
    // Zeroed first, so a failed lstat yields mode 0, which matches none of the expected modes.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    // Keeps the permission, set-id and sticky bits and drops the file type.
    return info.st_mode & 07777;
}

// Under a common umask of 022, default creation modes would end as 0644 and 0755, so these values
// need narrower modes asked for explicitly.
TEST(AtomicFile, SavedFilesAndTheFoldersMadeForThemArePrivate) {
    test::TempDir dir;
    const fs::path file = dir / "made/for/it/index.json";
    writeFileAtomically(file, "private");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(dir / "made"), 0700u);
    EXPECT_EQ(modeOf(dir / "made/for/it"), 0700u);
}

TEST(AtomicFile, FailedWriteThrowsAndKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    test::TempDir dir;
    const fs::path file = dir / "locked/index.json";
    writeFileAtomically(file, "kept");
    ::chmod(file.parent_path().c_str(), 0500);
    // EXPECT_THROW does not end the test when it fails, so the folder gets its write permission
    // back either way and its content can be deleted.
    EXPECT_THROW(writeFileAtomically(file, "lost"), Error);
    ::chmod(file.parent_path().c_str(), 0700);
    EXPECT_EQ(test::readFile(file), "kept");
}

TEST(AtomicFile, WriteIntoAPathThatIsAFolderFailsCleanly) {
    test::TempDir dir;
    fs::create_directories(dir / "index.json");
    EXPECT_THROW(writeFileAtomically(dir / "index.json", "x"), Error);
    // The one entry is the folder index.json itself, so the failed write left no temporary file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, SetAsideFindsAFreeNameAndKeepsTheBytes) {
    test::TempDir dir;
    test::writeFile(dir / "index.json", "one");
    const auto first = setFileAside(dir / "index.json", "20260101-000000", ".json");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "index.unreadable-20260101-000000.json");
    test::writeFile(dir / "index.json", "two");
    // The same stamp as before makes the first choice of name clash, which brings in the suffix
    // -2.
    const auto second = setFileAside(dir / "index.json", "20260101-000000", ".json");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filename(), "index.unreadable-20260101-000000-2.json");
    EXPECT_EQ(test::readFile(*first), "one");
    EXPECT_EQ(test::readFile(*second), "two");
    EXPECT_FALSE(fs::exists(dir / "index.json"));
}

TEST(AtomicFile, InsideFolderResolvesDotDotAndSymlinks) {
    test::TempDir dir;
    const fs::path library = dir / "Documents/Recordings";
    fs::create_directories(library);
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(dir / "elsewhere", library / "link");
    // Most of these paths do not exist, so the answer cannot depend on the file being there.
    // RecordingsX shares the library's text prefix but is another folder, and the library does not
    // count as inside itself.
    struct Case {
        fs::path path;
        bool inside;
    } cases[] = {
        {library / "a.wav", true},
        {library / "sub/b.wav", true},
        {library / "../Recordings/a.wav", true},
        {library / "../a.wav", false},
        {library / "link/a.wav", false},
        {library, false},
        {dir / "Documents/RecordingsX/a.wav", false},
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isInsideFolder(c.path, library), c.inside) << c.path;
}

} // namespace
} // namespace nembit
