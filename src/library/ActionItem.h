#pragma once

#include "base/Date.h"
#include "base/FieldTable.h"
#include "base/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <tuple>

namespace nembit {

// One to-do of a recording. `dueDate` is the note writer's own words, never a date.
struct ActionItem {
    Uuid id;
    std::string task;
    std::optional<std::string> assignee;
    std::optional<std::string> dueDate;
    bool isCompleted = false;
    std::optional<Date> updatedAt;
    // Carried unchanged when they arrive in stored or synced records; never set here.
    std::optional<std::string> summaryWrittenBy;
    std::optional<Date> importedAt;

    static constexpr auto fields() {
        using fields::field;
        using A = ActionItem;
        return std::tuple{field("id", &A::id),
                          field("task", &A::task),
                          field("assignee", &A::assignee),
                          field("dueDate", &A::dueDate),
                          field("isCompleted", &A::isCompleted),
                          field("updatedAt", &A::updatedAt),
                          field("summaryWrittenBy", &A::summaryWrittenBy),
                          field("importedAt", &A::importedAt)};
    }
    friend bool operator==(const ActionItem& a, const ActionItem& b) { return fields::recordEqual(a, b); }
};

void to_json(nlohmann::ordered_json& j, const ActionItem& value);
void from_json(const nlohmann::ordered_json& j, ActionItem& value);

} // namespace nembit
