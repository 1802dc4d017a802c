#pragma once

#include "library/TranscriptionQueueLedger.h"

#include <string_view>

namespace nembit {

class UserDefaults;

// The transcription queue's ledger in a user-defaults store.
class DefaultsTranscriptionQueueLedger final : public TranscriptionQueueLedger {
public:
    static constexpr std::string_view kKey = "transcriptionQueue.items";
    // A stored value that could not be read whole is copied here before
    // anything can overwrite it.
    static constexpr std::string_view kUnreadableKey = "transcriptionQueue.items.unreadable";
    // The audio file names, a JSON object of file names by recording id.
    static constexpr std::string_view kAudioNamesKey = "transcriptionQueue.audioFiles";

    explicit DefaultsTranscriptionQueueLedger(UserDefaults& defaults) : defaults_(defaults) {}

    // One item that cannot be read costs only that item.
    std::vector<TranscriptionQueueItem> load() override;
    // An empty list removes the key; a list that cannot be encoded leaves the old value.
    // On disk when it returns (unless the disk stalls).
    void save(const std::vector<TranscriptionQueueItem>& items) override;
    // A value that does not read gives none; written with the next save.
    std::map<Uuid, std::string> loadAudioNames() override;
    void saveAudioNames(const std::map<Uuid, std::string>& names) override;

private:
    UserDefaults& defaults_;
};

} // namespace nembit
