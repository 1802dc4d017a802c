// The user's audio and text are for this user only: each writer of the library
// makes its files 0600 and the folders it makes 0700, whatever the umask leaves.
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "capture/DictationText.h"
#include "capture/RecordingFiles.h"
#include "capture/WavFileWriter.h"
#include "library/AudioFileImporter.h"
#include "library/RecordingStore.h"
#include "library/sync/SyncRemovedStore.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type but keeps the setuid, setgid and sticky bits: 0100600 becomes 0600,
// while a setgid folder gives 02700 and does not pass for 0700. A path that cannot be read gives
// 0, which matches neither expected mode.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The umask a desktop session usually has, for the length of a test.
class UsualUmask {
public:
    // With 022, a file created as 0666 ends up 0644 and a folder created as 0777 ends up 0755, so
    // a writer that leaves its modes to the umask fails the test. The umask belongs to the whole
    // process, hence the restore in the destructor.
    UsualUmask() : before_(::umask(022)) {}
    ~UsualUmask() { ::umask(before_); }

private:
    mode_t before_;
};

// What one case hands back for checking; folders the case itself prepared are left out.
struct Written {
    fs::path file;
    // The folders the writer had to make, outermost first.
    std::vector<fs::path> folders;
};

TEST(PrivateFilesTest, EachWriterOfTheLibraryMakesPrivateFilesInPrivateFolders) {
    const UsualUmask umask;
    FakeClock clock;
    struct Case {
        const char* writer;
        std::function<Written(const fs::path& root)> write;
    };
    const Case cases[] = {
        {"a live recording (microphone or system audio)",
         [&](const fs::path& root) {
             const fs::path folder = root / "Documents" / "Recordings";
             auto writer = RecordingFiles::create(folder, [&](int) { return RecordingFiles::liveMicFileName(clock.now()); });
             const std::vector<float> second(WavFileWriter::kSampleRate, 0.25f);
             EXPECT_TRUE(writer->write(second));
             // Closed before the path is handed back, so the mode is checked on the finished file.
             EXPECT_TRUE(writer->close());
             return Written{writer->path(), {root / "Documents", folder}};
         }},
        {"a dictation memo",
         [&](const fs::path& root) {
             const fs::path folder = root / "Documents" / "Dictations";
             return Written{DictationText::writeMemoFile(folder, "Call the printer.", clock.now()),
                            {root / "Documents", folder}};
         }},
        {"an imported audio file's copy",
         [&](const fs::path& root) {
             const fs::path source = root / "elsewhere" / "Team call.wav";
             // The source lies outside Documents and is written by the test helper, so its own
             // mode and folder are not checked.
             test::writeWav(source, test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
             const fs::path folder = root / "Documents" / "Recordings";
             return Written{AudioFileImporter::prepareCopy(source, folder, clock).copy, {root / "Documents", folder}};
         }},
        {"audio that sync had set aside, put back",
         [&](const fs::path& root) {
             const fs::path aside = root / "Sync" / "Removed audio";
             const SyncRemovedStore removed(root / "Sync" / "removed.json", aside);
             // A recording's audio, private as its recorder made it.
             test::writeFile(root / "Documents" / "Recordings" / "talk.wav", std::string(64, 'w'));
             // The test helper is not one of the writers under test, so the private mode is set by
             // hand.
             fs::permissions(root / "Documents" / "Recordings" / "talk.wav", fs::perms::owner_read | fs::perms::owner_write);
             const auto name = removed.setAsideAudio(root / "Documents" / "Recordings" / "talk.wav");
             EXPECT_TRUE(name);
             // Documents and Recordings were already made by the test above, so Client is the one
             // folder moveBack has to make and the one listed.
             const fs::path folder = root / "Documents" / "Recordings" / "Client";
             const auto back = removed.moveBack(name.value_or(""), folder / "talk.wav");
             EXPECT_TRUE(back);
             // If the move failed, the empty path is no regular file, and the check in the loop
             // stops there.
             return Written{back.value_or(fs::path()), {folder}};
         }},
        {"the library's index",
         [&](const fs::path& root) {
             const AppPaths paths = AppPaths::underRoot(root / "library");
             UserDefaults defaults("");
             RecordingStore store(paths, clock, defaults);
             AudioRecordingSession recording;
             recording.id = Uuid::random();
             recording.title = "Standup";
             recording.localAudioURL = paths.recordings() / "standup.wav";
             // Adding the recording is what writes the index. The audio file it names is never
             // created, since only the index and its folder are checked.
             EXPECT_TRUE(store.add(recording));
             return Written{paths.documents() / "recordings_index_v2.json", {paths.documents()}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writer);
        // A new root for each case, so no folder left by an earlier writer can stand in for one
        // this writer should make. It is removed at the end of the pass, so the checks have to
        // stay inside the loop.
        const test::TempDir root;
        const Written written = c.write(root.path());
        // A missing file ends the whole test, while a wrong mode is recorded and the remaining
        // folders and writers are still checked.
        ASSERT_TRUE(fs::is_regular_file(written.file)) << written.file;
        EXPECT_EQ(modeOf(written.file), 0600u) << written.file;
        for (const fs::path& folder : written.folders) EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
}

} // namespace
} // namespace nembit
