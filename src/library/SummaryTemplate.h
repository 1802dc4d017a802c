#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nembit {

// A template the notes are written in, named by the recordings that use it.
// Two templates are the same template when their names are equal.
struct SummaryTemplate {
    struct Section {
        std::string heading;
        // What belongs under the heading.
        std::string instruction;
    };

    std::string name;
    std::string category;
    std::string subtitle;
    std::vector<Section> sections;

    SummaryTemplate() = default;
    // Without a subtitle, the headings joined by " · ".
    SummaryTemplate(std::string name, std::string category, std::optional<std::string> subtitle,
                    std::vector<Section> sections);

    // The built-in templates in their fixed order; "Meeting" comes first.
    static const std::vector<SummaryTemplate>& all();
    static const std::vector<SummaryTemplate>& builtIn() { return all(); }
    // The template to write notes with for a stored name: old names are mapped to their current ones,
    // the user's templates (in stored order) come before the built-ins, and anything else is "Meeting".
    static SummaryTemplate named(std::string_view name, const std::vector<SummaryTemplate>& custom = {});

    static const std::vector<std::string>& groupOrder();
    static const std::vector<std::string>& pillNames();
    // The category of every template the user made.
    static constexpr std::string_view customCategory = "Your templates";

    // The section guidance of the notes prompt; empty without sections.
    std::string sectionInstructions() const;
    // The JSON shape the notes prompt asks for, one entry per section.
    std::string responseSchema() const;

    friend bool operator==(const SummaryTemplate& a, const SummaryTemplate& b) { return a.name == b.name; }
};

// The languages notes can be written in.
struct SummaryLanguageOptions {
    static const std::vector<std::string>& all();
};

} // namespace nembit
