#pragma once

// A record lists its JSON fields once, in order, and every codec and the
// field-by-field equality walk that one list:
//
//   static constexpr auto fields() {
//       return std::tuple{field("id", &ActionItem::id), field("task", &ActionItem::task), ...};
//   }
//
// A member of type std::optional<T> is an optional key; any other member is
// required. A field whose value is written as text by its own rule (an
// enumeration, a file URL) names a form: a type with static
// `toText(const T&)` and `fromText(std::string_view) -> std::optional<T>`.

#include "base/CanonicalText.h"
#include "base/Date.h"
#include "base/Text.h"
#include "base/Uuid.h"

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace nembit::fields {

struct PlainForm {};

template <typename Owner, typename Member, typename Form = PlainForm>
struct Field {
    std::string_view key;
    Member Owner::*member;
    using owner_type = Owner;
    using member_type = Member;
    using form_type = Form;
};

template <typename Form = PlainForm, typename Owner, typename Member>
constexpr Field<Owner, Member, Form> field(std::string_view key, Member Owner::*member) {
    return {key, member};
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {
    using value_type = T;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T, typename = void>
struct HasFields : std::false_type {};
template <typename T>
struct HasFields<T, std::void_t<decltype(T::fields())>> : std::true_type {};

template <typename T, typename F>
constexpr void forEachField(F&& visit) {
    std::apply([&](const auto&... f) { (visit(f), ...); }, T::fields());
}

// Equality of values, texts compared by canonical equivalence.
template <typename T>
bool valueEqual(const T& a, const T& b);

template <typename T>
bool recordEqual(const T& a, const T& b) {
    bool equal = true;
    std::apply([&](const auto&... f) { ((equal = equal && valueEqual(a.*(f.member), b.*(f.member))), ...); },
               T::fields());
    return equal;
}

template <typename T>
bool valueEqual(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, std::string>) {
        return canonicallyEqual(a, b);
    } else if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) return false;
        return !a || valueEqual(*a, *b);
    } else if constexpr (IsVector<T>::value) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!valueEqual(a[i], b[i])) return false;
        return true;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (!canonicallyEqual(i->first, j->first) || !canonicallyEqual(i->second, j->second)) return false;
        return true;
    } else if constexpr (HasFields<T>::value) {
        return recordEqual(a, b);
    } else {
        return a == b;
    }
}

// A hash consistent with valueEqual: texts hash by their composed form.
template <typename T>
std::size_t valueHash(const T& value);

inline void combineHash(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

template <typename T>
std::size_t recordHash(const T& record) {
    std::size_t seed = 0;
    std::apply([&](const auto&... f) { (combineHash(seed, valueHash(record.*(f.member))), ...); }, T::fields());
    return seed;
}

template <typename T>
std::size_t valueHash(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return std::hash<std::string>{}(canonicallyComposed(value));
    } else if constexpr (IsOptional<T>::value) {
        return value ? valueHash(*value) * 31 + 1 : 0;
    } else if constexpr (IsVector<T>::value) {
        std::size_t seed = value.size();
        for (const auto& element : value) combineHash(seed, valueHash(element));
        return seed;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        std::size_t seed = value.size();
        for (const auto& [k, v] : value) {
            combineHash(seed, valueHash(k));
            combineHash(seed, valueHash(v));
        }
        return seed;
    } else if constexpr (HasFields<T>::value) {
        return recordHash(value);
    } else if constexpr (std::is_enum_v<T>) {
        return std::hash<std::underlying_type_t<T>>{}(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same_v<T, Date>) {
        return std::hash<double>{}(value.secondsSinceReferenceDate);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return std::filesystem::hash_value(value);
    } else {
        return std::hash<T>{}(value);
    }
}

// Makes a value fit to store, where it enters the library: text that is not
// UTF-8 gets U+FFFD in place of each bad sequence, and a number that is not
// finite is not kept (an optional one becomes absent, any other zero). True
// when anything changed.
template <typename T>
bool clean(T& value);

template <typename T>
bool cleanRecord(T& record) {
    bool changed = false;
    std::apply([&](const auto&... f) { ((changed = clean(record.*(f.member)) || changed), ...); }, T::fields());
    return changed;
}

template <typename T>
bool isFiniteNumber(const T& value) {
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(value);
    else if constexpr (std::is_same_v<T, Date>) return std::isfinite(value.secondsSinceReferenceDate);
    else return true;
}

template <typename T>
bool clean(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (text::isValidUtf8(value)) return false;
        value = text::withValidUtf8(value);
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (!value) return false;
        if (!isFiniteNumber(*value)) {
            value.reset();
            return true;
        }
        return clean(*value);
    } else if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, Date>) {
        if (isFiniteNumber(value)) return false;
        value = T{};
        return true;
    } else if constexpr (IsVector<T>::value) {
        bool changed = false;
        for (auto& element : value) changed = clean(element) || changed;
        return changed;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        bool changed = false;
        for (const auto& [k, v] : value) changed = changed || !text::isValidUtf8(k) || !text::isValidUtf8(v);
        if (!changed) return false;
        T cleaned;
        for (const auto& [k, v] : value) cleaned.insert_or_assign(text::withValidUtf8(k), text::withValidUtf8(v));
        value = std::move(cleaned);
        return true;
    } else if constexpr (HasFields<T>::value) {
        return cleanRecord(value);
    } else {
        return false;
    }
}

// For hashed containers of records: std::unordered_set<ChatMessage, fields::Hash>.
struct Hash {
    template <typename T>
    std::size_t operator()(const T& record) const {
        return recordHash(record);
    }
};

} // namespace nembit::fields
