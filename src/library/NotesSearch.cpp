#include "library/NotesSearch.h"

#include "base/Text.h"
#include "library/LocaleSearch.h"
#include "library/SummaryTemplate.h"
#include "app/TemplateNames.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>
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
    return matchesFolded(recording, search.fold(trimmed), search);
}

bool NotesSearch::matchesFolded(const AudioRecordingSession& recording, std::string_view needle,
                                const LocaleSearch& search) {
    for (const auto text : searchedTexts(recording))
        if (!text.empty() && search.foldedContains(text, needle)) return true;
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
    // A hash of the texts as last folded, to tell which recordings changed.
    std::uint64_t hash = 0;
    // The folded texts, each followed by a byte a query cannot hold, so one scan serves a query.
    std::string folded;
    // Where each folded text ends in `folded`.
    std::vector<std::uint32_t> ends;

    Entry(const Uuid& id, std::uint64_t hash, const std::vector<std::string_view>& texts, const LocaleSearch& search)
        : id(id), hash(hash) {
        ends.reserve(texts.size());
        for (const auto text : texts) {
            search.foldInto(folded, text);
            ends.push_back(static_cast<std::uint32_t>(folded.size()));
            folded += kSeparator;
        }
    }
};

// One recording of a snapshot: its entry, kept or made, or its texts to fold.
struct NotesSearchIndex::Snapshot::Item {
    Uuid id;
    std::uint64_t hash = 0;
    std::shared_ptr<const Entry> entry;
    // Without an entry: where its texts begin in the room, and which of the ends are theirs.
    std::size_t begin = 0;
    std::size_t firstEnd = 0;
    std::size_t endCount = 0;
};

struct NotesSearchIndex::Refresh {
    const std::vector<AudioRecordingSession>* list = nullptr;
    std::size_t size = 0;
    bool copy = false;
    // The place in `entries_` of each recording not yet looked at.
    std::unordered_map<Uuid, std::size_t> previous;
    Snapshot snapshot;
    // Copying: the bytes of the texts that changed, and how far the copies have come.
    std::size_t needed = 0;
    std::size_t copied = 0;
    std::size_t used = 0;
};

namespace {

// What a small snapshot copies into room made where it is read.
constexpr std::size_t kSmallRoom = std::size_t{256} << 10;

} // namespace

NotesSearchIndex::Room::Room(std::size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {
    // Touched once per page, so its pages are faulted in here.
    for (std::size_t at = 0; at < size; at += 4096) bytes_[at] = 0;
}

NotesSearchIndex::Room::Room(Room&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}

NotesSearchIndex::Room& NotesSearchIndex::Room::operator=(Room&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

NotesSearchIndex::Snapshot::Snapshot() = default;
NotesSearchIndex::Snapshot::~Snapshot() = default;
NotesSearchIndex::Snapshot::Snapshot(Snapshot&&) noexcept = default;
NotesSearchIndex::Snapshot& NotesSearchIndex::Snapshot::operator=(Snapshot&&) noexcept = default;

bool NotesSearchIndex::Snapshot::fold(const std::atomic<bool>* stop) {
    std::vector<std::string_view> texts;
    for (Item& item : items_) {
        if (item.entry) continue;
        if (stop && stop->load(std::memory_order_relaxed)) return false;
        texts.clear();
        std::size_t begin = item.begin;
        for (std::size_t e = item.firstEnd; e < item.firstEnd + item.endCount; ++e) {
            texts.emplace_back(room_.bytes_.get() + begin, ends_[e] - begin);
            begin = ends_[e];
        }
        item.entry = std::make_shared<const Entry>(item.id, item.hash, texts, search_);
    }
    // The copies go here, not on the thread that adopts the snapshot.
    room_ = Room();
    std::vector<std::size_t>().swap(ends_);
    if (!query_.empty() && !answer_) {
        Entries entries;
        entries.reserve(items_.size());
        for (const Item& item : items_) entries.push_back(item.entry);
        query_ = search_.fold(query_);
        answer_ = scan(entries, query_, nullptr);
    }
    return true;
}

NotesSearchIndex::NotesSearchIndex(const LocaleSearch* search) : search_(search ? *search : LocaleSearch::current()) {}

NotesSearchIndex::~NotesSearchIndex() = default;
NotesSearchIndex::NotesSearchIndex(NotesSearchIndex&&) noexcept = default;
NotesSearchIndex& NotesSearchIndex::operator=(NotesSearchIndex&&) noexcept = default;

void NotesSearchIndex::abandonRefresh() { next_.reset(); }

void NotesSearchIndex::refresh(const std::vector<AudioRecordingSession>& recordings) {
    refreshSome(recordings, std::numeric_limits<std::size_t>::max());
}

bool NotesSearchIndex::refreshSome(const std::vector<AudioRecordingSession>& recordings, std::size_t bytes) {
    if (readSome(recordings, bytes, false) != Reading::whole) return false;
    Snapshot snapshot = takeSnapshot();
    adopt(snapshot);
    return true;
}

NotesSearchIndex::Reading NotesSearchIndex::snapshotSome(const std::vector<AudioRecordingSession>& recordings,
                                                         std::size_t bytes) {
    return readSome(recordings, bytes, true);
}

std::size_t NotesSearchIndex::roomNeeded() const { return next_ ? next_->needed : 0; }

void NotesSearchIndex::giveRoom(Room& room) {
    if (!next_ || !next_->copy || next_->snapshot.items_.size() < next_->size || next_->snapshot.room_.size_ ||
        room.size_ < next_->needed)
        return;
    next_->snapshot.room_ = std::move(room);
}

NotesSearchIndex::Reading NotesSearchIndex::readSome(const std::vector<AudioRecordingSession>& recordings,
                                                     std::size_t bytes, bool copy) {
    // A refresh begun on another list, in the other way, or before the entries changed starts over.
    if (!next_ || next_->list != &recordings || next_->size != recordings.size() || next_->copy != copy ||
        next_->snapshot.generation_ != generation_) {
        next_ = std::make_unique<Refresh>();
        next_->list = &recordings;
        next_->size = recordings.size();
        next_->copy = copy;
        next_->previous.reserve(entries_.size());
        for (std::size_t i = 0; i < entries_.size(); ++i) next_->previous.emplace(entries_[i]->id, i);
        next_->snapshot.items_.reserve(recordings.size());
        next_->snapshot.search_ = search_;
        next_->snapshot.generation_ = generation_;
        next_->snapshot.changed_ = recordings.size() != entries_.size();
    }
    Refresh& next = *next_;
    auto& items = next.snapshot.items_;
    std::size_t read = 0;
    // First every text is read, to keep what did not change.
    while (items.size() < recordings.size() && read < bytes) {
        const auto& recording = recordings[items.size()];
        const auto texts = searchedTexts(recording);
        TextsHash hash;
        const std::size_t before = read;
        for (const auto text : texts) {
            hash.add(text);
            read += text.size();
        }
        Snapshot::Item item;
        item.id = recording.id;
        item.hash = hash.value();
        const auto old = next.previous.find(recording.id);
        if (old != next.previous.end() && entries_[old->second]->hash == item.hash &&
            entries_[old->second]->ends.size() == texts.size()) {
            // Unchanged: kept as folded (once; a repeated id folds anew). In the same place, the answers kept
            // still hold.
            if (old->second != items.size()) next.snapshot.changed_ = true;
            item.entry = entries_[old->second];
            next.previous.erase(old);
        } else {
            next.snapshot.changed_ = true;
            if (copy) next.needed += read - before;
            else item.entry = std::make_shared<const Entry>(recording.id, item.hash, texts, search_);
        }
        items.push_back(std::move(item));
    }
    if (items.size() < recordings.size()) return Reading::reading;
    if (!copy || next.needed == 0) return Reading::whole;
    Room& room = next.snapshot.room_;
    if (!room.size_) {
        if (next.needed > kSmallRoom) return Reading::needsRoom;
        room = Room(next.needed);
    }
    // Then what changed is copied, and hashed as copied: the entry it makes is of those texts.
    while (next.copied < items.size() && read < bytes) {
        Snapshot::Item& item = items[next.copied];
        const auto& recording = recordings[next.copied++];
        if (item.entry) continue;
        const auto texts = searchedTexts(recording);
        item.begin = next.used;
        item.firstEnd = next.snapshot.ends_.size();
        item.endCount = texts.size();
        TextsHash hash;
        for (const auto text : texts) {
            if (text.size() > room.size_ - next.used) {
                // Grown since it was read without a word of it: read again.
                next_.reset();
                return Reading::reading;
            }
            // An empty text may have no bytes at all to copy from.
            if (!text.empty()) std::memcpy(room.bytes_.get() + next.used, text.data(), text.size());
            hash.add(std::string_view(room.bytes_.get() + next.used, text.size()));
            next.used += text.size();
            next.snapshot.ends_.push_back(next.used);
            read += text.size();
        }
        item.hash = hash.value();
    }
    return next.copied < items.size() ? Reading::reading : Reading::whole;
}

NotesSearchIndex::Snapshot NotesSearchIndex::takeSnapshot(std::string_view query) {
    Snapshot snapshot = std::move(next_->snapshot);
    next_.reset();
    // Unchanged, the index keeps the answers it has.
    if (snapshot.changed_) snapshot.query_ = text::trimmed(query);
    return snapshot;
}

bool NotesSearchIndex::adopt(Snapshot& snapshot) {
    if (snapshot.generation_ != generation_) return false;
    Entries entries;
    entries.reserve(snapshot.items_.size());
    for (auto& item : snapshot.items_) {
        if (!item.entry) return false;
        entries.push_back(std::move(item.entry));
    }
    snapshot.items_.clear();
    snapshot.released_ = std::exchange(entries_, std::move(entries));
    if (snapshot.changed_) answers_.clear();
    if (snapshot.answer_) answers_.emplace_back(std::move(snapshot.query_), std::move(*snapshot.answer_));
    ++generation_;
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
    std::vector<bool> hits = scan(entries_, needle, start ? &start->second : nullptr);
    if (answers_.size() == kKeptAnswers) answers_.erase(answers_.begin());
    answers_.emplace_back(needle, hits);
    return hits;
}

std::vector<bool> NotesSearchIndex::scan(const Entries& entries, const std::string& needle,
                                         const std::vector<bool>* among) {
    std::vector<bool> hits(entries.size(), false);
    const bool spansTexts = needle.find(kSeparator) != std::string::npos;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (among && !(*among)[i]) continue;
        const Entry& entry = *entries[i];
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
    for (std::size_t i = 0; i < hits.size(); ++i) byId[entries_[i]->id] = byId[entries_[i]->id] || hits[i];
    return byId;
}

std::vector<Uuid> NotesSearchIndex::matchingIds(std::string_view query) const {
    const auto hits = matching(query);
    std::vector<Uuid> ids;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (hits[i]) ids.push_back(entries_[i]->id);
    return ids;
}

} // namespace nembit
