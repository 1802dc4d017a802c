/*
 * Keeps the user's templates in memory and writes the whole list to the defaults as one JSON array
 * after each change. The changing methods alter templates_ first and then call persist, which
 * saves and raises changed. The static loaders read the defaults directly, so they need no store
 * and see what was last saved.
 */
#include "notes/CustomSummaryTemplateStore.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace nembit {

CustomSummaryTemplateStore::CustomSummaryTemplateStore(UserDefaults& defaults, Clock& clock)
    : defaults_(defaults), clock_(clock), templates_(loadAll(defaults)) {}

CustomSummaryTemplateStore& CustomSummaryTemplateStore::shared() {
    static CustomSummaryTemplateStore store(UserDefaults::standard(), Clock::system());
    return store;
}

// A replaced template keeps its place in the list; a new one goes to the end.
void CustomSummaryTemplateStore::save(CustomSummaryTemplate templ) {
    const Date now = clock_.now();
    auto it = std::find_if(templates_.begin(), templates_.end(), [&](const auto& t) { return t.id == templ.id; });
    if (it != templates_.end()) {
        // Keeps stamps moving forward: with a stored stamp of 100.000 and a clock at 99.500, the
        // new stamp is 100.001. An equal time is also stepped on.
        const bool storedIsLater = it->updatedAt && it->updatedAt->secondsSinceReferenceDate >= now.secondsSinceReferenceDate;
        templ.updatedAt = storedIsLater ? it->updatedAt->adding(0.001) : now;
        *it = std::move(templ);
    } else {
        templ.updatedAt = now;
        templates_.push_back(std::move(templ));
    }
    persist();
}

// An unknown id removes nothing, but the list is still written and changed still raised.
void CustomSummaryTemplateStore::remove(const Uuid& id) {
    std::erase_if(templates_, [&](const auto& t) { return t.id == id; });
    persist();
}

// Stamps are left as they came; restamping here would make a synced template look like a local
// edit.
void CustomSummaryTemplateStore::applySynced(std::vector<CustomSummaryTemplate> templates) {
    templates_ = std::move(templates);
    persist();
}

std::vector<SummaryTemplate> CustomSummaryTemplateStore::allTemplates() const {
    std::vector<SummaryTemplate> out = SummaryTemplate::all();
    for (const auto& t : templates_) out.push_back(t.asSummaryTemplate());
    return out;
}

// Writes before it signals, so a listener that calls loadAll finds the new list. A failed write is
// logged, the list in memory keeps the change, and changed is still raised.
void CustomSummaryTemplateStore::persist() {
    try {
        json::Json array = json::Json::array();
        for (const auto& t : templates_) array.push_back(t);
        defaults_.setData(defaultsKey, json::dump(array));
    } catch (const std::exception& e) {
        logLine("CustomSummaryTemplateStore", std::string("not saved: ") + e.what());
    }
    changed();
}

// No saved data, text that does not parse and JSON that is not an array each give an empty list.
std::vector<CustomSummaryTemplate> CustomSummaryTemplateStore::loadAll(const UserDefaults& defaults) {
    std::vector<CustomSummaryTemplate> out;
    const auto data = defaults.data(defaultsKey);
    if (!data) return out;
    json::Json array;
    try {
        array = json::parse(*data);
    } catch (const json::DecodeError&) {
        return out;
    }
    if (!array.is_array()) return out;
    for (const auto& element : array) {
        try {
            out.push_back(element.get<CustomSummaryTemplate>());
        } catch (const std::exception&) {
            // One unreadable template is left out; the others still load.
        }
    }
    return out;
}

std::vector<SummaryTemplate> CustomSummaryTemplateStore::loadAllAsTemplates(const UserDefaults& defaults) {
    std::vector<SummaryTemplate> out;
    for (const auto& t : loadAll(defaults)) out.push_back(t.asSummaryTemplate());
    return out;
}

} // namespace nembit
