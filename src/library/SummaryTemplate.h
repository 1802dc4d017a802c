#pragma once

#include <string>
#include <vector>

namespace nembit {

// A template the notes are written in, named by the recordings that use it.
struct SummaryTemplate {
    std::string name;
    std::string category;

    // The built-in templates in their fixed order; "Meeting" comes first.
    static const std::vector<SummaryTemplate>& builtIn();
};

} // namespace nembit
