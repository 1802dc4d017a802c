/*
 * Reads the card's reply lines into folders and recordings, and judges the names, lengths, sizes
 * and keys that go with them. The listing readers run each line through Reply::parse and pass over
 * lines that do not parse or are of another kind. The plain readers return whatever they found,
 * while the complete ones return nothing unless the count the card stated matches what was read.
 * Recordings pass through sortNewestFirst before they are returned, so callers may take the front
 * as the newest. No state is kept between calls.
 */
#include "pocket/link/PocketFile.h"

#include "app/AppSettings.h"
#include "platform/crypto/SecureRandom.h"
#include "pocket/link/PocketProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace nembit {

namespace {

constexpr double kLongestBelievableSeconds = 86400;

// True for an empty string as well, so a caller has to check the length itself, as
// pocketTimestampDate does.
bool digitsOnly(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Expects digits only and has no overflow check. The callers here pass two or four characters, so
// the largest result is 9999.
int number(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

std::int64_t roundedAwayFromZero(double value) { return static_cast<std::int64_t>(std::llround(value)); }

} // namespace

std::optional<Date> PocketFile::recordedAt() const {
    std::string_view name = timestamp;
    if (name.starts_with("PH")) name.remove_prefix(2);
    return PocketProtocol::pocketTimestampDate(name);
}

std::optional<double> PocketFile::knownSeconds() const {
    // NaN compares false with both limits and would pass them, so it has to be caught by the
    // finite test.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > kLongestBelievableSeconds) return std::nullopt;
    return seconds;
}

std::int64_t PocketFile::estimatedBytes() const {
    const auto known = knownSeconds();
    // A listed length of 1.5 seconds gives 6000 bytes.
    return known ? roundedAwayFromZero(*known * PocketProtocol::audioBytesPerSecond) : 0;
}

bool PocketFile::isNewer(const PocketFile& a, const PocketFile& b) {
    const auto ra = a.recordedAt();
    const auto rb = b.recordedAt();
    // Dates decide only when both names decode and differ. Otherwise the identifiers decide, which
    // still gives a definite order for names that hold no date.
    if (ra && rb && *ra != *rb) return *ra > *rb;
    return a.id() > b.id();
}

namespace PocketProtocol {

std::optional<Date> pocketTimestampDate(std::string_view text) {
    const bool shortYear = text.size() == 12;
    if ((!shortYear && text.size() != 14) || !digitsOnly(text)) return std::nullopt;
    // The year's width shifts every later field: "250314091500" reads as 2025-03-14 09:15:00, and
    // "20250314091500" gives the same moment.
    const std::size_t y = shortYear ? 2 : 4;
    int year = number(text.substr(0, y));
    if (shortYear) year += 2000;
    const int month = number(text.substr(y, 2));
    const int day = number(text.substr(y + 2, 2));
    const int hour = number(text.substr(y + 4, 2));
    const int minute = number(text.substr(y + 6, 2));
    const int second = number(text.substr(y + 8, 2));
    // Only the seconds are checked here; the other fields go to utcCivilDate as they were read.
    if (second > 59) return std::nullopt;
    return utcCivilDate(year, month, day, hour, minute, second);
}

std::string cardClockDigits(Date moment) { return formatUtc(moment, "%04d%02d%02d%02d%02d%02d"); }

std::vector<std::string> directories(const std::vector<std::string>& lines) {
    // The set drops repeated names and orders them descending, so the front is the greatest name.
    // PocketLink::listCardFiles relies on that when it opens only the first folder.
    std::set<std::string, std::greater<>> names;
    for (const auto& line : lines)
        if (auto r = Reply::parse(line); r && r->kind == Reply::Kind::directory) names.insert(r->text);
    return {names.begin(), names.end()};
}

namespace {
template <Reply::Kind K>
std::optional<std::int64_t> lastCount(const std::vector<std::string>& lines) {
    std::optional<std::int64_t> count;
    for (const auto& line : lines)
        if (auto r = Reply::parse(line); r && r->kind == K) count = r->number;
    return count;
}
} // namespace

std::optional<std::vector<std::string>> completeDirectories(const std::vector<std::string>& lines) {
    auto names = directories(lines);
    const auto count = lastCount<Reply::Kind::directoryCount>(lines);
    // The count is held against distinct names. A reply without any count line is incomplete,
    // while a count of 0 with no names is a complete, empty list.
    if (!count || *count != static_cast<std::int64_t>(names.size())) return std::nullopt;
    return names;
}

void sortNewestFirst(std::vector<PocketFile>& files) {
    // Each name is read once, not once per comparison.
    struct Keyed {
        std::optional<Date> at;
        std::string id;
        PocketFile file;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(files.size());
    for (auto& f : files) {
        // The date and identifier are read before the file is moved from on the line that stores
        // it.
        auto at = f.recordedAt();
        auto id = f.id();
        keyed.push_back({at, std::move(id), std::move(f)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.at && b.at && *a.at != *b.at) return *a.at > *b.at;
        return a.id > b.id;
    });
    // The entries were moved out of this vector above, so each slot is refilled in sorted order;
    // the size has not changed.
    for (std::size_t i = 0; i < files.size(); ++i) files[i] = std::move(keyed[i].file);
}

std::vector<PocketFile> files(const std::vector<std::string>& lines) {
    std::vector<PocketFile> out;
    for (const auto& line : lines)
        if (auto r = Reply::parse(line); r && r->kind == Reply::Kind::file) out.push_back(std::move(r->file));
    sortNewestFirst(out);
    return out;
}

std::optional<std::vector<PocketFile>> completeFiles(const std::vector<std::string>& lines) {
    // One pass over the lines: the files and the last count together.
    std::vector<PocketFile> all;
    all.reserve(lines.size());
    std::optional<std::int64_t> count;
    for (const auto& line : lines) {
        auto r = Reply::parse(line);
        if (!r) continue;
        if (r->kind == Reply::Kind::file) all.push_back(std::move(r->file));
        else if (r->kind == Reply::Kind::listCount) count = r->number;
    }
    // Without a count nothing shows whether lines were lost, so even a list with files in it is
    // refused.
    if (!count) return std::nullopt;
    sortNewestFirst(all);
    // The same identifier sorts together, so later duplicates sit right after the first.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const PocketFile& a, const PocketFile& b) {
                              // The length is left out of the comparison, so one recording listed
                              // twice with different lengths counts once, and the entry read first
                              // stays.
                              return a.date == b.date && a.timestamp == b.timestamp;
                          }),
              all.end());
    // Compared after the duplicates are gone: three file lines with one repeated match a stated
    // count of 2.
    if (*count != static_cast<std::int64_t>(all.size())) return std::nullopt;
    return all;
}

std::optional<PocketFile> newestFile(const std::vector<std::string>& lines) {
    auto all = files(lines);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::optional<std::string> sizeDisagreement(std::int64_t bytes, double seconds) {
    const PocketFile listed{{}, {}, seconds};
    if (!listed.knownSeconds()) return std::nullopt;
    const std::int64_t estimate = listed.estimatedBytes();
    // An estimate of 0 would divide by zero below, and a size under 1 says nothing worth
    // comparing.
    if (bytes < 1 || estimate < 1) return std::nullopt;
    const double larger = static_cast<double>(std::max(bytes, estimate));
    const double smaller = static_cast<double>(std::min(bytes, estimate));
    // Ten listed seconds imply 40000 bytes, so 400000 or 4000 bytes gives a note and 399999 does
    // not.
    if (larger / smaller < 10) return std::nullopt;
    return "The card reported " + std::to_string(bytes) + " bytes where its listed " +
           std::to_string(static_cast<std::int64_t>(std::trunc(seconds))) + " seconds imply about " +
           std::to_string(estimate) + ". The card's figure is the one being used.";
}

bool looksLikeCardAudio(std::string_view bytes) {
    if (bytes.size() < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (std::equal(b, b + 4, audioFrameHeader)) return true;
    // An MPEG audio frame begins with eleven set bits: the whole first byte and the top three bits
    // of the second.
    if (b[0] == 0xFF && b[1] >= 0xE0) return true;
    return bytes.starts_with("ID3");
}

std::string makeSessionKey(std::size_t length) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned __int128 n = kAlphabet.size();
    // (2^64 - 62) mod 62: low halves below it are redrawn, so every index is equally likely.
    constexpr std::uint64_t threshold = (0 - static_cast<std::uint64_t>(n)) % static_cast<std::uint64_t>(n);
    std::string key;
    key.reserve(length);
    while (key.size() < length) {
        std::uint64_t r = 0;
        SecureRandom::fill(&r, sizeof r);
        const unsigned __int128 product = static_cast<unsigned __int128>(r) * n;
        if (static_cast<std::uint64_t>(product) < threshold) continue;
        // The high half of r times 62 is an index from 0 to 61. With r = 2^63 + 1 the high half is
        // 31, which is 'f', and the low half is 62, above the threshold of 16.
        key.push_back(kAlphabet[static_cast<std::size_t>(product >> 64)]);
    }
    return key;
}

bool isValidSessionKey(std::string_view key) { return AppSettings::isValidPocketPairingKey(key); }
// A key shorter than eight characters is returned whole, since substr stops at the end.
std::string derivedWiFiPassphrase(std::string_view sessionKey) { return std::string(sessionKey.substr(0, 8)); }

} // namespace PocketProtocol

} // namespace nembit
