#pragma once

#include "base/Date.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace nembit {

// The card transfer log, "sync-latest.txt" in the reports folder: one
// "[ISO time] text" line per event, appended by one writer at a time, the file
// private. Never reports a failure.
void appendPocketSyncLog(const std::filesystem::path& reportsFolder, std::string_view text, Date now);
// `text` as it goes into the log: a control character (a name from the card
// may hold one) is written as \xHH, so it can neither break the line nor
// drive the terminal the log is read in.
std::string pocketSyncLogText(std::string_view text);

inline constexpr std::string_view pocketSyncLogFileName = "sync-latest.txt";
// Past this size the log becomes "sync-previous.txt" before the next line.
inline constexpr std::uintmax_t pocketSyncLogLimit = 2 * 1024 * 1024;
inline constexpr std::string_view pocketSyncLogPreviousName = "sync-previous.txt";

} // namespace nembit
