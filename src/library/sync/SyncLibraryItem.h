#pragma once

#include "base/Uuid.h"

#include <string_view>

namespace nembit {

// The one synced unit of kind `library`: the library settings.
struct SyncLibraryItem {
    static constexpr std::string_view key = "00000000-0000-4000-8000-000000000001";
    static Uuid id() { return *Uuid::parse(key); }
};

} // namespace nembit
