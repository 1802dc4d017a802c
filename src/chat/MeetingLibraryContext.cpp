/*
 * Assembles the block of text an AI reads to answer a question over many recordings, and records
 * which recordings went into it. The question is reduced to a set of lower-cased terms; digests
 * are laid down first, and the budget they leave goes to transcript excerpts chosen by how many
 * terms each recording matches. Text, id lists and sources are filled side by side, so a handle
 * such as "R2" means the same recording in its digest, its excerpt heading and its source entry.
 * Excerpts come from stamped units where the recording has timing and from the plain transcript
 * otherwise.
 */
#include "chat/MeetingLibraryContext.h"

#include "base/Graphemes.h"
#include "base/LocalDateText.h"
#include "base/Text.h"
#include "library/AudioRecordingSession.h"
#include "transcription/DictationCleanup.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace nembit {

namespace {

using TimedUnit = MeetingLibraryContext::TimedUnit;
using Terms = std::set<std::string, std::less<>>;

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kNoRecordings = "There are no recordings yet: nothing has been recorded on this device.";
// Starts with a space because it continues the excerpt heading on the same line.
constexpr std::string_view kNoTimingNote = " (no timing information: do not cite a moment from this recording)";

// Looked up with words already lower-cased by eachWord, so the entries must be lower case too. The
// views point at string literals and stay valid for the whole run.
const std::unordered_set<std::string_view>& stopWords() {
    static const std::unordered_set<std::string_view> words{
        "a",     "about", "after", "all",   "also",   "am",    "an",    "and",    "any",   "are",  "as",
        "at",    "be",    "been",  "before", "being", "but",   "by",    "can",    "did",   "do",   "does",
        "for",   "from",  "get",   "got",   "had",    "has",   "have",  "he",     "her",   "him",  "his",
        "how",   "i",     "if",    "in",    "into",   "is",    "it",    "its",    "me",    "my",   "no",
        "not",   "of",    "on",    "one",   "or",     "our",   "out",   "over",   "said",  "say",  "she",
        "should", "so",   "some",  "such",  "than",   "that",  "the",   "their",  "them",  "then", "there",
        "these", "they",  "this",  "those", "to",     "up",    "us",    "was",    "we",    "were", "what",
        "when",  "where", "which", "who",   "why",    "will",  "with",  "would",  "you",   "your"};
    return words;
}

bool isAscii(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as below 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isWordCodePoint(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// Calls `visit` with every lower-cased word (a maximal run of letters, marks
// and numbers) and the character count of that run.
template <typename Visit>
void eachWord(std::string_view text, Visit&& visit) {
    // ASCII text needs no ICU: its only word characters are letters and digits, so this branch
    // yields the same words as the general one. In both, the view given to `visit` points into a
    // local buffer, so a visitor that keeps a word must copy it.
    if (isAscii(text)) {
        std::string word;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            // The made-up space one past the end closes a word that runs up to the end of the
            // text, so no extra call is needed after the loop.
            const char c = i < text.size() ? text[i] : ' ';
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                word.push_back(c);
            } else if (c >= 'A' && c <= 'Z') {
                word.push_back(static_cast<char>(c - 'A' + 'a'));
            } else if (!word.empty()) {
                visit(word, word.size());
                word.clear();
            }
        }
        return;
    }
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The root locale keeps the result independent of the device language; Turkish rules, for one,
    // would lower-case "I" to a dotless letter and miss matches.
    lower.toLower(icu::Locale::getRoot());
    std::string lowered;
    lower.toUTF8String(lowered);
    // Offsets from here on refer to `lowered`, not to `text`, since lower-casing can change the
    // byte length of a character.
    const auto length = static_cast<int32_t>(lowered.size());
    std::size_t start = 0, count = 0;
    bool inWord = false;
    for (int32_t i = 0; i < length;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(lowered.data(), i, length, c);
        if (c >= 0 && isWordCodePoint(c)) {
            if (!inWord) start = static_cast<std::size_t>(at);
            inWord = true;
            // A mark belongs to the character before it.
            if (!(U_GET_GC_MASK(c) & U_GC_M_MASK) || count == 0) ++count;
        } else if (inWord) {
            visit(std::string_view(lowered).substr(start, static_cast<std::size_t>(at) - start), count);
            inWord = false;
            count = 0;
        }
    }
    // A word that reaches the end of the text has no separator after it to trigger the visit in
    // the loop.
    if (inWord) visit(std::string_view(lowered).substr(start), count);
}

// The distinct terms of `terms` found among the words of `text`.
std::size_t termsFound(std::string_view text, const Terms& terms) {
    if (terms.empty() || text.empty()) return 0;
    // A set, so repeats count once: with the terms "budget" and "plan", the text "budget, budget,
    // plan" gives 2.
    std::set<std::string_view> found;
    eachWord(text, [&](std::string_view word, std::size_t) {
        const auto it = terms.find(word);
        // Stores a view of the term, not of `word`, because the word's buffer is reused or gone
        // after the visit while `terms` outlives `found`.
        if (it != terms.end()) found.insert(*it);
    });
    return found.size();
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// Only the task texts take part in the scoring; assignees and due dates do not.
std::string tasks(const AudioRecordingSession& r) {
    if (!r.actionItems) return {};
    std::string out;
    for (std::size_t i = 0; i < r.actionItems->size(); ++i) {
        if (i > 0) out += ' ';
        out += (*r.actionItems)[i].task;
    }
    return out;
}

// Adds up, field by field, the number of distinct terms found times the weight of the field. A
// term counts again in each field that holds it: one found in the title, the summary and the
// transcript brings 6 + 3 + 1 = 10. Missing fields add nothing.
int score(const AudioRecordingSession& r, const Terms& terms) {
    if (terms.empty()) return 0;
    auto field = [&](const std::optional<std::string>& text, int weight) {
        return text ? static_cast<int>(termsFound(*text, terms)) * weight : 0;
    };
    int total = static_cast<int>(termsFound(r.title, terms)) * 6;
    total += field(r.calendarEventTitle, 6);
    total += field(r.summary, 3);
    if (r.keyDecisions) total += static_cast<int>(termsFound(joined(*r.keyDecisions, " "), terms)) * 3;
    total += static_cast<int>(termsFound(tasks(r), terms)) * 3;
    total += field(r.transcriptText, 1);
    return total;
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

long long wholeMinutes(double seconds) {
    // Converting a double that does not fit the integer type is undefined behaviour, so NaN,
    // infinity and huge values become 0 first. Other values are cut, not rounded: 119 seconds give
    // 1 minute.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return 0;
    return static_cast<long long>(seconds / 60);
}

// Empty fields lose their whole line, but a missing transcript or missing timing is stated
// outright, so that the AI is told of the gap. `hasTiming` has to be the same flag that goes into
// the recording's citation source.
std::string digest(const AudioRecordingSession& r, const std::string& handle, bool hasTiming,
                   const LocalDateTimeFormat& dates) {
    std::string d = "## [" + handle + "] " + r.title + "\nRecorded " + dates.text(r.createdAt) + ", " +
                    std::to_string(wholeMinutes(r.duration)) + " min, " + r.category;
    if (present(r.calendarEventTitle)) d += "\nCalendar: " + *r.calendarEventTitle;
    if (present(r.summary)) d += "\nSummary: " + *r.summary;
    if (r.keyDecisions && !r.keyDecisions->empty()) d += "\nDecisions: " + joined(*r.keyDecisions, "; ");
    if (r.actionItems && !r.actionItems->empty()) {
        std::vector<std::string> items;
        for (const ActionItem& item : *r.actionItems) {
            std::string line = item.task;
            if (item.assignee) line += ", " + *item.assignee;
            if (item.dueDate) line += ", " + *item.dueDate;
            items.push_back(std::move(line));
        }
        d += "\nActions: " + joined(items, "; ");
    }
    if (!present(r.transcriptText)) d += "\nNot transcribed, so only the above is known about this recording.";
    if (!hasTiming) d += "\nNo timing information for this recording: do not cite a moment from it.";
    return d;
}

// Word times in runs closed at `characterLimit` characters or `secondsLimit`
// seconds; with `firstOnly`, stops at the first unit.
std::vector<TimedUnit> wordUnits(const std::vector<WordTimestamp>& words, int characterLimit, double secondsLimit,
                                 bool firstOnly) {
    std::vector<TimedUnit> units;
    std::vector<std::string> run;
    double runStart = 0;
    std::size_t runLength = 0;
    // Turns the run into one unit and resets it. Cleaning can leave nothing of a run made of
    // noise, and such a run is dropped without a unit, so even a non-empty word list may give no
    // units.
    auto close = [&] {
        std::string text = text::trimmed(DictationCleanup::spokenText(joined(run, " ")));
        if (!text.empty()) units.push_back({runStart, std::nullopt, std::move(text)});
        run.clear();
        runLength = 0;
    };
    for (const WordTimestamp& word : words) {
        if (run.empty()) runStart = word.start;
        run.push_back(text::trimmedSpaces(word.word));
        // The extra 1 stands for the space that joins the words.
        runLength += text::graphemeCount(word.word) + 1;
        // Tested after the word is added, so a unit can pass the limit by its last word: at 236
        // counted characters a five-letter word makes 242 and closes a run limited to 240. A
        // single long word therefore still forms a unit.
        if (word.end - runStart >= secondsLimit || runLength >= static_cast<std::size_t>(characterLimit)) {
            close();
            // A run that was cleaned away does not end the search; the next runs are tried until
            // one leaves text.
            if (firstOnly && !units.empty()) return units;
        }
    }
    if (!run.empty()) close();
    return units;
}

// Tells whether timedUnits would return anything, without building all units. It must follow the
// same choice of segments before words and the same default limits, or a digest could promise
// timing that the excerpt then lacks.
bool hasTimedUnits(const AudioRecordingSession& r) {
    if (r.speakerSegments && !r.speakerSegments->empty()) return true;
    if (!r.wordTimestamps || r.wordTimestamps->empty()) return false;
    return !wordUnits(*r.wordTimestamps, MeetingLibraryContext::kUnitCharacters, MeetingLibraryContext::kUnitSeconds,
                      true)
                .empty();
}

// Picks the stretch of consecutive units with the most term hits that fits the budget. Hits are
// summed per unit, so a term spoken in two units counts twice here. With budget 100 and costs 60,
// 30, 50 the windows tried are units 0-1 (90), 1-2 (80) and 2 (50).
std::string unitExcerpt(const std::vector<TimedUnit>& units, const Terms& terms, int budget) {
    if (units.empty()) return {};
    const std::size_t n = units.size();
    std::vector<std::size_t> hits(n), cost(n);
    for (std::size_t i = 0; i < n; ++i) {
        hits[i] = termsFound(units[i].text, terms);
        // The cost is the text plus a flat 20, an estimate rather than the length of the finished
        // line, which also carries a stamp and perhaps a speaker.
        cost[i] = text::graphemeCount(units[i].text) + 20;
    }
    // The window from each start reaches at least as far as the one before,
    // so one pass over the units finds them all.
    std::size_t bestStart = 0, bestEnd = 1, bestHits = 0;
    bool first = true;
    std::size_t end = 0, spent = 0, windowHits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // The previous window ended just before this unit, so a new one is opened with it. The
        // unit is taken even when it alone exceeds the budget, which guarantees that no window is
        // empty.
        if (end <= i) {
            end = i + 1;
            spent = cost[i];
            windowHits = hits[i];
        }
        while (end < n && spent + cost[end] <= static_cast<std::size_t>(std::max(budget, 0))) {
            spent += cost[end];
            windowHits += hits[end];
            ++end;
        }
        // Strictly more hits are needed to replace the best window, so the earliest wins a tie,
        // and with no hits at all the excerpt starts at the first unit.
        if (first || windowHits > bestHits) {
            bestStart = i;
            bestEnd = end;
            bestHits = windowHits;
            first = false;
        }
        // Unit i leaves the window before the start moves on. It is always inside, since `end` is
        // greater than i here, so these unsigned subtractions cannot wrap.
        spent -= cost[i];
        windowHits -= hits[i];
    }
    std::string body;
    if (bestStart > 0) body += std::string(kEllipsis) + "\n";
    body += MeetingLibraryContext::stampedLines(
        std::vector<TimedUnit>(units.begin() + static_cast<std::ptrdiff_t>(bestStart),
                               units.begin() + static_cast<std::ptrdiff_t>(bestEnd)));
    if (bestEnd < n) body += "\n" + std::string(kEllipsis);
    return body;
}

// Cuts a piece of `budget` characters around the place where terms lie closest together, for
// transcripts without usable timing. The ellipses come on top of the budget.
std::string textExcerpt(std::string_view transcript, const Terms& terms, int budget) {
    const std::vector<std::size_t> bounds = text::graphemeBoundaries(transcript);
    // The boundaries include the end of the text, so there is one more of them than there are
    // characters.
    const std::size_t length = bounds.size() - 1;
    const std::size_t b = static_cast<std::size_t>(std::max(budget, 0));
    if (length <= b) return std::string(transcript);

    // Character offsets of the words that are terms.
    std::vector<std::size_t> offsets;
    std::size_t wordStart = 0;
    bool inWord = false;
    // Runs one step past the last character, where `wordChar` stays false, to close a word at the
    // very end.
    for (std::size_t i = 0; i <= length; ++i) {
        bool wordChar = false;
        if (i < length) {
            UChar32 c = 0;
            // U8_NEXT moves `at` forward, so it works on a copy. Only the first code point of each
            // character decides whether it belongs to a word.
            int32_t at = static_cast<int32_t>(bounds[i]);
            U8_NEXT(transcript.data(), at, static_cast<int32_t>(transcript.size()), c);
            wordChar = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        }
        if (wordChar && !inWord) {
            wordStart = i;
            inWord = true;
        } else if (!wordChar && inWord) {
            inWord = false;
            const std::string_view word = transcript.substr(bounds[wordStart], bounds[i] - bounds[wordStart]);
            bool isTerm = false;
            eachWord(word, [&](std::string_view lower, std::size_t) { isTerm = isTerm || terms.count(lower) > 0; });
            if (isTerm) offsets.push_back(wordStart);
        }
    }

    // Used when no term occurs: a centre of b / 2 makes the piece begin at the start of the
    // transcript.
    std::size_t centre = b / 2;
    if (!offsets.empty()) {
        std::size_t bestCount = 0, bestFirst = 0, bestLast = 0, j = 0;
        // Slides over the sorted offsets; j moves up until the first and last hit are at most b
        // apart. With b = 2000 and hits at 100, 5000, 5600 and 6400, the best group is the last
        // three, the centre is 5700 and the piece spans 4700 to 6700.
        for (std::size_t k = 0; k < offsets.size(); ++k) {
            while (offsets[k] - offsets[j] > b) ++j;
            if (k - j + 1 > bestCount) {
                bestCount = k - j + 1;
                bestFirst = offsets[j];
                bestLast = offsets[k];
            }
        }
        centre = (bestFirst + bestLast) / 2;
    }
    // The comparison keeps the unsigned subtraction from wrapping when the hits lie near the
    // start.
    std::size_t start = centre > b / 2 ? centre - b / 2 : 0;
    std::size_t end = start + b;
    // Near the end the piece moves back instead of shrinking: with 6500 characters, 4700 to 6700
    // becomes 4500 to 6500.
    if (end > length) {
        start = length > b ? length - b : 0;
        end = start + b;
    }
    const std::size_t stop = std::min(end, length);
    std::string body;
    if (start > 0) body += kEllipsis;
    // Cutting at character boundaries never splits a UTF-8 sequence or a letter from its accent.
    body += transcript.substr(bounds[start], bounds[stop] - bounds[start]);
    if (end < length) body += kEllipsis;
    return body;
}

struct Listed {
    // Borrowed from the caller's list, so the recordings must stay alive and in place until build
    // returns.
    const AudioRecordingSession* recording;
    std::string handle;
};

} // namespace

std::vector<std::string> MeetingLibraryContext::words(std::string_view text) {
    std::vector<std::string> out;
    const auto& stop = stopWords();
    eachWord(text, [&](std::string_view word, std::size_t characters) {
        // The length is counted in characters, not bytes. "What did Ana say about the budget in
        // Q3?" leaves "ana" and "budget"; "q3" is too short. Repeats are kept here and vanish in
        // the term set of build.
        if (characters >= 3 && !stop.count(word)) out.emplace_back(word);
    });
    return out;
}

std::vector<TimedUnit> MeetingLibraryContext::timedUnits(const AudioRecordingSession& recording, int characterLimit,
                                                        double secondsLimit) {
    if (recording.speakerSegments && !recording.speakerSegments->empty()) {
        std::vector<const SpeakerSegment*> segments;
        for (const SpeakerSegment& s : *recording.speakerSegments) segments.push_back(&s);
        // Sorts pointers, which leaves the recording untouched and copies no text for the sort.
        // Segments with equal start times keep their stored order. The two limits do not apply to
        // segments, however long they are.
        std::stable_sort(segments.begin(), segments.end(),
                         [](const SpeakerSegment* a, const SpeakerSegment* b) { return a->startTime < b->startTime; });
        std::vector<TimedUnit> units;
        units.reserve(segments.size());
        for (const SpeakerSegment* s : segments) units.push_back({s->startTime, s->speakerName, s->text});
        return units;
    }
    if (recording.wordTimestamps) return wordUnits(*recording.wordTimestamps, characterLimit, secondsLimit, false);
    return {};
}

std::string MeetingLibraryContext::stamp(double seconds) { return Citations::formatTime(seconds); }

std::string MeetingLibraryContext::stampedLines(const std::vector<TimedUnit>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i > 0) out += '\n';
        out += "[" + stamp(units[i].start) + "]";
        if (units[i].speaker && !units[i].speaker->empty()) out += " " + *units[i].speaker + ": ";
        else out += ' ';
        out += units[i].text;
    }
    return out;
}

// Parts with a zero count are left out: one recording with nothing read or omitted gives "Searched
// 1 recording."
std::string MeetingLibraryContext::statusLine(std::size_t listed, std::size_t excerpted, int omitted) {
    std::string line = "Searched " + std::to_string(listed) + (listed == 1 ? " recording" : " recordings");
    if (excerpted > 0) line += ", reading the transcript of " + std::to_string(excerpted);
    if (omitted > 0)
        line += ". " + std::to_string(omitted) + " older recording" + (omitted == 1 ? " was" : "s were") +
                " left out, to stay within what the AI can read at once";
    return line + ".";
}

std::string MeetingLibraryContext::statusLine() const {
    return statusLine(listedIds.size(), excerptedIds.size(), omittedCount);
}

MeetingLibraryContext MeetingLibraryContext::build(const std::vector<AudioRecordingSession>& recordings,
                                                   std::string_view question, Budget budget) {
    std::vector<const AudioRecordingSession*> pointers;
    pointers.reserve(recordings.size());
    for (const auto& r : recordings) pointers.push_back(&r);
    return build(pointers, question, budget);
}

// Works in two passes over one budget: digests first, then excerpts from the listed recordings
// only, so an excerpt never names a handle without a digest.
MeetingLibraryContext MeetingLibraryContext::build(const std::vector<const AudioRecordingSession*>& recordings,
                                                   std::string_view question, Budget budget) {
    MeetingLibraryContext context;
    if (recordings.empty()) {
        context.text = kNoRecordings;
        return context;
    }
    const std::vector<std::string> questionWords = words(question);
    const Terms terms(questionWords.begin(), questionWords.end());

    std::vector<const AudioRecordingSession*> newestFirst = recordings;
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const AudioRecordingSession* a, const AudioRecordingSession* b) {
                         return a->createdAt > b->createdAt;
                     });

    const LocalDateTimeFormat dates(LocalDateTimeFormat::DateStyle::medium);
    // A negative budget counts as 0, as it would otherwise turn into a huge unsigned number.
    const auto total = static_cast<std::size_t>(std::max(budget.totalCharacters, 0));
    std::size_t used = 0;
    std::vector<std::string> blocks;
    std::vector<Listed> listed;
    for (const AudioRecordingSession* r : newestFirst) {
        const bool timing = hasTimedUnits(*r);
        // Numbered by what has been listed so far, not by loop position, so an omitted recording
        // leaves no gap in the handles.
        std::string handle = Citations::handle(static_cast<int>(listed.size()));
        std::string block = digest(*r, handle, timing, dates);
        const std::size_t length = text::graphemeCount(block);
        // The first recording is listed even when its digest alone exceeds the budget. Later ones
        // that do not fit are skipped, but the loop goes on: with a budget of 1000 and digests of
        // 600, 500 and 300, the second is omitted and the third still fits at 900.
        if (!listed.empty() && used + length > total) {
            ++context.omittedCount;
            continue;
        }
        used += length;
        blocks.push_back(std::move(block));
        context.listedIds.push_back(r->id);
        // Copies the handle, so this must stay ahead of the next line, which moves it away.
        context.sources.push_back({r->id, handle, r->duration, timing});
        listed.push_back({r, std::move(handle)});
    }

    if (!terms.empty()) {
        struct Ranked {
            // Points into `listed`, which must not grow from here on, since growth could move its
            // elements.
            const Listed* entry;
            int score;
        };
        std::vector<Ranked> ranked;
        for (const Listed& entry : listed) {
            // Without a transcript there is nothing to excerpt, however well the title or summary
            // matches.
            if (!present(entry.recording->transcriptText)) continue;
            const int s = score(*entry.recording, terms);
            if (s > 0) ranked.push_back({&entry, s});
        }
        // Highest score first; among equal scores the newer recording wins.
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.score != b.score) return a.score > b.score;
            return a.entry->recording->createdAt > b.entry->recording->createdAt;
        });
        for (const Ranked& rank : ranked) {
            const AudioRecordingSession& r = *rank.entry->recording;
            const auto units = timedUnits(r);
            std::string block = "### Transcript excerpt: [" + rank.entry->handle + "] " + r.title;
            if (units.empty()) {
                block += std::string(kNoTimingNote) + "\n" + textExcerpt(*r.transcriptText, terms, budget.excerptCharacters);
            } else {
                block += "\n" + unitExcerpt(units, terms, budget.excerptCharacters);
            }
            const std::size_t length = text::graphemeCount(block);
            // Stops at the first excerpt that does not fit, unlike the digest loop, so a weaker
            // match is not read in place of a better one.
            if (used + length > total) break;
            used += length;
            blocks.push_back(std::move(block));
            context.excerptedIds.push_back(r.id);
        }
    }
    context.text = joined(blocks, "\n\n");
    return context;
}

} // namespace nembit
