/*
 * Converts the record to and from JSON, leaving both directions to the field-table helpers.
 */
#include "library/OriginalTranscript.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const OriginalTranscript& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, OriginalTranscript& value) { fields::decodeFields(j, value); }

} // namespace nembit
