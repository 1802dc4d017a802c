/*
 * Checks which pairing key a card is shown, how card records are kept, and how records received
 * from another device merge with local ones. Records and the current card's name live in the
 * defaults, while the keys go to a keyring backend that the tests can lock or make hold its
 * writes. Key changes made through the memory are queued and reach the backend on another thread,
 * so a test waits for the executor before it looks at the backend for their effect. Writes a test
 * makes straight to the backend need no such wait. The merge rules are tested on plain maps,
 * without the fixture.
 */
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "pocket/link/PocketCardMemory.h"
#include "pocket/link/PocketCardSync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nembit {
namespace {

constexpr const char* kKey = "AbCdEfGh12345678";
constexpr const char* kOther = "ZyXwVuTs98765432";

// Members are built in the order declared and the memory is constructed from the defaults,
// keychain and clock, so it has to stay below them. The tests share the backend with the keychain,
// which lets them see what was really stored.
class PocketCardMemoryTest : public ::testing::Test {
protected:
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    UserDefaults defaults{""};
    FakeClock clock;
    PocketCardMemory memory{defaults, keychain, clock};
    double now() { return clock.now().unixSeconds(); }
    // Once the keyring has made the writes queued so far.
    void keyringWritten() {
        // A failed ASSERT returns from this helper only, so the test that called it still runs its
        // next lines. The deadline turns a stuck queue into a failure after 30 seconds.
        ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    }
};

TEST_F(PocketCardMemoryTest, KeyShownToACard) {
    secrets->write("nembit.pocket.sessionKey", kKey);
    // No current card: the single-card key, but only to a device known to be a card.
    EXPECT_EQ(memory.storedSessionKey(std::string("PKT-1"), true), kKey);
    EXPECT_EQ(memory.storedSessionKey(std::string("Speaker"), false), std::nullopt);
    EXPECT_EQ(memory.storedSessionKey(std::nullopt, false), std::nullopt);
    defaults.setString("pocket.cardName", "PKT-1");
    // With PKT-1 current, the single-card key is not offered to PKT-2, even though the flag says
    // it is a card.
    EXPECT_EQ(memory.storedSessionKey(std::string("PKT-2"), true), std::nullopt);
    memory.rememberAcceptedKey(kOther, std::string("PKT-2"));
    // A record with a key is enough by itself: the flag is false here and the key is still shown.
    EXPECT_EQ(memory.storedSessionKey(std::string("PKT-2"), false), kOther);
    memory.forgetCardRecord("PKT-2", 5);
    EXPECT_EQ(memory.storedSessionKey(std::string("PKT-2"), true), std::nullopt);
    // Invalid keys are never shown.
    for (const char* bad : {"AbCdEfGh1234567", "AbCdEfGh12345-78", "AbCdEfGh 2345678"}) {
        // The first key has 15 characters; the other two have 16, as kKey does, but contain a
        // hyphen or a space, so a check of length alone would let them through.
        PocketCardMap map{{"PKT-3", {std::string(bad), std::nullopt, 1.0, std::nullopt}}};
        saveCardRecords(map, defaults, keychain);
        defaults.setString("pocket.cardName", "PKT-3");
        EXPECT_EQ(memory.storedSessionKey(std::string("PKT-3"), true), std::nullopt) << bad;
    }
}

TEST_F(PocketCardMemoryTest, AcceptingForgettingAndAdopting) {
    defaults.setString("pocketDeviceNickname", " Desk ");
    secrets->write("nembit.pocket.sessionKey", kKey);
    memory.adoptLegacyCardSettings("PKT-1");
    // Adoption joins the old single-card key and the trimmed nickname, " Desk " becoming "Desk",
    // into one record. It sets no stamp, which the acceptance below then adds.
    EXPECT_EQ(memory.cards().at("PKT-1"), (PocketCardRecord{kKey, "Desk", std::nullopt, std::nullopt}));
    memory.rememberAcceptedKey(kKey, std::string("PKT-1"));
    EXPECT_EQ(memory.cards().at("PKT-1").changedAt, now()) << "an unstamped key is stamped on acceptance";
    EXPECT_EQ(memory.currentCardName(), "PKT-1");
    EXPECT_EQ(memory.knownCardNames(), std::set<std::string>{"PKT-1"});
    // Adopting does nothing once a current card is stored.
    keyringWritten();
    secrets->write("nembit.pocket.sessionKey", kOther);
    memory.adoptLegacyCardSettings("PKT-2");
    EXPECT_FALSE(memory.cards().contains("PKT-2"));

    memory.clearCardKey("PKT-1");
    memory.forgetCardRecord("PKT-1", 42);
    // Forgetting leaves a record with no key or nickname, only the stamp 42 and the forgotten
    // flag, so that a merge can weigh it against records from elsewhere.
    EXPECT_EQ(memory.cards().at("PKT-1"), (PocketCardRecord{std::nullopt, std::nullopt, 42.0, true}));
    EXPECT_EQ(memory.currentCardName(), std::nullopt);
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.pocket.pairingKey.PKT-1"));
}

TEST_F(PocketCardMemoryTest, KeysInTheJsonMoveToTheKeyringOnFirstRead) {
    secrets->write("nembit.pocket.pairingKey.B", kOther);
    defaults.setData("pocket.cards", R"({"A":{"pairingKey":"AbCdEfGh12345678"},"B":{"pairingKey":"AbCdEfGh12345678"}})");
    // This read also does the move: A's key exists only in the JSON and is queued for the keyring,
    // while B's differs from the one the keyring already has.
    const auto cards = memory.cards();
    EXPECT_EQ(cards.at("A").pairingKey, kKey);
    EXPECT_EQ(cards.at("B").pairingKey, kOther) << "the keyring's key wins";
    EXPECT_EQ(defaults.data("pocket.cards")->find("pairingKey"), std::string::npos);
    keyringWritten();
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.A"), kKey);
}

// Mended: the card link wrote and removed the cards' keys on the caller's thread, so with the keyring's unlock
// prompt up the window (or the link) waited on it; the changes now wait their turn and the last one made is kept.
TEST_F(PocketCardMemoryTest, KeyChangesNeverWaitOnTheKeyringAndKeepTheOrderMade) {
    secrets->holdWrites(true);
    keychain.queueWrite("held", "nembit.test.first");
    // The held write must have reached the backend before the changes below are queued; it is the
    // single attempt counted further down.
    ASSERT_TRUE(secrets->waitForHeldWrite()) << "the keyring's prompt is up";
    memory.rememberAcceptedKey(kKey, std::string("PKT-1"));
    memory.clearCardKey("PKT-1");
    memory.rememberAcceptedKey(kOther, std::string("PKT-1"));
    memory.deleteSingleCardKey();
    EXPECT_EQ(secrets->attempts(), 1u) << "nothing got past the prompt while it is up";
    EXPECT_EQ(memory.cards().at("PKT-1").pairingKey, kOther) << "reads answer with the change made last";
    EXPECT_EQ(memory.singleCardKey(), std::nullopt);

    // Writes have to be released before the wait, which would otherwise run to its deadline.
    secrets->holdWrites(false);
    keyringWritten();
    EXPECT_NE(secrets->lastWriter(), std::this_thread::get_id());
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.PKT-1"), kOther);
    EXPECT_FALSE(secrets->contains("nembit.pocket.sessionKey"));
}

// Mended: a card key the locked keyring held back read as no key, so the next save of the records dropped the
// card or removed its key item, and a key an older version left in the JSON went over the keyring's later one.
TEST_F(PocketCardMemoryTest, KeysALockedKeyringHoldsBackAreNeverRemovedOrWrittenOver) {
    secrets->write("nembit.pocket.pairingKey.PKT-1", kKey);
    secrets->write("nembit.pocket.pairingKey.PKT-2", kOther);
    defaults.setData("pocket.cards",
                     R"({"PKT-1":{"changedAt":5.0},"PKT-2":{"pairingKey":"AbCdEfGh12345678","changedAt":6.0}})");
    defaults.setString("pocket.cardName", "PKT-1");
    secrets->setLocked(true);
    // Both counts are taken after the setup's own writes, so the checks below see only what
    // happens under the lock.
    const auto writesBefore = secrets->writeCount();
    const auto triedBefore = secrets->attempts();

    const auto cards = memory.cards();
    EXPECT_EQ(secrets->unlockPrompts(), 1u) << "asked once, not once for each card";
    ASSERT_TRUE(cards.contains("PKT-1"));
    EXPECT_EQ(cards.at("PKT-1").pairingKey, std::nullopt);
    // Saves of the records while the keyring stays locked.
    memory.forgetCardRecord("PKT-9", 7);
    memory.clearCardKey("PKT-9");
    keyringWritten();
    EXPECT_EQ(secrets->attempts(), triedBefore) << "nothing is written over what the keyring holds back, nor asked again";
    EXPECT_TRUE(memory.cards().contains("PKT-1")) << "a card whose key is locked keeps its record";
    // Only PKT-2's entry in the JSON contains kKey, so finding it shows that this entry was not
    // stripped.
    EXPECT_NE(defaults.data("pocket.cards")->find(kKey), std::string::npos)
        << "the JSON's key waits for a keyring that can be read";

    secrets->setLocked(false);
    EXPECT_EQ(secrets->writeCount(), writesBefore);
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.PKT-1"), kKey);
    EXPECT_EQ(secrets->read("nembit.pocket.pairingKey.PKT-2"), kOther) << "the keyring's later key stays";
    // The earlier failed read is not remembered as "no key": the same memory object finds the key
    // once the keyring opens.
    EXPECT_EQ(memory.cards().at("PKT-1").pairingKey, kKey);
}

TEST(PocketCardSync, MergeRules) {
    using R = PocketCardRecord;
    struct Case {
        const char* what;
        std::optional<R> local;
        R received;
        std::optional<R> merged;
    };
    // Fields are key, nickname, stamp and forgotten flag. Between ordinary records a tie goes to
    // the received one, 5 against 5, but a forgotten record must be strictly later: 6 beats 5,
    // while 5 changes nothing. Fields are also weighed separately: an unstamped record loses its
    // key to the local one yet still fills the empty nickname with "Nick", and an invalid key
    // stamped 9 leaves the local key in place but moves the stamp to 9.
    const Case cases[] = {
        {"same stamp wins", R{kKey, "Old", 5.0, {}}, R{kOther, "New", 5.0, {}}, R{kOther, "New", 5.0, {}}},
        {"unstamped never overrides a stamped key", R{kKey, {}, 5.0, {}}, R{kOther, "Nick", {}, {}},
         R{kKey, "Nick", 5.0, {}}},
        {"invalid key ignored", R{kKey, {}, 1.0, {}}, R{"short", {}, 9.0, {}}, R{kKey, {}, 9.0, {}}},
        {"later forgotten wins", R{kKey, "N", 5.0, {}}, R{{}, {}, 6.0, true}, R{{}, {}, 6.0, true}},
        {"equal forgotten does nothing", R{kKey, "N", 5.0, {}}, R{{}, {}, 5.0, true}, R{kKey, "N", 5.0, {}}},
        {"unstamped forgotten ignored", R{kKey, {}, 5.0, {}}, R{{}, {}, {}, true}, R{kKey, {}, 5.0, {}}},
        {"forgotten stored for an unknown card", std::nullopt, R{kKey, "N", 3.0, true}, R{{}, {}, 3.0, true}},
        {"local forgotten revived only by a later record", R{{}, {}, 5.0, true}, R{kOther, {}, 7.0, {}},
         R{kOther, {}, 7.0, {}}},
        {"local forgotten kept against an older one", R{{}, {}, 5.0, true}, R{kOther, {}, 4.0, {}},
         R{{}, {}, 5.0, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PocketCardMap local;
        if (c.local) local["PKT"] = *c.local;
        SyncedCardFields received;
        received.pocketCards = PocketCardMap{{"PKT", c.received}};
        const auto result = mergeSyncedCardRecords(received, local, std::nullopt, "", "");
        std::optional<R> got;
        // An absent card becomes an empty optional, so a dropped record fails the comparison
        // instead of making at() throw.
        if (result.merged.contains("PKT")) got = result.merged.at("PKT");
        EXPECT_EQ(got, c.merged);
    }
}

TEST_F(PocketCardMemoryTest, ApplyingAForgottenCurrentCardClearsItsDefaults) {
    memory.rememberAcceptedKey(kKey, std::string("PKT"));
    defaults.setBool("pocket.cardRemembered", true);
    SyncedCardFields received;
    // The key was accepted at now(), so the forgotten record is stamped 10 seconds later; an equal
    // stamp would leave the card in place.
    received.pocketCards = PocketCardMap{{"PKT", PocketCardRecord{{}, {}, now() + 10, true}}};
    const auto result = applySyncedCardFields(memory, received, kKey, "");
    EXPECT_TRUE(result.currentCardForgotten);
    EXPECT_FALSE(defaults.contains("pocket.cardName"));
    EXPECT_FALSE(defaults.contains("pocket.cardRemembered"));
    keyringWritten();
    EXPECT_FALSE(secrets->contains("nembit.pocket.sessionKey"));
    // A sender without records only fills empty settings.
    SyncedCardFields single{kOther, std::string("Bag"), std::nullopt};
    // A nickname of one space counts as empty and is filled with "Bag", whereas the last check
    // passes a key already set and gets no replacement.
    const auto filled = mergeSyncedCardRecords(single, {}, std::nullopt, "", " ");
    EXPECT_EQ(filled.settingsKey, kOther);
    EXPECT_EQ(filled.settingsNickname, "Bag");
    EXPECT_FALSE(mergeSyncedCardRecords(single, {}, std::nullopt, kKey, "Desk").settingsKey);
}

} // namespace
} // namespace nembit
