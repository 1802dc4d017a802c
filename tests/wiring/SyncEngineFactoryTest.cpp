/*
 * Asks the factory for an engine twice, first with no library and then with one, and drives the
 * second engine through a scan and a sync against the rig's server. The recording must arrive
 * there sealed under the key passed to the factory, and the state file must exist at the given
 * path.
 */
#include "wiring/ProductionSync.h"

#include "support/SyncEngineRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

TEST(SyncEngineFactory, BuildsNothingUntilEveryPartIsAtHandThenAnEngineOverTheGivenKey) {
    test::SyncEngineRig rig;
    FakeClock clock;
    auto library = std::make_shared<test::MemorySyncLibrary>(clock);
    const Uuid rec = Uuid::random();
    // Stored before any engine exists, so the scan has to find it for the sync to send it.
    library->putQuietly(SyncKind::recording, rec, {{"title", "Before sync"}}, std::nullopt);

    SyncEngineParts parts;
    parts.client = [&] { return std::optional<SyncClient>(*rig.client); };
    parts.library = [] { return std::shared_ptr<SyncLibrary>(); };
    parts.clock = &clock;
    parts.appVersion = "test";
    const auto stateFile = rig.dir / "Sync" / "state-owner.json";
    EXPECT_FALSE(syncEngineFactory(parts)(rig.key, stateFile)) << "no library yet";

    parts.library = [&] { return library; };
    auto engine = syncEngineFactory(parts)(rig.key, stateFile);
    ASSERT_TRUE(engine);
    engine->scanLibrary();
    bool done = false;
    engine->syncNow([&] { done = true; });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    const auto sent = rig.server().item(rig.accountId, rec.toLowerString());
    ASSERT_TRUE(sent);
    // Opening takes the kind and id along with the key.
    EXPECT_NO_THROW(SyncCrypto::openItem(sent->sealed, SyncKind::recording, rec, rig.key)) << "sealed under the key";
    EXPECT_TRUE(std::filesystem::exists(stateFile));
    engine->stop();
    rig.finish();
}

} // namespace
} // namespace nembit
