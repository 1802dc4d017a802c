#pragma once

#include "base/Date.h"
#include "library/sync/SyncKind.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// What the engine knows of one synced item: its revision on the service,
// local changes not yet sent, and what the service said about it.
struct SyncItemState {
    using Times = std::map<std::string, Date>;
    using ListTimes = std::map<std::string, Times>;

    SyncKind kind = SyncKind::recording;
    std::int64_t revision = 0;
    bool dirty = false;
    std::optional<Date> deletedAt;
    bool deletedOnServer = false;
    std::optional<Date> deletedOnServerAt;
    Times stamps;
    ListTimes removed;
    std::optional<Date> localUpdatedAt;
    bool unreadable = false;
    std::optional<bool> expiredOnServer;
    std::optional<std::int64_t> edits;
    std::optional<ListTimes> added;
    std::optional<bool> takesAccount;
    std::optional<bool> pulled;
    std::optional<std::int64_t> refusedAt;
    std::optional<std::string> refusal;
    // The app version that found the service's copy unreadable or could not
    // apply it; another version tries it again.
    std::optional<std::string> unreadableVersion;
    // What kept the service's copy out: absent when it could not be opened
    // with the library key, else one of the two texts below.
    std::optional<std::string> unreadableBecause;
    static constexpr std::string_view tooLarge = "tooLarge";
    static constexpr std::string_view notStored = "notStored";

    SyncItemState() = default;
    explicit SyncItemState(SyncKind k) : kind(k) {}

    std::int64_t editCount() const { return edits.value_or(0); }
    void countEdit() { edits = editCount() + 1; }
    ListTimes addedLists() const { return added.value_or(ListTimes{}); }
    void setAddedLists(ListTimes lists) {
        if (lists.empty()) added.reset();
        else added = std::move(lists);
    }
    std::optional<Date> latestChange() const;
    bool refusedAtCurrentEdit() const { return refusedAt && *refusedAt == editCount(); }
    void clearUnreadable() {
        unreadable = false;
        unreadableVersion.reset();
        unreadableBecause.reset();
    }
    // Edited or deleted here, not refused at this edit, not giving way to the
    // account's copy, and not an unreadable copy that a push would overwrite.
    bool needsPush() const {
        return (dirty || deletedAt) && !refusedAtCurrentEdit() && !takesAccount.value_or(false) && !unreadable;
    }
    // Local changes held back because the service's copy could not be read here.
    bool heldBack() const {
        return (dirty || deletedAt) && unreadable && !refusedAtCurrentEdit() && !takesAccount.value_or(false);
    }

    friend bool operator==(const SyncItemState&, const SyncItemState&) = default;
};

} // namespace nembit
