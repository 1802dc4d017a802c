#pragma once

#include "base/Uuid.h"
#include "chat/LibraryConversation.h"
#include "library/sync/JSONValue.h"

namespace nembit {

// A conversation's synced value (its JSON with sync dates) and back.
class ConversationSyncCodec {
public:
    // Encoding errors pass on.
    static JSONValue::Object object(const LibraryConversation& conversation);
    // The value read under `id`, whatever "id" it carries; decoding errors pass on.
    static LibraryConversation record(JSONValue::Object object, const Uuid& id);
};

} // namespace nembit
