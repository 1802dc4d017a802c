/*
 * Turns a section into JSON and back by way of its fields() table.
 */
#include "library/TemplateSection.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const TemplateSection& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, TemplateSection& value) { fields::decodeFields(j, value); }

} // namespace nembit
