/*
 * Checks which audio files a scan of mounted volumes lists, in what order, and how far it walks
 * into one large volume. The volume tests touch no real mounts: a temporary folder holds the mount
 * root, a written mount table and a small imitation of the sysfs block device tree, and the scan
 * is pointed at them through one set of places. The last test instead looks for the mount folder
 * of the account running it, with the USER variable taken away for a moment.
 */
#include "pocket/transfer/PocketUSBImporter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include <pwd.h>
#include <unistd.h>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

class USBVolumes : public ::testing::Test {
protected:
    // Must come before root, whose initialiser uses it.
    TempDir dir;
    fs::path root = dir / "media";
    PocketUSBScanPlaces places;

    void SetUp() override {
        fs::create_directories(root);
        // The second root does not exist, so a scan also has to pass over a missing folder without
        // giving up.
        places.mountRoots = {root, dir / "missing"};
        places.mountInfo = dir / "mountinfo";
        places.blockDevices = dir / "sys" / "class" / "block";
        // sda: an internal SATA disk; sdb: a USB stick.
        disk("sda", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda", "0");
        // Both disks report removable as 0, so that flag cannot separate them. What differs is the
        // device path, which runs through usb2 for the stick and through ata1 for the internal
        // disk.
        disk("sdb", "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb", "0");
        // \040 is the mount table's octal escape for a space, so it has to be decoded before the
        // entry matches the folder Internal Data. The / entry is on the internal disk too, yet a
        // folder below it with no entry of its own, such as Unlisted, must not count as internal
        // because of it.
        writeFile(places.mountInfo,
                  "22 1 8:1 / / rw - ext4 /dev/sda2 rw\n"
                  "90 22 8:1 / " + (root / "Internal\\040Data").string() + " rw - ext4 /dev/sda1 rw\n"
                  "91 22 8:1 / " + (root / "My POCKET").string() + " rw - vfat /dev/sda3 rw\n"
                  "92 22 8:17 / " + (root / "STICK").string() + " rw - vfat /dev/sdb1 rw\n");
    }
    void disk(const std::string& name, const std::string& devicePath, const std::string& removable) {
        // As in sysfs, the removable flag lies in the disk's folder and the partitions are
        // subfolders of it, so from sdb1 the flag is one level up. The block folder holds links
        // that lead back to these device paths.
        const fs::path device = dir / "sys" / "devices" / devicePath;
        fs::create_directories(device);
        writeFile(device / "removable", removable + "\n");
        for (const std::string partition : {"1", "2", "3"}) {
            fs::create_directories(device / (name + partition));
            writeFile(device / (name + partition) / "partition", partition);
            fs::create_directories(places.blockDevices);
            fs::create_symlink(device / (name + partition), places.blockDevices / (name + partition));
        }
        fs::create_symlink(device, places.blockDevices / name);
    }
    fs::path audio(const fs::path& path, std::size_t size, int minutesAgo) {
        writeFile(path, std::string(size, 'a'));
        // Set after the write, which would otherwise leave the present time on the file.
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
        return path;
    }
    static std::vector<std::string> names(const std::vector<USBVolumeAudioFile>& files) {
        std::vector<std::string> out;
        for (const auto& f : files) out.push_back(f.volumeName + "/" + f.fileName);
        return out;
    }
};

TEST_F(USBVolumes, ListsTheAudioOfRemovableVolumesNewestFirst) {
    audio(root / "STICK" / "REC001.MP3", 100, 30);
    audio(root / "STICK" / "sub" / "b.wav", 100, 10);
    audio(root / "STICK" / "empty.wav", 0, 1);           // zero bytes
    audio(root / "STICK" / "notes.txt", 100, 1);         // not audio
    audio(root / "STICK" / "clip.mp4", 100, 1);          // not audio
    audio(root / "STICK" / ".hidden" / "c.flac", 100, 1);
    audio(root / "STICK" / ".d.m4a", 100, 1);
    audio(root / "Unlisted" / "x.aiff", 100, 20);        // not in the mount table: not internal
    audio(root / "Internal Data" / "y.mp3", 100, 1);     // internal disk
    audio(root / "My POCKET" / "z.caf", 100, 40);        // internal, but named for the card
    // A link back to the volume itself: a walk that followed it would go round and list the same
    // files again. The file link after it would bring in audio from the internal disk under the
    // stick's name.
    fs::create_directory_symlink(root / "STICK", root / "STICK" / "loop");
    fs::create_symlink(root / "Internal Data" / "y.mp3", root / "STICK" / "link.mp3");
    audio(root / ".Trash" / "t.mp3", 100, 1);
    const auto found = PocketUSBImporter::scanVolumes(places);
    // The order is by age across volumes, not volume by volume: 10, 20, 30 and then 40 minutes
    // old.
    EXPECT_EQ(names(found),
              (std::vector<std::string>{"STICK/b.wav", "Unlisted/x.aiff", "STICK/REC001.MP3", "My POCKET/z.caf"}));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].sizeBytes, 100);
    EXPECT_EQ(found[0].id, (root / "STICK" / "sub" / "b.wav").string());
    EXPECT_TRUE(found[0].modifiedAt);
}

TEST_F(USBVolumes, TellsInternalDisksFromRemovableOnes) {
    EXPECT_TRUE(PocketUSBImporter::isInternal(root / "Internal Data", places));
    EXPECT_FALSE(PocketUSBImporter::isInternal(root / "STICK", places));
    EXPECT_FALSE(PocketUSBImporter::isInternal(root / "Unlisted", places));
}

TEST_F(USBVolumes, AVolumeIsWalkedForAtMostTwoThousandEntries) {
    // One byte each, because empty files are not listed and would not show up in the count.
    for (int i = 0; i < 2500; ++i) writeFile(root / "STICK" / ("n" + std::to_string(i) + ".mp3"), "x");
    audio(root / "Unlisted" / "other.wav", 100, 1);
    const auto found = PocketUSBImporter::scanVolumes(places);
    // The walk of the large volume stops; the next volume is walked all the same.
    const auto fromStick = std::count_if(found.begin(), found.end(), [](const auto& f) { return f.volumeName == "STICK"; });
    EXPECT_EQ(fromStick, 2000);
    // 2000 of the stick's 2500 files plus the one from Unlisted.
    EXPECT_EQ(found.size(), 2001u);
}

TEST_F(USBVolumes, NothingMountedIsAnEmptyList) {
    PocketUSBScanPlaces none;
    none.mountRoots = {dir / "nowhere"};
    EXPECT_TRUE(PocketUSBImporter::scanVolumes(none).empty());
    // Here the first root exists but has no volumes in it, and the second is missing.
    EXPECT_TRUE(PocketUSBImporter::scanVolumes(places).empty());
}

TEST(USBScanPlaces, TheUsersMountFoldersAreFoundWithoutAUserInTheEnvironment) {
    TempDir dir;
    passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_name);
    const std::string name = account->pw_name;
    fs::create_directories(dir / "media" / name);
    fs::create_directories(dir / "run" / "media" / "someone else");
    const char* saved = std::getenv("USER");
    // Copied, because the pointer from getenv may no longer be valid once the variable is removed.
    const std::optional<std::string> user = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("USER");
    const auto places = PocketUSBScanPlaces::forCurrentUser({dir / "media", dir / "run" / "media"});
    if (user) ::setenv("USER", user->c_str(), 1);
    // The other root has a folder for someone else alone, so it adds nothing to the list.
    EXPECT_EQ(places.mountRoots, std::vector<fs::path>{dir / "media" / name});
}

} // namespace
} // namespace nembit::test
