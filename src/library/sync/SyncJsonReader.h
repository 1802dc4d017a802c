#pragma once

#include "library/sync/JSONValue.h"

#include <string_view>

namespace nembit {

// Reads the JSON text of sync straight into a JSONValue in one pass over the
// bytes: strict JSON (RFC 8259) in UTF-8, an optional byte order mark, every
// number a double, the last of repeated keys kept, nesting held to
// json::kMaxNesting. No recursion, so any depth of input is safe. Throws
// SyncCoding::DecodeError.
class SyncJsonReader {
public:
    static JSONValue read(std::string_view text);
};

} // namespace nembit
