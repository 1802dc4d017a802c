/*
 * Turns a finished copy of a card recording into a library session and later corrects the dates of
 * such sessions. An import checks the first bytes and the card's names, moves the copy into the
 * audio folder, then measures it there against the length the card listed. The stored file name
 * carries the card's timestamp, and the re-dating step reads it back from there, so writing and
 * parsing that name have to change together. The functions share no state; what they hand on is in
 * the file, its name and the session.
 */
#include "pocket/transfer/PocketImporter.h"

#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/LocalDateText.h"
#include "base/Uuid.h"
#include "platform/audio/AudioFileReader.h"
#include "pocket/transfer/PocketImportError.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/timezone.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace nembit::PocketImporter {

namespace fs = std::filesystem;

namespace {

std::string_view withoutPH(std::string_view name) { return name.starts_with("PH") ? name.substr(2) : name; }

bool digitsOnly(std::string_view text) {
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// The caller owns the zone. ICU answers an unknown id with a zone that behaves as GMT, not with
// null.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& zoneId) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
}

// The card's digits read as a civil time in `zoneId`.
std::optional<Date> readInZone(std::string_view digits, const std::string& zoneId) {
    const auto utc = PocketProtocol::pocketTimestampDate(digits);
    if (!utc) return std::nullopt; // also rejects what the card clock cannot mean
    const bool shortYear = digits.size() == 12;
    // The year's width shifts every later offset. For 250314092653, y is 2: year 25 becomes 2025,
    // month 03 is read at 2, day 14 at 4, then 09:26:53. Fourteen digits start the month at 4.
    const std::size_t y = shortYear ? 2 : 4;
    auto number = [&](std::size_t from, std::size_t count) { return std::stoi(std::string(digits.substr(from, count))); };
    int year = number(0, y);
    if (shortYear) year += 2000;
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of the zone, hence the release.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zoneNamed(zoneId).release(), status));
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    // A new calendar holds the current time; without clearing, its milliseconds would leak into
    // the result. Months count from 0, so March is set as 2.
    calendar->clear();
    calendar->set(year, number(y, 2) - 1, number(y + 2, 2), number(y + 4, 2), number(y + 6, 2), number(y + 8, 2));
    const UDate millis = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return Date::fromUnixSeconds(millis / 1000.0);
}

std::string dateTimeTextInZone(Date date, const std::string& zoneId) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort));
    if (!format) return iso8601::format(date);
    format->adoptTimeZone(zoneNamed(zoneId).release());
    icu::UnicodeString text;
    format->format(date.unixSeconds() * 1000.0, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool startsLikeCardAudio(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char head[4] = {};
    in.read(head, sizeof head);
    // A file shorter than four bytes is judged only by the bytes really read.
    return PocketProtocol::looksLikeCardAudio(std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

// Returns 0 for a file that cannot be probed or has no usable sample rate, so callers treat 0 as
// "length unknown".
double decodedSeconds(const fs::path& file) {
    const auto info = AudioFileReader::probe(file);
    if (!info || !(info->sampleRate > 0)) return 0;
    return static_cast<double>(info->frameCount) / info->sampleRate;
}

std::int64_t sizeOf(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// An infinite or NaN length becomes 0, which the completeness test takes as nothing to compare
// with.
double listedSeconds(const PocketFile& file) { return std::isfinite(file.seconds) ? file.seconds : 0; }

// A rename within the library's file system; a copy only when the temporary
// folder lies elsewhere.
void moveInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return;
    if (ec != std::errc::cross_device_link) throw fs::filesystem_error("Could not move the copy", from, to, ec);
    // The source is removed only after the copy succeeded, so a failed copy loses nothing. A
    // failure of that last removal is ignored: it leaves a stray temporary file but the import
    // stands.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(from, ec);
}

fs::path keepUnreadable(const fs::path& target, const PocketFile& file, Date importMoment) {
    const fs::path folder = target.parent_path() / std::string(unreadableFolderName);
    createPrivateFolders(folder);
    const auto seconds = static_cast<long long>(std::trunc(importMoment.unixSeconds()));
    // Hyphens instead of underscores keep this name from splitting into the four pieces that
    // cardTimestamp expects.
    const fs::path kept = folder / ("Pocket-" + file.date + "-" + file.timestamp + "-" + std::to_string(seconds) + ".mp3");
    moveInto(target, kept);
    return kept;
}

} // namespace

// Leaving out dots and slashes keeps a name from changing the path. Leaving out the underscore
// matters too, because it separates the pieces of a stored file name.
bool isSafeCardName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !(c >= '0' && c <= '9') && c != '-') return false;
    }
    return true;
}

bool hasSafeNames(const PocketFile& file) { return isSafeCardName(file.date) && isSafeCardName(file.timestamp); }

std::string storedFileName(const PocketFile& file, Date importMoment) {
    const auto seconds = static_cast<long long>(std::trunc(importMoment.unixSeconds()));
    return "Pocket_" + std::to_string(seconds) + "_" + file.date + "_" + file.timestamp + ".mp3";
}

std::string title(std::string_view cardFileName) {
    const auto at = PocketProtocol::pocketTimestampDate(withoutPH(cardFileName));
    if (!at) return "Pocket recording";
    // This prefix has to match the one in titleInZone, since redatedSession recognises an unedited
    // title by rebuilding it.
    return "Pocket recording, " + localDateTimeText(*at);
}

std::string titleInZone(Date at, const std::string& zoneId) {
    return "Pocket recording, " + dateTimeTextInZone(at, zoneId);
}

// Prefers the decoded length, then the listed one, then an estimate at 4000 bytes a second: 240000
// bytes give 60 seconds. An empty file with no listed length gives 0.
double duration(const fs::path& file, const std::optional<PocketFile>& cardFile) {
    if (const double decoded = decodedSeconds(file); decoded > 0) return decoded;
    if (cardFile && listedSeconds(*cardFile) > 0) return cardFile->seconds;
    const double bySize = static_cast<double>(sizeOf(file)) / 4000.0;
    return bySize > 0 ? bySize : 0;
}

// Allows a shortfall of a tenth: of 60 listed seconds, 54.5 decoded pass and 53 do not. Without a
// listed length there is nothing to hold the copy against, so it passes.
bool transferLooksComplete(double decoded, double expected) {
    if (!(expected > 0)) return true;
    return decoded > 0 && decoded >= 0.9 * expected;
}

// Pocket_1700000000_2025-03-14_PH20250314092653.mp3 splits into four pieces; the last loses its
// extension and its PH, leaving 20250314092653. Any other shape gives nothing, so files named
// differently are never re-dated.
std::optional<std::string> cardTimestamp(std::string_view storedName) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= storedName.size()) {
        const std::size_t end = std::min(storedName.find('_', start), storedName.size());
        if (end > start) pieces.push_back(storedName.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() != 4 || pieces[0] != "Pocket") return std::nullopt;
    const std::string_view stamp = withoutPH(pieces[3].substr(0, pieces[3].find('.')));
    if ((stamp.size() != 12 && stamp.size() != 14) || !digitsOnly(stamp)) return std::nullopt;
    return std::string(stamp);
}

AudioRecordingSession importFile(const fs::path& copied, const PocketFile& file, const fs::path& audioFolder,
                                 Date importMoment) {
    // Up to the move, a throw leaves the copy where it was; after it, the file exists only under
    // its library name.
    if (!startsLikeCardAudio(copied)) throw PocketImportError::notAudio();
    // The names become part of a path: nothing but plain names may.
    if (!hasSafeNames(file))
        throw Error("The Pocket card named this recording in a way that cannot be a file name on this computer.");
    createPrivateFolders(audioFolder);
    const fs::path target = audioFolder / storedFileName(file, importMoment);
    if (!isInsideFolder(target, audioFolder))
        throw Error("The Pocket card named this recording in a way that cannot be a file name on this computer.");
    std::error_code ec;
    // symlink_status looks at a link itself, so even a dangling link in the target's place is
    // found and removed rather than followed.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) fs::remove(target);
    moveInto(copied, target);

    const std::int64_t size = sizeOf(target);
    const double decoded = decodedSeconds(target);
    const double expected = listedSeconds(file);
    if (!transferLooksComplete(decoded, expected)) {
        // File names in the audio folder mark recordings as imported, so a short copy left here
        // would pass for a finished one. The error code overload keeps a failed removal from
        // hiding the real error.
        fs::remove(target, ec);
        throw PocketImportError::incomplete(expected, decoded);
    }
    const double length = duration(target, file);
    if (!(length > 0)) throw PocketImportError::audioUnreadable().keptAt(keepUnreadable(target, file, importMoment));

    AudioRecordingSession session;
    session.id = Uuid::random();
    session.title = title(file.timestamp);
    // A timestamp that cannot be read falls back to the moment of import.
    session.createdAt = PocketProtocol::pocketTimestampDate(withoutPH(file.timestamp)).value_or(importMoment);
    session.duration = length;
    session.source = AudioCaptureType::hardwareDump;
    session.sourceDeviceName = "Pocket card";
    session.localAudioURL = target;
    session.sampleRate = 16000;
    session.channelCount = 1;
    session.fileSizeBytes = size;
    session.category = "Meeting";
    session.importedAt = importMoment;
    return session;
}

// Corrects a session whose card digits were read as local time. With 20250314092653 and
// America/New_York, a creation time of 13:26:53 UTC becomes 09:26:53 UTC. Returns nothing when
// there is nothing to correct, and a second call on a corrected session changes nothing.
std::optional<AudioRecordingSession> redatedSession(const AudioRecordingSession& session, const std::string& zoneId) {
    if (session.source != AudioCaptureType::hardwareDump) return std::nullopt;
    const auto stamp = cardTimestamp(session.localAudioURL.filename().string());
    if (!stamp) return std::nullopt;
    const auto inZone = readInZone(*stamp, zoneId);
    const auto inUtc = PocketProtocol::pocketTimestampDate(*stamp);
    if (!inZone || !inUtc || *inZone == *inUtc) return std::nullopt;
    // Only a creation time within a second of the zone's reading counts as that mistake; any other
    // is left alone.
    if (std::abs(session.createdAt.unixSeconds() - inZone->unixSeconds()) >= 1.0) return std::nullopt;
    AudioRecordingSession corrected = session;
    corrected.createdAt = *inUtc;
    // A title the user changed no longer matches the rebuilt one and is kept.
    if (session.title == titleInZone(*inZone, zoneId)) corrected.title = titleInZone(*inUtc, zoneId);
    return corrected;
}

std::string currentZoneId() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out.empty() ? "UTC" : out;
}

} // namespace nembit::PocketImporter
