#pragma once

#include "pocket/transfer/USBVolumeAudioFile.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace nembit {

// Where removable media are mounted and how to tell an internal disk: the
// desktop's mount folders, the process's mount table and the kernel's block
// devices. Tests give fixture files.
struct PocketUSBScanPlaces {
    std::vector<std::filesystem::path> mountRoots;
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path blockDevices = "/sys/class/block";

    // /media/<user> and /run/media/<user>, whichever exist (the folders holding the user's
    // mounts may be given); the user is $USER, else the account this process runs as.
    static PocketUSBScanPlaces forCurrentUser(const std::vector<std::filesystem::path>& mediaFolders = {"/media",
                                                                                                       "/run/media"});
    // $USER, else the name of the account this process runs as; empty when neither is known.
    static std::string currentUserName();
};

// Lists the audio files on mounted volumes, newest first. Blocking: run it
// off the main thread. Never throws; every failure shortens the list.
namespace PocketUSBImporter {

inline constexpr std::size_t entriesPerVolume = 2000;
const std::set<std::string>& audioExtensions();

std::vector<USBVolumeAudioFile> scanVolumes(const PocketUSBScanPlaces& places);
// Whether the volume mounted at `mountPoint` lies on a disk that is neither removable nor on a USB bus.
bool isInternal(const std::filesystem::path& mountPoint, const PocketUSBScanPlaces& places);

} // namespace PocketUSBImporter

} // namespace nembit
