/*
 * Converts recordings between the form kept on this computer and the one that sync carries. On the
 * way out the local keys are dropped and the audio file's name is added. On the way in the same
 * keys are erased from the pulled value and filled again from the held copy or with fresh local
 * values, so they do not come from another device.
 */
#include "sync/engine/RecordingSyncCodec.h"

#include "base/AtomicFile.h"
#include "base/Json.h"
#include "library/sync/RecordingSync.h"
#include "library/sync/SyncDocument.h"
#include "library/sync/SyncJsonBridge.h"
#include "library/sync/SyncSchema.h"

#include <set>
#include <string_view>

namespace nembit {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return false;
    // The explicit length of 3 keeps the NUL in the search set; a plain string literal would end
    // before it. Separators are refused so that the name stays a single path component.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return name.front() != '.';
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

JSONValue::Object RecordingSyncCodec::object(const AudioRecordingSession& recording) {
    JSONValue::Object object = RecordingSync::jsonObject(recording);
    for (const auto& key : SyncSchema::localKeys(SyncKind::recording)) object.erase(key);
    object["audioFileName"] = recording.localAudioURL.filename().string();
    return object;
}

std::string RecordingSyncCodec::audioFileName(const std::optional<std::string>& suggested, const Uuid& id) {
    if (suggested && isPlainFileName(*suggested)) return *suggested;
    return id.toString() + ".wav";
}

AudioRecordingSession RecordingSyncCodec::record(JSONValue::Object object, const Uuid& id,
                                                 const AudioRecordingSession* held,
                                                 const fs::path& recordingsFolder) {
    std::optional<std::string> suggested;
    if (const auto it = object.find("audioFileName"); it != object.end() && it->second.string())
        suggested = *it->second.string();
    const std::string name = audioFileName(suggested, id);
    object.erase("audioFileName");
    // Whatever local keys the value carries are discarded before this computer's own are written
    // below.
    for (const auto& key : SyncSchema::localKeys(SyncKind::recording)) object.erase(key);
    const std::string idText = id.toString();
    object["id"] = idText;

    fs::path location;
    if (held) {
        location = held->localAudioURL;
    } else {
        // The id in front keeps two recordings with the same file name apart: for an id X,
        // "talk.wav" becomes "X-talk.wav", while "X.wav" already starts with the id and stays as
        // it is.
        location = recordingsFolder / (startsWith(name, idText) ? name : idText + "-" + name);
        // A name from another device must not lead out of the Recordings
        // folder, through a link planted there for instance.
        if (!isInsideFolder(location, recordingsFolder)) location = recordingsFolder / (idText + ".wav");
    }
    try {
        object["localAudioURL"] = AudioRecordingSession::FileURLForm::toText(location);
    } catch (const json::EncodeError&) {
        // A path that has no text form is reported as a malformed document, not as an encoding
        // failure.
        throw SyncDocument::Error(SyncDocument::Failure::malformed);
    }
    object["fileSizeBytes"] = static_cast<double>(held ? held->fileSizeBytes : 0);
    if (held && held->attachmentFileNames) {
        JSONValue::Array names(held->attachmentFileNames->begin(), held->attachmentFileNames->end());
        object["attachmentFileNames"] = std::move(names);
    }
    return SyncCoding::decodeRecord<AudioRecordingSession>(object);
}

bool RecordingSyncCodec::staysLocal(const AudioRecordingSession& recording) {
    static const std::set<std::string, std::less<>> kSamples{"sample_meeting_1.wav", "pocket_hardware_dump.wav",
                                                             "sample_meeting_3.wav"};
    return kSamples.count(recording.localAudioURL.filename().string()) > 0;
}

} // namespace nembit
