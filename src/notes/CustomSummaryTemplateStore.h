#pragma once

#include "base/Signal.h"
#include "notes/CustomSummaryTemplate.h"

#include <vector>

namespace nembit {

class Clock;
class UserDefaults;

// The user's own summary templates, kept in the defaults after every change.
// Main thread only; code elsewhere reads the saved list through loadAll.
class CustomSummaryTemplateStore {
public:
    static constexpr const char* defaultsKey = "nembit.customSummaryTemplates.v1";

    CustomSummaryTemplateStore(UserDefaults& defaults, Clock& clock);
    static CustomSummaryTemplateStore& shared();

    const std::vector<CustomSummaryTemplate>& templates() const { return templates_; }
    // Adds a new template or replaces the one with its id, stamping it later than the one it replaces.
    void save(CustomSummaryTemplate templ);
    void remove(const Uuid& id);
    // Sync only: the list as it came.
    void applySynced(std::vector<CustomSummaryTemplate> templates);
    // The built-ins followed by the user's templates.
    std::vector<SummaryTemplate> allTemplates() const;

    // The saved list. A template that cannot be read is skipped, so it costs only itself.
    static std::vector<CustomSummaryTemplate> loadAll(const UserDefaults& defaults);
    // The saved list as summary templates, for lookups by name.
    static std::vector<SummaryTemplate> loadAllAsTemplates(const UserDefaults& defaults);

    Signal<> changed;

private:
    void persist();

    UserDefaults& defaults_;
    Clock& clock_;
    std::vector<CustomSummaryTemplate> templates_;
};

} // namespace nembit
