/*
 * Converts a SummaryResult to and from JSON by handing it to the field-table helpers.
 */
#include "library/SummaryResult.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const SummaryResult& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, SummaryResult& value) { fields::decodeFields(j, value); }

} // namespace nembit
