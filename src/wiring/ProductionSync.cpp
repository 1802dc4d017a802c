/*
 * Wires the app's process-wide stores, account, clock and executors into the sync subsystem. The
 * install step first makes the one library adapter, then packs client, library, clock and version
 * into a parts struct, turns that into an engine factory and registers makers for the shared sync
 * account and the shared archived audio. Many parts are callables, so who is signed in is asked
 * when a client, journal or account id is needed, not when the wiring is done. Journal and account
 * state share the Sync folder under application support, with downloads in a folder below it.
 */
#include "wiring/ProductionSync.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/system/MachineName.h"
#include "outputs/AudioArchiver.h"
#include "wiring/ProductionArchive.h"
#include "base/AppPaths.h"
#include "platform/http/HttpClient.h"
#include "app/NembitVersion.h"
#include "base/Clock.h"
#include "sync/account/ArchivedAudio.h"
#include "sync/account/SyncLibraryOwner.h"
#include "sync/crypto/SyncTokenSource.h"
#include "sync/engine/SyncEngine.h"
#include "sync/engine/SyncLibrary.h"
#include "sync/engine/SyncLibraryAdapter.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "chat/LibraryChatStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "notes/CustomSummaryTemplateStore.h"
#include "pocket/link/PocketCardMemory.h"

namespace nembit {

namespace {

// Keeps only a reference, so the account manager has to outlive it. The token is asked for on each
// call and not cached here, so a sign-in or sign-out shows at the next call.
class AccountTokenSource final : public SyncTokenSource {
public:
    explicit AccountTokenSource(const AccountManager& account) : account_(account) {}
    std::optional<std::string> sessionToken() const override { return account_.sessionToken(); }

private:
    const AccountManager& account_;
};

} // namespace

std::filesystem::path syncDownloadFolder(const AppPaths& paths) {
    return paths.applicationSupport() / "Sync" / "Downloads";
}

std::optional<SyncClient> currentSyncClient(const AccountManager& account, const AppPaths& paths) {
    return SyncClient::current(AccountTokenSource(account), AppSettings::apiHost, HttpClient::shared(),
                               syncDownloadFolder(paths));
}

std::optional<SyncClient> currentSyncClient() { return currentSyncClient(AccountManager::shared(), AppPaths::shared()); }

SyncAccount::EngineFactory syncEngineFactory(SyncEngineParts parts) {
    return [parts = std::move(parts)](const SecretBytes& key,
                                      const std::filesystem::path& stateFile) -> std::shared_ptr<SyncEngine> {
        // A callable that was never set counts the same as one that answers nothing; calling an
        // empty std::function would throw.
        auto client = parts.client ? parts.client() : std::nullopt;
        auto library = parts.library ? parts.library() : nullptr;
        // Null means no engine can be built at this moment. Nothing is remembered between calls,
        // so the same factory can succeed later, for example once someone has signed in.
        if (!client || !library || !parts.clock) return nullptr;
        return SyncEngine::make(std::make_shared<SyncClient>(std::move(*client)), std::move(library), key,
                                *parts.clock, {stateFile, std::chrono::seconds(2), parts.appVersion});
    };
}

namespace {

std::optional<std::string> signedInAccountId(const AccountManager& account) {
    // This check has to come first: the next line dereferences the profile and relies on a
    // signed-in manager having one.
    if (!account.isSignedIn()) return std::nullopt;
    return account.account()->id;
}

} // namespace

SyncJournal currentOwnerJournal(const AppPaths& paths, const UserDefaults& defaults, const AccountManager& account) {
    return SyncJournal::forOwner(paths.applicationSupport() / "Sync",
                                 SyncLibraryOwner::currentTag(signedInAccountId(account), &defaults));
}

std::shared_ptr<SyncLibraryAdapter> productionSyncLibrary() {
    // A function-local static is initialised once even when several threads arrive together, so
    // all callers share one adapter.
    static const std::shared_ptr<SyncLibraryAdapter> adapter = [] {
        const AppPaths& paths = AppPaths::shared();
        UserDefaults& defaults = UserDefaults::standard();
        return SyncLibraryAdapter::make({RecordingStore::shared(), ClientFolderStore::shared(),
                                         LibraryChatStore::shared(), AppSettings::shared(),
                                         CustomSummaryTemplateStore::shared(), PocketCardMemory::shared(), defaults,
                                         Executor::main(), Clock::system(),
                                         [&paths, &defaults] {
                                             return currentOwnerJournal(paths, defaults, AccountManager::shared());
                                         },
                                         SyncRemovedStore::atDefaultPlaces(paths), paths.recordings(),
                                         RecordingStore::shared().indexWriter()});
    }();
    return adapter;
}

// The adapter comes before the account, so store saves are already caught when the first engine
// can be made. All parts must be set before they are moved into the factory.
void installProductionSync() {
    // Every store save reaches sync from now on: the engine's sink, or the journal while none listens.
    productionSyncLibrary();
    SyncEngineParts parts;
    parts.client = [] { return currentSyncClient(); };
    // Every engine gets the same adapter; ownership is shared with the static, so an engine that
    // goes away does not end it.
    parts.library = [] { return std::shared_ptr<SyncLibrary>(productionSyncLibrary()); };
    parts.clock = &Clock::system();
    parts.appVersion = NembitVersion::displayText();
    installSyncAccount(syncEngineFactory(std::move(parts)));
    ArchivedAudio::installShared([] {
        ArchivedAudio::Dependencies deps;
        deps.store = &RecordingStore::shared();
        deps.client = [] { return currentSyncClient(); };
        deps.isSignedIn = [] { return AccountManager::shared().isSignedIn(); };
        // Looks the sync account up when the key is wanted; installSyncAccount has already run by
        // then.
        deps.libraryKey = [] { return SyncAccount::shared().storedLibraryKey(); };
        deps.defaults = &UserDefaults::standard();
        deps.background = &Executor::background();
        return std::make_unique<ArchivedAudio>(std::move(deps));
    });
}

void installSyncAccount(SyncAccount::EngineFactory makeEngine) {
    SyncAccount::installShared([makeEngine = std::move(makeEngine)] {
        auto& account = AccountManager::shared();
        SyncAccount::Dependencies deps;
        deps.userId = [&account] { return signedInAccountId(account); };
        deps.accountChanged = &account.changed;
        deps.client = [] { return currentSyncClient(); };
        deps.keychain = &KeychainStore::shared();
        deps.defaults = &UserDefaults::standard();
        deps.clock = &Clock::system();
        deps.background = &Executor::background();
        deps.syncFolder = AppPaths::shared().applicationSupport() / "Sync";
        // Asking for the adapter here also makes it when nothing has done so yet, so this function
        // works with another engine factory without installProductionSync.
        deps.syncWrites = productionSyncLibrary()->writes();
        // Copied, since the capture is const in this lambda; the maker keeps its own factory.
        deps.makeEngine = makeEngine;
        deps.deviceName = [] { return MachineName::pretty(); };
        deps.archivePending = [] { productionAudioArchiver().archivePending(); };
        deps.removedItems = {[] { return SyncRemovedStore::atDefaultPlaces(AppPaths::shared()); },
                             &RecordingStore::shared(), &ClientFolderStore::shared(), &LibraryChatStore::shared(),
                             AppPaths::shared().recordings()};
        deps.whenLibraryLoaded = [](std::function<void()> step) {
            RecordingStore::shared().whenLoaded(std::move(step));
        };
        deps.refreshProfile = [&account](std::function<void()> done) {
            // The refresh's result is dropped: the caller learns that it ended, not whether it
            // succeeded. An empty callback is allowed.
            account.refreshProfile([done = std::move(done)](bool) {
                if (done) done();
            });
        };
        return std::make_unique<SyncAccount>(std::move(deps));
    });
}

} // namespace nembit
