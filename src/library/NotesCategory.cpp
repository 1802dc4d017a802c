/*
 * Decides which recordings each feed filter lets through, and reads the filter's fixed texts from
 * one table indexed by the enum value. The meetings and technical filters have NotesSearch turn
 * the recording's template name into a category, then look that up in a small set. A name without
 * a built-in template fits neither, unless meetings lists it by name.
 */
#include "library/NotesCategory.h"

#include "library/NotesSearch.h"

#include <string>
#include <unordered_set>

namespace nembit {

namespace {

struct Row {
    std::string_view raw, title, icon;
};
// Rows must keep the order of the enum, since value_ is the index: starred is 3 and reads the
// fourth row.
constexpr Row kRows[] = {
    {"all", "All", "tray.full"},
    {"meetings", "Meetings", "person.2"},
    {"technical", "Technical", "wrench"},
    {"starred", "Starred", "star"},
};

using TextSet = std::unordered_set<std::string_view>;

// Built once; membership is a hash lookup of the exact text.
const TextSet& neverMeetings() {
    static const TextSet set{"Let nembit choose"};
    return set;
}
const TextSet& alwaysMeetings() {
    static const TextSet set{"IT team meeting"};
    return set;
}
const TextSet& meetingCategories() {
    static const TextSet set{"Meetings", "Calls and interviews", "Consulting and sales"};
    return set;
}
const TextSet& technicalCategories() {
    static const TextSet set{"Software and IT"};
    return set;
}

} // namespace

std::optional<NotesCategory> NotesCategory::fromRaw(std::string_view raw) {
    for (auto v : allCases)
        if (kRows[v].raw == raw) return NotesCategory(v);
    return std::nullopt;
}

std::string_view NotesCategory::rawValue() const { return kRows[value_].raw; }
std::string_view NotesCategory::title() const { return kRows[value_].title; }
std::string_view NotesCategory::iconName() const { return kRows[value_].icon; }

bool NotesCategory::includes(const AudioRecordingSession& recording) const {
    switch (value_) {
    case all:
        return true;
    case starred:
        return recording.isStarred;
    case technical: {
        const auto category = NotesSearch::templateCategory(recording.category);
        return category && technicalCategories().count(*category);
    }
    case meetings: {
        // Exact names decide before the category does, so "IT team meeting" counts as a meeting
        // whatever category its template has.
        if (neverMeetings().count(recording.category)) return false;
        if (alwaysMeetings().count(recording.category)) return true;
        const auto category = NotesSearch::templateCategory(recording.category);
        return category && meetingCategories().count(*category);
    }
    }
    return false;
}

} // namespace nembit
