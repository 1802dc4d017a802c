#include "library/sync/SyncCoding.h"

#include "base/Json.h"
#include "base/Text.h"

#include <nlohmann/json.hpp>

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

void encodeNumber(double n, std::string& out) {
    if (!std::isfinite(n)) throw SyncCoding::EncodeError("A number that is not finite cannot be written as JSON.");
    char buffer[32];
    constexpr double kExact = 9007199254740992.0; // 2^53
    std::to_chars_result end;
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
    if (!text::isValidUtf8(text)) throw EncodeError("Text that is not UTF-8 cannot be written as JSON.");
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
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

namespace {

// GCC 12 reports moves of a JSONValue's variant as reads of uninitialised
// members (a known false positive of its inliner).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Builds a JSONValue straight from the parser's events, with no intermediate tree.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    JSONValue root;
    std::string error;

    bool null() override { return put(JSONValue()); }
    bool boolean(bool b) override { return put(JSONValue(b)); }
    bool number_integer(number_integer_t n) override { return put(JSONValue(static_cast<double>(n))); }
    bool number_unsigned(number_unsigned_t n) override { return put(JSONValue(static_cast<double>(n))); }
    bool number_float(number_float_t n, const string_t&) override {
        if (!std::isfinite(n)) {
            error = "A number is too large.";
            return false;
        }
        return put(JSONValue(n));
    }
    bool string(string_t& s) override { return put(JSONValue(std::move(s))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(JSONValue(JSONValue::Object{})); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue(JSONValue::Array{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) override {
        error = e.what();
        return false;
    }

private:
    JSONValue* place(JSONValue v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        JSONValue* top = stack_.back();
        if (auto* a = top->array()) {
            a->push_back(std::move(v));
            return &a->back();
        }
        JSONValue& slot = (*top->object())[key_];
        slot = std::move(v);
        return &slot;
    }
    bool put(JSONValue v) {
        place(std::move(v));
        return true;
    }
    // A container's parent does not grow while the container is open, so the
    // pointer stays valid. Nesting is held to the limit every other reader
    // keeps, so nothing that walks a document (writer, comparisons, merges)
    // recurses deeper.
    bool open(JSONValue v) {
        if (stack_.size() >= static_cast<std::size_t>(json::kMaxNesting)) {
            error = "It is nested too deeply.";
            return false;
        }
        stack_.push_back(place(std::move(v)));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::vector<JSONValue*> stack_;
    std::string key_;
};

#pragma GCC diagnostic pop

} // namespace

JSONValue SyncCoding::decode(std::string_view bytes) {
    Builder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const nlohmann::json::exception& e) {
        throw DecodeError(std::string("The data is not valid JSON: ") + e.what());
    }
    if (!ok) throw DecodeError("The data is not valid JSON: " + builder.error);
    return std::move(builder.root);
}

Date SyncCoding::decodeDate(const JSONValue& value) {
    const std::string* text = value.string();
    if (!text) throw DecodeError("Expected a date string.");
    if (auto date = parseISO8601Date(*text)) return *date;
    throw DecodeError("Not an ISO 8601 date: " + *text);
}

} // namespace nembit
