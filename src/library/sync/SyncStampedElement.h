#pragma once

#include "base/Date.h"
#include "base/Uuid.h"

#include <concepts>
#include <optional>

namespace nembit {

// A list element that sync merges by identity: equality, a UUID `id`, and a
// readable and writable change stamp (absent: never stamped).
template <typename T>
concept SyncStampedElement = std::equality_comparable<T> && requires(T element, const T& constElement) {
    { constElement.id } -> std::convertible_to<Uuid>;
    { element.updatedAt } -> std::same_as<std::optional<Date>&>;
};

} // namespace nembit
