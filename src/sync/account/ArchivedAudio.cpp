/*
 * Brings a recording's audio back from the archive in steps that hop between the main thread and a
 * background executor. open downloads on the background, fetched decides on the main thread
 * whether the file must be decrypted, a second background task decrypts it, and install moves the
 * result into place and updates the library. Once a fetch has begun, its outcomes go through end,
 * which clears the recording from downloading_ and answers the caller and its waiters; only the
 * destruction of the object cuts this short. The temporary files are removed along the way, on
 * failure as well as success.
 */
#include "sync/account/ArchivedAudio.h"

#include "base/AtomicFile.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingStore.h"
#include "library/sync/SyncRemovedStore.h"
#include "outputs/AudioArchiveEncoder.h"
#include "sync/account/BackupExpiryStore.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransportError.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// A static inside the function is built on first use, so the maker can be installed without
// depending on the order in which global objects are initialised.
std::function<std::unique_ptr<ArchivedAudio>()>& installedMaker() {
    static std::function<std::unique_ptr<ArchivedAudio>()> make;
    return make;
}

// The error_code form does not throw on a file system error, so cleanup cannot replace the failure
// being reported; a file that is already gone is fine too.
void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

bool endsWithSealedExtension(const std::optional<std::string>& remotePath) {
    if (!remotePath) return false;
    std::string lower = *remotePath;
    // Taking unsigned char matters: std::tolower is undefined for negative values, which plain
    // char can give for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.ends_with(SyncCrypto::sealedAudioExtension);
}

// Compares the stored paths as written, without touching the disk. Recordings without a local path
// are skipped.
bool usedByAnother(const RecordingStore& store, const Uuid& recording, const fs::path& file) {
    return std::any_of(store.recordings().begin(), store.recordings().end(), [&](const AudioRecordingSession& r) {
        return r.id != recording && !r.localAudioURL.empty() && r.localAudioURL == file;
    });
}

// Moves `from` to `to`, which must be free; across file systems through a copy beside `to`.
void moveInto(const fs::path& from, const fs::path& to) {
    if (moveWithoutReplacing(from, to)) return;
    // Only EXDEV, a move between file systems, is worth retrying as a copy; any other error, such
    // as a destination already taken, is thrown.
    if (errno != EXDEV) throw std::system_error(errno, std::generic_category(), "Could not move the audio to " + to.string());
    // The copy goes into the destination's own folder under a random name, so the last step is
    // again a move and the final name never shows a half-written file.
    const fs::path incoming = to.parent_path() / (".nembit-incoming-" + Uuid::random().toLowerString());
    fs::copy_file(from, incoming);
    if (!moveWithoutReplacing(incoming, to)) {
        // Saved first, because the removal below may overwrite errno.
        const int error = errno;
        removeQuietly(incoming);
        throw std::system_error(error, std::generic_category(), "Could not move the audio to " + to.string());
    }
    removeQuietly(from);
}

} // namespace

ArchivedAudioError ArchivedAudioError::needsKey() {
    return {ArchivedAudioFailure::needsKey, SyncWording::playNeedsSync()};
}
ArchivedAudioError ArchivedAudioError::unreadable() {
    return {ArchivedAudioFailure::unreadable, SyncWording::audioUndecryptable()};
}
ArchivedAudioError ArchivedAudioError::noLongerBackedUp() {
    return {ArchivedAudioFailure::noLongerBackedUp, "No longer backed up."};
}
ArchivedAudioError ArchivedAudioError::damaged() {
    return {ArchivedAudioFailure::damaged, std::string(SyncWording::audioDamaged)};
}

ArchivedAudio::ArchivedAudio(Dependencies deps) : deps_(std::move(deps)) {}

ArchivedAudio::~ArchivedAudio() = default;

void ArchivedAudio::installShared(std::function<std::unique_ptr<ArchivedAudio>()> make) {
    installedMaker() = std::move(make);
}

ArchivedAudio& ArchivedAudio::shared() {
    // The maker is consulted once, on the first call; installing another after that has no effect
    // on the instance.
    static std::unique_ptr<ArchivedAudio> audio = [] {
        if (const auto& make = installedMaker()) return make();
        // Without the composition root: never signed in, nothing to fetch.
        return std::make_unique<ArchivedAudio>(Dependencies{});
    }();
    return *audio;
}

Executor& ArchivedAudio::background() const {
    return deps_.background ? *deps_.background : Executor::background();
}

// The cheap refusals come first and the sign-in question last. A recording without a remote path,
// or with an empty one, still passes, while a path that is set must start with "users/". An unset
// isSignedIn counts as signed out.
bool ArchivedAudio::isAvailable(const AudioRecordingSession& recording) const {
    if (!deps_.store || !deps_.store->recording(recording.id)) return false;
    std::error_code ec;
    if (!recording.localAudioURL.empty() && fs::exists(recording.localAudioURL, ec)) return false;
    if (!recording.isSyncedToR2) return false;
    // Only the service's archive is fetched here, not the user's own bucket.
    if (recording.r2RemotePath && !recording.r2RemotePath->empty() && !recording.r2RemotePath->starts_with("users/"))
        return false;
    if (deps_.defaults && BackupExpiryStore::contains(*deps_.defaults, recording.id)) return false;
    return deps_.isSignedIn && deps_.isSignedIn();
}

void ArchivedAudio::end(const Uuid& id, const std::function<void(std::exception_ptr)>& done,
                        std::exception_ptr failure) {
    // The waiters are taken out and the id is cleared before any callback runs, so a callback that
    // calls open for the same recording starts a new fetch instead of joining the one that just
    // ended.
    auto waiting = std::move(waiters_[id]);
    waiters_.erase(id);
    if (downloading_.erase(id)) changed();
    if (done) done(failure);
    for (const auto& waiter : waiting)
        if (waiter) waiter(failure);
}

void ArchivedAudio::open(const AudioRecordingSession& recording, std::function<void(std::exception_ptr)> done) {
    // The client is obtained here on the main thread and moved into the task, so the background
    // work needs nothing from this object.
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client) {
        if (done) done(std::make_exception_ptr(SyncTransportError::unauthorised()));
        return;
    }
    if (!deps_.store || !deps_.store->recording(recording.id)) {
        if (done) done(std::make_exception_ptr(SyncTransportError::notFound()));
        return;
    }
    const Uuid id = recording.id;
    // A second press while the audio is on its way waits for that fetch rather than starting another.
    if (downloading_.count(id)) {
        waiters_[id].push_back(std::move(done));
        return;
    }
    downloading_.insert(id);
    changed();
    // The tasks hold alive_ only weakly. The background part does not touch `this`; the
    // main-thread part checks alive first, and if the object is gone it just deletes the download
    // and calls nobody.
    background().post([this, alive = std::weak_ptr<int>(alive_), client = std::move(*client), id,
                       done = std::move(done)]() mutable {
        std::optional<SyncClient::Download> download;
        std::exception_ptr failure;
        try {
            download = client.downloadRecording(id);
        } catch (...) {
            failure = std::current_exception();
        }
        Executor::main().post([this, alive, id, download = std::move(download), failure, done = std::move(done)] {
            if (!alive.lock()) {
                if (download) removeQuietly(download->file);
                return;
            }
            if (failure) {
                // Rethrown only to learn its type. An expired backup is remembered, so isAvailable
                // stops offering it, and gets its own error; every other failure falls through and
                // is passed on unchanged.
                try {
                    std::rethrow_exception(failure);
                } catch (const SyncTransportError& e) {
                    if (e.which() == SyncTransportFailure::expired) {
                        if (deps_.defaults) BackupExpiryStore::markExpired(*deps_.defaults, id);
                        return end(id, done, std::make_exception_ptr(ArchivedAudioError::noLongerBackedUp()));
                    }
                } catch (...) {
                }
                return end(id, done, failure);
            }
            fetched(id, *download, done);
        });
    });
}

void ArchivedAudio::fetched(const Uuid& id, SyncClient::Download download,
                            std::function<void(std::exception_ptr)> done) {
    // Looked up again by id, since the library may have changed during the download.
    const AudioRecordingSession* recording = deps_.store->recording(id);
    // Deleted while it downloaded.
    if (!recording) {
        removeQuietly(download.file);
        return end(id, done, std::make_exception_ptr(SyncTransportError::notFound()));
    }
    auto key = deps_.libraryKey ? deps_.libraryKey() : std::nullopt;
    auto fail = [&](ArchivedAudioError error) {
        removeQuietly(download.file);
        end(id, done, std::make_exception_ptr(std::move(error)));
    };
    if (!SyncCrypto::isSealedAudio(download.file)) {
        // The archive said sealed and the body is not: nothing here can vouch for it.
        if (endsWithSealedExtension(recording->r2RemotePath))
            return fail(key ? ArchivedAudioError::unreadable() : ArchivedAudioError::needsKey());
        // A plain file needs no key and serves as both download and opened file.
        return install(id, download.file, download.file, std::move(done));
    }
    if (!key) return fail(ArchivedAudioError::needsKey());
    const fs::path opened = download.file.parent_path() / ("nembit-opened-" + Uuid::random().toString());
    background().post([this, alive = std::weak_ptr<int>(alive_), id, sealed = download.file, opened,
                       key = std::move(*key), done = std::move(done)]() mutable {
        std::exception_ptr failure;
        try {
            SyncCrypto::openAudioFile(sealed, opened, key, id);
        } catch (const SyncCrypto::Error& e) {
            // Damage keeps its own message; every other failure to open, including unexpected
            // exceptions, is reported as unreadable.
            failure = std::make_exception_ptr(e.which() == SyncCrypto::Failure::damaged ? ArchivedAudioError::damaged()
                                                                                       : ArchivedAudioError::unreadable());
        } catch (...) {
            failure = std::make_exception_ptr(ArchivedAudioError::unreadable());
        }
        // Opening may have failed after writing part of the output.
        if (failure) removeQuietly(opened);
        Executor::main().post([this, alive, id, sealed, opened, failure, done = std::move(done)]() mutable {
            if (!alive.lock()) {
                removeQuietly(opened);
                removeQuietly(sealed);
                return;
            }
            if (failure) {
                removeQuietly(sealed);
                return end(id, done, failure);
            }
            install(id, sealed, opened, std::move(done));
        });
    });
}

fs::path ArchivedAudio::installPlace(const RecordingStore& store, const Uuid& recording, const fs::path& wanted) {
    std::error_code ec;
    auto taken = [&](const fs::path& p) {
        // symlink_status does not follow links, so a dangling link also counts as something
        // standing there.
        return fs::exists(fs::symlink_status(p, ec)) && usedByAnother(store, recording, p);
    };
    if (!taken(wanted)) return wanted;
    for (int n = 2;; ++n) {
        const fs::path candidate =
            wanted.parent_path() / (wanted.stem().string() + " " + std::to_string(n) + wanted.extension().string());
        // A numbered name must be free on disk and also not be claimed by another recording whose
        // file is missing. If "Talk.m4a" is taken and "Talk 2.m4a" exists, the result is "Talk
        // 3.m4a".
        if (!fs::exists(fs::symlink_status(candidate, ec)) && !usedByAnother(store, recording, candidate))
            return candidate;
    }
}

void ArchivedAudio::install(const Uuid& id, const fs::path& download, const fs::path& opened,
                            std::function<void(std::exception_ptr)> done) {
    std::exception_ptr failure;
    try {
        const AudioRecordingSession* recording = deps_.store->recording(id);
        if (!recording) throw SyncTransportError::notFound();
        fs::path place = recording->localAudioURL;
        // A recording that never had a local path gets one named after its id.
        if (place.empty()) place = deps_.store->paths().recordings() / (id.toString() + ".m4a");
        const fs::path destination =
            installPlace(*deps_.store, id, AudioArchiveEncoder::m4aNamedURL(place, opened));
        createPrivateFolders(destination.parent_path());
        std::error_code ec;
        // Only a file that no other recording uses is replaced.
        if (fs::exists(fs::symlink_status(destination, ec))) fs::remove(destination);
        moveInto(opened, destination);
        const auto size = fileSizeOfItem(destination).value_or(0);
        // Comes after the move, so the library is not pointed at the new path if an earlier step
        // threw.
        deps_.store->setLocalAudio(id, destination, static_cast<std::int64_t>(size));
    } catch (...) {
        failure = std::current_exception();
    }
    // After a successful move there is nothing left here to delete; after a failure this clears
    // the decrypted copy. For plain audio both paths are the same and one removal is enough.
    if (opened != download) removeQuietly(opened);
    removeQuietly(download);
    end(id, done, failure);
}

} // namespace nembit
