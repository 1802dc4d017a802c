#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace nembit {

// Any JSON value. Every number is a double (integers are exact up to 2^53);
// an object is a map, so its key order carries no meaning and it iterates in
// byte-wise key order, the order the sync writer uses.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    struct Null {
        friend bool operator==(Null, Null) { return true; }
    };
    enum class Case { boolean, number, string, array, object, null };

    JSONValue() : value_(Null{}) {}
    JSONValue(bool b) : value_(b) {}
    JSONValue(double n) : value_(n) {}
    JSONValue(int n) : value_(static_cast<double>(n)) {}
    JSONValue(std::string s) : value_(std::move(s)) {}
    JSONValue(const char* s) : value_(std::string(s)) {}
    JSONValue(Array a) : value_(std::move(a)) {}
    JSONValue(Object o) : value_(std::move(o)) {}
    JSONValue(Null) : value_(Null{}) {}

    // Takes a deep value apart level by level, so no depth of nesting can
    // overflow the stack on the way out.
    ~JSONValue();
    JSONValue(const JSONValue&) = default;
    JSONValue(JSONValue&&) noexcept = default;
    JSONValue& operator=(const JSONValue&) = default;
    JSONValue& operator=(JSONValue&&) noexcept = default;

    Case which() const { return static_cast<Case>(value_.index()); }
    bool isNull() const { return which() == Case::null; }
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const double* number() const { return std::get_if<double>(&value_); }
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Array* array() const { return std::get_if<Array>(&value_); }
    const Object* object() const { return std::get_if<Object>(&value_); }
    Array* array() { return std::get_if<Array>(&value_); }
    Object* object() { return std::get_if<Object>(&value_); }

    // Same case and equal payloads; numbers by floating-point equality.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

    std::size_t hash() const;

private:
    std::variant<bool, double, std::string, Array, Object, Null> value_;
};

} // namespace nembit

template <>
struct std::hash<nembit::JSONValue> {
    std::size_t operator()(const nembit::JSONValue& v) const noexcept { return v.hash(); }
};
