/*
 * Tells sync how each kind's members are to be treated, and works out which strings joined or left
 * a list. The rule tables are function-local statics handed out by reference, so they are built on
 * first use and stay valid for callers that keep the reference. A kind without rules gets an empty
 * table, so callers can look keys up without a special case. The optional form of setChanges
 * forwards to the list form, which does the comparing.
 */
#include "library/sync/SyncSchema.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_set>

namespace nembit {

const std::map<std::string, SyncListRule>& SyncSchema::listRules(SyncKind kind) {
    static const std::map<std::string, SyncListRule> recording{{"actionItems", {}},
                                                               {"chatMessages", {"timestamp"}},
                                                               {"highlights", {"timestamp"}},
                                                               {"speakerSegments", {"startTime"}}};
    static const std::map<std::string, SyncListRule> none;
    static const std::map<std::string, SyncListRule> conversation{{"messages", {"timestamp"}}};
    static const std::map<std::string, SyncListRule> library{{"templates", {}}};
    switch (kind) {
    case SyncKind::recording: return recording;
    case SyncKind::folder: return none;
    case SyncKind::conversation: return conversation;
    case SyncKind::library: return library;
    }
    // Reached only for a value not named in the switch, which then has no list rules.
    return none;
}

const std::set<std::string>& SyncSchema::setKeys(SyncKind kind) {
    static const std::set<std::string> words{"customWords"};
    static const std::set<std::string> none;
    return kind == SyncKind::folder || kind == SyncKind::library ? words : none;
}

const std::set<std::string>& SyncSchema::localKeys(SyncKind kind) {
    static const std::set<std::string> recording{"localAudioURL", "attachmentFileNames", "fileSizeBytes"};
    static const std::set<std::string> none;
    return kind == SyncKind::recording ? recording : none;
}

SyncSchema::SetChanges SyncSchema::setChanges(const std::optional<std::vector<std::string>>& before,
                                              const std::optional<std::vector<std::string>>& after) {
    // Both arms of each conditional are const lists, so binding them copies nothing.
    static const std::vector<std::string> none;
    return setChanges(before ? *before : none, after ? *after : none);
}

SyncSchema::SetChanges SyncSchema::setChanges(const std::vector<std::string>& before,
                                              const std::vector<std::string>& after) {
    // What the two lists share at either end is in both sets; only the stretches between can differ.
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
    // The tail may not run into the head: for {a} and {a, a} the head is 1, and counting the same
    // "a" again as tail would make 1 - 1 - 1 wrap round in the span's length.
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    const std::span<const std::string> left(before.data() + head, before.size() - head - tail);
    const std::span<const std::string> joined(after.data() + head, after.size() - head - tail);
    SetChanges changes;
    // A few strings are looked for in the whole other list; more, and each list is looked up as a set.
    constexpr std::size_t kFew = 8;
    if (left.size() + joined.size() <= kFew) {
        const auto holds = [](const std::vector<std::string>& list, const std::string& s) {
            return std::find(list.begin(), list.end(), s) != list.end();
        };
        // The search covers the whole other list, as a string in the stretch may also stand in the
        // shared part: {a, b, a} to {a, b} leaves "a" in the stretch, yet nothing was removed.
        for (const auto& s : joined)
            if (!holds(before, s)) changes.added.insert(s);
        for (const auto& s : left)
            if (!holds(after, s)) changes.removed.insert(s);
        return changes;
    }
    // The sets hold views into the two lists, so no string is copied; the lists outlive them.
    const std::unordered_set<std::string_view> old(before.begin(), before.end());
    const std::unordered_set<std::string_view> now(after.begin(), after.end());
    for (const auto& s : joined)
        if (!old.count(s)) changes.added.insert(s);
    for (const auto& s : left)
        if (!now.count(s)) changes.removed.insert(s);
    return changes;
}

} // namespace nembit
