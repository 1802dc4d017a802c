/*
 * Joins the app settings and the template store into what the notes page shows, and passes the
 * page's actions on to them. Setters write to the settings or the store and fire nothing
 * themselves; the page hears of the result through the two signals connected in the constructor.
 * Only the set of expanded names belongs to the model, so toggling one fires changed directly.
 * Templates are matched to the default by name but removed by id.
 */
#include "settings/NotesSettingsModel.h"

#include "app/AppSettings.h"
#include "notes/CustomSummaryTemplateStore.h"

#include <algorithm>

namespace nembit {

NotesSettingsModel::NotesSettingsModel(AppSettings& settings, CustomSummaryTemplateStore& store)
    : settings_(settings), store_(store) {
    settingsChanged_ = settings_.changed.connect([this](std::string_view name) {
        // Other settings do not appear on this page, so their changes cause no redraw. A setting
        // newly shown here needs its name added.
        if (name == "summaryLanguage" || name == "defaultTheme" || name == "sendSummariesToTeams") changed();
    });
    storeChanged_ = store_.changed.connect([this] {
        // The page is reshaped for the new list first, then filled with current values by changed.
        templatesChanged();
        changed();
    });
}

const std::vector<std::string>& NotesSettingsModel::languages() { return SummaryLanguageOptions::all(); }

namespace {
std::optional<std::size_t> indexOf(const std::vector<std::string>& list, const std::string& value) {
    // Finds the first match, so where two templates share a name the earlier one is marked as the
    // default.
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end()) return std::nullopt;
    return static_cast<std::size_t>(found - list.begin());
}
} // namespace

std::optional<std::size_t> NotesSettingsModel::languageIndex() const {
    return indexOf(languages(), settings_.summaryLanguage());
}

void NotesSettingsModel::selectLanguage(const std::string& language) { settings_.setSummaryLanguage(language); }

std::vector<std::string> NotesSettingsModel::templateNames() const {
    std::vector<std::string> names;
    for (const auto& templ : store_.allTemplates()) names.push_back(templ.name);
    return names;
}

std::optional<std::size_t> NotesSettingsModel::defaultIndex() const {
    return indexOf(templateNames(), settings_.defaultTheme());
}

bool NotesSettingsModel::isDefault(const std::string& name) const { return settings_.defaultTheme() == name; }

void NotesSettingsModel::setDefault(const std::string& name) { settings_.setDefaultTheme(name); }

bool NotesSettingsModel::sendToTeams() const { return settings_.sendSummariesToTeams(); }

void NotesSettingsModel::setSendToTeams(bool on) { settings_.setSendSummariesToTeams(on); }

const std::vector<CustomSummaryTemplate>& NotesSettingsModel::ownTemplates() const { return store_.templates(); }

std::vector<std::pair<std::string, std::vector<SummaryTemplate>>> NotesSettingsModel::builtInGroups() {
    std::vector<std::pair<std::string, std::vector<SummaryTemplate>>> groups;
    for (const auto& templ : SummaryTemplate::builtIn()) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& entry) { return entry.first == templ.category; });
        // insert() may move the groups to new memory, so the iterator is taken from its result.
        // Categories A, B, A give two groups: A with the first and third template, B with the
        // second.
        if (group == groups.end()) group = groups.insert(groups.end(), {templ.category, {}});
        group->second.push_back(templ);
    }
    return groups;
}

void NotesSettingsModel::toggleExpanded(const std::string& name) {
    // erase() returns 0 when the name was not in the set, which means it was closed and is now
    // opened.
    if (!expanded_.erase(name)) expanded_.insert(name);
    changed();
}

std::string NotesSettingsModel::expandLabel(const std::string& name) const {
    return name + ", " + (isExpanded(name) ? "hide" : "show") + " its sections";
}

std::string NotesSettingsModel::deleteTitle(const CustomSummaryTemplate& templ) {
    return "Delete \u201C" + templ.name + "\u201D?";
}

std::string NotesSettingsModel::deleteMessage(const CustomSummaryTemplate& templ) const {
    // Names the same fallback that deleteTemplate() sets; the two must stay in step.
    if (isDefault(templ.name))
        return "It is your default template, so new recordings will start on " + SummaryTemplate::builtIn().front().name +
               " instead. Notes already made with it keep their sections.";
    return "Notes already made with it keep their sections. This cannot be undone.";
}

void NotesSettingsModel::deleteTemplate(const CustomSummaryTemplate& templ) {
    // Done before the removal, so the stored default does not name a template that is already
    // gone. front() needs at least one built-in.
    if (isDefault(templ.name)) settings_.setDefaultTheme(SummaryTemplate::builtIn().front().name);
    store_.remove(templ.id);
}

void NotesSettingsModel::saveTemplate(const CustomSummaryTemplate& templ) { store_.save(templ); }

} // namespace nembit
