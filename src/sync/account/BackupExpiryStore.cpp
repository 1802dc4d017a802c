#include "sync/account/BackupExpiryStore.h"

#include "base/UserDefaults.h"
#include "base/Uuid.h"

#include <algorithm>
#include <cctype>

namespace nembit {

void BackupExpiryStore::clearExpired(UserDefaults& defaults, const Uuid& recordingId) {
    auto ids = defaults.stringArray(defaultsKey);
    if (!ids) return;
    std::string id = recordingId.toString();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto at = std::find(ids->begin(), ids->end(), id);
    if (at == ids->end()) return;
    ids->erase(at);
    std::sort(ids->begin(), ids->end());
    defaults.setStringArray(defaultsKey, *ids);
}

} // namespace nembit
