/*
 * Converts a timed word to and from JSON through the field table of WordTimestamp.
 */
#include "library/WordTimestamp.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const WordTimestamp& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, WordTimestamp& value) { fields::decodeFields(j, value); }

} // namespace nembit
