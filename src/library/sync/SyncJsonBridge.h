#pragma once

// The bridge between records (base/Json codecs) and JSON values, with every
// date in the sync form.

#include "base/Json.h"
#include "library/sync/SyncCoding.h"
#include "library/sync/SyncDocument.h"

namespace nembit {

class SyncJsonBridge {
public:
    static JSONValue fromJson(const json::Json& j);
    static json::Json toJson(const JSONValue& value);
};

template <typename Record>
JSONValue::Object SyncCoding::jsonObject(const Record& record) {
    json::Json j;
    {
        json::IsoDateScope isoDates;
        j = json::encode(record);
    }
    JSONValue value = SyncJsonBridge::fromJson(j);
    if (auto* object = value.object()) return std::move(*object);
    throw SyncDocument::Error(SyncDocument::Failure::notAnObject);
}

template <typename Record>
Record SyncCoding::decodeRecord(const JSONValue::Object& object) {
    const json::Json j = SyncJsonBridge::toJson(JSONValue(object));
    json::IsoDateScope isoDates;
    return json::decode<Record>(j);
}

} // namespace nembit
