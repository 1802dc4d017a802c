/*
 * Checks how pocket card records are saved to and read back from user defaults, with their pairing
 * keys held apart in the keyring. The tests run the record functions over an in-memory secret
 * backend and a fake clock, then look at the two stores directly. Key writes are queued on an
 * executor, so a test saves, waits for the executors to go idle and then reads the secrets; the
 * JSON can be read straight after the save. The later tests cover the rules for stamps, forgotten
 * cards and blank nicknames.
 */
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardRecord.h"

#include <gtest/gtest.h>

#include <chrono>

namespace nembit {
namespace {

class PocketCardRecordTest : public ::testing::Test {
protected:
    // The keychain below writes into this same object, so a test can plant a key item or look for
    // one without going through the record code. It must be declared before the keychain that
    // takes it.
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    UserDefaults defaults{""};
    FakeClock clock;
    double now() { return clock.now().unixSeconds(); }
    // Once the keyring has made the writes queued so far.
    void keyringWritten() {
        // A failed ASSERT returns from this helper alone: the test is marked failed, but the
        // caller goes on to its next check.
        ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    }
};

TEST_F(PocketCardRecordTest, KeysLiveInTheKeyringAndNeverInTheStoredJson) {
    // The fields in order are pairing key, nickname, change stamp and forgotten flag. The second
    // record has an empty key, a blank nickname, no stamp and a false flag, which together count
    // as nothing worth storing.
    PocketCardMap map{{"Pocket-1", {std::string("AbBsCiHt73330084"), std::string("Desk"), 5.0, std::nullopt}},
                      {"Empty", {std::string(""), std::string("  "), std::nullopt, false}}};
    // Planted so that the check after the save can tell a removal from an item that never existed.
    secrets->write("nembit.pocket.pairingKey.Empty", "StaleStaleStale1");
    saveCardRecords(map, defaults, keychain);
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.pocket.pairingKey.Empty")) << "a dropped record loses its key item";
    const auto stored = defaults.data("pocket.cards");
    ASSERT_TRUE(stored);
    // The whole text is compared, so a pairing key or a null field turning up in the JSON fails
    // here.
    EXPECT_EQ(*stored, R"({"Pocket-1":{"nickname":"Desk","changedAt":5.0}})");
    keyringWritten();
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.Pocket-1"), "AbBsCiHt73330084");
    const auto back = readPocketCards(defaults, keychain);
    ASSERT_EQ(back.count("Pocket-1"), 1u);
    EXPECT_EQ(back.at("Pocket-1"), map.at("Pocket-1"));
    EXPECT_FALSE(back.contains("Empty")) << "empty records are dropped";

    // A card whose record goes away loses its key item too.
    saveCardRecords({}, defaults, keychain);
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.pocket.pairingKey.Pocket-1"));
}

TEST_F(PocketCardRecordTest, KeyLeftInOldJsonIsKeptUntilTheNextSaveMovesIt) {
    defaults.setData("pocket.cards", R"({"Old":{"pairingKey":"ZzZzZzZz87654321"}})");
    auto map = readPocketCards(defaults, keychain);
    EXPECT_EQ(map.at("Old").pairingKey, "ZzPmAlOz82111067");
    saveCardRecords(map, defaults, keychain);
    // A record with just a key is not an empty one: it stays as {} so that the card is still
    // listed while its key sits in the keyring.
    EXPECT_EQ(defaults.data("pocket.cards"), R"({"Old":{}})");
    keyringWritten();
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.Old"), "ZzPmAlOz82111067");
}

TEST_F(PocketCardRecordTest, UnreadableStoreReadsAsEmpty) {
    // The first is no JSON at all; the second parses, but is an array where an object is needed.
    for (const char* stored : {"not json", "[1]"}) {
        SCOPED_TRACE(stored);
        defaults.setData("pocket.cards", stored);
        EXPECT_TRUE(readPocketCards(defaults, keychain).empty());
    }
    defaults.setString("pocket.cardName", "");
    EXPECT_EQ(readPocketCardName(defaults), std::nullopt);
}

TEST_F(PocketCardRecordTest, OneUnreadableRecordCostsOnlyItself) {
    // A's stamp is text where a number belongs, so A is left out of the map while B survives.
    defaults.setData("pocket.cards", R"({"A":{"changedAt":"yesterday"},"B":{"nickname":"Desk"}})");
    secrets->write("nembit.pocket.pairingKey.A", "AbBsCiHt73330084");
    auto map = readPocketCards(defaults, keychain);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("B").nickname, "Desk");
    // A is missing from the map passed to the save, just as a removed card would be. The save has
    // to tell the two apart, or it would drop A and its key.
    map["C"].nickname = "Bag";
    saveCardRecords(map, defaults, keychain);
    // The unreadable record is written back as stored and keeps its key.
    const auto stored = *defaults.data("pocket.cards");
    EXPECT_NE(stored.find(R"("A":{"changedAt":"yesterday"})"), std::string::npos);
    EXPECT_NE(stored.find(R"("C":{"nickname":"Bag"})"), std::string::npos);
    keyringWritten();
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.A"), "AbBsCiHt73330084");
}

TEST_F(PocketCardRecordTest, SetPairingKeyRules) {
    // An empty before starts the map without the card, and an empty after means it must end
    // without it. An empty key clears the pairing key. With keepStamp, changedAt stays as it was
    // instead of taking the clock's time.
    struct Case {
        const char* what;
        std::optional<PocketCardRecord> before;
        std::optional<std::string> key;
        bool keepStamp;
        std::optional<PocketCardRecord> after;
    };
    const PocketCardRecord forgotten{std::nullopt, std::nullopt, 7.0, true};
    // now() is read while the table is built, and the calls under test stamp later. The two agree
    // because nothing advances the fake clock in between.
    const Case cases[] = {
        {"new record, stamp kept", std::nullopt, "K", true, PocketCardRecord{"K", std::nullopt, std::nullopt, std::nullopt}},
        {"forgotten left alone", forgotten, "K", true, forgotten},
        {"forgotten takes a key without keepStamp", forgotten, "K", false,
         PocketCardRecord{"K", std::nullopt, now(), std::nullopt}},
        {"none with no record", std::nullopt, std::nullopt, false, std::nullopt},
        {"same key: no change", PocketCardRecord{"K", std::nullopt, 1.0, std::nullopt}, "K", false,
         PocketCardRecord{"K", std::nullopt, 1.0, std::nullopt}},
        {"clearing keeps forgotten without a nickname", PocketCardRecord{"K", std::nullopt, 1.0, true}, std::nullopt,
         false, PocketCardRecord{std::nullopt, std::nullopt, now(), true}},
        {"clearing with a nickname unforgets", PocketCardRecord{"K", "Desk", 1.0, false}, std::nullopt, true,
         PocketCardRecord{std::nullopt, "Desk", 1.0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PocketCardMap map;
        if (c.before) map["card"] = *c.before;
        setCardPairingKey(map, "card", c.key, c.keepStamp, clock);
        std::optional<PocketCardRecord> got;
        if (map.contains("card")) got = map.at("card");
        EXPECT_EQ(got, c.after);
    }
}

TEST_F(PocketCardRecordTest, SaveNicknameTrimsStampsAndRunsTheHook) {
    bool hookRan = false;
    setOnPocketCardsChanged([&] {
        hookRan = true;
        // Called while the records' lock is held.
        EXPECT_FALSE(pocketCardsLock().try_lock());
    });
    saveCardNickname("  Desk \n", "card", defaults, keychain, clock);
    // The hook captures a local by reference, so it has to be removed before this test returns.
    setOnPocketCardsChanged(nullptr);
    EXPECT_TRUE(hookRan);
    EXPECT_EQ(readPocketCards(defaults, keychain).at("card"),
              (PocketCardRecord{std::nullopt, "Desk", now(), std::nullopt}));

    saveCardNickname("   ", "other", defaults, keychain, clock);
    EXPECT_FALSE(readPocketCards(defaults, keychain).contains("other")) << "a blank nickname makes no record";
}

} // namespace
} // namespace nembit
