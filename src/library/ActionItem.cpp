/*
 * Converts a to-do to and from JSON through the table in ActionItem::fields().
 */
#include "library/ActionItem.h"

#include "base/FieldTableJson.h"

namespace nembit {

void to_json(json::Json& j, const ActionItem& value) { fields::encodeFields(j, value); }
void from_json(const json::Json& j, ActionItem& value) { fields::decodeFields(j, value); }

} // namespace nembit
