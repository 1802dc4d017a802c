/*
 * Reads a device record from JSON through its field table and parses its creation date on request.
 */
#include "sync/crypto/SyncDevice.h"

#include "base/FieldTableJson.h"
#include "library/sync/SyncCoding.h"

namespace nembit {

std::optional<Date> SyncDevice::createdDate() const { return parseISO8601Date(createdAt); }

void from_json(const json::Json& j, SyncDevice& value) { fields::decodeFields(j, value); }

} // namespace nembit
