/*
 * Sets up the archive's sync facts, its uploader and its archiver as function-local statics, made
 * on the first call and shared after it. The uploader's callbacks and the archiver both go through
 * ArchiveSyncFacts::installed(), so installProductionArchive has to come first. The archiver, the
 * bucket probe and the removal of old copies are all given the same uploader.
 */
#include "wiring/ProductionArchive.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "base/AppPaths.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/AudioArchiver.h"
#include "outputs/DeveloperTools.h"
#include "outputs/HttpCloudflareR2Uploader.h"
#include "outputs/LegacyArchiveCopy.h"
#include "platform/http/HttpClient.h"
#include "sync/account/SyncAccount.h"
#include "sync/account/SyncArchiveFacts.h"

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace nembit {

namespace fs = std::filesystem;

// Works out a path and creates nothing. With XDG_RUNTIME_DIR set to /run/user/1000, the name
// "probe" gives /run/user/1000/nembit/probe; with only HOME set, to /home/u, it gives
// /home/u/.cache/nembit/probe.
fs::path privateTemporaryFolder(std::string_view name) {
    // An unset, empty or relative value counts as missing, so the next variable in the chain is
    // tried.
    const auto absolute = [](const char* variable) -> const char* {
        const char* value = std::getenv(variable);
        return value && *value && fs::path(value).is_absolute() ? value : nullptr;
    };
    fs::path root;
    if (const char* runtime = absolute("XDG_RUNTIME_DIR")) root = fs::path(runtime) / "nembit";
    else if (const char* cache = absolute("XDG_CACHE_HOME")) root = fs::path(cache) / "nembit";
    else if (const char* home = absolute("HOME")) root = fs::path(home) / ".cache" / "nembit";
    else root = AppPaths::shared().applicationSupport() / "Temporary";
    return root / name;
}

void installProductionArchive() {
    static SyncArchiveFacts facts([]() -> const SyncAccount& { return SyncAccount::shared(); },
                                  UserDefaults::standard());
    ArchiveSyncFacts::install(&facts);
}

CloudflareR2Uploader& productionArchiveUploader() {
    // Statics are destroyed in the reverse of the order they were made: the wait below, then the
    // uploader, then this queue. Declared any later, the queue would be gone while the others
    // still need it.
    static SerialQueue work("com.nembit.archive");
    // The library key and the bucket choice are passed as functions, so a changed setting is seen
    // without building the uploader again.
    static HttpCloudflareR2Uploader uploader({
        HttpClient::shared(),
        work,
        Clock::system(),
        [] { return ArchiveSyncFacts::installed().storedLibraryKey(); },
        [] { return AppSettings::shared().archiveToOwnBucket(); },
        [](const Uuid& id) { ArchiveSyncFacts::installed().clearExpired(id); },
        privateTemporaryFolder("archive"),
    });
    // Made after the uploader, so gone before it: an upload under way at the app's end (a quit ends it
    // within a second) is over before the uploader it runs in is destroyed.
    static const struct WaitForUploads {
        ~WaitForUploads() { work.waitUntilIdle(std::chrono::seconds(2)); }
    } waitForUploads;
    return uploader;
}

AudioArchiver& productionAudioArchiver() {
    // Built once: the facts installed at the first call are the ones this archiver is given for
    // the whole run.
    static AudioArchiver archiver({RecordingStore::shared(), AppSettings::shared(), AccountManager::shared(),
                                   ArchiveSyncFacts::installed(), productionArchiveUploader(),
                                   std::string(AppSettings::apiHost)});
    return archiver;
}

void probeOwnBucket(std::function<void(std::string message, std::exception_ptr error)> done) {
    const fs::path folder = privateTemporaryFolder("probe");
    try {
        createPrivateFolders(folder);
    } catch (const std::exception&) {
        // The probe reports the folder it could not write in.
    }
    DeveloperTools::probeOwnBucket(AppSettings::shared(), productionArchiveUploader(), std::move(done), folder);
}

void removeLegacyArchiveCopy(const AudioRecordingSession& recording, std::function<void(std::exception_ptr)> done) {
    LegacyArchiveCopy::remove(recording, RecordingStore::shared(), productionArchiveUploader(),
                              std::string(AppSettings::apiHost), AccountManager::shared().bearerToken(),
                              std::move(done));
}

} // namespace nembit
