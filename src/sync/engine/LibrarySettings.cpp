/*
 * Turns the library's shared settings into the JSON object that sync carries, and back. Both
 * directions go through json::Json and SyncJsonBridge, with an IsoDateScope alive while templates
 * and cards are converted so that their dates take the sync form.
 */
#include "sync/engine/LibrarySettings.h"

#include "base/Json.h"
#include "library/sync/SyncJsonBridge.h"

namespace nembit {

JSONValue::Object LibrarySettings::object() const {
    json::Json j = json::Json::object();
    {
        json::IsoDateScope isoDates;
        j["customWords"] = json::encode(customWords);
        j["defaultTheme"] = defaultTheme;
        j["templates"] = json::encode(templates);
        // Absent settings leave their key out altogether instead of writing null.
        if (pocketPairingKey) j["pocketPairingKey"] = *pocketPairingKey;
        if (pocketDeviceNickname) j["pocketDeviceNickname"] = *pocketDeviceNickname;
        if (pocketCards) {
            json::Json cards = json::Json::object();
            for (const auto& [name, record] : *pocketCards) cards[name] = record;
            j["pocketCards"] = std::move(cards);
        }
    }
    JSONValue value = SyncJsonBridge::fromJson(j);
    return std::move(*value.object());
}

LibrarySettings LibrarySettings::fromObject(const JSONValue::Object& object) {
    const json::Json j = SyncJsonBridge::toJson(JSONValue(object));
    json::IsoDateScope isoDates;
    LibrarySettings settings;
    settings.customWords = json::get<std::vector<std::string>>(j, "customWords");
    settings.defaultTheme = json::get<std::string>(j, "defaultTheme");
    settings.templates = json::get<std::vector<CustomSummaryTemplate>>(j, "templates");
    settings.pocketPairingKey = json::getOptional<std::string>(j, "pocketPairingKey");
    settings.pocketDeviceNickname = json::getOptional<std::string>(j, "pocketDeviceNickname");
    // A missing key and an explicit null both leave pocketCards absent, whereas an empty object
    // gives a present but empty map; any other form is refused through wrongForm.
    if (const auto it = j.find("pocketCards"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) json::wrongForm("an object of cards");
        PocketCardMap cards;
        for (auto card = it->begin(); card != it->end(); ++card) cards[card.key()] = card->get<PocketCardRecord>();
        settings.pocketCards = std::move(cards);
    }
    return settings;
}

} // namespace nembit
