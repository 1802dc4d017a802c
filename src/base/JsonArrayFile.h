#pragma once

#include "base/Date.h"
#include "base/Json.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace nembit {

// How a store's JSON array file was found at start-up, when it was not simply read.
struct JsonArrayFileLoad {
    // Where an undecodable file was moved; nothing when it was not moved.
    std::optional<std::filesystem::path> setAside;
    std::size_t kept = 0;
    std::size_t unreadable = 0;
    // The file could not be read or moved aside: the store must not write it this launch.
    bool writesBlocked = false;
};

// Reads a store file holding one JSON array, element by element through
// `add` (which throws for an element it cannot decode). A file that does not
// decode whole is moved aside as "<stem>.unreadable-<stamp>.json", never
// overwritten, and every element that still decodes is kept; one that exists
// but cannot be read is left alone. Nothing is reported for a missing or good file.
std::optional<JsonArrayFileLoad> readJsonArrayFile(const std::filesystem::path& file, Date now,
                                                   const std::function<void(const json::Json&)>& add,
                                                   const std::function<void()>& clear);

template <typename T>
std::vector<T> readJsonArrayFile(const std::filesystem::path& file, Date now,
                                 std::optional<JsonArrayFileLoad>& recovery) {
    std::vector<T> items;
    recovery = readJsonArrayFile(
        file, now, [&](const json::Json& element) { items.push_back(json::decode<T>(element)); },
        [&] { items.clear(); });
    return items;
}

} // namespace nembit
