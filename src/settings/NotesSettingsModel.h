#pragma once

#include "base/Signal.h"
#include "library/SummaryTemplate.h"
#include "notes/CustomSummaryTemplate.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nembit {

class AppSettings;
class CustomSummaryTemplateStore;

// What the Notes tab shows and does, without a display: the language of the
// notes, the default template, the Teams delivery switch, the own templates
// and the built-ins by category. Main thread; every action is finished when
// it returns.
class NotesSettingsModel {
public:
    NotesSettingsModel(AppSettings& settings, CustomSummaryTemplateStore& store);
    NotesSettingsModel(const NotesSettingsModel&) = delete;
    NotesSettingsModel& operator=(const NotesSettingsModel&) = delete;

    // After a setting, the store or an expansion changed; the settings and the
    // store are also changed elsewhere, so the page follows them.
    Signal<> changed;
    // After the list of own templates changed, which reshapes the page.
    Signal<> templatesChanged;

    static const std::vector<std::string>& languages();
    // None when the stored language is none of the offered ones; it is left as it is.
    std::optional<std::size_t> languageIndex() const;
    void selectLanguage(const std::string& language);

    // Every built-in in list order, then every own template in stored order.
    std::vector<std::string> templateNames() const;
    // None when the default names no template.
    std::optional<std::size_t> defaultIndex() const;
    bool isDefault(const std::string& name) const;
    void setDefault(const std::string& name);

    bool sendToTeams() const;
    void setSendToTeams(bool on);

    const std::vector<CustomSummaryTemplate>& ownTemplates() const;
    // The built-ins by category, categories in order of first appearance.
    static std::vector<std::pair<std::string, std::vector<SummaryTemplate>>> builtInGroups();

    // Expansion goes by name, so two templates of one name open together.
    bool isExpanded(const std::string& name) const { return expanded_.contains(name); }
    void toggleExpanded(const std::string& name);
    std::string expandLabel(const std::string& name) const;

    static std::string deleteTitle(const CustomSummaryTemplate& templ);
    std::string deleteMessage(const CustomSummaryTemplate& templ) const;
    // The default falls back to the first built-in before the template goes.
    void deleteTemplate(const CustomSummaryTemplate& templ);
    void saveTemplate(const CustomSummaryTemplate& templ);

    AppSettings& settings() { return settings_; }

    static constexpr const char* emptyNote =
        "Make a template with your own headings, for client calls, audits or anything else you record.";

private:
    AppSettings& settings_;
    CustomSummaryTemplateStore& store_;
    std::set<std::string> expanded_;
    Connection settingsChanged_;
    Connection storeChanged_;
};

} // namespace nembit
