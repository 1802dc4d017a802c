#include "library/TranscriptAlignment.h"

#include "library/AudioRecordingSession.h"

#include <algorithm>
#include <utility>

namespace nembit {

namespace {

using Pair = std::pair<std::size_t, std::size_t>;

// Past this many differences two texts are not lined up word by word: what lies between
// their common start and end counts as one changed run.
constexpr long kMostEdits = 1000;
// A word typed into a pause takes at most this long of it.
constexpr double kSecondsPerInsertedWord = 0.4;
// A pause shorter than this has no room for a word of its own.
constexpr double kLeastRoom = 0.05;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmedKey(std::string_view word) {
    while (!word.empty() && isWhite(word.front())) word.remove_prefix(1);
    while (!word.empty() && isWhite(word.back())) word.remove_suffix(1);
    return word;
}

// A word's share of its run's time: its length in characters, at least one.
std::size_t weight(std::string_view s) {
    const auto count = std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; });
    return std::max<std::size_t>(1, static_cast<std::size_t>(count));
}

// The furthest point on diagonal k after d differences, from the points after d - 1 (`before`,
// indexed k + d - 1), and whether it came by taking a piece of b. -1 when the diagonal is out of reach.
std::pair<long, bool> furthest(const std::vector<long>& before, long d, long k, long n, long m) {
    long down = -1, right = -1;
    if (k + 1 <= d - 1)
        if (const long x = before[k + 1 + d - 1]; x >= 0 && x - k <= m) down = x;
    if (k - 1 >= -(d - 1))
        if (const long x = before[k - 1 + d - 1]; x >= 0 && x + 1 <= n) right = x + 1;
    return down >= right ? std::pair{down, true} : std::pair{right, false};
}

// A shortest edit between a[from, from + n) and b[from, from + m), its equal pairs appended to `out`
// in order (Myers' greedy walk, its trace kept for the way back).
void lineUpMiddle(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b, std::size_t from,
                  long n, long m, std::vector<Pair>& out) {
    if (n == 0 || m == 0) return;
    const auto same = [&](long x, long y) { return a[from + x] == b[from + y]; };
    const long most = std::min(n + m, kMostEdits);
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= most && found < 0; ++d) {
        std::vector<long> reach(2 * d + 1, -1);
        for (long k = -d; k <= d; k += 2) {
            long x = d == 0 ? 0 : furthest(trace.back(), d, k, n, m).first;
            if (x < 0) continue;
            long y = x - k;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            reach[k + d] = x;
            if (x == n && y == m) found = d;
        }
        trace.push_back(std::move(reach));
    }
    if (found < 0) return;
    std::vector<Pair> back;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const long k = x - y;
        const auto [_, down] = furthest(trace[d - 1], d, k, n, m);
        const long previousK = down ? k + 1 : k - 1;
        const long previousX = trace[d - 1][previousK + d - 1];
        const long snakeFrom = down ? previousX : previousX + 1;
        while (x > snakeFrom) {
            --x, --y;
            back.push_back({from + x, from + y});
        }
        x = previousX;
        y = previousX - previousK;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        back.push_back({from + x, from + y});
    }
    out.insert(out.end(), back.rbegin(), back.rend());
}

// The pairs (i, j) with a[i] == b[j] of a longest run the two have in common, in order.
std::vector<Pair> lineUp(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
    std::vector<Pair> out;
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) out.push_back({head, head}), ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    lineUpMiddle(a, b, head, static_cast<long>(a.size() - head - tail), static_cast<long>(b.size() - head - tail), out);
    for (std::size_t i = tail; i > 0; --i) out.push_back({a.size() - i, b.size() - i});
    return out;
}

// Words [w0, w1) of the old list that become pieces [t0, t1) of the new text.
struct Run {
    std::size_t w0, w1, t0, t1;
    bool changed;
};

} // namespace

std::vector<std::string_view> TranscriptAlignment::pieces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isWhite(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isWhite(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

std::vector<std::optional<std::size_t>> TranscriptAlignment::wordsOfPieces(std::span<const WordTimestamp> words,
                                                                           const std::vector<std::string_view>& pieces) {
    std::vector<std::string_view> keys;
    keys.reserve(words.size());
    for (const WordTimestamp& w : words) keys.push_back(trimmedKey(w.word));
    std::vector<std::optional<std::size_t>> out(pieces.size());
    for (const auto& [word, piece] : lineUp(keys, pieces)) out[piece] = word;
    return out;
}

std::vector<WordTimestamp> TranscriptAlignment::following(const std::vector<WordTimestamp>& words,
                                                          std::string_view before, std::string_view after) {
    if (words.empty()) return {};
    const std::vector<std::string_view> old = pieces(before), now = pieces(after);
    const auto wordOf = wordsOfPieces(words, old);

    // Pieces that stayed and were heard as a word hold their word in place; between two of them
    // lies a run that is either unchanged (every piece stayed) or changed.
    std::vector<Run> runs;
    std::size_t w = 0, o = 0, t = 0, stayedSince = 0;
    const auto closeGap = [&](std::size_t w1, std::size_t o1, std::size_t t1) {
        const bool changed = !(o1 - o == t1 - t && stayedSince == o1 - o);
        if (w1 > w || t1 > t) runs.push_back({w, w1, t, t1, changed});
    };
    for (const auto& [po, pt] : lineUp(old, now)) {
        if (!wordOf[po]) {
            ++stayedSince;
            continue;
        }
        const std::size_t pw = *wordOf[po];
        closeGap(pw, po, pt);
        runs.push_back({pw, pw + 1, pt, pt + 1, false});
        w = pw + 1, o = po + 1, t = pt + 1, stayedSince = 0;
    }
    closeGap(words.size(), old.size(), now.size());

    // New words where no old word stood take the pause they were typed into, or else join a
    // neighbouring run and share its time.
    const auto room = [&](const Run& r) {
        if (r.w0 == 0 || r.w0 >= words.size()) return 0.0;
        return words[r.w0].start - words[r.w0 - 1].end;
    };
    for (std::size_t i = 0; i < runs.size();) {
        Run& r = runs[i];
        if (!r.changed || r.w0 < r.w1 || r.t0 == r.t1 || room(r) >= kLeastRoom) {
            ++i;
            continue;
        }
        if (i > 0) {
            runs[i - 1] = {runs[i - 1].w0, r.w1, runs[i - 1].t0, r.t1, true};
            runs.erase(runs.begin() + static_cast<long>(i));
        } else if (i + 1 < runs.size()) {
            runs[i + 1] = {r.w0, runs[i + 1].w1, r.t0, runs[i + 1].t1, true};
            runs.erase(runs.begin());
        } else {
            ++i;
        }
    }

    std::vector<WordTimestamp> out;
    out.reserve(now.size());
    for (const Run& r : runs) {
        if (!r.changed) {
            out.insert(out.end(), words.begin() + static_cast<long>(r.w0), words.begin() + static_cast<long>(r.w1));
            continue;
        }
        if (r.t0 == r.t1) continue;
        double start = 0, end = 0;
        if (r.w0 < r.w1) {
            start = words[r.w0].start;
            end = words[r.w0].end;
            for (std::size_t i = r.w0; i < r.w1; ++i) {
                start = std::min(start, words[i].start);
                end = std::max(end, words[i].end);
            }
        } else {
            const double gap = room(r);
            if (gap < kLeastRoom) continue;
            start = words[r.w0 - 1].end;
            end = start + std::min(gap, kSecondsPerInsertedWord * static_cast<double>(r.t1 - r.t0));
        }
        // Written as the words around them are, with or without the space in front.
        const WordTimestamp& model = words[std::min(r.w0, words.size() - 1)];
        const bool spaced = !model.word.empty() && isWhite(model.word.front());
        std::size_t total = 0;
        for (std::size_t i = r.t0; i < r.t1; ++i) total += weight(now[i]);
        std::size_t done = 0;
        for (std::size_t i = r.t0; i < r.t1; ++i) {
            WordTimestamp word;
            word.word = (spaced ? " " : "") + std::string(now[i]);
            word.start = start + (end - start) * static_cast<double>(done) / static_cast<double>(total);
            done += weight(now[i]);
            word.end = i + 1 == r.t1 ? end : start + (end - start) * static_cast<double>(done) / static_cast<double>(total);
            // Typed by the user, so not in doubt.
            word.probability = 1;
            out.push_back(std::move(word));
        }
    }
    return out;
}

std::string TranscriptAlignment::spokenWords(const AudioRecordingSession& record) {
    const auto turns = record.spokenSegments();
    if (!turns || turns->empty()) return record.spokenTranscriptText().value_or(std::string());
    std::string joined;
    for (std::size_t i = 0; i < turns->size(); ++i) {
        if (i > 0) joined += ' ';
        joined += (*turns)[i].text;
    }
    return joined;
}

void TranscriptAlignment::follow(AudioRecordingSession& record, const std::string& spokenBefore) {
    if (!record.wordTimestamps || record.wordTimestamps->empty()) return;
    const std::string after = spokenWords(record);
    if (spokenBefore == after) return;
    std::vector<WordTimestamp> aligned = following(*record.wordTimestamps, spokenBefore, after);
    if (aligned.empty())
        record.wordTimestamps.reset();
    else
        record.wordTimestamps = std::move(aligned);
}

} // namespace nembit
