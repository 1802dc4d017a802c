#pragma once

#include "app/KeychainStore.h"
#include "base/Signal.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "sync/account/SyncAccount.h"
#include "support/SyncEngineRig.h"

#include <memory>
#include <optional>
#include <string>

namespace nembit::test {

// A keyring whose writes of items starting with `failing` fail.
class FlakySecretBackend final : public SecretBackend {
public:
    bool probe() override { return true; }
    std::optional<std::string> read(std::string_view name) override { return inner.read(name); }
    bool write(std::string_view name, std::string_view bytes) override {
        if (!failing.empty() && name.starts_with(failing)) return false;
        return inner.write(name, bytes);
    }
    Status remove(std::string_view name) override { return inner.remove(name); }

    MemorySecretBackend inner;
    std::string failing;
};

// One computer's sync account against the service stand-in: its own keyring,
// defaults, clock and library; signed in to `accountId` of the rig's service.
class SyncAccountComputer {
public:
    SyncAccountComputer(SyncEngineRig& rig, const std::string& name, std::string accountId, std::string token,
                        std::shared_ptr<SecretBackend> backend = nullptr)
        : rig_(rig),
          accountId(std::move(accountId)),
          folder(rig.dir / name),
          secrets(backend ? std::move(backend) : std::make_shared<MemorySecretBackend>()),
          keychain(secrets, nullptr),
          defaults(""),
          library(std::make_shared<MemorySyncLibrary>(clock, folder)),
          client(rig.service.baseUrl(), std::move(token), rig.http, folder / "downloads") {
        SyncAccount::Dependencies deps;
        deps.userId = [this]() -> std::optional<std::string> {
            if (!signedIn) return std::nullopt;
            return this->accountId;
        };
        deps.accountChanged = &accountChanged;
        deps.client = [this]() -> std::optional<SyncClient> {
            if (!signedIn) return std::nullopt;
            return client;
        };
        deps.keychain = &keychain;
        deps.defaults = &defaults;
        deps.clock = &clock;
        deps.syncFolder = folder / "Sync";
        deps.makeEngine = [this](const SecretBytes& key, const std::filesystem::path& stateFile) {
            ++enginesBuilt;
            std::shared_ptr<SyncLibrary> synced = engineLibrary ? engineLibrary : library;
            auto engine = SyncEngine::make(std::make_shared<SyncClient>(client), synced, key, clock,
                                           {stateFile, std::chrono::seconds(2), "test"});
            engines.push_back(engine);
            return engine;
        };
        deps.deviceName = [this] { return deviceName; };
        deps.archivePending = [this] { ++archiveRuns; };
        deps.removedItems.removed = [this] { return removedStore(); };
        deps.whenLibraryLoaded = [this](std::function<void()> step) {
            if (whenLibraryLoaded) whenLibraryLoaded(std::move(step));
            else step();
        };
        account = std::make_unique<SyncAccount>(std::move(deps));
    }
    ~SyncAccountComputer() {
        // No request or pass may outlive the stand-in and the main executor it answers on.
        for (const auto& weak : engines)
            if (auto engine = weak.lock()) engine->stop();
        rig_.until([&] {
            if (account->requestsInFlight() > 0) return false;
            for (const auto& weak : engines)
                if (auto engine = weak.lock(); engine && engine->isSyncing()) return false;
            return true;
        });
    }

    // Runs an action and drains the main executor until it is over.
    bool run(const std::function<void(std::function<void()>)>& action) {
        bool done = false;
        action([&] { done = true; });
        return rig_.until([&] { return done; });
    }
    // What sync set aside on this computer; its items have no stores to go back to here.
    SyncRemovedStore removedStore() const {
        return SyncRemovedStore(folder / "Sync" / "removed-by-sync.json", folder / "Removed by sync");
    }
    void signIn(bool in = true) {
        signedIn = in;
        accountChanged();
    }

    SyncEngineRig& rig_;
    std::string accountId;
    std::filesystem::path folder;
    FakeClock clock;
    std::shared_ptr<SecretBackend> secrets;
    KeychainStore keychain;
    UserDefaults defaults;
    std::shared_ptr<MemorySyncLibrary> library;
    // The library the engine syncs in place of `library`, and how a step waits for it to load.
    std::shared_ptr<SyncLibrary> engineLibrary;
    std::function<void(std::function<void()>)> whenLibraryLoaded;
    SyncClient client;
    Signal<> accountChanged;
    bool signedIn = true;
    std::string deviceName = "Studio computer";
    int enginesBuilt = 0;
    int archiveRuns = 0;
    std::vector<std::weak_ptr<SyncEngine>> engines;
    std::unique_ptr<SyncAccount> account;
};

} // namespace nembit::test
