#pragma once

#include "base/Date.h"
#include "base/Error.h"
#include "library/sync/JSONValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace nembit {

// The one JSON form of sync. Dates are UTC ISO 8601 text with milliseconds
// (read with or without the fraction; a finer one is rounded to the
// millisecond, so what is read compares and writes back as it is stored). There is one writer: compact, object
// keys in byte-wise order at every level, an integral number within 2^53
// without fraction or exponent and any other number as the shortest text that
// reads back as the same double. Merges break ties on these bytes, so every
// device must write them alike.
class SyncCoding {
public:
    class EncodeError : public Error {
    public:
        using Error::Error;
    };
    class DecodeError : public Error {
    public:
        using Error::Error;
    };

    static std::string dateString(Date date);

    // Throws EncodeError for a number that is not finite, text that is not
    // UTF-8 or nesting deeper than json::kMaxNesting.
    static std::string encode(const JSONValue& value);
    static void encode(const JSONValue& value, std::string& out);
    // Throws DecodeError for text that is not one JSON value or that nests
    // deeper than json::kMaxNesting.
    static JSONValue decode(std::string_view bytes);

    // A date string of sync, or DecodeError "Not an ISO 8601 date: " and the text.
    static Date decodeDate(const JSONValue& value);

    // A record's JSON object, dates in the sync form; the record's encode
    // errors pass on, and a record that is no object fails with
    // SyncDocument::Error(notAnObject). Defined in SyncJsonBridge.h.
    template <typename Record>
    static JSONValue::Object jsonObject(const Record& record);
    // The record read back from such an object; the reader's errors pass on.
    template <typename Record>
    static Record decodeRecord(const JSONValue::Object& object);

    // The text of one string value, quoted and escaped as the writer writes it.
    static void encodeString(std::string_view text, std::string& out);
};

// The writing form (with milliseconds) or the plain form, to the millisecond; nothing for anything else.
std::optional<Date> parseISO8601Date(std::string_view text);

} // namespace nembit
