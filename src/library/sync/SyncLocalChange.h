#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/sync/SyncKind.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace nembit {

// A local change handed to the sync layer.
struct SyncLocalChange {
    // Top-level keys that changed, and list elements that disappeared
    // (list name -> element id -> when).
    struct Edited {
        SyncKind kind = SyncKind::recording;
        Uuid id;
        std::set<std::string> keys;
        std::map<std::string, std::map<Uuid, Date>> removed;
        Date at;
        friend bool operator==(const Edited&, const Edited&) = default;
    };
    // Texts added to and removed from a list of texts.
    struct SetEdited {
        SyncKind kind = SyncKind::folder;
        Uuid id;
        std::string list;
        std::set<std::string> added;
        std::set<std::string> removed;
        Date at;
        friend bool operator==(const SetEdited&, const SetEdited&) = default;
    };
    struct Deleted {
        SyncKind kind = SyncKind::recording;
        Uuid id;
        Date at;
        friend bool operator==(const Deleted&, const Deleted&) = default;
    };

    std::variant<Edited, SetEdited, Deleted> change;

    static SyncLocalChange edited(SyncKind kind, Uuid id, std::set<std::string> keys,
                                  std::map<std::string, std::map<Uuid, Date>> removed, Date at) {
        return {Edited{kind, id, std::move(keys), std::move(removed), at}};
    }
    static SyncLocalChange setEdited(SyncKind kind, Uuid id, std::string list, std::set<std::string> added,
                                     std::set<std::string> removed, Date at) {
        return {SetEdited{kind, id, std::move(list), std::move(added), std::move(removed), at}};
    }
    static SyncLocalChange deleted(SyncKind kind, Uuid id, Date at) { return {Deleted{kind, id, at}}; }

    const Edited* asEdited() const { return std::get_if<Edited>(&change); }
    const SetEdited* asSetEdited() const { return std::get_if<SetEdited>(&change); }
    const Deleted* asDeleted() const { return std::get_if<Deleted>(&change); }

    friend bool operator==(const SyncLocalChange&, const SyncLocalChange&) = default;
};

// Where a store hands its local changes, once per save, on the main thread.
using SyncSink = std::function<void(const std::vector<SyncLocalChange>&)>;

} // namespace nembit
