/*
 * Loads a store's array file in up to two passes: a strict one that must succeed whole and, once a
 * failing file has been moved aside, a lenient one that counts what it keeps and what it drops.
 */
#include "base/JsonArrayFile.h"

#include "base/AtomicFile.h"

namespace nembit {

std::optional<JsonArrayFileLoad> readJsonArrayFile(const std::filesystem::path& file, Date now,
                                                   const std::function<void(const json::Json&)>& add,
                                                   const std::function<void()>& clear) {
    std::optional<std::string> data;
    try {
        data = readFileIfExists(file);
    } catch (const std::exception&) {
        return JsonArrayFileLoad{std::nullopt, 0, 0, true};
    }
    if (!data) return std::nullopt;

    std::optional<json::Json> parsed;
    try {
        parsed = json::parse(*data);
        if (!parsed->is_array()) json::wrongForm("an array");
        for (const auto& element : *parsed) add(element);
        return std::nullopt;
    } catch (const std::exception&) {
        // Drops what the strict pass added: if the third element failed, the first two would
        // otherwise be in the list twice.
        clear();
    }
    // One bad element must not cost the others.
    const auto aside = setFileAside(file, fileTimeStamp(now), ".json");
    // The file is still in its place, so a write would replace it.
    if (!aside) return JsonArrayFileLoad{std::nullopt, 0, 0, true};
    JsonArrayFileLoad load{*aside, 0, 0, false};
    // If the text itself did not parse, there are no elements to try and both counts stay 0.
    if (parsed && parsed->is_array()) {
        for (const auto& element : *parsed) {
            try {
                add(element);
                ++load.kept;
            } catch (const std::exception&) {
                ++load.unreadable;
            }
        }
    }
    return load;
}

} // namespace nembit
