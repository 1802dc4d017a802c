#include "library/NotesSearch.h"

#include "base/Text.h"
#include "library/LocaleSearch.h"
#include "library/SummaryTemplate.h"
#include "app/TemplateNames.h"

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

NotesSearchIndex::NotesSearchIndex(const LocaleSearch* search) : search_(search ? *search : LocaleSearch::current()) {}

void NotesSearchIndex::refresh(const std::vector<AudioRecordingSession>& recordings) {
    std::unordered_map<Uuid, Entry*> previous;
    previous.reserve(entries_.size());
    for (auto& e : entries_) previous.emplace(e.id, &e);

    std::vector<Entry> entries;
    entries.reserve(recordings.size());
    for (const auto& recording : recordings) {
        const auto texts = searchedTexts(recording);
        const auto old = previous.find(recording.id);
        if (old != previous.end() && old->second->raw.size() == texts.size() &&
            std::equal(texts.begin(), texts.end(), old->second->raw.begin())) {
            // Unchanged: keep what was folded (once; a repeated id folds anew).
            entries.push_back(std::move(*old->second));
            previous.erase(old);
            continue;
        }
        Entry entry{recording.id, {texts.begin(), texts.end()}, {}};
        for (const auto text : texts) {
            entry.folded += search_.fold(text);
            entry.folded += kSeparator;
        }
        entries.push_back(std::move(entry));
    }
    entries_ = std::move(entries);
}

std::vector<bool> NotesSearchIndex::matching(std::string_view query) const {
    const std::string trimmed = text::trimmed(query);
    std::vector<bool> hits(entries_.size(), trimmed.empty());
    if (trimmed.empty()) return hits;
    const std::string needle = search_.fold(trimmed);
    const bool spansTexts = needle.find(kSeparator) != std::string::npos;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (!spansTexts) {
            hits[i] = LocaleSearch::contains(entries_[i].folded, needle);
            continue;
        }
        // Such a query could run across two folded texts; fold them one by one.
        for (const auto& text : entries_[i].raw)
            if (!text.empty() && LocaleSearch::contains(search_.fold(text), needle)) {
                hits[i] = true;
                break;
            }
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
