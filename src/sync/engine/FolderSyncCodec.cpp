#include "sync/engine/FolderSyncCodec.h"

#include "base/FieldTableJson.h"
#include "library/sync/SyncJsonBridge.h"

namespace nembit {

// The folders file keeps whole seconds, but sync times travel to the
// millisecond: the field table writes and reads them in the sync form.
JSONValue::Object FolderSyncCodec::object(const ClientFolder& folder) {
    json::Json j = json::Json::object();
    {
        json::IsoDateScope isoDates;
        fields::encodeFields(j, folder);
    }
    JSONValue value = SyncJsonBridge::fromJson(j);
    return std::move(*value.object());
}

ClientFolder FolderSyncCodec::record(JSONValue::Object object, const Uuid& id) {
    object["id"] = id.toString();
    const json::Json j = SyncJsonBridge::toJson(JSONValue(std::move(object)));
    json::IsoDateScope isoDates;
    ClientFolder folder;
    fields::decodeFields(j, folder);
    return folder;
}

} // namespace nembit
