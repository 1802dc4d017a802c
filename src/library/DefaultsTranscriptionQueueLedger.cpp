#include "library/DefaultsTranscriptionQueueLedger.h"

#include "base/Json.h"
#include "base/Log.h"
#include "base/UserDefaults.h"

namespace nembit {

std::vector<TranscriptionQueueItem> DefaultsTranscriptionQueueLedger::load() {
    const auto bytes = defaults_.data(kKey);
    if (!bytes) return {};
    std::vector<TranscriptionQueueItem> items;
    std::size_t unreadable = 0;
    try {
        const json::Json list = json::parse(*bytes);
        if (!list.is_array()) throw json::DecodeError("The queue is not a list.");
        for (const auto& element : list) {
            try {
                items.push_back(json::decode<TranscriptionQueueItem>(element));
            } catch (const json::DecodeError&) {
                ++unreadable;
            }
        }
    } catch (const json::DecodeError&) {
        unreadable = 1;
        items.clear();
    }
    if (unreadable && defaults_.data(kUnreadableKey) != bytes) {
        defaults_.setData(kUnreadableKey, *bytes);
        logLine("nembit", "queue: " + std::to_string(unreadable) +
                              " saved item(s) could not be read; the saved list is kept under \"" +
                              std::string(kUnreadableKey) + "\"");
    }
    return items;
}

void DefaultsTranscriptionQueueLedger::save(const std::vector<TranscriptionQueueItem>& items) {
    if (items.empty()) {
        defaults_.remove(kKey);
    } else {
        try {
            defaults_.setData(kKey, json::dump(json::encode(items)));
        } catch (const json::EncodeError&) {
            // The previous list stays; the queue in memory goes on.
            return;
        }
    }
    // What a restart resumes, and an attempt counted before the job it counts, is on
    // disk before the job runs: a recogniser that crashes the app at once is given up
    // after its attempts instead of being started again for ever.
    defaults_.persist();
}

std::map<Uuid, std::string> DefaultsTranscriptionQueueLedger::loadAudioNames() {
    std::map<Uuid, std::string> names;
    const auto bytes = defaults_.data(kAudioNamesKey);
    if (!bytes) return names;
    try {
        const json::Json object = json::parse(*bytes);
        if (!object.is_object()) return names;
        for (auto it = object.begin(); it != object.end(); ++it)
            if (const auto id = Uuid::parse(it.key()); id && it.value().is_string())
                names.emplace(*id, it.value().get<std::string>());
    } catch (const json::DecodeError&) {
    }
    return names;
}

void DefaultsTranscriptionQueueLedger::saveAudioNames(const std::map<Uuid, std::string>& names) {
    if (names.empty()) {
        defaults_.remove(kAudioNamesKey);
        return;
    }
    json::Json object = json::Json::object();
    for (const auto& [id, name] : names) object[id.toString()] = name;
    defaults_.setData(kAudioNamesKey, json::dump(object));
}

} // namespace nembit
