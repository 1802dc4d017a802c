#pragma once

#include "base/Error.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "platform/crypto/SecretBytes.h"
#include "sync/crypto/SyncClient.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace nembit {

class Executor;
class RecordingStore;
class UserDefaults;
struct AudioRecordingSession;

enum class ArchivedAudioFailure { needsKey, unreadable, noLongerBackedUp, damaged };

// A failure particular to archived audio; its text is what the user reads.
class ArchivedAudioError : public CaseError<ArchivedAudioFailure> {
public:
    static ArchivedAudioError needsKey();
    static ArchivedAudioError unreadable();
    static ArchivedAudioError noLongerBackedUp();
    // The key opened the copy in part: it came back cut short or damaged.
    static ArchivedAudioError damaged();

private:
    using CaseError::CaseError;
};

// Fetches a recording's audio from the service's archive when this computer
// holds the recording but not its audio: downloaded into a private file,
// opened with the library key when it is sealed, and put where the
// recording expects its audio. Main thread; downloading and opening run on
// the background executor.
class ArchivedAudio {
public:
    struct Dependencies {
        RecordingStore* store = nullptr;
        // The service client of the signed-in account, or nothing.
        std::function<std::optional<SyncClient>()> client;
        std::function<bool()> isSignedIn;
        // The library key stored for the signed-in account, or nothing.
        std::function<std::optional<SecretBytes>()> libraryKey;
        // Holds the list of expired backups.
        UserDefaults* defaults = nullptr;
        Executor* background = nullptr;
    };

    explicit ArchivedAudio(Dependencies deps);
    ~ArchivedAudio();
    ArchivedAudio(const ArchivedAudio&) = delete;
    ArchivedAudio& operator=(const ArchivedAudio&) = delete;

    static ArchivedAudio& shared();
    // How the shared instance is made; the composition root installs it at launch.
    static void installShared(std::function<std::unique_ptr<ArchivedAudio>()> make);

    // Told whenever `downloading` changes.
    Signal<> changed;
    // The recordings whose audio is being fetched or opened now.
    const std::set<Uuid>& downloading() const { return downloading_; }

    // Whether the recording's audio is missing here and the service's archive can give it back.
    bool isAvailable(const AudioRecordingSession& recording) const;
    // Fetches, opens and installs the recording's audio; `done` gets nothing
    // once the library points at a playable file, else the failure
    // (SyncTransportError, ArchivedAudioError or the file system's error).
    // A call for a recording already downloading ends with that fetch.
    void open(const AudioRecordingSession& recording, std::function<void(std::exception_ptr)> done);

    // Where audio for `recording` may go: `wanted`, unless a file stands there
    // that another recording of `store` points at; then the first free
    // "name 2.ext", "name 3.ext", ... beside it.
    static std::filesystem::path installPlace(const RecordingStore& store, const Uuid& recording,
                                              const std::filesystem::path& wanted);

private:
    void fetched(const Uuid& id, SyncClient::Download download, std::function<void(std::exception_ptr)> done);
    void install(const Uuid& id, const std::filesystem::path& download, const std::filesystem::path& opened,
                 std::function<void(std::exception_ptr)> done);
    void end(const Uuid& id, const std::function<void(std::exception_ptr)>& done, std::exception_ptr failure);
    Executor& background() const;

    Dependencies deps_;
    std::set<Uuid> downloading_;
    std::map<Uuid, std::vector<std::function<void(std::exception_ptr)>>> waiters_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace nembit
