/*
 * Converts recursively between the JSON library's values and JSONValue, one call per nesting level
 * in both directions. JSONValue has a single number type, a double, so integers lose their
 * separate type on the way in and regain it on the way out when their value is whole.
 */
#include "library/sync/SyncJsonBridge.h"

#include <cmath>
#include <cstdint>

namespace nembit {

// Integers beyond 2^53 are rounded to the nearest double: 9007199254740993 becomes
// 9007199254740992. Null and the library's remaining types end as null.
JSONValue SyncJsonBridge::fromJson(const json::Json& j) {
    switch (j.type()) {
    case json::Json::value_t::boolean: return JSONValue(j.get<bool>());
    case json::Json::value_t::number_integer:
    case json::Json::value_t::number_unsigned:
    case json::Json::value_t::number_float: {
        const double n = j.get<double>();
        if (!std::isfinite(n)) throw SyncCoding::EncodeError("A number that is not finite cannot be written as JSON.");
        return JSONValue(n);
    }
    case json::Json::value_t::string: return JSONValue(j.get<std::string>());
    case json::Json::value_t::array: {
        JSONValue::Array a;
        a.reserve(j.size());
        for (const auto& e : j) a.push_back(fromJson(e));
        return JSONValue(std::move(a));
    }
    case json::Json::value_t::object: {
        JSONValue::Object o;
        for (auto it = j.begin(); it != j.end(); ++it) o.insert_or_assign(it.key(), fromJson(it.value()));
        return JSONValue(std::move(o));
    }
    default: return JSONValue();
    }
}

json::Json SyncJsonBridge::toJson(const JSONValue& value) {
    switch (value.which()) {
    case JSONValue::Case::boolean: return *value.boolean();
    case JSONValue::Case::number: {
        // Integral numbers go back as integers so integer fields read them exactly.
        const double n = *value.number();
        // The bound is 2^53, up to which a double holds each integer exactly; it also keeps the
        // cast within the range of int64. So 5.0 goes out as 5, while 0.5 and 1e300 stay floating
        // point.
        if (std::trunc(n) == n && std::fabs(n) <= 9007199254740992.0) return static_cast<std::int64_t>(n);
        return n;
    }
    case JSONValue::Case::string: return *value.string();
    case JSONValue::Case::array: {
        json::Json a = json::Json::array();
        for (const auto& e : *value.array()) a.push_back(toJson(e));
        return a;
    }
    case JSONValue::Case::object: {
        json::Json o = json::Json::object();
        for (const auto& [k, v] : *value.object()) o[k] = toJson(v);
        return o;
    }
    case JSONValue::Case::null: return nullptr;
    }
    return nullptr;
}

} // namespace nembit
