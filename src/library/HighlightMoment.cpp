/*
 * Turns a highlight into JSON and back by handing both directions to its field table.
 */
#include "library/HighlightMoment.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const HighlightMoment& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, HighlightMoment& value) { fields::decodeFields(j, value); }

} // namespace nembit
