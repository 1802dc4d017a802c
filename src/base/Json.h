#pragma once

// Strict JSON coding shared by every record: a missing or null required key
// fails; a null optional counts as absent and an absent optional is left out;
// an integer accepts 3.0 but not 3.5; NaN and infinity never encode. Records
// provide to_json/from_json built from get/getOptional/put/putOptional.

#include "base/Date.h"
#include "base/Error.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nembit::json {

using Json = nlohmann::ordered_json;

class DecodeError : public Error {
public:
    using Error::Error;
    DecodeError(std::string sentence, std::string detail) : Error(std::move(sentence)), detail_(std::move(detail)) {}
    // The parser's own account (where and why), for the log; empty when the sentence says it all.
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};
class EncodeError : public Error {
public:
    using Error::Error;
};

// Deeper than any file of ours; refusing it at read keeps the recursive
// writer and comparisons off a stack they could overflow.
inline constexpr int kMaxNesting = 128;

// Parses text; throws DecodeError when it is not JSON or nests deeper than
// kMaxNesting. Safe for bytes from outside: no recursion, and time in
// proportion to the text however many keys an object has.
Json parse(std::string_view text);
// Compact text; throws EncodeError (for example on text that is not UTF-8).
std::string dump(const Json& value);
// Indented text, for files people may open.
std::string dumpPretty(const Json& value);

[[noreturn]] void wrongForm(std::string_view expected);

// Whether `d` reads as a finite float: from this bound on it rounds to infinity.
inline bool fitsSinglePrecision(double d) { return std::fabs(d) < 0x1.ffffffp+127; }

template <typename T, typename = void>
struct Codec {
    static T decode(const Json& j) {
        if (!j.is_object()) wrongForm("an object");
        T value{};
        from_json(j, value);
        return value;
    }
    static Json encode(const T& value) {
        Json j = Json::object();
        to_json(j, value);
        return j;
    }
};

template <>
struct Codec<bool> {
    static bool decode(const Json& j) {
        if (!j.is_boolean()) wrongForm("true or false");
        return j.get<bool>();
    }
    static Json encode(bool v) { return v; }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T decode(const Json& j) {
        if (j.is_number_unsigned()) {
            const auto v = j.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) wrongForm("a whole number in range");
            return static_cast<T>(v);
        }
        if (j.is_number_integer()) {
            const auto v = j.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                wrongForm("a whole number in range");
            return static_cast<T>(v);
        }
        if (j.is_number_float()) {
            // max() may round up to 2^digits as a double, so the first value
            // out of range is compared with >= against that exact power.
            constexpr double beyond = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
            const double d = j.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d >= beyond)
                wrongForm("a whole number");
            return static_cast<T>(d);
        }
        wrongForm("a whole number");
    }
    static Json encode(T v) { return v; }
};

template <>
struct Codec<double> {
    static double decode(const Json& j) {
        if (!j.is_number()) wrongForm("a number");
        const double d = j.get<double>();
        if (!std::isfinite(d)) wrongForm("a finite number");
        return d;
    }
    static Json encode(double v) {
        if (!std::isfinite(v)) throw EncodeError("A number that is not finite cannot be saved.");
        return v;
    }
};

// Single precision is checked against its own range when read, and written
// as the shortest text that reads back as the same float ("0.12").
template <>
struct Codec<float> {
    static float decode(const Json& j);
    static Json encode(float v);
};

template <>
struct Codec<std::string> {
    static std::string decode(const Json& j) {
        if (!j.is_string()) wrongForm("text");
        return j.get<std::string>();
    }
    static Json encode(const std::string& v) { return v; }
};

template <>
struct Codec<Uuid> {
    static Uuid decode(const Json& j) {
        if (!j.is_string()) wrongForm("a UUID");
        auto u = Uuid::parse(j.get_ref<const std::string&>());
        if (!u) wrongForm("a UUID");
        return *u;
    }
    static Json encode(const Uuid& v) { return v.toString(); }
};

// Dates default to seconds since 2001-01-01 UTC; files with ISO 8601 dates use
// getIsoDate/putIsoDate. While an IsoDateScope is open on a thread, every
// date is ISO 8601 text with milliseconds instead (read with or without the
// fraction): the one date form of everything sync writes.
class IsoDateScope {
public:
    IsoDateScope();
    ~IsoDateScope();
    IsoDateScope(const IsoDateScope&) = delete;
    IsoDateScope& operator=(const IsoDateScope&) = delete;

private:
    bool previous_;
};

template <>
struct Codec<Date> {
    static Date decode(const Json& j);
    static Json encode(const Date& v);
};

template <typename T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const Json& j) {
        if (!j.is_array()) wrongForm("a list");
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& e : j) out.push_back(Codec<T>::decode(e));
        return out;
    }
    static Json encode(const std::vector<T>& v) {
        Json a = Json::array();
        for (const auto& e : v) a.push_back(Codec<T>::encode(e));
        return a;
    }
};

template <typename T>
struct Codec<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Json& j) {
        if (!j.is_object()) wrongForm("an object");
        std::map<std::string, T> out;
        for (auto it = j.begin(); it != j.end(); ++it) out.emplace(it.key(), Codec<T>::decode(it.value()));
        return out;
    }
    static Json encode(const std::map<std::string, T>& v) {
        Json o = Json::object();
        for (const auto& [k, e] : v) o[k] = Codec<T>::encode(e);
        return o;
    }
};

template <typename T>
T decode(const Json& j) {
    return Codec<T>::decode(j);
}
template <typename T>
Json encode(const T& v) {
    return Codec<T>::encode(v);
}

// Re-throws a decode failure inside `key` with the key named.
[[noreturn]] void rethrowInKey(std::string_view key, const DecodeError& inner);

template <typename T>
T get(const Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        throw DecodeError("The required value \"" + std::string(key) + "\" is missing.");
    try {
        return Codec<T>::decode(*it);
    } catch (const DecodeError& e) {
        rethrowInKey(key, e);
    }
}

template <typename T>
std::optional<T> getOptional(const Json& obj, std::string_view key) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    try {
        return Codec<T>::decode(*it);
    } catch (const DecodeError& e) {
        rethrowInKey(key, e);
    }
}

template <typename T>
void put(Json& obj, std::string_view key, const T& value) {
    obj[std::string(key)] = Codec<T>::encode(value);
}

template <typename T>
void putOptional(Json& obj, std::string_view key, const std::optional<T>& value) {
    if (value) put(obj, key, *value);
}

// ISO 8601 dates: whole seconds with "Z"; reading refuses fractions unless allowed.
Date getIsoDate(const Json& obj, std::string_view key, bool allowFraction = false);
std::optional<Date> getOptionalIsoDate(const Json& obj, std::string_view key, bool allowFraction = false);
void putIsoDate(Json& obj, std::string_view key, Date date);
void putIsoDateMillis(Json& obj, std::string_view key, Date date);

} // namespace nembit::json
