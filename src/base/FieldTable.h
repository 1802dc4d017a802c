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

#include <cstddef>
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

} // namespace nembit::fields
