/*
 * Keeps a working copy of a summary template while it is edited and turns it into a finished one.
 * The constructor fills the copy from the existing template or starts a blank one, and the setters
 * change sections by id. save runs the same check as problem before building anything, then
 * returns the template for the caller to keep; the only setting it writes itself is the default
 * template's name.
 */
#include "settings/TemplateEditorModel.h"

#include "app/AppSettings.h"
#include "base/Text.h"
#include "library/LocaleSearch.h"

#include <algorithm>

namespace nembit {

namespace {
// Each section gets its own id, because the setters and removeSection find sections by id alone.
CustomSummaryTemplate::SectionSpec emptySection() { return {Uuid::random(), {}, {}}; }
} // namespace

TemplateEditorModel::TemplateEditorModel(std::optional<CustomSummaryTemplate> existing)
    : existing_(std::move(existing)) {
    if (existing_) {
        name_ = existing_->name;
        sections_ = existing_->sections;
    } else {
        sections_.push_back(emptySection());
    }
}

void TemplateEditorModel::setHeading(const Uuid& id, std::string heading) {
    for (auto& section : sections_)
        if (section.id == id) section.heading = heading;
}

void TemplateEditorModel::setInstruction(const Uuid& id, std::string instruction) {
    for (auto& section : sections_)
        if (section.id == id) section.instruction = instruction;
}

void TemplateEditorModel::addSection() { sections_.push_back(emptySection()); }

void TemplateEditorModel::removeSection(const Uuid& id) {
    if (!canRemoveSections()) return;
    std::erase_if(sections_, [&](const auto& section) { return section.id == id; });
}

std::optional<std::string> TemplateEditorModel::problem() const {
    const auto name = text::trimmed(name_);
    if (name.empty()) return "Give the template a name.";
    // Both sides are lowercased after trimming, so if a built-in is called "Meeting", a typed "
    // meeting " is refused too.
    const auto folded = LocaleSearch::lowercased(name);
    for (const auto& builtIn : SummaryTemplate::builtIn())
        if (LocaleSearch::lowercased(builtIn.name) == folded) return "A built-in template is already called " + name + ".";
    if (std::none_of(sections_.begin(), sections_.end(),
                     [](const auto& section) { return !text::trimmed(section.heading).empty(); }))
        return "Add at least one section with a heading.";
    return std::nullopt;
}

std::optional<CustomSummaryTemplate> TemplateEditorModel::save(AppSettings& settings) const {
    if (problem()) return std::nullopt;
    CustomSummaryTemplate out;
    out.id = existing_ ? existing_->id : Uuid::random();
    out.name = text::trimmed(name_);
    for (const auto& section : sections_) {
        CustomSummaryTemplate::SectionSpec copy{section.id, text::trimmed(section.heading),
                                                text::trimmed(section.instruction)};
        // problem has already found a heading that is not blank, so at least one section survives;
        // an instruction under a blank heading goes with it.
        if (!copy.heading.empty()) out.sections.push_back(std::move(copy));
    }
    // The default is held by name, not id, so a rename has to be carried over. existing_ still has
    // the old name to compare with.
    if (existing_ && out.name != existing_->name && settings.defaultTheme() == existing_->name)
        settings.setDefaultTheme(out.name);
    return out;
}

} // namespace nembit
