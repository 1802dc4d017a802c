/*
 * Keeps a count of tries per recording in memory and in the user defaults, and the pauses between
 * tries in memory only. A copy calls begin() first, which counts the try, and then reports
 * failed(), abandoned() or succeeded(), which set a pause, take the count back or forget the
 * recording. The queries derive the standing from both maps, and one mutex guards them.
 */
#include "pocket/transfer/PocketCopyTries.h"

#include "base/UserDefaults.h"

#include <algorithm>
#include <cstdlib>

namespace nembit {

// Pauses are not stored, so after a restart a recording below the limit is due at once.
PocketCopyTries::PocketCopyTries(UserDefaults& defaults) : defaults_(defaults) {
    // "3 20250131/PH250131090000": the count, then the card file's id, which holds no space.
    for (const auto& entry : defaults_.stringArray(storageKey).value_or(std::vector<std::string>{})) {
        const auto space = entry.find(' ');
        // An entry without a space, or with nothing after it, names no recording and is skipped.
        if (space == std::string::npos || space + 1 >= entry.size()) continue;
        const long count = std::strtol(entry.c_str(), nullptr, 10);
        // Text that is not a number reads as 0 and is dropped; a stored 9 is cut to 4, which still
        // means given up.
        if (count > 0) tries_[entry.substr(space + 1)] = static_cast<int>(std::min<long>(count, limit));
    }
}

// The limit is checked before the pause. At the exact due moment the recording already counts as
// due.
PocketCopyTries::Standing PocketCopyTries::standing(const std::string& id, double now) const {
    std::lock_guard lock(mutex_);
    const auto found = tries_.find(id);
    if (found == tries_.end()) return Standing::due;
    if (found->second >= limit) return Standing::givenUp;
    const auto due = dueAt_.find(id);
    return due != dueAt_.end() && now < due->second ? Standing::waiting : Standing::due;
}

int PocketCopyTries::tries(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = tries_.find(id);
    return found == tries_.end() ? 0 : found->second;
}

double PocketCopyTries::secondsLeft(const std::string& id, double now) const {
    std::lock_guard lock(mutex_);
    const auto due = dueAt_.find(id);
    return due == dueAt_.end() ? 0 : std::max(0.0, due->second - now);
}

// The result can lie in the past: a pause stays in the map after it runs out, until the next
// begin() or another call removes it.
std::optional<double> PocketCopyTries::nextDue() const {
    std::lock_guard lock(mutex_);
    std::optional<double> earliest;
    for (const auto& [id, at] : dueAt_)
        if (!earliest || at < *earliest) earliest = at;
    return earliest;
}

std::vector<std::string> PocketCopyTries::givenUp() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, count] : tries_)
        if (count >= limit) out.push_back(id);
    return out;
}

void PocketCopyTries::begin(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        ++tries_[id];
        // The pause is over once the try starts; left in place, it would keep showing up in
        // nextDue().
        dueAt_.erase(id);
        store();
    }
    // On disk before the copy starts: a try that ends the app is still counted when it starts again.
    defaults_.persist();
}

void PocketCopyTries::failed(const std::string& id, double now) {
    std::lock_guard lock(mutex_);
    const auto found = tries_.find(id);
    // begin() has already counted this try, so the count stays. At the limit no pause is set, and
    // nothing comes due again.
    if (found == tries_.end() || found->second >= limit) return;
    // 2 s after the first, then 4 s, 8 s.
    dueAt_[id] = now + firstPause * static_cast<double>(1 << (found->second - 1));
}

void PocketCopyTries::abandoned(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = tries_.find(id);
    if (found == tries_.end()) return;
    // Undoes the increment from begin(). A count back at 0 is removed, so the recording looks
    // untried.
    if (--found->second <= 0) tries_.erase(found);
    dueAt_.erase(id);
    store();
}

void PocketCopyTries::succeeded(const std::string& id) {
    std::lock_guard lock(mutex_);
    dueAt_.erase(id);
    if (tries_.erase(id) > 0) store();
}

bool PocketCopyTries::clear() {
    std::lock_guard lock(mutex_);
    // Has to be worked out before the maps are emptied.
    const bool anyGivenUp = std::any_of(tries_.begin(), tries_.end(), [](const auto& t) { return t.second >= limit; });
    const bool any = !tries_.empty();
    tries_.clear();
    dueAt_.clear();
    if (any) store();
    return anyGivenUp;
}

void PocketCopyTries::keepOnly(const std::set<std::string>& ids) {
    std::lock_guard lock(mutex_);
    // Pauses live only in memory, so dropping them alone needs no store().
    std::erase_if(dueAt_, [&](const auto& due) { return !ids.count(due.first); });
    if (std::erase_if(tries_, [&](const auto& t) { return !ids.count(t.first); }) > 0) store();
}

// The caller must already hold mutex_, which is not recursive. Locking it here would deadlock.
void PocketCopyTries::store() {
    if (tries_.empty()) {
        defaults_.remove(storageKey);
        return;
    }
    std::vector<std::string> entries;
    entries.reserve(tries_.size());
    // The constructor splits at the first space, so the count must come first.
    for (const auto& [id, count] : tries_) entries.push_back(std::to_string(count) + " " + id);
    defaults_.setStringArray(storageKey, entries);
}

} // namespace nembit
