/*
 * Checks where the app keeps its files and what it does to them at start. The roots are worked out
 * from environment variables passed in as a lookup function, so the real environment is not
 * touched. For prepareAtStart the tests build a library in a temporary folder, run it once, and
 * then compare permissions and see which temporary files are left. Whether a temporary file goes
 * depends on its name, its age, the process named in it and any lock on it.
 */
#include "base/AppPaths.h"

#include "base/Error.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    // Zeroed first, so a failed lstat yields mode 0, which matches none of the expected values.
    // lstat reports on a link itself, and the mask drops the file type bits.
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(AppPaths, RootsComeFromTheXdgVariablesOrTheHomeFolder) {
    struct Case {
        std::map<std::string, std::string> environment;
        fs::path data, config;
    } cases[] = {
        {{{"HOME", "/home/ana"}}, "/home/ana/.local/share/nembit", "/home/ana/.config/nembit"},
        {{{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, "/d/nembit", "/c/nembit"},
        {{{"HOME", "/home/ana"}, {"XDG_DATA_HOME", "relative"}}, "/home/ana/.local/share/nembit",
         "/home/ana/.config/nembit"},
    };
    // Each variable is judged by itself. With both XDG folders set no HOME is needed, while the
    // relative XDG_DATA_HOME is ignored and the home folder used.
    for (const auto& c : cases) {
        const AppPaths paths = AppPaths::fromEnvironment([&](const char* name) -> const char* {
            // The pointer returned below points into this row's map, which outlives the call.
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(paths.dataRoot(), c.data);
        EXPECT_EQ(paths.configRoot(), c.config);
    }
}

TEST(AppPaths, WithoutAHomeFolderTheAppStopsWithASentence) {
    // An empty HOME is treated like an unset one. The cast gives both list elements the same type.
    for (const char* home : {static_cast<const char*>(nullptr), ""}) {
        try {
            AppPaths::fromEnvironment([&](const char* name) { return std::string(name) == "HOME" ? home : nullptr; });
            ADD_FAILURE() << "paths were made up without a home folder";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), AppPaths::kNoHomeSentence);
        }
    }
}

TEST(AppPaths, StartMakesTheLibraryPrivateAndRemovesTemporariesOfSavesCutShort) {
    test::TempDir dir;
    const AppPaths paths = AppPaths::underRoot(dir.path());
    // A fixed time is handed to prepareAtStart, so file ages are counted from it and not from the
    // real clock.
    const double now = 1797390245;
    const auto writeWithMode = [](const fs::path& file, mode_t mode) {
        test::writeFile(file, "x");
        ::chmod(file.c_str(), mode);
    };
    // What an older version left readable by everyone.
    writeWithMode(paths.documents() / "recordings_index_v2.json", 0644);
    writeWithMode(paths.documents() / "client_folders_v1.json", 0644);
    writeWithMode(paths.recordings() / "Nembit_Live_1.wav", 0664);
    writeWithMode(paths.attachments() / "A" / "slides.pdf", 0644);
    writeWithMode(paths.userDefaultsFile(), 0644);
    for (const fs::path& folder : {paths.documents(), paths.recordings(), paths.attachments() / "A"})
        ::chmod(folder.c_str(), 0755);
    // A link is never followed out of the library.
    writeWithMode(dir / "elsewhere.txt", 0644);
    fs::create_symlink(dir / "elsewhere.txt", paths.documents() / "link.txt");

    // The first three names have a leading dot and ".tmp-" with six characters after it. notOurs
    // lacks the dot, so it must survive although it is an hour old.
    const fs::path staleIndex = paths.documents() / ".recordings_index_v2.json.tmp-Ab12Cd";
    const fs::path staleDefaults = paths.configRoot() / ".user-defaults.json.tmp-x9Y8z7";
    const fs::path running = paths.documents() / ".client_folders_v1.json.tmp-QwErTy";
    const fs::path notOurs = paths.documents() / "notes.json.tmp-Ab12Cd";
    for (const fs::path& file : {staleIndex, staleDefaults, running, notOurs}) test::writeFile(file, "part");
    // Called after the files are written, because writing would set the modification time again.
    const auto age = [&](const fs::path& file, double seconds) {
        const timespec times[2] = {{static_cast<time_t>(now - seconds), 0}, {static_cast<time_t>(now - seconds), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    // With no process id in the name, age decides: 3600 and 660 seconds are old enough for
    // removal, 60 is not.
    age(staleIndex, 3600);
    age(staleDefaults, 11 * 60);
    age(running, 60);
    age(notOurs, 3600);

    test::LogCapture log;
    paths.prepareAtStart(now);

    for (const fs::path& file : {paths.documents() / "recordings_index_v2.json",
                                 paths.documents() / "client_folders_v1.json", paths.recordings() / "Nembit_Live_1.wav",
                                 paths.attachments() / "A" / "slides.pdf", paths.userDefaultsFile()})
        EXPECT_EQ(modeOf(file), 0600u) << file;
    for (const fs::path& folder : {paths.dataRoot(), paths.configRoot(), paths.documents(), paths.recordings(),
                                   paths.attachments() / "A"})
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    // chmod follows links, so treating link.txt as an ordinary file would have left 0600 here.
    EXPECT_EQ(modeOf(dir / "elsewhere.txt"), 0644u);

    EXPECT_FALSE(fs::exists(staleIndex));
    EXPECT_FALSE(fs::exists(staleDefaults));
    EXPECT_TRUE(fs::exists(running)); // may be a save of another copy of the app
    EXPECT_TRUE(fs::exists(notOurs));
}

// Mended: a temporary file whose writer is gone is removed at the next start,
// however new; one a live copy of the app or a lock still holds stays.
TEST(AppPaths, StartRemovesAtOnceTheTemporariesNoLiveCopyOfTheAppHolds) {
    test::TempDir dir;
    const AppPaths paths = AppPaths::underRoot(dir.path());
    const double now = 1760000000;
    // A process that has ended, and a live one running another program.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(other, 0);
    // Until the child runs the other program: before exec it is still a copy of this one.
    const fs::path exe = "/proc/" + std::to_string(other) + "/exe";
    std::error_code ec;
    // Waits at most 3000 times 10 ms, or 30 seconds, and stops as soon as the two links differ.
    for (int i = 0; i < 3000 && fs::read_symlink(exe, ec) == fs::read_symlink("/proc/self/exe"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(fs::read_symlink(exe, ec), fs::read_symlink("/proc/self/exe")) << "the child did not run sleep";

    // Here the process id stands between ".tmp-" and the six characters, for example
    // ".recordings_index_v2.json.tmp-1234-Ab12Cd".
    const auto name = [&](const std::string& file, pid_t pid) {
        return paths.documents() / (".recordings_index_v2.json.tmp-" + std::to_string(pid) + "-" + file);
    };
    // orphan names an ended process, foreign a live one that runs another program, and ours this
    // very process. locked differs from orphan only in the lock taken below.
    const fs::path orphan = name("Ab12Cd", ended), foreign = name("Ef34Gh", other),
                   ours = name("Ij56Kl", ::getpid()), locked = name("Mn78Op", ended);
    for (const fs::path& file : {orphan, foreign, ours, locked}) test::writeFile(file, "part");
    // A flock belongs to the open file description, so a second open of the file finds it locked
    // even within this process. The descriptor must stay open until the checks are done, since
    // closing it releases the lock.
    const int held = ::open(locked.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    paths.prepareAtStart(now);
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_FALSE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(ours));
    EXPECT_TRUE(fs::exists(locked));
    ::close(held);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(AppPaths, StartCreatesMissingRootsAsPrivateFolders) {
    test::TempDir dir;
    // The folder "fresh" does not exist yet, so both roots have to be created, not merely
    // tightened.
    const AppPaths paths = AppPaths::underRoot(dir / "fresh");
    paths.prepareAtStart(1797390245);
    EXPECT_EQ(modeOf(paths.dataRoot()), 0700u);
    EXPECT_EQ(modeOf(paths.configRoot()), 0700u);
}

} // namespace
} // namespace nembit
