#include "wiring/ProductionSync.h"

#include "support/SyncEngineRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(SyncEngineFactory, BuildsNothingUntilEveryPartIsAtHandThenPassesSync) {
    test::SyncEngineRig rig;
    FakeClock clock;
    auto library = std::make_shared<test::MemorySyncLibrary>(clock);
    const Uuid rec = Uuid::random();
    library->putQuietly(SyncKind::recording, rec, {{"title", "Before sync"}}, std::nullopt);

    SyncEngineParts parts;
    parts.client = [&] { return std::optional<SyncClient>(*rig.client); };
    parts.libraryKey = [] { return std::optional<SecretBytes>(); };
    parts.library = [&] { return library; };
    parts.stateFile = rig.dir / "Sync" / "state.json";
    parts.clock = &clock;
    parts.appVersion = "test";
    EXPECT_FALSE(syncEngineFactory(parts)());

    parts.libraryKey = [&] { return std::optional<SecretBytes>(rig.key); };
    SyncAccount account(syncEngineFactory(parts));
    account.start();
    ASSERT_TRUE(account.hasEngine());
    EXPECT_TRUE(library->hasSink());
    bool done = false;
    account.syncOnActivation([&] { done = true; });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    EXPECT_TRUE(rig.server().item(rig.accountId, rec.toLowerString()));
    EXPECT_TRUE(std::filesystem::exists(parts.stateFile));
    rig.finish();
}

} // namespace
} // namespace nembit
