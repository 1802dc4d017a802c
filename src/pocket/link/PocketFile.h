#pragma once

#include "base/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// One recording on the card, as a listing gives it.
struct PocketFile {
    std::string date;      // the card folder
    std::string timestamp; // the file's name in it; encodes when recording began, may start "PH"
    double seconds = 0;    // the length the card lists

    // "date/timestamp".
    std::string id() const { return date + "/" + timestamp; }
    // The name read as a UTC moment, a leading "PH" left out.
    std::optional<Date> recordedAt() const;
    // The listed length when it can be believed: finite, not negative, at most a day.
    std::optional<double> knownSeconds() const;
    // The size the listed length implies (4000 bytes a second), 0 when the length is unknown.
    std::int64_t estimatedBytes() const;
    // The listing order: newest first, then by identifier descending.
    static bool isNewer(const PocketFile& a, const PocketFile& b);

    friend bool operator==(const PocketFile& a, const PocketFile& b) {
        return a.date == b.date && a.timestamp == b.timestamp &&
               (a.seconds == b.seconds || (a.seconds != a.seconds && b.seconds != b.seconds));
    }
};

namespace PocketProtocol {

inline constexpr std::int64_t audioBytesPerSecond = 4000;
// MPEG-2 Layer III, no CRC, 32 kbit/s, 16 kHz, mono.
inline constexpr unsigned char audioFrameHeader[4] = {0xFF, 0xF3, 0x48, 0xC4};
// The card's address and port on its own access point (the link's defaults; injectable where used).
inline constexpr std::string_view pocketWiFiHost = "192.168.200.1";
inline constexpr std::uint16_t pocketWiFiPort = 8475;

// A card timestamp, "yyMMddHHmmss" (12 characters) or "yyyyMMddHHmmss", read in UTC.
std::optional<Date> pocketTimestampDate(std::string_view text);
// The 14 UTC digits the card clock is set with.
std::string cardClockDigits(Date moment);

std::vector<std::string> directories(const std::vector<std::string>& lines);
std::optional<std::vector<std::string>> completeDirectories(const std::vector<std::string>& lines);
std::vector<PocketFile> files(const std::vector<std::string>& lines);
std::optional<std::vector<PocketFile>> completeFiles(const std::vector<std::string>& lines);
std::optional<PocketFile> newestFile(const std::vector<std::string>& lines);
// Sorts in the listing order, reading each name once.
void sortNewestFirst(std::vector<PocketFile>& files);

// The note when the card's stated size and the listed length differ tenfold or more.
std::optional<std::string> sizeDisagreement(std::int64_t bytes, double seconds);
bool looksLikeCardAudio(std::string_view bytes);

// A key of `length` letters and digits from the secure random source, without bias.
std::string makeSessionKey(std::size_t length);
// Exactly 16 ASCII letters and digits.
bool isValidSessionKey(std::string_view key);
std::string derivedWiFiPassphrase(std::string_view sessionKey);

} // namespace PocketProtocol

} // namespace nembit
