#pragma once

#include "base/Date.h"
#include "library/AudioRecordingSession.h"
#include "pocket/link/PocketFile.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// Turns a file just copied off the card into an unsaved recording session,
// and corrects card recordings once dated in the computer's zone. Stateless;
// any thread.
namespace PocketImporter {

// The folder, under the audio folder, where copies that do not decode are
// kept: its files never pass for imported ones, so a later sync tries again.
inline constexpr std::string_view unreadableFolderName = "Unreadable Pocket copies";

// Whether a card folder or file name may become part of a file name here:
// 1 to 64 ASCII letters, digits or "-".
bool isSafeCardName(std::string_view name);
bool hasSafeNames(const PocketFile& file);

// "Pocket_" + whole seconds since 1970 + "_" + date + "_" + timestamp + ".mp3".
std::string storedFileName(const PocketFile& file, Date importMoment);
// "Pocket recording, " + the card time in the user's locale and zone, or "Pocket recording".
std::string title(std::string_view cardFileName);
// "Pocket recording, " + `at` in the user's locale, shown in `zoneId`.
std::string titleInZone(Date at, const std::string& zoneId);
// The decoded length, else the listed one, else the size at 4000 bytes a second; 0 when none.
double duration(const std::filesystem::path& file, const std::optional<PocketFile>& cardFile);
bool transferLooksComplete(double decoded, double expected);
// The card time stamp of a stored name "Pocket_<seconds>_<date>_<timestamp>.mp3", "PH" left out.
std::optional<std::string> cardTimestamp(std::string_view storedName);

// Moves `copied` into `audioFolder` and builds its session. Throws
// PocketImportError, nembit::Error for names that cannot be file names, or
// the file system's error. An unreadable copy is moved under
// unreadableFolderName and the error says where.
AudioRecordingSession importFile(const std::filesystem::path& copied, const PocketFile& file,
                                 const std::filesystem::path& audioFolder, Date importMoment);

// A copy with the card time read in UTC, when `session` was dated by reading
// it in `zoneId`; nothing when it needs no correction.
std::optional<AudioRecordingSession> redatedSession(const AudioRecordingSession& session, const std::string& zoneId);
// The computer's current zone ("Europe/Berlin"), from ICU.
std::string currentZoneId();

} // namespace PocketImporter

} // namespace nembit
