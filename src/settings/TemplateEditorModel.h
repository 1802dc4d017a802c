#pragma once

#include "notes/CustomSummaryTemplate.h"

#include <optional>
#include <string>
#include <vector>

namespace nembit {

class AppSettings;

// The form of the template editor: a name and its sections, checked as they
// are typed. Nothing is stored until save; cancelling just drops the form.
class TemplateEditorModel {
public:
    // None: a new template, with one empty section.
    explicit TemplateEditorModel(std::optional<CustomSummaryTemplate> existing);

    bool isNew() const { return !existing_; }
    std::string title() const { return isNew() ? "New template" : "Edit template"; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::vector<CustomSummaryTemplate::SectionSpec>& sections() const { return sections_; }
    void setHeading(const Uuid& id, std::string heading);
    void setInstruction(const Uuid& id, std::string instruction);
    void addSection();
    // The last section stays: a template needs one to write under.
    bool canRemoveSections() const { return sections_.size() != 1; }
    void removeSection(const Uuid& id);

    // The first thing that stops a save, as the sentence the form shows.
    std::optional<std::string> problem() const;
    // The finished template: trimmed, blank headings dropped, ids kept. When the
    // default template is renamed the default follows it. None while the form
    // has a problem.
    std::optional<CustomSummaryTemplate> save(AppSettings& settings) const;

private:
    std::optional<CustomSummaryTemplate> existing_;
    std::string name_;
    std::vector<CustomSummaryTemplate::SectionSpec> sections_;
};

} // namespace nembit
