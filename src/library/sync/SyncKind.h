#pragma once

#include <optional>
#include <string_view>

namespace nembit {

// The kind of a synced item.
enum class SyncKind { recording, folder, conversation, library };

std::string_view toString(SyncKind kind);
std::optional<SyncKind> syncKindFromString(std::string_view text);

} // namespace nembit
