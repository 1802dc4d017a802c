#pragma once

// JSON coding of records that list their fields (base/FieldTable.h), with the
// strict rules of base/Json.h. Include from .cpp files only.

#include "base/FieldTable.h"
#include "base/Json.h"

namespace nembit::fields {

template <typename Form, typename T>
json::Json encodeValue(const T& value) {
    if constexpr (std::is_same_v<Form, PlainForm>)
        return json::Codec<T>::encode(value);
    else
        return json::Json(std::string(Form::toText(value)));
}

template <typename Form, typename T>
T decodeValue(const json::Json& j) {
    if constexpr (std::is_same_v<Form, PlainForm>) {
        return json::Codec<T>::decode(j);
    } else {
        if (!j.is_string()) json::wrongForm(Form::expected);
        auto value = Form::fromText(j.get_ref<const std::string&>());
        if (!value) json::wrongForm(Form::expected);
        return std::move(*value);
    }
}

// Writes every required field and every present optional one, in field order.
template <typename T>
void encodeFields(json::Json& j, const T& record) {
    forEachField<T>([&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        using M = typename F::member_type;
        using Form = typename F::form_type;
        const M& m = record.*(f.member);
        try {
            if constexpr (IsOptional<M>::value) {
                if (m) j[std::string(f.key)] = encodeValue<Form, typename IsOptional<M>::value_type>(*m);
            } else {
                j[std::string(f.key)] = encodeValue<Form, M>(m);
            }
        } catch (const json::EncodeError& e) {
            throw json::EncodeError(std::string(e.what()) + " (in \"" + std::string(f.key) + "\")");
        }
    });
}

// A missing or null required key fails; a missing or null optional key is
// absent; unknown keys are ignored.
template <typename T>
void decodeFields(const json::Json& j, T& record) {
    forEachField<T>([&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        using M = typename F::member_type;
        using Form = typename F::form_type;
        const auto it = j.find(f.key);
        const bool absent = it == j.end() || it->is_null();
        if constexpr (IsOptional<M>::value) {
            if (absent) {
                (record.*(f.member)).reset();
                return;
            }
        } else if (absent) {
            throw json::DecodeError("The required value \"" + std::string(f.key) + "\" is missing.");
        }
        try {
            if constexpr (IsOptional<M>::value)
                record.*(f.member) = decodeValue<Form, typename IsOptional<M>::value_type>(*it);
            else
                record.*(f.member) = decodeValue<Form, M>(*it);
        } catch (const json::DecodeError& e) {
            json::rethrowInKey(f.key, e);
        }
    });
}

} // namespace nembit::fields
