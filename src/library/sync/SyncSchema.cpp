#include "library/sync/SyncSchema.h"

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
    const std::set<std::string> old = before ? std::set<std::string>(before->begin(), before->end())
                                             : std::set<std::string>{};
    const std::set<std::string> now = after ? std::set<std::string>(after->begin(), after->end())
                                            : std::set<std::string>{};
    SetChanges changes;
    for (const auto& s : now)
        if (!old.count(s)) changes.added.insert(s);
    for (const auto& s : old)
        if (!now.count(s)) changes.removed.insert(s);
    return changes;
}

} // namespace nembit
