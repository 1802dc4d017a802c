/*
 * Converts conversations to and from their synced JSON through SyncCoding, writing the caller's id
 * over the value's own before decoding.
 */
#include "sync/engine/ConversationSyncCodec.h"

#include "library/sync/SyncJsonBridge.h"

namespace nembit {

JSONValue::Object ConversationSyncCodec::object(const LibraryConversation& conversation) { return SyncCoding::jsonObject(conversation); }

LibraryConversation ConversationSyncCodec::record(JSONValue::Object object, const Uuid& id) {
    object["id"] = id.toString();
    return SyncCoding::decodeRecord<LibraryConversation>(object);
}

} // namespace nembit
