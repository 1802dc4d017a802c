/*
 * Maps each sync kind to its text and back through one shared table, so both directions agree.
 */
#include "library/sync/SyncKind.h"

#include <array>
#include <utility>

namespace nembit {

namespace {
constexpr std::array<std::pair<SyncKind, std::string_view>, 4> kNames{{
    {SyncKind::recording, "recording"},
    {SyncKind::folder, "folder"},
    {SyncKind::conversation, "conversation"},
    {SyncKind::library, "library"},
}};
} // namespace

std::string_view toString(SyncKind kind) {
    for (const auto& [k, name] : kNames)
        if (k == kind) return name;
    // Reached only by a value outside the four enumerators, since the table holds all of them.
    return "recording";
}

std::optional<SyncKind> syncKindFromString(std::string_view text) {
    for (const auto& [k, name] : kNames)
        if (name == text) return k;
    return std::nullopt;
}

} // namespace nembit
