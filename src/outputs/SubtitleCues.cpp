/*
 * Turns a recording's word timings into timed cues and formats times for subtitle files. Words are
 * first filtered down to speech, then grouped in order, with each cue's times clamped against the
 * cue before it. When no timed word is left, the cleaned transcript becomes a single cue over the
 * recording's duration, and without text the list stays empty with its default origin. Time stamps
 * go through whole milliseconds, so each field is cut from one rounded number.
 */
#include "outputs/SubtitleCues.h"

#include "library/AudioRecordingSession.h"
#include "transcription/DictationCleanup.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace nembit {

namespace {

// NaN, infinity and negative times become 0 here, before std::max compares them.
double usable(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0; }

// A word of plain ASCII with a letter or digit and no bracket or white space is
// its own spoken text; only other words need the full clean-up.
bool plainlySpoken(std::string_view word) {
    bool letterOrDigit = false;
    for (char c : word) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte <= 0x20 || byte == 0x7f || c == '[' || c == '(') return false;
        // Setting bit 0x20 maps "A" to "a", so one range test covers both cases; no other ASCII
        // character lands in that range by it.
        letterOrDigit = letterOrDigit || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    }
    return letterOrDigit;
}

// Two digits of `value` (under 100) at `at`.
char* twoDigits(char* at, long long value) {
    at[0] = char('0' + value / 10);
    at[1] = char('0' + value % 10);
    return at + 2;
}

} // namespace

// Openers push the closer they expect, and only the closer on top of the stack pops it; others are
// ignored. "(a[b" gives "]", while "[x]" gives nothing.
std::optional<char> SubtitleCues::pendingCloser(std::string_view word) {
    if (std::none_of(word.begin(), word.end(), [](char c) { return c == '[' || c == '('; })) return std::nullopt;
    std::vector<char> expected;
    for (char c : word) {
        if (c == '[') expected.push_back(']');
        else if (c == '(') expected.push_back(')');
        else if ((c == ']' || c == ')') && !expected.empty() && expected.back() == c) expected.pop_back();
    }
    if (expected.empty()) return std::nullopt;
    return expected.back();
}

// The pointers hold only as long as the caller's vector is neither changed nor destroyed.
std::vector<const WordTimestamp*> SubtitleCues::spokenWords(const std::vector<WordTimestamp>& words) {
    std::vector<const WordTimestamp*> kept;
    kept.reserve(words.size());
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const auto closer = pendingCloser(words[i].word)) {
            // The note runs to the first later word that contains the closer, and that word is
            // dropped too: "[soft", "music]", "hello" keeps only "hello". If no later word closes
            // it, nothing is skipped and the word is judged by itself below.
            std::size_t j = i + 1;
            while (j < words.size() && words[j].word.find(*closer) == std::string::npos) ++j;
            if (j < words.size()) {
                i = j;
                continue;
            }
        }
        if (plainlySpoken(words[i].word) || !DictationCleanup::spokenText(words[i].word).empty()) kept.push_back(&words[i]);
    }
    return kept;
}

SubtitleCues::List SubtitleCues::build(const AudioRecordingSession& recording) {
    List list;
    const std::vector<const WordTimestamp*> words =
        recording.wordTimestamps ? spokenWords(*recording.wordTimestamps) : std::vector<const WordTimestamp*>{};
    if (!words.empty()) {
        list.origin = Origin::wordTimings;
        // Division rounded up: 17 words make (17 + 7) / 8 = 3 cues, the last with one word.
        list.cues.reserve((words.size() + wordsPerCue - 1) / wordsPerCue);
        double previousEnd = 0;
        for (std::size_t first = 0; first < words.size(); first += wordsPerCue) {
            const std::size_t last = std::min(words.size(), first + wordsPerCue) - 1;
            Cue cue;
            // Rounding to milliseconds keeps this order, so the written stamps never go back.
            cue.start = std::max(usable(words[first]->start), previousEnd);
            // An end before the cue's start is raised to it, which gives a cue of zero length
            // rather than a reversed one.
            cue.end = std::max(usable(words[last]->end), cue.start);
            for (std::size_t k = first; k <= last; ++k) {
                if (k > first) cue.text += ' ';
                cue.text += words[k]->word;
            }
            previousEnd = cue.end;
            list.cues.push_back(std::move(cue));
        }
        return list;
    }
    std::string text = DictationCleanup::spokenText(recording.transcriptText.value_or(""));
    if (text.empty()) return list;
    list.origin = Origin::flatTranscript;
    list.cues.push_back({0, usable(recording.duration), std::move(text)});
    return list;
}

long long SubtitleCues::milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    // The cap comes before the multiplication, so the product is at most 9.0e15 and fits a long
    // long.
    return std::llround(std::min(seconds, 9.0e12) * 1000.0);
}

std::string SubtitleCues::timestamp(double seconds, char separator) {
    std::string out;
    appendTimestamp(out, seconds, separator);
    return out;
}

void SubtitleCues::appendTimestamp(std::string& out, double seconds, char separator) {
    const long long ms = milliseconds(seconds);
    char buffer[40];
    char* at = buffer;
    // The fields come from remainders of the same count: 3725.5 seconds is 3725500 ms, so 1 hour,
    // 2 minutes, 5 seconds and 500 ms, written "01:02:05,500" with a comma.
    const long long hours = ms / 3600000;
    if (hours < 10) *at++ = '0';
    at = std::to_chars(at, buffer + 24, hours).ptr;
    *at++ = ':';
    at = twoDigits(at, (ms % 3600000) / 60000);
    *at++ = ':';
    at = twoDigits(at, (ms % 60000) / 1000);
    *at++ = separator;
    *at++ = char('0' + ms % 1000 / 100);
    at = twoDigits(at, ms % 100);
    out.append(buffer, at);
}

} // namespace nembit
