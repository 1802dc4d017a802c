#include "library/NotesSearch.h"

#include "base/Text.h"
#include "library/LocaleSearch.h"
#include "notes/SummaryTemplate.h"
#include "notes/TemplateNames.h"

#include <algorithm>
#include <cstring>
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

struct NotesSearchIndex::Entry {
    Uuid id;
    std::vector<std::string> raw;
    // Where this recording's folded texts lie in the corpus.
    std::size_t offset = 0;
    std::size_t length = 0;
};

NotesSearchIndex::NotesSearchIndex(const LocaleSearch* search) : search_(search ? *search : LocaleSearch::current()) {}

NotesSearchIndex::~NotesSearchIndex() = default;

void NotesSearchIndex::refresh(const std::vector<AudioRecordingSession>& recordings) {
    std::unordered_map<Uuid, const Entry*> previous;
    previous.reserve(entries_.size());
    for (const auto& e : entries_) previous.emplace(e.id, &e);

    std::vector<Entry> entries;
    entries.reserve(recordings.size());
    std::string corpus;
    corpus.reserve(corpus_.size());
    std::vector<std::size_t> starts;
    starts.reserve(recordings.size());
    for (const auto& recording : recordings) {
        const auto texts = searchedTexts(recording);
        Entry entry{recording.id, {}, corpus.size(), 0};
        starts.push_back(corpus.size());
        const auto old = previous.find(recording.id);
        const bool same = old != previous.end() && old->second->raw.size() == texts.size() &&
                          std::equal(texts.begin(), texts.end(), old->second->raw.begin());
        if (same) {
            entry.raw = old->second->raw;
            corpus.append(corpus_, old->second->offset, old->second->length);
        } else {
            entry.raw.assign(texts.begin(), texts.end());
            for (const auto text : texts) {
                corpus += search_.fold(text);
                corpus += kSeparator;
            }
        }
        entry.length = corpus.size() - entry.offset;
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
    corpus_ = std::move(corpus);
    starts_ = std::move(starts);
}

std::vector<bool> NotesSearchIndex::matching(std::string_view query) const {
    const auto trimmed = text::trimmed(query);
    std::vector<bool> hits(entries_.size(), trimmed.empty());
    if (trimmed.empty() || entries_.empty()) return hits;
    const std::string needle = search_.fold(trimmed);
    if (needle.find(kSeparator) != std::string::npos) {
        // Such a query could span two texts in the corpus; look text by text.
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::string_view rest(corpus_.data() + entries_[i].offset, entries_[i].length);
            for (auto text : entries_[i].raw) {
                (void)text;
                const auto end = rest.find(kSeparator);
                if (LocaleSearch::contains(rest.substr(0, end), needle)) {
                    hits[i] = true;
                    break;
                }
                rest.remove_prefix(end + 1);
            }
        }
        return hits;
    }
    // One scan: after a hit, go on from the next recording's texts.
    std::size_t i = 0;
    while (i < entries_.size()) {
        const std::string_view rest(corpus_.data() + starts_[i], corpus_.size() - starts_[i]);
        const void* found = ::memmem(rest.data(), rest.size(), needle.data(), needle.size());
        if (!found) break;
        const std::size_t at = static_cast<const char*>(found) - corpus_.data();
        const std::size_t owner =
            static_cast<std::size_t>(std::upper_bound(starts_.begin() + i, starts_.end(), at) - starts_.begin()) - 1;
        const auto& e = entries_[owner];
        // Confirm whole characters inside that recording's texts.
        const std::string_view mine(corpus_.data() + e.offset, e.length);
        if (LocaleSearch::contains(mine.substr(at - e.offset), needle)) hits[owner] = true;
        i = owner + 1;
    }
    return hits;
}

std::vector<Uuid> NotesSearchIndex::matchingIds(std::string_view query) const {
    const auto hits = matching(query);
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i]) ids.push_back(entries_[i].id);
    return ids;
}

} // namespace nembit
