#include "library/TranscriptAlignment.h"

#include "library/AudioRecordingSession.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

namespace nembit {

namespace {

using Pair = std::pair<std::size_t, std::size_t>;

// A stretch of two texts longer than this many words is cut at runs of words both hold once, and
// the pieces between are lined up in turn; a walk gives up past this many differences.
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
std::pair<long, bool> furthest(const long* before, long d, long k, long n, long m) {
    long down = -1, right = -1;
    if (k + 1 <= d - 1)
        if (const long x = before[k + 1 + d - 1]; x >= 0 && x - k <= m) down = x;
    if (k - 1 >= -(d - 1))
        if (const long x = before[k - 1 + d - 1]; x >= 0 && x + 1 <= n) right = x + 1;
    return down >= right ? std::pair{down, true} : std::pair{right, false};
}

using Words = std::vector<std::string_view>;

// A shortest edit between a[fa, fa + n) and b[fb, fb + m), its equal pairs appended to `out` in
// order (Myers' greedy walk, its trace kept in `trace` for the way back: the points after d
// differences from d * d on). False, with nothing appended, past kMostEdits differences or once it
// has taken the `steps` left.
bool lineUpShortest(const Words& a, const Words& b, std::size_t fa, std::size_t fb, long n, long m,
                    std::vector<Pair>& out, long& steps, std::vector<long>& trace) {
    if (n == 0 || m == 0) return true;
    const auto same = [&](long x, long y) { return a[fa + x] == b[fb + y]; };
    const long most = std::min(n + m, kMostEdits);
    const auto row = [&](long d) { return trace.data() + d * d; };
    long found = -1;
    for (long d = 0; d <= most && found < 0; ++d) {
        if ((steps -= 2 * d + 1) < 0) return false;
        trace.resize(std::size_t((d + 1) * (d + 1)));
        long* reach = row(d);
        std::fill(reach, reach + 2 * d + 1, -1);
        for (long k = -d; k <= d; k += 2) {
            long x = d == 0 ? 0 : furthest(row(d - 1), d, k, n, m).first;
            if (x < 0) continue;
            long y = x - k;
            const long from = x;
            while (x < n && y < m && same(x, y)) ++x, ++y;
            steps -= x - from;
            reach[k + d] = x;
            if (x == n && y == m) found = d;
        }
    }
    if (found < 0) return false;
    std::vector<Pair> back;
    long x = n, y = m;
    for (long d = found; d > 0; --d) {
        const long k = x - y;
        const auto [_, down] = furthest(row(d - 1), d, k, n, m);
        const long previousK = down ? k + 1 : k - 1;
        const long previousX = row(d - 1)[previousK + d - 1];
        const long snakeFrom = down ? previousX : previousX + 1;
        while (x > snakeFrom) {
            --x, --y;
            back.push_back({fa + x, fb + y});
        }
        x = previousX;
        y = previousX - previousK;
    }
    while (x > 0 && y > 0) {
        --x, --y;
        back.push_back({fa + x, fb + y});
    }
    out.insert(out.end(), back.rbegin(), back.rend());
    return true;
}

// A run of `length` equal words at a[a0] and b[b0].
struct Anchor {
    std::size_t a0, b0, length;
};

// The two texts' words, and a hash of each once a stretch needs anchors.
struct Sides {
    const Words& a;
    const Words& b;
    std::vector<std::uint64_t> ha, hb;
    // What the walks may take past what their own length allows, in steps, so a text rewritten in
    // many places costs no more than a walk to the limit; a stretch past it counts as changed.
    long steps = kMostEdits * kMostEdits;
    std::vector<long> trace;

    void hash() {
        if (!ha.empty() || a.empty()) return;
        // FNV-1a: words are short.
        const auto of = [](std::string_view w) {
            std::uint64_t h = 0xCBF29CE484222325ull;
            for (const char c : w) h = (h ^ std::uint8_t(c)) * 0x100000001B3ull;
            return h;
        };
        ha.reserve(a.size());
        hb.reserve(b.size());
        for (std::string_view w : a) ha.push_back(of(w));
        for (std::string_view w : b) hb.push_back(of(w));
    }
};

// Where a run of words of a is found: once, at a position, or more often (kMany), and the same for b.
struct Seen {
    static constexpr std::uint32_t kNone = 0xFFFFFFFF, kMany = 0xFFFFFFFE;
    std::uint64_t key = 0;
    std::uint32_t atA = kNone, atB = kNone;
};

// Runs of k words found once in a[a0, a1) and once in b[b0, b1): the longest chain of them that keeps
// to the order of both, overlaps cut off. `open` is the table to count in, of a size a power of two;
// `distinct` is set to how many different runs a holds.
std::vector<Anchor> chainOf(const Sides& s, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
                            std::size_t k, std::vector<Seen>& open, std::size_t& distinct) {
    const auto gram = [k](const std::vector<std::uint64_t>& h, std::size_t at) {
        std::uint64_t g = 0x9E3779B97F4A7C15ull;
        for (std::size_t t = 0; t < k; ++t) g = (g ^ h[at + t]) * 0x100000001B3ull;
        return g | 1;
    };
    std::fill(open.begin(), open.end(), Seen{});
    const std::size_t mask = open.size() - 1;
    const int shift = 64 - std::countr_zero(open.size());
    const auto slot = [&](std::uint64_t key) {
        std::size_t i = std::size_t((key * 0x9E3779B97F4A7C15ull) >> shift);
        while (open[i].key != 0 && open[i].key != key) i = (i + 1) & mask;
        return i;
    };
    const auto count = [](std::uint32_t& at, std::size_t i) {
        at = at == Seen::kNone ? std::uint32_t(i) : Seen::kMany;
    };
    distinct = 0;
    for (std::size_t i = a0; i + k <= a1; ++i) {
        const std::uint64_t key = gram(s.ha, i);
        Seen& seen = open[slot(key)];
        distinct += seen.key == 0;
        seen.key = key;
        count(seen.atA, i);
    }
    // Only runs that a holds can be anchors.
    for (std::size_t j = b0; j + k <= b1; ++j)
        if (Seen& seen = open[slot(gram(s.hb, j))]; seen.key != 0) count(seen.atB, j);
    // In the order of a, each run's place in b.
    std::vector<std::uint32_t> inB(a1 - a0, Seen::kNone);
    for (const Seen& seen : open)
        if (seen.atA < Seen::kMany && seen.atB < Seen::kMany) inB[seen.atA - a0] = seen.atB;
    std::vector<Anchor> found;
    for (std::size_t i = a0; i < a1; ++i)
        if (const std::uint32_t j = inB[i - a0];
            j != Seen::kNone && std::equal(s.a.begin() + long(i), s.a.begin() + long(i + k), s.b.begin() + long(j)))
            found.push_back({i, j, k});
    // The longest chain rising in b too (patience sorting: `tails` holds each length's least last b).
    std::vector<std::size_t> tails, before(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), found[i].b0,
                                         [&](std::size_t t, std::size_t b) { return found[t].b0 < b; });
        before[i] = at == tails.begin() ? found.size() : *(at - 1);
        if (at == tails.end()) tails.push_back(i);
        else *at = i;
    }
    std::vector<Anchor> chain;
    for (std::size_t i = tails.empty() ? found.size() : tails.back(); i < found.size(); i = before[i])
        chain.push_back(found[i]);
    std::reverse(chain.begin(), chain.end());
    std::vector<Anchor> runs;
    std::size_t endA = a0, endB = b0;
    for (Anchor r : chain) {
        const std::size_t overlap = std::max(endA > r.a0 ? endA - r.a0 : 0, endB > r.b0 ? endB - r.b0 : 0);
        if (overlap >= r.length) continue;
        r.a0 += overlap, r.b0 += overlap, r.length -= overlap;
        runs.push_back(r);
        endA = r.a0 + r.length, endB = r.b0 + r.length;
    }
    return runs;
}

// Anchors that cut a[a0, a1) and b[b0, b1) into stretches that differ less: runs of words found once on
// either side, single words where they are enough, else runs of a few, which a text of few distinct
// words still holds once.
std::vector<Anchor> anchors(Sides& s, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    s.hash();
    std::size_t size = 16;
    while (size < (a1 - a0) * 3 / 2) size *= 2;
    std::vector<Seen> open(size);
    std::vector<Anchor> best;
    std::size_t bestCover = 0;
    std::size_t words = 0;
    for (const std::size_t k : {1, 2, 3, 4, 6, 8}) {
        if (k > a1 - a0 || k > b1 - b0) break;
        // Runs too short to be found once among this many, from so few different words, are skipped.
        if (k > 1) {
            double runs = 1;
            for (std::size_t t = 0; t < k; ++t) runs *= double(words);
            if (runs < double(a1 - a0) / 4 && k < 8) continue;
        }
        std::size_t distinct = 0;
        std::vector<Anchor> runs = chainOf(s, a0, a1, b0, b1, k, open, distinct);
        if (k == 1) words = distinct;
        std::size_t cover = 0, widest = 0, ia = a0, ib = b0;
        for (const Anchor& r : runs) {
            cover += r.length;
            if (r.a0 > ia && r.b0 > ib) widest = std::max(widest, r.a0 - ia + r.b0 - ib);
            ia = r.a0 + r.length, ib = r.b0 + r.length;
        }
        if (a1 > ia && b1 > ib) widest = std::max(widest, a1 - ia + b1 - ib);
        if (cover > bestCover) best = std::move(runs), bestCover = cover;
        // Every stretch between them small enough for one walk: no need to look further.
        if (cover > 0 && widest <= std::size_t(kMostEdits)) break;
    }
    return best;
}

// The equal pairs of a[a0, a1) and b[b0, b1), appended to `out` in order: their common start and end,
// and between them a shortest edit where they differ little, else stretches between anchors lined up
// in turn. A stretch with no anchor that differs too much counts as changed.
void lineUpRange(Sides& s, std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1,
                 std::vector<Pair>& out, int depth = 0) {
    const Words& a = s.a;
    const Words& b = s.b;
    while (a0 < a1 && b0 < b1 && a[a0] == b[b0]) out.push_back({a0++, b0++});
    std::size_t tail = 0;
    while (a1 - tail > a0 && b1 - tail > b0 && a[a1 - 1 - tail] == b[b1 - 1 - tail]) ++tail;
    a1 -= tail, b1 -= tail;
    if (a0 < a1 && b0 < b1) {
        // A stretch this short is walked through; a longer one is cut first.
        const bool brief = a1 - a0 + b1 - b0 <= std::size_t(kMostEdits);
        const std::vector<Anchor> cuts = brief || depth >= 32 ? std::vector<Anchor>() : anchors(s, a0, a1, b0, b1);
        if (cuts.empty()) {
            const long n = long(a1 - a0), m = long(b1 - b0), own = 4 * (n + m);
            long left = own + s.steps;
            lineUpShortest(a, b, a0, b0, n, m, out, left, s.trace);
            s.steps = std::max(0l, std::min(s.steps, left));
        } else {
            std::size_t ia = a0, ib = b0;
            for (const Anchor& r : cuts) {
                lineUpRange(s, ia, r.a0, ib, r.b0, out, depth + 1);
                for (std::size_t t = 0; t < r.length; ++t) out.push_back({r.a0 + t, r.b0 + t});
                ia = r.a0 + r.length, ib = r.b0 + r.length;
            }
            lineUpRange(s, ia, a1, ib, b1, out, depth + 1);
        }
    }
    for (std::size_t i = tail; i > 0; --i) out.push_back({a1 + tail - i, b1 + tail - i});
}

// The pairs (i, j) with a[i] == b[j] of a long run the two have in common, in order.
std::vector<Pair> lineUp(const Words& a, const Words& b) {
    Sides s{a, b, {}, {}, kMostEdits * kMostEdits, {}};
    std::vector<Pair> out;
    lineUpRange(s, 0, a.size(), 0, b.size(), out);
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
