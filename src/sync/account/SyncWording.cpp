/*
 * Builds the sync texts that cannot be plain constants, because they carry the platform's word for
 * the device, a count, a date or a recording's state. Fixed texts that name the device or its
 * keyring are built on first use, kept in function statics and returned by reference; the others
 * are made at each call. Dates and relative times go through ICU in Australian English. No sync
 * state is kept here: callers pass in what the sentence depends on.
 */
#include "sync/account/SyncWording.h"

#include "app/PlatformWording.h"
#include "library/AudioRecordingSession.h"
#include "outputs/LegacyArchiveCopy.h"
#include "sync/crypto/SyncDevice.h"

#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

namespace nembit {

namespace {

// Adds no spaces of its own, so `before` must end and `after` must begin with any space the
// sentence needs.
std::string withDevice(std::string_view before, std::string_view after) {
    std::string text(before);
    text += PlatformWording::deviceName;
    text += after;
    return text;
}

// The fields of `skeleton` in local time, ordered and punctuated as en_AU does whatever the user's locale.
std::string australianDate(const std::string& skeleton, Date date) {
    // Making a formatter costs far more than using one, and a list formats hundreds of dates.
    thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formats;
    // The first use of a skeleton makes an empty entry that is filled below. The map is per thread
    // because an ICU SimpleDateFormat must not be shared between threads without locking.
    auto& format = formats[skeleton];
    if (!format) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale("en", "AU");
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(locale, status));
        icu::UnicodeString pattern;
        // A skeleton only names the wanted fields; the generator turns it into a pattern with the
        // locale's order and punctuation.
        if (U_SUCCESS(status)) pattern = generator->getBestPattern(icu::UnicodeString(skeleton.c_str()), status);
        if (U_SUCCESS(status)) format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        // A constructor that failed still leaves an object behind. Dropping it keeps the entry
        // null, so the next call tries again, and this one returns an empty text.
        if (U_FAILURE(status)) format.reset();
        if (!format) return {};
    }
    icu::UnicodeString formatted;
    // ICU counts in milliseconds since 1970, so 1.5 seconds is passed as 1500.
    format->format(date.unixSeconds() * 1000.0, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

} // namespace

const std::string& SyncWording::keyNotSaved() {
    static const std::string text = "The key could not be saved to this device's " +
                                    std::string(PlatformWording::keyring) + ", so sync was not turned on.";
    return text;
}

const std::string& SyncWording::encryptionNotice() {
    static const std::string text =
        withDevice("From 26 November 2026, notes, transcripts, chats and archived audio are encrypted on this ",
                   " with a key only your devices hold. nembit stores them and cannot read them.");
    return text;
}

const std::string& SyncWording::archiveNeedsSync() {
    static const std::string text =
        withDevice("Archiving to nembit needs sync on this ",
                   ", because the audio is encrypted with your sync key before it leaves. Turn it on under Settings "
                   "\u203A Account \u203A Sync.");
    return text;
}

const std::string& SyncWording::playNeedsSync() {
    static const std::string text = withDevice("This audio is encrypted end to end. Turn on sync on this ", " to play it.");
    return text;
}

const std::string& SyncWording::audioUndecryptable() {
    static const std::string text =
        withDevice("The archived audio could not be decrypted with this ", "'s key, so nothing was kept.");
    return text;
}

const std::string& SyncWording::stateStartedOver() {
    static const std::string text =
        withDevice("The sync record on this ",
                   " could not be read, so sync started over: it reads the whole change feed again from the start. "
                   "The damaged record was kept.");
    return text;
}

const std::string& SyncWording::statePartlyRead() {
    static const std::string text =
        withDevice("Part of the sync record on this ",
                   " could not be read, so the items it lost are checked with nembit again. The damaged record "
                   "was kept.");
    return text;
}

const std::string& SyncWording::archivingAudioFromThisComputer() {
    static const std::string text = withDevice("Archiving audio from this ", " so your other devices can play it.");
    return text;
}

// The order of the tests decides the answer. An expired copy is reported before its encryption is
// looked at, and the "recordings/" prefix is settled before the sealed test, which would otherwise
// name the wrong archive. A path that fits none of the tests is described as the user's own
// bucket.
std::string SyncWording::archiveStatus(const AudioRecordingSession& recording, bool canArchiveRecording,
                                       bool backupExpired) {
    if (!recording.isSyncedToR2) return "Not archived";
    // A missing path becomes empty text, which matches neither prefix.
    const std::string path = recording.r2RemotePath.value_or(std::string());
    // Expiry counts only for paths under "users/"; for other paths the flag is ignored.
    if (backupExpired && path.starts_with("users/")) {
        // This overload reports an error through `ec` and returns false instead of throwing, so a
        // file that cannot be checked is described as not being here.
        std::error_code ec;
        return noLongerBackedUp(!recording.localAudioURL.empty() && std::filesystem::exists(recording.localAudioURL, ec));
    }
    const bool sealed = LegacyArchiveCopy::isSealedKey(path);
    if (path.starts_with("recordings/")) return sealed ? "Your own bucket, end-to-end encrypted" : "Your own R2 bucket";
    if (sealed) return "nembit archive, end-to-end encrypted";
    if (LegacyArchiveCopy::applies(recording))
        return canArchiveRecording ? "nembit archive, encrypting on next sync" : std::string(archiveLegacyPlain);
    return "Your own R2 bucket";
}

std::string SyncWording::noLongerBackedUp(bool audioIsHere) {
    return audioIsHere ? withDevice("No longer backed up. Kept on this ", ".") : "No longer backed up.";
}

// Notes take precedence: 3 notes and 2 others reads "3 notes", and the others go unmentioned. With
// no notes, one or more others gives "clients or chats", and zero for both falls to the templates
// and settings wording.
std::string SyncWording::libraryQuestionMessage(int notes, int others) {
    std::string what;
    if (notes == 1)
        what = "1 note";
    else if (notes > 1)
        what = std::to_string(notes) + " notes";
    else if (others >= 1)
        what = "clients or chats";
    else
        what = "templates, custom words and settings";
    // The device is named twice and withDevice inserts its word once, so the second call starts
    // with an empty `before` to continue the sentence.
    return withDevice("This ", " holds " + what +
                                   " from another account. Add them to this account, or keep them off it? Kept off, "
                                   "they stay on this ") +
           withDevice("", " and are never sent to this account.");
}

std::string SyncWording::syncedStatus(const std::optional<Date>& lastSynced, Date now) {
    if (!lastSynced) return "Not synced yet";
    const double seconds = now.secondsSinceReferenceDate - lastSynced->secondsSinceReferenceDate;
    // Also catches a last sync later than `now`, as after the clock was set back, since the
    // difference is then negative.
    if (seconds < 60) return "Synced just now";
    struct Step {
        double size;
        URelativeDateTimeUnit unit;
    };
    // Largest first, because the loop takes the first unit that fits. Years and months use average
    // lengths in days.
    static constexpr Step steps[] = {{365.25 * 86400, UDAT_REL_UNIT_YEAR}, {30.44 * 86400, UDAT_REL_UNIT_MONTH},
                                     {7 * 86400, UDAT_REL_UNIT_WEEK},      {86400, UDAT_REL_UNIT_DAY},
                                     {3600, UDAT_REL_UNIT_HOUR},           {60, UDAT_REL_UNIT_MINUTE}};
    // Minutes are the starting choice, so the pointer is never null.
    const Step* step = &steps[std::size(steps) - 1];
    for (const auto& s : steps)
        if (seconds >= s.size) {
            step = &s;
            break;
        }
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale("en", "AU"), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString phrase;
    // Whole units are counted, rounded down, and the minus sign puts them in the past: 5400
    // seconds is 1.5 hours, so -1 hour, "1 hour ago". The numeric form keeps "1 day ago" from
    // becoming "yesterday".
    if (U_SUCCESS(status))
        formatter.formatNumeric(-std::floor(seconds / step->size), step->unit, phrase, status);
    // If ICU fails, the line still says that a sync took place, without when.
    if (U_FAILURE(status)) return "Synced";
    std::string text;
    phrase.toUTF8String(text);
    return "Synced " + text;
}

// The date is appended as it comes, so if the formatter could not be made the line ends after
// "removed ".
std::string SyncWording::removedEntryLine(SyncKind kind, Date removedAt) {
    std::string word;
    switch (kind) {
    case SyncKind::recording:
        word = "Note";
        break;
    case SyncKind::folder:
        word = "Client";
        break;
    case SyncKind::conversation:
        word = "Chat";
        break;
    case SyncKind::library:
        word = "Settings";
        break;
    }
    // Day, abbreviated month, hour with its AM/PM marker and minute.
    return word + ", removed " + australianDate("dMMMhm", removedAt);
}

std::string SyncWording::deviceDetail(const SyncDevice& device) {
    // Tested before the date, so a pending device never shows when it was added. Every other
    // status is treated alike.
    if (device.status == "pending") return "Asking to sync";
    const auto created = device.createdDate();
    if (!created) return "Syncing";
    return "Added " + australianDate("dMMMy", *created);
}

// Zero would take the plural form; the settings model asks for this line only when the count is
// above zero.
std::string SyncWording::unreadableItems(std::int64_t count) {
    if (count == 1) return "1 synced item could not be opened with this device's key.";
    return std::to_string(count) + " synced items could not be opened with this device's key.";
}

std::string SyncWording::expiredItems(std::int64_t count) {
    if (count == 1) return "1 synced item has expired on nembit and is no longer kept there.";
    return std::to_string(count) + " synced items have expired on nembit and are no longer kept there.";
}

std::string SyncWording::recoveryKeyNotSaved(std::string_view reason) {
    return "The recovery key was not saved. " + std::string(reason);
}

std::string SyncWording::tooLargeItems(std::int64_t count) {
    if (count == 1) return "1 synced item is too large to download.";
    return std::to_string(count) + " synced items are too large to download.";
}

std::string SyncWording::unstoredItems(std::int64_t count) {
    if (count == 1) return withDevice("1 synced item could not be stored on this ", ".");
    return withDevice(std::to_string(count) + " synced items could not be stored on this ", ".");
}

// Only a fragment of the story by itself: "them" means the items counted in the notes before it.
std::string SyncWording::heldChanges(std::int64_t count) {
    if (count == 1) return "Changes made here to 1 of them wait until it can be read.";
    return "Changes made here to " + std::to_string(count) + " of them wait until they can be read.";
}

std::string SyncWording::audioFiles(std::int64_t count) {
    return count == 1 ? "1 audio file" : std::to_string(count) + " audio files";
}

// The key is written as given, not in the lines groupedKey makes for the screen.
std::string SyncWording::recoveryKeyDocument(std::string_view key) {
    return "nembit sync recovery key\n\n" + std::string(key) + "\n\n" + std::string(recoveryKeyWarning);
}

// The pieces are views into `key`, so nothing is copied until the text is put together.
std::string SyncWording::groupedKey(std::string_view key) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= key.size()) {
        // With no dash left, find returns npos and min brings it down to the key's length. For
        // "AB-CD" the dash is at 2, then the end at 5, and `start` becomes 6, which ends the loop.
        const std::size_t dash = std::min(key.find('-', start), key.size());
        // Empty groups from a leading, doubled or trailing dash are skipped and do not count
        // towards the fourteen.
        if (dash > start) pieces.push_back(key.substr(start, dash - start));
        start = dash + 1;
    }
    // Only the number of groups is checked, not their length. Any other number returns the key
    // untouched, dashes included.
    if (pieces.size() != 14) return std::string(key);
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Groups 4, 8 and 12, counted from zero, start a new line, and the others follow a space.
        if (i > 0) text += i % 4 == 0 ? '\n' : ' ';
        text += pieces[i];
    }
    return text;
}

} // namespace nembit
