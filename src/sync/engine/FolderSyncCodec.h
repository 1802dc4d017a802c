#pragma once

#include "base/Uuid.h"
#include "library/ClientFolder.h"
#include "library/sync/JSONValue.h"

namespace nembit {

// A folder's synced value (its JSON with sync dates) and back.
class FolderSyncCodec {
public:
    // Encoding errors pass on.
    static JSONValue::Object object(const ClientFolder& folder);
    // The value read under `id`, whatever "id" it carries; decoding errors pass on.
    static ClientFolder record(JSONValue::Object object, const Uuid& id);
};

} // namespace nembit
