/*
 * Turns JSONValue trees into the bytes that sync stores, and such bytes back into trees. Writing
 * is a recursive walk that appends to one string and passes the nesting depth down; reading is
 * left to SyncJsonReader. An encode that throws midway can leave part of the text in the caller's
 * string.
 */
#include "library/sync/SyncCoding.h"

#include "base/Json.h"
#include "base/Text.h"
#include "library/sync/SyncJsonReader.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace nembit {

std::string SyncCoding::dateString(Date date) { return iso8601::formatMillis(date); }

std::optional<Date> parseISO8601Date(std::string_view text) { return iso8601::parseMillis(text); }

// ---- Writing -----------------------------------------------------------------

namespace {

// What the reader refuses is never written, so the writer's recursion stays shallow too.
constexpr const char* kTooDeepToWrite = "A value nested deeper than sync reads cannot be written as JSON.";

// Writes 5.0 as 5 and -0.0 as 0, since the cast to an integer drops the sign, while 0.5 keeps its
// fraction.
void encodeNumber(double n, std::string& out) {
    if (!std::isfinite(n)) throw SyncCoding::EncodeError("A number that is not finite cannot be written as JSON.");
    // The shortest text of a double takes at most 24 characters, so to_chars always has room and
    // its error code needs no check.
    char buffer[32];
    constexpr double kExact = 9007199254740992.0; // 2^53
    std::to_chars_result end;
    // The range test must come before the cast: converting a double that int64 can't hold is
    // undefined.
    if (std::trunc(n) == n && std::fabs(n) <= kExact)
        end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(n));
    else
        end = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end.ptr);
}

void encodeValue(const JSONValue& value, std::string& out, int depth) {
    switch (value.which()) {
    case JSONValue::Case::boolean: out += *value.boolean() ? "true" : "false"; return;
    case JSONValue::Case::number: encodeNumber(*value.number(), out); return;
    case JSONValue::Case::string: SyncCoding::encodeString(*value.string(), out); return;
    case JSONValue::Case::array: {
        // The outermost container has depth 0, so exactly kMaxNesting containers may sit inside
        // one another; a plain value inside the deepest one is still written.
        if (depth >= json::kMaxNesting) throw SyncCoding::EncodeError(kTooDeepToWrite);
        out += '[';
        bool first = true;
        for (const auto& e : *value.array()) {
            if (!first) out += ',';
            first = false;
            encodeValue(e, out, depth + 1);
        }
        out += ']';
        return;
    }
    case JSONValue::Case::object: {
        if (depth >= json::kMaxNesting) throw SyncCoding::EncodeError(kTooDeepToWrite);
        out += '{';
        bool first = true;
        for (const auto& [k, v] : *value.object()) {
            if (!first) out += ',';
            first = false;
            SyncCoding::encodeString(k, out);
            out += ':';
            encodeValue(v, out, depth + 1);
        }
        out += '}';
        return;
    }
    case JSONValue::Case::null: out += "null"; return;
    }
}

} // namespace

void SyncCoding::encodeString(std::string_view text, std::string& out) {
    // Checked before anything is appended, so refused text leaves the output as it was.
    if (!text::isValidUtf8(text)) throw EncodeError("Text that is not UTF-8 cannot be written as JSON.");
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the run of bytes not yet copied; a run goes out in one append when an escape or the
    // end is reached.
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass as they are, so multi-byte UTF-8 characters stay unescaped.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(text.data() + plainFrom, text.size() - plainFrom);
    out += '"';
}

std::string SyncCoding::encode(const JSONValue& value) {
    std::string out;
    encode(value, out);
    return out;
}

void SyncCoding::encode(const JSONValue& value, std::string& out) { encodeValue(value, out, 0); }

// ---- Reading -----------------------------------------------------------------

JSONValue SyncCoding::decode(std::string_view bytes) { return SyncJsonReader::read(bytes); }

Date SyncCoding::decodeDate(const JSONValue& value) {
    const std::string* text = value.string();
    if (!text) throw DecodeError("Expected a date string.");
    if (auto date = parseISO8601Date(*text)) return *date;
    throw DecodeError("Not an ISO 8601 date: " + *text);
}

} // namespace nembit
