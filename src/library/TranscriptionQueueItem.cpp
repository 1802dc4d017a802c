/*
 * Converts a queue item to and from JSON through the field table that the struct declares.
 */
#include "library/TranscriptionQueueItem.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const TranscriptionQueueItem& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, TranscriptionQueueItem& value) { fields::decodeFields(j, value); }

} // namespace nembit
