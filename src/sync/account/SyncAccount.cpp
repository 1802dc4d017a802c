/*
 * Runs sync for the signed-in account: turning it on and off, joining by recovery key or by
 * another device's approval, approving other devices, and noticing that this computer was removed.
 * Service calls go through request(), which works on a background executor and brings the answer
 * back to the main one, where the state is changed. A new, typed or received library key goes to
 * storeKeys; once it is kept, start() reads it back and builds the engine. Both halves of the
 * approval exchange share one poll loop, whose generation number makes late answers harmless. The
 * account may change during a call, so several answers are checked against it first.
 */
#include "sync/account/SyncAccount.h"

#include "app/KeychainStore.h"
#include "app/PlatformWording.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/sync/SyncLibraryItem.h"
#include "platform/crypto/X25519.h"
#include "sync/account/BackupExpiryStore.h"
#include "sync/account/JoinPairing.h"
#include "sync/account/SyncLibraryOwner.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncChangesPage.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransportError.h"
#include "sync/engine/SyncEngine.h"

#include <algorithm>
#include <utility>

namespace nembit {

namespace {

// Held inside a function so that it exists by its first use, whatever order the program's other
// statics are set up in.
std::function<std::unique_ptr<SyncAccount>()>& installedMaker() {
    static std::function<std::unique_ptr<SyncAccount>()> make;
    return make;
}

// Other trusted devices: the ones that could approve this computer.
bool othersTrusted(const std::vector<SyncDevice>& devices, const Uuid& self) {
    // This computer's own entry does not count. A list holding just this computer as trusted gives
    // false, since nobody else could approve it or hold the library key.
    for (const auto& d : devices)
        if (d.status == "trusted" && d.deviceId != self) return true;
    return false;
}

// `nothingToProve` is kept apart from `doesNotOpen`: an account without a readable item says
// nothing about the key, and joinWithRecoveryKey then decides by whether other trusted devices
// exist.
enum class Proof { opens, doesNotOpen, nothingToProve };

// The first live item of a known kind whose copy the service still keeps
// decides; expired or vanished items are passed over.
Proof proveKey(const SyncClient& client, const SecretBytes& key) {
    std::int64_t since = 0;
    // Walks the account's changes page by page, with `since` as the cursor, until one item gives
    // an answer. An account with many deleted items at the front may therefore take several
    // requests.
    for (;;) {
        const auto page = client.fetchChanges(since, SyncAccount::kProofPageSize);
        for (const auto& change : page.changes) {
            if (change.deleted || change.expired) continue;
            const auto kind = syncKindFromString(change.kind);
            // A kind this program does not know cannot be opened here, so it must not count
            // against the key.
            if (!kind) continue;
            SyncFetchedItem item;
            try {
                item = client.fetchItem(change.id);
            } catch (const SyncTransportError& e) {
                // The item can go between the listing and this fetch. Other failures are rethrown,
                // so that a broken connection ends the join with its message and is not taken for
                // an account with nothing to prove.
                if (e.which() == SyncTransportFailure::expired || e.which() == SyncTransportFailure::notFound) continue;
                throw;
            }
            try {
                // The opened content is dropped; what counts is whether opening throws.
                SyncCrypto::openItem(item.sealed, *kind, change.id, key);
                return Proof::opens;
            } catch (const SyncCrypto::Error&) {
                return Proof::doesNotOpen;
            }
        }
        // The second test keeps a page that promises more without moving on from looping for ever:
        // with `since` at 40 and `next` at 40 the walk ends here even though `more` is set.
        if (!page.more || page.next <= since) return Proof::nothingToProve;
        since = page.next;
    }
}

} // namespace

SyncAccount::SyncAccount(Dependencies deps) : deps_(std::move(deps)) {
    if (deps_.accountChanged) {
        accountConnection_ = deps_.accountChanged->connect([this] {
            auto now = user();
            // The first signal passes even when nobody is signed in, because `seenUser_` is still
            // false; later ones pass when the id differs from the last. Signals for A, A and B
            // call start() for the first and the third.
            if (seenUser_ && now == lastSeenUser_) return;
            seenUser_ = true;
            lastSeenUser_ = now;
            start();
        });
    }
}

// Answers still on their way hold a weak pointer to `alive_`, find it expired and leave this
// object alone. The timer has no such check, so it is cancelled here.
SyncAccount::~SyncAccount() {
    stopPolling();
    if (engine_) engine_->stop();
}

// Has to run before the first shared(), which makes its instance once and does not look at the
// maker again.
void SyncAccount::installShared(std::function<std::unique_ptr<SyncAccount>()> make) {
    installedMaker() = std::move(make);
}

SyncAccount& SyncAccount::shared() {
    static std::unique_ptr<SyncAccount> account = [] {
        if (const auto& make = installedMaker()) return make();
        // Without the composition root (views under test): never signed in.
        Dependencies inert;
        inert.userId = [] { return std::optional<std::string>(); };
        return std::make_unique<SyncAccount>(std::move(inert));
    }();
    return *account;
}

// Runs `work` in the background and `then` on the main executor. Exactly one of the two arguments
// is set, so callers test the failure and may then use the result unchecked. `work` runs on
// another thread and should use its own copies, not members of this object. If the account object
// is gone by then, `then` is dropped without being called.
template <class T>
void SyncAccount::request(std::function<T()> work, std::function<void(std::optional<T>, std::exception_ptr)> then) {
    Executor& background = deps_.background ? *deps_.background : Executor::background();
    ++requestsInFlight_;
    background.post([this, alive = std::weak_ptr<int>(alive_), work = std::move(work), then = std::move(then)]() mutable {
        std::optional<T> result;
        std::exception_ptr failure;
        try {
            // The outer optional is filled even when the work itself returns an empty optional, as
            // fetching a key package can; `result` is empty only after a throw.
            result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
        // The weak pointer is tested here, on the main executor, before `this` is touched. The
        // count goes down before `then` runs, so a follow-up request made in it is counted afresh.
        Executor::main().post([this, alive, then = std::move(then), result = std::move(result), failure]() mutable {
            if (!alive.lock()) return;
            --requestsInFlight_;
            then(std::move(result), failure);
        });
    });
}

// An empty id counts as signed out. Otherwise the keychain names built below would shrink to the
// bare prefix.
std::optional<std::string> SyncAccount::user() const {
    auto id = deps_.userId ? deps_.userId() : std::nullopt;
    if (id && id->empty()) return std::nullopt;
    return id;
}

// The account id is part of the item's name, so two accounts used in turn on one computer each
// keep their own keys and device id.
std::optional<std::string> SyncAccount::readItem(std::string_view prefix, const std::string& user) const {
    if (!deps_.keychain) return std::nullopt;
    return deps_.keychain->read(std::string(prefix) + user);
}

// The write is queued, so its outcome comes later through `stored`, except without a keychain,
// where the answer is false at once. The answer is dropped when this object has gone in the
// meantime.
void SyncAccount::writeItem(std::string_view prefix, const std::string& user, std::string text,
                            std::function<void(bool stored)> stored) {
    if (!deps_.keychain) {
        if (stored) stored(false);
        return;
    }
    KeychainStore::Done done;
    if (stored)
        done = [alive = std::weak_ptr<int>(alive_), stored = std::move(stored)](SecretBackend::Written written) {
            if (alive.lock()) stored(written == SecretBackend::Written::stored);
        };
    deps_.keychain->queueWrite(std::move(text), std::string(prefix) + user, std::move(done));
}

void SyncAccount::removeItem(std::string_view prefix, const std::string& user) {
    if (deps_.keychain) deps_.keychain->queueRemove(std::string(prefix) + user);
}

void SyncAccount::clearMessage() {
    if (!message_) return;
    message_.reset();
    publish();
}

// Takes away the text that registerAndStore set after enrolling the account's first device.
void SyncAccount::clearRecoveryKey() {
    if (!recoveryKeyToShow_) return;
    recoveryKeyToShow_.reset();
    publish();
}

// No account, no item, text that is not base64 and a key of the wrong length all read as nothing,
// which the callers treat as sync not being set up here.
std::optional<SecretBytes> SyncAccount::storedLibraryKey() const {
    const auto u = user();
    if (!u) return std::nullopt;
    const auto text = readItem(keyItemPrefix, *u);
    auto bytes = text ? base64::decode(*text) : std::nullopt;
    if (!bytes || bytes->size() != SyncCrypto::kKeySize) return std::nullopt;
    SecretBytes key(*bytes);
    // Has to follow the construction of `key`, which reads from this same buffer.
    std::fill(bytes->begin(), bytes->end(), '\0');
    return key;
}

std::optional<X25519PrivateKey> SyncAccount::storedDeviceKey() const {
    const auto u = user();
    if (!u) return std::nullopt;
    const auto text = readItem(deviceKeyItemPrefix, *u);
    auto bytes = text ? base64::decode(*text) : std::nullopt;
    if (!bytes) return std::nullopt;
    // Bytes that fromRaw refuses read as no key at all, like a missing item, so the callers have a
    // single case to handle.
    try {
        auto key = X25519PrivateKey::fromRaw(*bytes);
        std::fill(bytes->begin(), bytes->end(), '\0');
        return key;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Finds this computer's id for the account or makes one. The keychain comes first; then the id
// kept under the older defaults key, taken over only when a library key is stored here as well;
// failing both, a random id is written. Because it may create an id, code that just compares ids
// uses knownDeviceId().
std::optional<Uuid> SyncAccount::deviceId() {
    const auto u = user();
    if (!u) return std::nullopt;
    const std::string oldKey = std::string(oldDeviceIdDefaultsPrefix) + *u;
    const auto stored = readItem(deviceIdItemPrefix, *u);
    const auto old = deps_.defaults ? deps_.defaults->string(oldKey) : std::nullopt;
    if (auto id = stored ? Uuid::parse(*stored) : std::nullopt) {
        // The keychain holds a valid id, so the older entry has no further use.
        if (old) deps_.defaults->remove(oldKey);
        return id;
    }
    const bool hasKey = readItem(keyItemPrefix, *u).has_value();
    std::optional<Uuid> id = hasKey && old ? Uuid::parse(*old) : std::nullopt;
    if (!id) id = Uuid::random();
    // The older entry goes only after the keychain reports the new one stored, so a refused write
    // does not lose the id. `old` can be set only when there is a defaults object, which is why
    // the callback uses it unchecked.
    if (old)
        writeItem(deviceIdItemPrefix, *u, id->toString(), [this, oldKey](bool stored) {
            if (stored) deps_.defaults->remove(oldKey);
        });
    else
        writeItem(deviceIdItemPrefix, *u, id->toString());
    return id;
}

// Reads the id without making one, for places such as removeDevice and applyDeviceList where
// asking must not change anything.
std::optional<Uuid> SyncAccount::knownDeviceId() const {
    const auto u = user();
    const auto stored = u ? readItem(deviceIdItemPrefix, *u) : std::nullopt;
    return stored ? Uuid::parse(*stored) : std::nullopt;
}

// True when this device id was once seen in the account's list. A missing item compares unequal to
// any string and so gives false.
bool SyncAccount::wasListed(std::string_view accountId, const Uuid& device) const {
    return readItem(listedItemPrefix, std::string(accountId)) == device.toString();
}

// The state file is named after the account's tag, which keeps one account's sync state from being
// read for another.
std::filesystem::path SyncAccount::stateURL(std::string_view accountId) const {
    return deps_.syncFolder / ("state-" + SyncLibraryOwner::tag(accountId) + ".json");
}

std::string SyncAccount::libraryOwnerTag() const { return SyncLibraryOwner::currentTag(user(), deps_.defaults); }

// Either source is enough: a running engine answers from what it knows, and the list in the
// defaults still answers when no engine exists.
bool SyncAccount::isBackupExpired(const Uuid& recordingId) const {
    if (engine_ && engine_->isExpiredOnServer(recordingId)) return true;
    return deps_.defaults && BackupExpiryStore::contains(*deps_.defaults, recordingId);
}

// Turns a failure into the sentence shown to the user; rethrowing is how its type is found out.
// `failure` must not be null, because rethrowing a null pointer is undefined, so call it after
// testing the pointer or from inside a catch.
std::string SyncAccount::failureMessage(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const SyncTransportError& e) {
        switch (e.which()) {
        case SyncTransportFailure::server:
        case SyncTransportFailure::accountFull:
            return e.message();
        case SyncTransportFailure::transport:
            return std::string(SyncWording::unreachable);
        case SyncTransportFailure::unauthorised:
            return std::string(SyncWording::signInAgain);
        default:
            return e.what();
        }
    } catch (const SyncCrypto::Error& e) {
        // An item that the typed recovery key cannot open does not come this way: proveKey turns
        // that into its own answer. That leaves this wording for key packages.
        if (e.which() == SyncCrypto::Failure::cannotOpen) return std::string(SyncWording::packageUnopenable);
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

// Drops what belongs to the previous run and notes whom the next one is for. `setup_` is left
// alone, so start() has to set it on each way out after this call.
void SyncAccount::reset(const std::optional<std::string>& u) {
    stopPolling();
    approval_.reset();
    if (engine_) engine_->stop();
    engine_.reset();
    engineConnection_.disconnect();
    libraryQuestion_.reset();
    activeUser_ = u;
}

// Brings the engine in line with the signed-in account and may be called repeatedly. For the same
// account it returns early while signed out, while an engine runs, while a removal is suspected or
// while no key is stored. Callers that need a full run clear `activeUser_` first, so the account
// looks new and the removal marks are dropped too.
void SyncAccount::start() {
    const auto u = user();
    if (u && deps_.defaults)
        SyncLibraryOwner::claimUnowned(*deps_.defaults, *u, deps_.syncFolder, now(), deps_.syncWrites.get());
    if (u != activeUser_) {
        removalSuspectedAt_.reset();
        removalCheckedAt_.reset();
    } else {
        // `removalSuspectedAt_` belongs in this test: applyDeviceList has paused the engine on
        // purpose, and a start() from elsewhere would otherwise bring it back before the removal
        // is settled.
        if (!u || engine_ || removalSuspectedAt_ || !storedLibraryKey()) return;
    }
    reset(u);
    // Ends a run that cannot have an engine. The pending claim goes too, or it would mark the
    // library item as changed in a later run.
    auto finishOff = [this] {
        setup_ = Setup::off();
        claimPending_ = false;
        publish();
    };
    if (!u) return finishOff();
    auto client = deps_.client ? deps_.client() : std::nullopt;
    auto key = storedLibraryKey();
    if (!client || !key || !deps_.makeEngine) return finishOff();
    // The key is here but the library is not loaded yet, so sync shows as on without an engine.
    // The callback in libraryAtHand calls start() again; that call gets past the early return
    // because `engine_` is still empty.
    if (!libraryAtHand()) {
        setup_ = Setup::on();
        publish();
        return;
    }
    engine_ = deps_.makeEngine(*key, stateURL(*u));
    if (!engine_) return finishOff();
    engineConnection_ = engine_->changed.connect([this] { publish(); });
    setup_ = Setup::on();

    // Looked at before claimLibrary, which records this account as the owner; afterwards the
    // earlier owner could no longer be compared.
    const auto unsynced = engine_->untrackedItems();
    const bool settingsChanged = engine_->libraryHasLocalChanges();
    const auto owner = deps_.defaults ? SyncLibraryOwner::stored(*deps_.defaults) : std::nullopt;
    // While the question is open the engine exists but does not sync: syncOnActivation returns
    // early, and the first sync waits for keepLibraryOff or addLibraryToAccount.
    if (SyncLibraryOwner::needsQuestion(owner, *u, unsynced.size(), settingsChanged)) {
        LibraryQuestion question;
        // Recordings are counted as notes and the rest as others. Two recordings and one item of
        // another kind give 2 notes, 1 other and three ids; the ids are what keepLibraryOff
        // excludes.
        for (const auto& [kind, id] : unsynced) {
            (kind == SyncKind::recording ? question.notes : question.others) += 1;
            question.ids.push_back(id);
        }
        libraryQuestion_ = std::move(question);
        publish();
        return;
    }
    claimLibrary(*u);
}

// Copes with a callback that runs at once and with one that runs later. At once:
// `askingForLibrary_` is still true, so the callback does not call start() from within start(),
// and true is returned. Later: false is returned now, and the callback calls start() itself.
bool SyncAccount::libraryAtHand() {
    if (libraryLoaded_ || !deps_.whenLibraryLoaded) return true;
    // Sets the flag and tests its old value in one step, so a second start() during loading does
    // not ask for a second callback.
    if (std::exchange(waitingForLibrary_, true)) return false;
    // A library still loading answers every recording as absent: a scan or
    // pull over it would take the service's copies over unsent edits here.
    askingForLibrary_ = true;
    deps_.whenLibraryLoaded([this, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        libraryLoaded_ = true;
        waitingForLibrary_ = false;
        if (!askingForLibrary_) start();
    });
    askingForLibrary_ = false;
    return libraryLoaded_;
}

// Needs an engine. The owner is recorded first, so the question is not asked again for this
// account, and the scan comes before firstSync so that the sync has the local items to work with.
void SyncAccount::claimLibrary(const std::string& u) {
    if (deps_.defaults) SyncLibraryOwner::store(*deps_.defaults, u);
    engine_->scanLibrary();
    // Set after a first device was enrolled: the library item is marked as changed on top of the
    // scan, so that the first sync has it to send. Clearing the flag keeps this to one time.
    if (claimPending_) {
        engine_->markChanged(SyncKind::library, SyncLibraryItem::id());
        claimPending_ = false;
    }
    publish();
    firstSync();
}

// The engine is held weakly: if sync is turned off or the account changes meanwhile, the engine is
// gone and pending audio is not archived on its behalf.
void SyncAccount::firstSync() {
    std::weak_ptr<SyncEngine> weak = engine_;
    engine_->syncNow([this, weak, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.lock()) return;
        publish();
        if (weak.lock() && deps_.archivePending) deps_.archivePending();
    });
}

void SyncAccount::keepLibraryOff() {
    const auto u = user();
    if (!libraryQuestion_ || !engine_ || !u) return;
    const auto ids = std::exchange(libraryQuestion_, std::nullopt)->ids;
    // The items are excluded before claimLibrary, whose scan and first sync would otherwise take
    // them up. Dropping the claim below keeps this computer's library item from being marked as
    // changed over the one just adopted from the account.
    engine_->excludeItems(ids);
    engine_->adoptAccountLibrary();
    claimPending_ = false;
    claimLibrary(*u);
}

// Nothing is excluded here, so the scan in claimLibrary covers the very items the question was
// about.
void SyncAccount::addLibraryToAccount() {
    const auto u = user();
    if (!libraryQuestion_ || !engine_ || !u) return;
    libraryQuestion_.reset();
    claimLibrary(*u);
}

void SyncAccount::syncOnActivation(std::function<void()> done) {
    if (!engine_ || libraryQuestion_) {
        if (done) done();
        return;
    }
    std::weak_ptr<SyncEngine> weak = engine_;
    engine_->syncNow([this, weak, alive = std::weak_ptr<int>(alive_), done = std::move(done)]() mutable {
        if (!alive.lock()) return;
        publish();
        // `done` waits for this step, which runs directly or after the profile refresh. `setup_`
        // is tested again because sync may have been turned off while the engine was working.
        auto archive = [this, done = std::move(done)] {
            if (setup_ == Setup::on() && deps_.archivePending) deps_.archivePending();
            if (done) done();
        };
        const auto engine = weak.lock();
        // When the sync ended because the service saw the account as signed out, the profile is
        // refreshed before audio is archived. No second sync is started here.
        if (engine && engine->problem() && engine->problem()->which == SyncEngine::Problem::Case::signedOut &&
            deps_.refreshProfile) {
            deps_.refreshProfile([alive = std::weak_ptr<int>(alive_), archive = std::move(archive)] {
                if (alive.lock()) archive();
            });
            return;
        }
        archive();
    });
}

// The common end of the user's actions. Without a failure an earlier message stays. `isWorking_`
// is cleared before `done` runs, so `done` may begin the next action, and taking `done` out first
// means it cannot run twice.
void SyncAccount::finish(std::function<void()>& done, std::optional<std::string> failure) {
    if (failure) message_ = std::move(failure);
    isWorking_ = false;
    publish();
    if (auto d = std::exchange(done, nullptr)) d();
}

// Stores the library key and the device key as a pair: `then` hears true only when both were kept.
void SyncAccount::storeKeys(const SecretBytes& libraryKey, const X25519PrivateKey& deviceKey,
                            std::function<void(bool)> then) {
    const auto u = user();
    // Noted before the writes, so that applyDeviceList can ignore a device list asked for up to
    // this moment, which may not show this computer yet.
    keyStoredAt_ = now();
    if (!u || !deps_.keychain) return then(false);
    // Each write answers separately, and the second answer decides. Stored followed by refused
    // leaves `stored` false: both items are removed and `then(false)` runs once.
    struct Pair {
        int answers = 0;
        bool stored = true;
        std::function<void(bool)> then;
    };
    auto pair = std::make_shared<Pair>();
    pair->then = std::move(then);
    // The keychain and the account id are captured by themselves, so a half-stored pair is removed
    // even if this object is gone or another account has signed in; the `alive` test comes after
    // that step.
    const auto told = [this, alive = std::weak_ptr<int>(alive_), keychain = deps_.keychain, pair,
                       user = *u](SecretBackend::Written written) {
        pair->stored = pair->stored && written == SecretBackend::Written::stored;
        if (++pair->answers < 2) return;
        if (!pair->stored) {
            // A key kept without its pair would sync under a key this computer cannot show or prove.
            keychain->queueRemove(std::string(keyItemPrefix) + user);
            keychain->queueRemove(std::string(deviceKeyItemPrefix) + user);
        }
        if (!alive.lock()) return;
        --requestsInFlight_;
        pair->then(pair->stored);
    };
    std::vector<KeychainStore::Change> writes;
    writes.push_back({base64::encode(libraryKey.view()), std::string(keyItemPrefix) + *u, told});
    writes.push_back({base64::encode(deviceKey.raw().view()), std::string(deviceKeyItemPrefix) + *u, told});
    // Counted by hand because these writes do not pass through request(); the second answer takes
    // it down again.
    ++requestsInFlight_;
    deps_.keychain->queueWrites(std::move(writes));
}

// Takes a device off the service's list without waiting for the outcome. A failure is not
// reported, so callers must not rely on the device being gone.
void SyncAccount::withdraw(const SyncClient& client, const Uuid& device) {
    request<bool>([client, device] {
        client.removeDevice(device);
        return true;
    }, [](std::optional<bool>, std::exception_ptr) {});
}

// Registers first and stores the keys after the service has agreed, so a refused registration
// leaves no keys behind. If the keychain then refuses, the registration is withdrawn again.
// `firstDevice` is true only for a key made just now.
void SyncAccount::registerAndStore(const SyncClient& client, const Uuid& device, SecretBytes libraryKey,
                                   bool firstDevice, std::function<void()> done) {
    auto deviceKey = std::make_shared<X25519PrivateKey>(X25519PrivateKey::generate());
    std::string name = deps_.deviceName ? deps_.deviceName() : std::string();
    if (name.empty()) name = PlatformWording::deviceName;
    const std::string publicKey = deviceKey->publicKey();
    request<bool>(
        [client, device, name, publicKey] {
            // The public key goes out at once and without a commitment, unlike in requestToJoin,
            // which sends just the commitment and reveals its key later.
            client.registerDevice(device, name, publicKey, std::nullopt, true);
            return true;
        },
        [this, client, device, deviceKey, libraryKey = std::move(libraryKey), firstDevice,
         done = std::move(done)](std::optional<bool>, std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            storeKeys(libraryKey, *deviceKey,
                      [this, client, device, libraryKey, firstDevice, done = std::move(done)](bool stored) mutable {
                          if (!stored) {
                              withdraw(client, device);
                              return finish(done, SyncWording::keyNotSaved());
                          }
                          // Only a newly made key is shown for writing down; whoever joined with a
                          // recovery key has just typed it.
                          if (firstDevice) {
                              recoveryKeyToShow_ = SyncCrypto::recoveryKeyText(libraryKey);
                              claimPending_ = true;
                          }
                          // Makes start() treat the account as new, which also clears a suspected
                          // removal that would otherwise make it return early.
                          activeUser_.reset();
                          start();
                          refreshDevices([this, done = std::move(done)]() mutable { finish(done); });
                      });
        });
}

// Makes a new library key only for an account that has neither another trusted device nor any
// data. With either, a second key could not open what is there, so the user is sent to join
// instead: one leftover change and no other device gives mustJoin(false), where approval is not on
// offer.
void SyncAccount::turnOn(std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto device = client ? deviceId() : std::nullopt;
    if (!client || !device) {
        if (done) done();
        return;
    }
    isWorking_ = true;
    publish();
    struct Found {
        bool others = false;
        bool data = false;
    };
    request<Found>(
        [client = *client, device = *device] {
            Found found;
            found.others = othersTrusted(client.devices(), device);
            // One change is enough to show that the account is in use, so the page is limited to
            // one.
            found.data = !client.fetchChanges(0, 1).changes.empty();
            return found;
        },
        [this, client = *client, device = *device, done = std::move(done)](std::optional<Found> found,
                                                                            std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            if (found->others || found->data) {
                setup_ = Setup::mustJoin(found->others);
                return finish(done);
            }
            registerAndStore(client, device, SyncCrypto::newKeyData(), true, std::move(done));
        });
}

// Checks the typed key in three stages before storing it: its form, without the network; then
// against an item of the account; and, if there is no item to test, by whether other trusted
// devices exist.
void SyncAccount::joinWithRecoveryKey(std::string_view typed, std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto device = client ? deviceId() : std::nullopt;
    if (!client || !device) {
        if (done) done();
        return;
    }
    isWorking_ = true;
    publish();
    std::optional<SecretBytes> key;
    try {
        key = SyncCrypto::parseRecoveryKey(typed);
    } catch (const std::exception&) {
        return finish(done, std::string(SyncWording::recoveryKeyMistyped));
    }
    struct Checked {
        Proof proof = Proof::nothingToProve;
        bool others = false;
    };
    // Each half holds its own copy: the order in which the two are made is unspecified.
    auto work = [client = *client, device = *device, key = *key] {
            // The device list is fetched only when the key could not be tested. A key that opens
            // an item is accepted whatever the list says, and one that fails is refused either
            // way.
            Checked checked{proveKey(client, key), false};
            if (checked.proof == Proof::nothingToProve) checked.others = othersTrusted(client.devices(), device);
            return checked;
    };
    request<Checked>(
        std::move(work),
        [this, client = *client, device = *device, key = std::move(*key),
         done = std::move(done)](std::optional<Checked> checked, std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            // What is left after the two refusals is a key that opened an item, or an untested key
            // in an account without other trusted devices, where no existing device can disagree
            // with it.
            if (checked->proof == Proof::doesNotOpen) return finish(done, std::string(SyncWording::recoveryKeyWrong));
            // Another account's key would seal everything sent from here where no other device can read it.
            if (checked->proof == Proof::nothingToProve && checked->others)
                return finish(done, std::string(SyncWording::recoveryKeyUnproven));
            registerAndStore(client, device, std::move(key), false, std::move(done));
        });
}

// Syncing stops here at once, while the keys go once the service has answered. `setup_` therefore
// still shows sync as on until leave() runs.
void SyncAccount::turnOff(std::function<void()> done) {
    stopPolling();
    if (engine_) engine_->stop();
    engine_.reset();
    engineConnection_.disconnect();
    libraryQuestion_.reset();
    claimPending_ = false;
    publish();
    auto rest = [this, done = std::move(done)]() mutable {
        leave();
        publish();
        refreshDevices(std::move(done));
    };
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto device = client ? deviceId() : std::nullopt;
    if (!client || !device) return rest();
    // The answer is ignored and `rest` runs either way, so sync can be turned off without a
    // connection.
    request<bool>(
        [client = *client, device = *device] {
            client.removeDevice(device);
            return true;
        },
        [rest = std::move(rest)](std::optional<bool>, std::exception_ptr) mutable { rest(); });
}

// Fetches the device list and lets applyDeviceList judge it. On failure the old list stays, and
// `done` is still called.
void SyncAccount::refreshDevices(std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client) {
        if (done) done();
        return;
    }
    // Taken before the request leaves: the account, device and time tell applyDeviceList whom the
    // answer is about and how old it may be.
    DeviceListRequest record{user(), deviceId(), now()};
    request<std::vector<SyncDevice>>([client = *client] { return client.devices(); },
                                     [this, record, done = std::move(done)](std::optional<std::vector<SyncDevice>> list,
                                                                            std::exception_ptr) {
                                         if (list) applyDeviceList(std::move(*list), record);
                                         if (done) done();
                                     });
}

// Takes in a fresh list and works out from it whether this computer was removed. One missing entry
// pauses sync; ending it takes a waiting time, proof that the service answers, and another list
// without this computer.
void SyncAccount::applyDeviceList(std::vector<SyncDevice> list, const DeviceListRequest& record) {
    // The account or this computer's id changed while the request was out, so the list no longer
    // concerns the present state.
    if (user() != record.user || knownDeviceId() != record.deviceId) return;
    if (list != devices_) {
        devices_ = std::move(list);
        publish();
    }
    const auto u = record.user;
    if (!u || !record.deviceId || !storedLibraryKey()) return;
    // A list asked for before or at the moment the keys were stored may predate the registration,
    // and would make a newly joined computer look removed.
    if (keyStoredAt_ && record.at.secondsSinceReferenceDate <= keyStoredAt_->secondsSinceReferenceDate) return;
    const Uuid self = *record.deviceId;
    const bool listed =
        std::any_of(devices_.begin(), devices_.end(), [&](const SyncDevice& d) { return d.deviceId == self; });
    if (listed) {
        // Remembers that this computer has been seen in the list. Without that note a missing
        // entry is no sign of removal, and the wasListed test below ends the check.
        writeItem(listedItemPrefix, *u, self.toString());
        // The computer is back, so the pause was a false alarm: the marks go and start() builds
        // the engine again from the keys, which were kept all along.
        if (removalSuspectedAt_) {
            removalSuspectedAt_.reset();
            removalCheckedAt_.reset();
            activeUser_.reset();
            start();
        }
        return;
    }
    if (!wasListed(*u, self)) return;
    if (!removalSuspectedAt_) {
        // Paused at once: another device may have removed this one.
        removalSuspectedAt_ = now();
        removalCheckedAt_.reset();
        if (engine_) engine_->stop();
        engine_.reset();
        engineConnection_.disconnect();
        libraryQuestion_.reset();
        publish();
        return;
    }
    // Suppose the wait were 60 seconds and the suspicion began at 1000. A list asked for at 1030
    // is ignored. One from 1070 leads to confirmRemoval, which notes, say, 1071. A list asked for
    // at 1072 that still lacks this computer then ends sync here.
    const double due = removalSuspectedAt_->secondsSinceReferenceDate + kRemovalConfirmSeconds;
    if (record.at.secondsSinceReferenceDate < due) return;
    if (!removalCheckedAt_ || removalCheckedAt_->secondsSinceReferenceDate < due) return confirmRemoval(u, self);
    if (record.at.secondsSinceReferenceDate > removalCheckedAt_->secondsSinceReferenceDate) stopBecauseRemoved();
}

void SyncAccount::confirmRemoval(const std::optional<std::string>& u, const Uuid& device) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client) return;
    // The list is only believed once the service is seen to answer.
    request<bool>([client = *client] {
                      client.fetchChanges(0, 1);
                      return true;
                  },
                  [this, u, device](std::optional<bool>, std::exception_ptr failure) {
                      // The world may have moved on during the request: another account, another
                      // id, or a list that showed this computer again and so cleared the
                      // suspicion.
                      if (failure || user() != u || knownDeviceId() != device || !removalSuspectedAt_) return;
                      // Noted before the list is asked for, because applyDeviceList wants a list
                      // newer than this check.
                      removalCheckedAt_ = now();
                      refreshDevices();
                  });
}

// The counterpart of turnOff for a computer the service has already dropped: it asks the service
// for nothing and tells the user why sync ended.
void SyncAccount::stopBecauseRemoved() {
    // An approval under way here ends with it: its poll would read a device key that is gone.
    stopPolling();
    approval_.reset();
    if (engine_) engine_->stop();
    engine_.reset();
    engineConnection_.disconnect();
    libraryQuestion_.reset();
    leave();
    message_ = std::string(SyncWording::removedFromSyncHere);
    publish();
}

// Deletes the keys and the note that this computer was listed, but keeps its device id, so turning
// sync on again uses the same id. With the note gone, a new enrolment is not suspected of removal
// before it has been listed. The caller publishes.
void SyncAccount::leave() {
    removalSuspectedAt_.reset();
    removalCheckedAt_.reset();
    if (const auto u = user()) {
        removeItem(keyItemPrefix, *u);
        removeItem(deviceKeyItemPrefix, *u);
        removeItem(listedItemPrefix, *u);
    }
    setup_ = Setup::off();
}

void SyncAccount::removeDevice(const Uuid& device, std::function<void()> done) {
    // Removing this computer also means stopping the engine and deleting the keys, which the plain
    // request below would not do.
    if (knownDeviceId() == device) return turnOff(std::move(done));
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client) {
        if (done) done();
        return;
    }
    request<bool>(
        [client = *client, device] {
            client.removeDevice(device);
            return true;
        },
        [this, done = std::move(done)](std::optional<bool>, std::exception_ptr failure) mutable {
            if (failure) {
                message_ = failureMessage(failure);
                publish();
                if (done) done();
                return;
            }
            refreshDevices(std::move(done));
        });
}


// ---- Adding a device by approval ----

void SyncAccount::startPolling(PollStep step) {
    // Ends an earlier poll first, so approving and joining cannot poll at the same time. The
    // deadline is fixed here and passed along, so later rounds do not extend it.
    stopPolling();
    pollStep_ = std::move(step);
    pollOnce(pollGeneration_, now().secondsSinceReferenceDate + kPollDeadlineSeconds);
}

// Raising the generation turns away answers already under way: one that began in generation 3
// finds 4 and does nothing.
void SyncAccount::stopPolling() {
    ++pollGeneration_;
    pollTimer_.cancel();
    pollStep_ = nullptr;
}

// Runs one round. The step calls back with true to stop or false for another round, and the next
// timer is set only after that answer, so a slow service does not cause overlapping requests.
void SyncAccount::pollOnce(int generation, double deadline) {
    if (generation != pollGeneration_ || !pollStep_) return;
    if (now().secondsSinceReferenceDate >= deadline) {
        pollStep_ = nullptr;
        return;
    }
    // A copy, because the step may answer before it returns, and the answer clears `pollStep_`;
    // without the copy the function would be destroyed while it runs.
    auto step = pollStep_;
    step([this, generation, deadline, alive = std::weak_ptr<int>(alive_)](bool stop) {
        if (!alive.lock() || generation != pollGeneration_) return;
        if (stop) {
            pollStep_ = nullptr;
            return;
        }
        Clock& clock = deps_.clock ? *deps_.clock : Clock::system();
        pollTimer_ = clock.after(Clock::Duration(kPollSeconds), [this, generation, deadline] {
            pollOnce(generation, deadline);
        });
    });
}

// Leaves out this computer, if its id is known, and requests without a commitment, because
// approve() has nothing to check a later key against without one.
std::vector<SyncDevice> SyncAccount::pendingDevices() const {
    const auto self = knownDeviceId();
    std::vector<SyncDevice> pending;
    for (const auto& d : devices_)
        if (d.status == "pending" && (!self || d.deviceId != *self) && d.commitment) pending.push_back(d);
    return pending;
}

// First half of approving: sends this computer's nonce and starts polling for the new device's
// key. The commitment is taken from the entry the user approved, not from a later list, so a key
// swapped in afterwards shows up as a mismatch.
void SyncAccount::approve(const SyncDevice& device, std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto self = client ? deviceId() : std::nullopt;
    auto commitment = device.commitment ? base64::decode(*device.commitment) : std::nullopt;
    if (!client || !self || !commitment) {
        if (done) done();
        return;
    }
    isWorking_ = true;
    publish();
    // newKeyData serves here as a source of fresh random bytes; the value becomes the nonce and is
    // not used as a key.
    const SecretBytes fresh = SyncCrypto::newKeyData();
    std::string nonce(fresh.view());
    request<bool>(
        [client = *client, id = device.deviceId, self = *self, nonce] {
            client.approveDevice(id, self, nonce);
            return true;
        },
        [this, device, nonce, commitment = *commitment, done = std::move(done)](std::optional<bool>,
                                                                                  std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            approval_ = Approval{device, nonce, commitment, std::nullopt, std::nullopt};
            startPolling([this](std::function<void(bool)> next) { approvalPollStep(std::move(next)); });
            finish(done);
        });
}

// Waits for the new device to reveal its key, checks it and works out the safety code. It reports
// false while the key is still awaited or the list could not be fetched, and true once there is a
// code or nothing left to wait for.
void SyncAccount::approvalPollStep(std::function<void(bool)> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client || !approval_ || !storedDeviceKey()) return done(true);
    // A copy, so the answer is compared with the approval that was being polled for.
    const Approval polled = *approval_;
    DeviceListRequest record{user(), deviceId(), now()};
    request<std::vector<SyncDevice>>(
        [client = *client] { return client.devices(); },
        [this, client = *client, polled, record, done = std::move(done)](std::optional<std::vector<SyncDevice>> list,
                                                                          std::exception_ptr failure) {
            if (failure) {
                message_ = failureMessage(failure);
                publish();
                return done(false);
            }
            applyDeviceList(*list, record);
            // applyDeviceList above can find that this computer was removed and clear the
            // approval.
            if (!approval_) return done(true);
            const auto it = std::find_if(list->begin(), list->end(),
                                         [&](const SyncDevice& d) { return d.deviceId == polled.device.deviceId; });
            if (it == list->end()) {
                approval_.reset();
                publish();
                return done(true);
            }
            const auto key = it->publicKey ? base64::decode(*it->publicKey) : std::nullopt;
            const auto nonce = it->deviceNonce ? base64::decode(*it->deviceNonce) : std::nullopt;
            // The new device has not seen the approval yet, so its key or nonce is still missing;
            // the next round looks again.
            if (!key || !nonce) return done(false);
            const auto ownKey = storedDeviceKey();
            if (!ownKey) {
                approval_.reset();
                publish();
                return done(true);
            }
            // The device promised this commitment before it learned the nonce sent by approve(). A
            // key and nonce that do not give the same value are not the promised ones, so the
            // request is withdrawn and no code is shown.
            if (SyncCrypto::commitment(*key, *nonce) != polled.commitment) {
                withdraw(client, polled.device.deviceId);
                approval_.reset();
                message_ = std::string(SyncWording::keyDidNotMatch);
                publish();
                return done(true);
            }
            Approval shown = polled;
            shown.newDevicePublicKey = *key;
            // The new device's key and nonce come first and this computer's second. The order
            // matters, because both sides have to arrive at the same code.
            shown.code = SyncCrypto::safetyCode(*key, *nonce, ownKey->publicKey(), polled.nonce);
            approval_ = std::move(shown);
            publish();
            // Polling is over, but the approval stays with its code until confirmApproval or
            // decline ends it.
            done(true);
        });
}

// Second half of approving, after the user has compared the codes. It does nothing until a checked
// key and a code are there. The library key is sealed for that key and device id; if sealing or
// sending fails, the approval stays and can be confirmed again.
void SyncAccount::confirmApproval(std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto self = client ? deviceId() : std::nullopt;
    const auto libraryKey = storedLibraryKey();
    const auto deviceKey = storedDeviceKey();
    if (!client || !self || !approval_ || !approval_->newDevicePublicKey || !approval_->code || !libraryKey ||
        !deviceKey) {
        if (done) done();
        return;
    }
    isWorking_ = true;
    publish();
    std::string package;
    try {
        package = SyncCrypto::sealKeyPackage(*libraryKey, *deviceKey, *approval_->newDevicePublicKey,
                                             approval_->device.deviceId);
    } catch (...) {
        return finish(done, failureMessage(std::current_exception()));
    }
    request<bool>(
        [client = *client, id = approval_->device.deviceId, self = *self, package] {
            client.sendKeyPackage(id, self, package);
            return true;
        },
        [this, done = std::move(done)](std::optional<bool>, std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            approval_.reset();
            publish();
            refreshDevices([this, done = std::move(done)]() mutable { finish(done); });
        });
}

void SyncAccount::decline(std::optional<SyncDevice> device, std::function<void()> done) {
    stopPolling();
    // A device passed in takes precedence; without one the approval under way is meant. The id has
    // to be read before `approval_` is cleared.
    std::optional<Uuid> gone = device ? std::optional<Uuid>(device->deviceId)
                                      : (approval_ ? std::optional<Uuid>(approval_->device.deviceId) : std::nullopt);
    approval_.reset();
    publish();
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (client && gone) withdraw(*client, *gone);
    refreshDevices(std::move(done));
}

// Asks to join with nothing but a commitment; the key and nonce behind it stay in `pairing` until
// joinPollStep is told to reveal them.
void SyncAccount::requestToJoin(std::function<void()> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    const auto self = client ? deviceId() : std::nullopt;
    if (!client || !self) {
        if (done) done();
        return;
    }
    isWorking_ = true;
    publish();
    const SecretBytes fresh = SyncCrypto::newKeyData();
    auto pairing = std::make_shared<JoinPairing>(*self, X25519PrivateKey::generate(), std::string(fresh.view()));
    std::string name = deps_.deviceName ? deps_.deviceName() : std::string();
    if (name.empty()) name = PlatformWording::deviceName;
    request<bool>(
        [client = *client, self = *self, name, commitment = pairing->commitment()] {
            client.registerDevice(self, name, std::nullopt, commitment, false);
            return true;
        },
        [this, pairing, done = std::move(done)](std::optional<bool>, std::exception_ptr failure) mutable {
            if (failure) return finish(done, failureMessage(failure));
            // Set once the service has accepted the request, so a refused one leaves no join
            // behind. The empty code below means there is nothing to compare yet.
            join_ = std::make_unique<JoinPairing>(*pairing);
            joinConfirmed_ = false;
            setup_ = Setup::waitingForApproval(std::nullopt);
            startPolling([this](std::function<void(bool)> next) { joinPollStep(std::move(next)); });
            finish(done);
        });
}

// Fetches the device list, lets JoinPairing decide what it means and carries out that step. Failed
// requests set a message and report false, so the next round tries again.
void SyncAccount::joinPollStep(std::function<void(bool)> done) {
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (!client || !join_) return done(true);
    request<std::vector<SyncDevice>>(
        [client = *client] { return client.devices(); },
        [this, client = *client, done = std::move(done)](std::optional<std::vector<SyncDevice>> list,
                                                          std::exception_ptr failure) {
            if (failure) {
                message_ = failureMessage(failure);
                publish();
                return done(false);
            }
            // Set directly, without applyDeviceList: this computer has no library key yet, so
            // there is no removal to look for.
            if (*list != devices_) devices_ = *list;
            publish();
            if (!join_) return done(true);
            // The user's confirmation is remembered here as well and handed over before every
            // step, so it holds for whatever nextStep decides.
            if (joinConfirmed_) join_->confirm();
            const auto step = join_->nextStep(*list);
            using Case = JoinPairing::Step::Case;
            const Uuid self = join_->deviceId();
            switch (step.which) {
            case Case::wait:
                return done(false);
            case Case::showCode:
                setup_ = Setup::waitingForApproval(step.code);
                publish();
                return done(false);
            case Case::abort:
                // A declined request is not withdrawn from here; one whose approver changed is,
                // which the second argument says.
                endJoin(std::string(step.reason == JoinPairing::Reason::declined ? SyncWording::requestDeclined
                                                                                 : SyncWording::requestChanged),
                        step.reason == JoinPairing::Reason::changed);
                return done(true);
            case Case::reveal:
                request<bool>(
                    [client, self, key = join_->publicKey(), nonce = join_->nonce()] {
                        client.revealKey(self, key, nonce);
                        return true;
                    },
                    [this, done](std::optional<bool>, std::exception_ptr failure) {
                        if (failure) {
                            message_ = failureMessage(failure);
                        } else if (join_) {
                            // The join may have been cancelled during the request, hence the test
                            // above. The code can be shown straight after the reveal, without
                            // waiting for another list.
                            setup_ = Setup::waitingForApproval(join_->safetyCode());
                        }
                        publish();
                        done(false);
                    });
                return;
            case Case::openPackage:
                request<std::optional<SyncClient::KeyPackage>>(
                    [client, self] { return client.fetchKeyPackage(self); },
                    [this, client, approverId = step.approverId,
                     done](std::optional<std::optional<SyncClient::KeyPackage>> package, std::exception_ptr failure) {
                        if (failure) {
                            message_ = failureMessage(failure);
                            publish();
                            return done(false);
                        }
                        // No package yet, or one from a device other than the approver nextStep
                        // named: both wait for another round, and the package is left unopened.
                        // The outer optional is set here because the failure case has already
                        // returned.
                        if (!join_ || !*package || (*package)->approverId != approverId) return done(false);
                        SecretBytes key;
                        try {
                            key = join_->openPackage((*package)->package, approverId);
                        } catch (...) {
                            // A package that does not open ends the join and withdraws the
                            // request, so the user has to start over with a new key and nonce.
                            endJoin(failureMessage(std::current_exception()), true);
                            return done(true);
                        }
                        // The generation is remembered because endJoin raises it; a changed number
                        // shows that this join ended, even if another has begun since.
                        storeKeys(key, join_->privateKey(), [this, done, generation = pollGeneration_](bool stored) {
                            // Joining was given up while the keyring took the keys: they go with it.
                            if (generation != pollGeneration_ || !join_) {
                                if (const auto u = user(); u && stored) {
                                    removeItem(keyItemPrefix, *u);
                                    removeItem(deviceKeyItemPrefix, *u);
                                }
                                return done(true);
                            }
                            if (!stored) {
                                endJoin(SyncWording::keyNotSaved(), true);
                                return done(true);
                            }
                            // The pairing goes before start(), which works from the keys just
                            // stored and no longer needs it.
                            join_.reset();
                            joinConfirmed_ = false;
                            activeUser_.reset();
                            start();
                            refreshDevices();
                            done(true);
                        });
                    });
                return;
            }
        });
}

void SyncAccount::confirmJoinCode() {
    // Nothing was shown to confirm until an approver is known.
    if (!join_ || !join_->approver()) return;
    // Confirming sends and opens nothing by itself; a later poll round acts on it once the
    // approver's package is there.
    joinConfirmed_ = true;
    join_->confirm();
    publish();
}

// Ends a join that did not succeed and returns to the choice of how to join. The request has to be
// withdrawn before `join_` is cleared, since its device id comes from there.
void SyncAccount::endJoin(std::optional<std::string> message, bool withdrawRequest) {
    stopPolling();
    auto client = deps_.client ? deps_.client() : std::nullopt;
    if (join_ && client && withdrawRequest) withdraw(*client, join_->deviceId());
    join_.reset();
    joinConfirmed_ = false;
    setup_ = Setup::mustJoin(true);
    if (message) message_ = std::move(message);
    publish();
}

void SyncAccount::cancelJoin(std::function<void()> done) {
    endJoin(std::nullopt, true);
    if (done) done();
}

// ---- Items sync set aside ----

void SyncAccount::refreshRemoved() {
    const auto& parts = deps_.removedItems;
    if (parts.removed) {
        const SyncRemovedStore store = parts.removed();
        removed_ = store.entries();
        const auto loose = store.looseAudio();
        looseRemovedAudio_ = static_cast<std::int64_t>(loose.count);
        looseRemovedBytes_ = static_cast<std::int64_t>(loose.bytes);
    }
    publish();
}

void SyncAccount::restore(const SyncRemovedStore::Entry& entry) {
    // The list is read again after a failure too, so the view shows what is really still set
    // aside.
    if (!SyncRestore::restore(deps_.removedItems, entry, now())) message_ = std::string(SyncWording::couldNotRestore);
    refreshRemoved();
}

void SyncAccount::emptyRemoved() {
    if (deps_.removedItems.removed) deps_.removedItems.removed().empty();
    refreshRemoved();
}

Date SyncAccount::now() const { return deps_.clock ? deps_.clock->now() : Clock::system().now(); }

} // namespace nembit
