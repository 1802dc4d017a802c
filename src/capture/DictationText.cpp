/*
 * Rewrites dictated text in a chosen tone and saves it as a memo. sentences() and bulletLines()
 * supply the list forms that rewrite() returns. saveMemo() runs the saving path: it writes the
 * text file, builds a recording that points to it, then offers that recording to the library. One
 * timestamp is used for the file name, title and creation date, so the three agree.
 */
#include "capture/DictationText.h"

#include "base/LocalDateText.h"
#include "base/AtomicFile.h"
#include "base/Error.h"
#include "base/Log.h"
#include "base/Text.h"
#include "base/Uuid.h"
#include "library/AudioRecordingSession.h"
#include "transcription/DictationCleanup.h"


#include <cmath>
#include <memory>
#include <system_error>

namespace nembit {

namespace {

constexpr std::string_view kBullet = "\xE2\x80\xA2 "; // "• "

// Puts line breaks between items only, and returns an empty string for no items, which rewrite()
// tests for.
std::string bulletLines(const std::vector<std::string>& items, std::size_t limit) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < limit; ++i) {
        if (i) out += '\n';
        out += kBullet;
        out += items[i];
    }
    return out;
}

} // namespace

// Cuts at each mark and drops it, so "Done. Next?" gives "Done" and "Next". Runs such as "..."
// leave blank pieces, which are skipped. Scanning bytes is sound for UTF-8, where these marks
// cannot occur inside a longer character.
std::vector<std::string> DictationText::sentences(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The extra pass at text.size() closes a last piece that has no mark. After a final mark start
    // equals the size, which substr() accepts and returns as empty.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.' || text[i] == '?' || text[i] == '!') {
            std::string piece = nembit::text::trimmed(text.substr(start, i - start));
            if (!piece.empty()) out.push_back(std::move(piece));
            start = i + 1;
        }
    }
    return out;
}

std::string DictationText::join(std::string_view earlier, std::string_view later) {
    std::string a = nembit::text::trimmed(earlier);
    std::string b = nembit::text::trimmed(later);
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// Blank text and the original tone come back untouched, outer spaces included; the other tones
// work on the trimmed text.
std::string DictationText::rewrite(std::string_view text, DictationTone tone) {
    const std::string s = nembit::text::trimmed(text);
    if (s.empty()) return std::string(text);
    switch (tone) {
    case DictationTone::original: return std::string(text);
    case DictationTone::cleanedUp: return DictationCleanup::removeFillers(s);
    case DictationTone::bullets: {
        const auto items = sentences(s);
        // Text made only of marks, such as "?!", has no sentences, so it is returned as it stands.
        // The executive tone puts it in a single bullet instead.
        return items.empty() ? s : bulletLines(items, items.size());
    }
    case DictationTone::emailDraft:
        return "Hi team,\n\nA quick update:\n\n" + s + "\n\nLet me know if you have any questions.\n\nKind regards";
    case DictationTone::executive: {
        // Only the first five sentences are kept; a sixth and later ones do not appear in the
        // summary.
        std::string lines = bulletLines(sentences(s), 5);
        if (lines.empty()) lines = std::string(kBullet) + s;
        return "Summary\n\n" + lines;
    }
    }
    return std::string(text);
}

// Fractions of a second are cut off, so 1700000000.9 gives memo_1700000000.txt, and attempt 2
// gives memo_1700000000_2.txt.
std::string DictationText::memoFileName(Date savedAt, int attempt) {
    const auto seconds = static_cast<long long>(std::trunc(savedAt.unixSeconds()));
    std::string name = "memo_" + std::to_string(seconds);
    if (attempt > 1) name += "_" + std::to_string(attempt);
    return name + ".txt";
}

std::filesystem::path DictationText::writeMemoFile(const std::filesystem::path& folder, std::string_view text,
                                                   Date savedAt) {
    std::error_code ec;
    try {
        createPrivateFolders(folder);
    } catch (const Error&) {
        // The write below fails and says so.
    }
    // A memo saved in the same second as another must not overwrite it.
    std::filesystem::path path = folder / memoFileName(savedAt);
    // If the check itself fails, exists() returns false through ec, so the loop ends and the write
    // is tried.
    for (int attempt = 2; std::filesystem::exists(path, ec); ++attempt) {
        path = folder / memoFileName(savedAt, attempt);
    }
    // A failed write is logged and the path is still returned. The text is not lost with it, as
    // memoSession() stores it in the recording too.
    try {
        writeFileAtomically(path, text);
    } catch (const Error& error) {
        logLine("Dictation", std::string("could not write the memo file: ") + error.what());
    }
    return path;
}

std::string DictationText::dateTimeText(Date date) { return localDateTimeText(date); }

// A memo has no audio behind it: localAudioURL holds the text file, and duration and size are set
// to 0. The same text serves as transcript and summary.
AudioRecordingSession DictationText::memoSession(std::string_view text, std::string_view sourceDeviceName,
                                                const std::filesystem::path& memoFile, Date savedAt) {
    AudioRecordingSession session;
    session.id = Uuid::random();
    session.title = "Quick dictation - " + dateTimeText(savedAt);
    session.createdAt = savedAt;
    session.duration = 0;
    session.source = AudioCaptureType::liveStream;
    session.sourceDeviceName = std::string(sourceDeviceName);
    session.localAudioURL = memoFile;
    session.sampleRate = 16000;
    session.channelCount = 1;
    session.fileSizeBytes = 0;
    session.category = "Quick memo";
    session.transcriptText = std::string(text);
    session.summary = std::string(text);
    return session;
}

std::optional<AudioRecordingSession> DictationText::saveMemo(
    std::string_view text, std::string_view sourceDeviceName,
    const std::function<bool(const AudioRecordingSession&)>& addToLibrary,
    const std::filesystem::path& dictationsFolder, Date now) {
    const auto file = writeMemoFile(dictationsFolder, text, now);
    AudioRecordingSession session = memoSession(text, sourceDeviceName, file, now);
    // A missing callback counts as a refusal. The memo file is already written by then and stays
    // in the folder, so an empty result means only that the library has no entry.
    if (!addToLibrary || !addToLibrary(session)) return std::nullopt;
    return session;
}

} // namespace nembit
