#include "library/NotesSearch.h"

#include "base/Text.h"
#include "library/LocaleSearch.h"
#include "library/SummaryTemplate.h"
#include "app/TemplateNames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace nembit {

namespace {

// The searched texts of a recording, in search order; absent ones as empty.
std::vector<std::string_view> searchedTexts(const AudioRecordingSession& r) {
    std::vector<std::string_view> texts;
    texts.reserve(4 + (r.actionItems ? r.actionItems->size() * 2 : 0));
    texts.push_back(r.title);
    texts.push_back(r.summary ? std::string_view(*r.summary) : std::string_view());
    texts.push_back(r.transcriptText ? std::string_view(*r.transcriptText) : std::string_view());
    texts.push_back(r.calendarEventTitle ? std::string_view(*r.calendarEventTitle) : std::string_view());
    if (r.actionItems)
        for (const auto& item : *r.actionItems) {
            texts.push_back(item.task);
            texts.push_back(item.assignee ? std::string_view(*item.assignee) : std::string_view());
        }
    return texts;
}

constexpr char kSeparator = '\0';

// Queries whose answers are kept.
constexpr std::size_t kKeptAnswers = 16;

// A 64-bit hash of a recording's texts, four lanes at a time so that a
// library's worth of transcripts hashes at memory speed.
class TextsHash {
public:
    void add(std::string_view text) {
        mix(lanes_[0], text.size());
        const char* p = text.data();
        std::size_t n = text.size();
        std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
        for (; n >= 32; n -= 32, p += 32) {
            mix(a, load(p));
            mix(b, load(p + 8));
            mix(c, load(p + 16));
            mix(d, load(p + 24));
        }
        for (; n >= 8; n -= 8, p += 8) mix(a, load(p));
        if (n > 0) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, p, n);
            mix(b, tail);
        }
        lanes_[0] = a;
        lanes_[1] = b;
        lanes_[2] = c;
        lanes_[3] = d;
    }
    std::uint64_t value() const {
        std::uint64_t h = lanes_[0];
        for (std::size_t lane = 1; lane < 4; ++lane) mix(h, lanes_[lane]);
        return h ^ (h >> 31);
    }

private:
    static std::uint64_t load(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static void mix(std::uint64_t& lane, std::uint64_t w) {
        w *= 0x87c37b91114253d5ULL;
        w = std::rotl(w, 31) * 0x4cf5ad432745937fULL;
        lane = std::rotl(lane ^ w, 27) * 5 + 0x52dce729;
    }

    std::uint64_t lanes_[4] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                               0x27d4eb2f165667c5ULL};
};

} // namespace

bool NotesSearch::matches(const AudioRecordingSession& recording, std::string_view query) {
    return matches(recording, query, LocaleSearch::current());
}

bool NotesSearch::matches(const AudioRecordingSession& recording, std::string_view query, const LocaleSearch& search) {
    const auto trimmed = text::trimmed(query);
    if (trimmed.empty()) return true;
    const std::string needle = search.fold(trimmed);
    for (const auto text : searchedTexts(recording))
        if (!text.empty() && LocaleSearch::contains(search.fold(text), needle)) return true;
    return false;
}

std::optional<std::string> NotesSearch::templateCategory(std::string_view templateName) {
    static const auto byName = [] {
        std::unordered_map<std::string, std::string> map;
        for (const auto& t : SummaryTemplate::builtIn()) map.try_emplace(t.name, t.category);
        return map;
    }();
    const auto it = byName.find(TemplateNames::current(templateName));
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

NotesSearchIndex::NotesSearchIndex(const LocaleSearch* search) : search_(search ? *search : LocaleSearch::current()) {}

void NotesSearchIndex::refresh(const std::vector<AudioRecordingSession>& recordings) {
    refreshSome(recordings, std::numeric_limits<std::size_t>::max());
}

bool NotesSearchIndex::refreshSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes) {
    if (!next_ || next_->list != &recordings || next_->size != recordings.size()) {
        next_.emplace();
        next_->list = &recordings;
        next_->size = recordings.size();
        next_->previous.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) next_->previous.emplace(entries_[i].id, i);
        next_->sources.reserve(recordings.size());
        next_->changed = recordings.size() != entries_.size();
    }
    Refresh& next = *next_;
    std::size_t read = 0;
    while (next.sources.size() < recordings.size() && read < bytes) {
        const auto& recording = recordings[next.sources.size()];
        const auto texts = searchedTexts(recording);
        TextsHash hash;
        for (const auto text : texts) {
            hash.add(text);
            read += text.size();
        }
        const auto old = next.previous.find(recording.id);
        if (old != next.previous.end() && entries_[old->second].hash == hash.value() &&
            entries_[old->second].ends.size() == texts.size()) {
            // Unchanged: kept as folded (once; a repeated id folds anew). In the same place, the answers kept
            // still hold.
            if (old->second != next.sources.size()) next.changed = true;
            next.sources.push_back(static_cast<std::ptrdiff_t>(old->second));
            next.previous.erase(old);
            continue;
        }
        next.changed = true;
        Entry entry{recording.id, hash.value(), {}, {}};
        entry.ends.reserve(texts.size());
        for (const auto text : texts) {
            search_.foldInto(entry.folded, text);
            entry.ends.push_back(static_cast<std::uint32_t>(entry.folded.size()));
            entry.folded += kSeparator;
        }
        next.fresh.push_back(std::move(entry));
        next.sources.push_back(-static_cast<std::ptrdiff_t>(next.fresh.size()));
    }
    if (next.sources.size() < recordings.size()) return false;
    std::vector<Entry> entries;
    entries.reserve(next.sources.size());
    for (const std::ptrdiff_t source : next.sources)
        entries.push_back(std::move(source >= 0 ? entries_[std::size_t(source)] : next.fresh[std::size_t(-1 - source)]));
    entries_ = std::move(entries);
    if (next.changed) answers_.clear();
    next_.reset();
    return true;
}

std::vector<bool> NotesSearchIndex::matching(std::string_view query) const {
    const std::string trimmed = text::trimmed(query);
    if (trimmed.empty()) return std::vector<bool>(entries_.size(), true);
    const std::string needle = search_.fold(trimmed);
    // The longest earlier query that this one types on from: its recordings are the only ones this can find.
    const std::pair<std::string, std::vector<bool>>* start = nullptr;
    for (const auto& answer : answers_) {
        if (answer.first == needle) return answer.second;
        if (LocaleSearch::narrows(needle, answer.first) && (!start || answer.first.size() > start->first.size()))
            start = &answer;
    }
    std::vector<bool> hits = scan(needle, start ? &start->second : nullptr);
    if (answers_.size() == kKeptAnswers) answers_.erase(answers_.begin());
    answers_.emplace_back(needle, hits);
    return hits;
}

std::vector<bool> NotesSearchIndex::scan(const std::string& needle, const std::vector<bool>* among) const {
    std::vector<bool> hits(entries_.size(), false);
    const bool spansTexts = needle.find(kSeparator) != std::string::npos;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (among && !(*among)[i]) continue;
        const Entry& entry = entries_[i];
        if (!spansTexts) {
            hits[i] = LocaleSearch::contains(entry.folded, needle);
            continue;
        }
        // Such a query could run across two folded texts; look in them one by one.
        std::size_t begin = 0;
        for (const std::uint32_t end : entry.ends) {
            if (LocaleSearch::contains(std::string_view(entry.folded).substr(begin, end - begin), needle)) {
                hits[i] = true;
                break;
            }
            begin = end + 1;
        }
    }
    return hits;
}

std::unordered_map<Uuid, bool> NotesSearchIndex::matchingById(std::string_view query) const {
    const auto hits = matching(query);
    std::unordered_map<Uuid, bool> byId;
    byId.reserve(hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i) byId[entries_[i].id] = byId[entries_[i].id] || hits[i];
    return byId;
}

std::vector<Uuid> NotesSearchIndex::matchingIds(std::string_view query) const {
    const auto hits = matching(query);
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i]) ids.push_back(entries_[i].id);
    return ids;
}

} // namespace nembit
