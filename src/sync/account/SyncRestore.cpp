/*
 * Puts one item that sync set aside back into the library store for its kind. The entry is rebuilt
 * inside the callback given to takeEntry, and the library's stores are changed only once that call
 * has returned true. A recording the library already holds is not replaced: it only gains the
 * audio and attachment names.
 */
#include "sync/account/SyncRestore.h"

#include "base/FieldTableJson.h"
#include "base/Json.h"
#include "chat/LibraryChatStore.h"
#include "chat/LibraryConversation.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"

#include <system_error>

namespace nembit {

namespace fs = std::filesystem;

namespace {

std::optional<LibraryConversation> keptConversation(const SyncRemovedStore::Entry& entry, Date now) {
    // A payload that does not parse or decode becomes nullopt, which makes the callback in restore
    // return false instead of throwing through takeEntry.
    try {
        auto conversation = json::decode<LibraryConversation>(json::parse(entry.payload));
        // The entry's id replaces the one in the payload.
        conversation.id = entry.id;
        conversation.updatedAt = now;
        return conversation;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

bool SyncRestore::restore(const Parts& parts, const SyncRemovedStore::Entry& entry, Date now) {
    if (!parts.removed || !parts.recordings || !parts.folders || !parts.chats) return false;
    const SyncRemovedStore removed = parts.removed();
    const AudioRecordingSession* held = parts.recordings->recording(entry.id);
    const std::optional<fs::path> heldAudio = held ? std::optional<fs::path>(held->localAudioURL) : std::nullopt;
    std::optional<AudioRecordingSession> recording;
    std::optional<LibraryConversation> conversation;
    std::optional<ClientFolder> folder;
    // The kind and content come from the entry takeEntry hands over; the caller's entry supplies
    // only the id.
    const bool taken = removed.takeEntry(entry.id, [&](const SyncRemovedStore::Entry& kept) {
        switch (kept.kind) {
        case SyncKind::recording:
            recording = removed.restoreRecording(kept, parts.recordingsFolder, heldAudio, now);
            return recording.has_value();
        case SyncKind::conversation:
            conversation = keptConversation(kept, now);
            return conversation.has_value();
        case SyncKind::folder:
            folder = SyncRemovedStore::restoreFolder(kept, now);
            return folder.has_value();
        // No single item stands for this kind, so it falls through to false.
        case SyncKind::library:
            break;
        }
        return false;
    });
    if (!taken) return false;
    if (conversation) parts.chats->restore(*conversation);
    if (folder) parts.folders->add(*folder);
    if (!recording) return true;
    if (!held) {
        parts.recordings->addIfAbsent(*recording);
        return true;
    }
    // The library holds the recording again: its own text stays.
    std::error_code ec;
    // With the error code, a failed lookup counts as no file: the held recording keeps its audio
    // path, and the attachment names are still added.
    if (fs::is_regular_file(recording->localAudioURL, ec)) {
        const auto size = fileSizeOfItem(recording->localAudioURL).value_or(0);
        parts.recordings->setLocalAudio(entry.id, recording->localAudioURL, static_cast<std::int64_t>(size));
    }
    parts.recordings->addAttachmentNames(recording->attachmentFileNames.value_or(std::vector<std::string>{}),
                                         entry.id);
    return true;
}

} // namespace nembit
