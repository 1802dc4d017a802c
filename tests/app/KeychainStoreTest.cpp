#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>
#include <vector>

namespace nembit {
namespace {

// Two in-memory stores standing in for the preferred and the older keyring.
struct Stores {
    // Members are initialised in declaration order, not in the order of this list, so both
    // backends must stay declared above keychain, which is built from them.
    explicit Stores(bool preferredUsable = true)
        : preferred(std::make_shared<MemorySecretBackend>(preferredUsable)),
          older(std::make_shared<MemorySecretBackend>()), keychain(preferred, older) {}
    std::shared_ptr<MemorySecretBackend> preferred;
    std::shared_ptr<MemorySecretBackend> older;
    KeychainStore keychain;
};

TEST(KeychainStoreRead, MovesAnOlderItemIntoThePreferredStore) {
    Stores s;
    s.older->write("nembit.api.token", "old-token");
    // The read itself performs the move: the value comes from the older store, and the next two
    // checks find the copy in place and the original gone.
    EXPECT_EQ(s.keychain.read("nembit.api.token"), "old-token");
    EXPECT_EQ(s.preferred->read("nembit.api.token"), "old-token");
    EXPECT_FALSE(s.older->contains("nembit.api.token"));
}

TEST(KeychainStoreRead, KeepsTheOlderItemWhenTheCopyFails) {
    Stores s;
    s.older->write("name", "value");
    // With the copy refused, the older item is the only one left, so deleting it here would lose
    // the secret. The caller still gets the value.
    s.preferred->setFailWrites(true);
    EXPECT_EQ(s.keychain.read("name"), "value");
    EXPECT_TRUE(s.older->contains("name"));
    // The next read tries again.
    s.preferred->setFailWrites(false);
    EXPECT_EQ(s.keychain.read("name"), "value");
    EXPECT_FALSE(s.older->contains("name"));
}

TEST(KeychainStoreRead, PreferredValueWinsAndTheOlderItemGoes) {
    Stores s;
    s.preferred->write("name", "new");
    s.older->write("name", "old");
    EXPECT_EQ(s.keychain.read("name"), "new");
    EXPECT_FALSE(s.older->contains("name"));
}

TEST(KeychainStoreRead, BytesThatAreNotUtf8ReadAsNothing) {
    Stores s;
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. The read answers nullopt, just as for a
    // missing name, so a caller cannot tell the two cases apart.
    s.preferred->write("name", std::string("\xff\xfe", 2));
    EXPECT_EQ(s.keychain.read("name"), std::nullopt);
    EXPECT_EQ(s.keychain.read("missing"), std::nullopt);
}

TEST(KeychainStoreWrite, TrimsAndBlankDeletesFromBothStores) {
    struct Case {
        std::string written;
        std::optional<std::string> stored;
    };
    // Only the ends are trimmed: "\tspaced value \r\n" becomes "spaced value" with its inner space
    // kept. Text that is empty after trimming has nullopt as its expected item, because the write
    // then acts as a delete.
    const Case cases[] = {
        {"  key\n", "key"},
        {"\tspaced value \r\n", "spaced value"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\n\n", std::nullopt},
        {"\u00A0\u2003", std::nullopt}, // Unicode spaces count as blank too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        Stores s;
        // Both stores are seeded for each row, so a blank write has something to delete in each,
        // and any other write must replace "before" and still clear "legacy".
        s.preferred->write("name", "before");
        s.older->write("name", "legacy");
        // KeychainStore::write takes the text first and the name second, while the backends take
        // the name first. Both are strings, so swapped arguments would still compile.
        EXPECT_TRUE(s.keychain.write(c.written, "name"));
        EXPECT_EQ(s.preferred->read("name"), c.stored);
        EXPECT_FALSE(s.older->contains("name"));
        EXPECT_EQ(s.keychain.read("name"), c.stored);
    }
}

TEST(KeychainStoreWrite, BlankWriteSucceedsWhenNoItemExisted) {
    Stores s;
    // Deleting a name that neither store holds counts as success, whether through a blank write or
    // through remove.
    EXPECT_TRUE(s.keychain.write(" ", "never-stored"));
    EXPECT_TRUE(s.keychain.remove("never-stored"));
}

TEST(KeychainStoreWrite, FailedWriteLeavesBothStoresAsTheyWere) {
    Stores s;
    s.preferred->write("name", "kept");
    s.older->write("name", "legacy");
    s.preferred->setFailWrites(true);
    // The older item may go only once the preferred write has succeeded; otherwise a failed write
    // would cost the user "legacy" as well.
    EXPECT_FALSE(s.keychain.write("new", "name"));
    EXPECT_EQ(s.preferred->read("name"), "kept");
    EXPECT_EQ(s.older->read("name"), "legacy");
}

TEST(KeychainStoreDelete, FailureOfThePreferredStoreIsReported) {
    Stores s;
    s.preferred->write("name", "v");
    s.preferred->setFailRemoves(true);
    EXPECT_FALSE(s.keychain.remove("name"));
}

TEST(KeychainStoreUnavailable, EverythingGoesToTheOlderStoreForTheWholeRun) {
    Stores s(/*preferredUsable=*/false);
    s.preferred->write("name", "never looked at");
    EXPECT_FALSE(s.keychain.dataProtectionKeychainAvailable());
    EXPECT_EQ(s.keychain.read("name"), std::nullopt);
    EXPECT_TRUE(s.keychain.write(" v ", "other"));
    // Trimming applies on this path too: " v " arrives in the older store as "v".
    EXPECT_EQ(s.older->read("other"), "v");
    EXPECT_FALSE(s.preferred->contains("other"));
    // One working store is enough for no reason to be given.
    EXPECT_EQ(s.keychain.unavailableReason(), std::nullopt);
}

TEST(KeychainStoreUnavailable, NoStoreAtAllFailsWritesWithAReason) {
    KeychainStore keychain(std::make_shared<MemorySecretBackend>(false), std::make_shared<AbsentSecretBackend>());
    EXPECT_FALSE(keychain.write("secret", "name"));
    EXPECT_EQ(keychain.read("name"), std::nullopt);
    // This has to be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(keychain.unavailableReason());
    EXPECT_NE(keychain.unavailableReason()->find("keyring"), std::string::npos);
}

// In-memory records for the moves; the target can be made to read back a changed value.
struct Records {
    MemorySecretBackend target;
    MemorySecretBackend source;
    bool targetReadsBackDifferently = false;

    // The closures capture this, so the Records object must stay alive and in place for as long as
    // the returned value is used. They also swap the arguments, from text and name to the
    // backend's name and text.
    KeychainStore::Keychain keychain() {
        return {[this](std::string_view n) -> std::optional<std::string> {
                    auto v = target.read(n);
                    // "value" comes back as "value?", which no longer matches what was written. An
                    // absent item stays nullopt.
                    if (v && targetReadsBackDifferently) return *v + "?";
                    return v;
                },
                [this](std::string_view t, std::string_view n) { return target.write(n, t); }};
    }
    KeychainStore::Store store() {
        return {[this](std::string_view n) { return source.read(n); },
                [this](std::string_view t, std::string_view n) { return source.write(n, t); },
                [this](std::string_view n) { return source.remove(n) != SecretBackend::Status::failure; }};
    }
};

TEST(KeychainStoreReadMigrating, MovesUnlessTheTargetFailsOrDiffers) {
    struct Case {
        const char* what;
        bool failWrite;
        bool readsBackDifferently;
        bool sourceKept;
    };
    const Case cases[] = {
        {"moved", false, false, false},
        {"write fails", true, false, true},
        {"reads back differently", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Records r;
        r.source.write("n", "value");
        r.target.setFailWrites(c.failWrite);
        r.targetReadsBackDifferently = c.readsBackDifferently;
        // The caller gets the value in all three rows, even where the move is not completed.
        EXPECT_EQ(KeychainStore::readMigrating("n", r.keychain(), r.store()), "value");
        EXPECT_EQ(r.source.contains("n"), c.sourceKept);
        // This reads the backend directly, past the "?" of the closure. In the third row the copy
        // is therefore found in the target while the source keeps its item too.
        EXPECT_EQ(r.target.read("n"), c.failWrite ? std::nullopt : std::optional<std::string>("value"));
    }
}

TEST(KeychainStoreMigrateFromDefaults, FollowsTheMoveRules) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> existingItem;
        bool failWrite;
        bool result;
        bool entryKept;
        std::optional<std::string> itemAfter;
    };
    // Only a failed write gives false. A blank entry counts as success although it stays in the
    // defaults, and an entry that loses to an existing item is removed without being copied.
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, true, false, std::nullopt},
        {"blank stays", " \n\t", std::nullopt, false, true, true, std::nullopt},
        {"moved as stored", " tok ", std::nullopt, false, true, false, " tok "},
        {"existing item wins", "old", "current", false, true, false, "current"},
        {"write fails", "tok", std::nullopt, true, false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults defaults("");
        if (c.stored) defaults.setString("apiToken", *c.stored);
        Records r;
        if (c.existingItem) r.target.write("nembit.api.token", *c.existingItem);
        r.target.setFailWrites(c.failWrite);
        // Taken after the seeding above, so that the seeding write is not mistaken for one made by
        // the migration.
        const auto writesBefore = r.target.writeCount();
        EXPECT_EQ(KeychainStore::migrateFromDefaults("apiToken", "nembit.api.token", defaults, r.keychain()), c.result);
        EXPECT_EQ(defaults.contains("apiToken"), c.entryKept);
        EXPECT_EQ(r.target.read("nembit.api.token"), c.itemAfter);
        if (c.existingItem) {
            EXPECT_EQ(r.target.writeCount(), writesBefore) << "an existing item is not written";
        }
    }
}

TEST(KeychainStoreMigrateFromDefaults, TheSystemWriteTrimsTheMovedValue) {
    Stores s;
    UserDefaults defaults("");
    defaults.setString("r2AccessKeyId", "  AKID\n");
    // Without closures the move goes through the keychain's own write, which trims. The Records
    // closures do not, which is why " tok " keeps its spaces in the test before.
    EXPECT_TRUE(s.keychain.migrateFromDefaults("r2AccessKeyId", "nembit.r2.accessKeyId", defaults));
    EXPECT_EQ(s.keychain.read("nembit.r2.accessKeyId"), "AKID");
    EXPECT_FALSE(defaults.contains("r2AccessKeyId"));
}

// A keyring whose unlock prompt can be held up, with the main queue the answers come back on.
class KeychainStoreQueueTest : public ::testing::Test {
protected:
    test::ManualMain main;
    FakeClock clock;
    std::shared_ptr<MemorySecretBackend> keyring = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{keyring, std::make_shared<AbsentSecretBackend>(), clock};
    std::vector<std::pair<std::string, SecretBackend::Written>> told;

    KeychainStore::Done tell(std::string what) {
        return [this, what](SecretBackend::Written written) { told.emplace_back(what, written); };
    }
    // Once the writes queued so far are made and their answers are in.
    void settle() {
        ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
        main.drain();
    }
};

// Mended: a setting's write waited on the keyring, so a locked keyring's prompt held the window while it was up.
TEST_F(KeychainStoreQueueTest, AQueuedWriteReturnsAtOnceAndReadsAnswerWithItsValueUntilTheKeyringTakesIt) {
    keyring->write("nembit.api.token", "before");
    keyring->holdWrites(true);
    keychain.queueWrite("  after\n", "nembit.api.token", tell("after"));
    ASSERT_TRUE(keyring->waitForHeldWrite()) << "the write waits on the prompt";
    EXPECT_NE(keyring->lastWriter(), std::this_thread::get_id());
    EXPECT_EQ(keychain.read("nembit.api.token"), "after") << "the value queued is the truth at once";
    keychain.queueRemove("nembit.r2.accessKeyId", tell("removal"));
    EXPECT_EQ(keychain.lookup("nembit.r2.accessKeyId").found, KeychainStore::Found::absent);
    main.drain();
    EXPECT_TRUE(told.empty()) << "nothing is said before the keyring answers";

    keyring->holdWrites(false);
    settle();
    EXPECT_EQ(keyring->read("nembit.api.token"), "after");
    using W = SecretBackend::Written;
    EXPECT_EQ(told, (std::vector<std::pair<std::string, W>>{{"after", W::stored}, {"removal", W::stored}}));
}

// The writes and removals of one item keep the order they were made in; one that had not started when a later
// one came is left out, so the last value wins, and a write someone waits for still runs in its turn.
TEST_F(KeychainStoreQueueTest, WritesOfOneItemKeepTheirOrderAndALaterOneReplacesOneNotStarted) {
    using W = SecretBackend::Written;
    struct Case {
        const char* what;
        // Each step: a queued write (text; empty: a removal), or a write waited for (in the variant's second).
        std::vector<std::variant<std::string, std::pair<std::string, bool>>> steps;
        std::optional<std::string> kept;
        std::size_t tried; // writes tried, the held first one included
        std::vector<std::string> toldOf;
    };
    const Case cases[] = {
        {"the last of several", {std::string("b"), std::string("c"), std::string("d")}, "d", 2, {"a", "b", "c", "d"}},
        {"a removal after a write", {std::string("b"), std::string("")}, std::nullopt, 1, {"a", "b", ""}},
        {"a write after a removal", {std::string(""), std::string("e")}, "e", 2, {"a", "", "e"}},
        {"a waited write stays in its turn",
         {std::string("b"), std::pair<std::string, bool>("w", true), std::string("c")},
         "c",
         3,
         {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_shared<MemorySecretBackend>();
        KeychainStore store{backend, std::make_shared<AbsentSecretBackend>(), clock};
        told.clear();
        backend->holdWrites(true);
        store.queueWrite("a", "item", tell("a"));
        ASSERT_TRUE(backend->waitForHeldWrite());
        std::vector<std::jthread> waiters;
        for (const auto& step : c.steps) {
            if (const auto* text = std::get_if<std::string>(&step)) {
                store.queueWrite(*text, "item", tell(*text));
                EXPECT_EQ(store.read("item"), text->empty() ? std::nullopt : std::optional<std::string>(*text));
            } else {
                const std::size_t before = backend->attempts();
                waiters.emplace_back([&store, text = std::get<1>(step).first] { EXPECT_TRUE(store.write(text, "item")); });
                // The waited write is queued before the next step is made.
                for (int i = 0; i < 1000 && store.read("item") != std::get<1>(step).first; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_EQ(backend->attempts(), before);
            }
        }
        backend->holdWrites(false);
        waiters.clear();
        settle();
        EXPECT_EQ(backend->read("item"), c.kept);
        EXPECT_EQ(backend->attempts(), c.tried) << "writes tried, removals aside";
        std::vector<std::string> toldOf;
        for (const auto& [what, written] : told) {
            toldOf.push_back(what);
            EXPECT_EQ(written, W::stored) << what;
        }
        EXPECT_EQ(toldOf, c.toldOf) << "a write left out is told as the one made in its place";
    }
}

// Once the user turned the unlock down, the writes already waiting are declined without asking again; the next
// one made is asked, as it is the user's next try.
TEST_F(KeychainStoreQueueTest, ATurnedDownUnlockDeclinesTheWritesWaitingWithoutAskingAgain) {
    using W = SecretBackend::Written;
    keyring->setLocked(true);
    keyring->holdWrites(true);
    keychain.queueWrite("1", "one", tell("one"));
    ASSERT_TRUE(keyring->waitForHeldWrite());
    keychain.queueWrite("2", "two", tell("two"));
    keychain.queueWrite("3", "three", tell("three"));
    // Dismissed.
    keyring->holdWrites(false);
    settle();
    EXPECT_EQ(keyring->unlockPrompts(), 1u);
    EXPECT_EQ(told, (std::vector<std::pair<std::string, W>>{{"one", W::declined}, {"two", W::declined},
                                                            {"three", W::declined}}));
    keychain.queueWrite("2", "two", tell("again"));
    settle();
    EXPECT_EQ(keyring->unlockPrompts(), 2u);
    keyring->setLocked(false);
    keychain.queueWrite("2", "two", tell("unlocked"));
    settle();
    EXPECT_EQ(told.back(), (std::pair<std::string, W>{"unlocked", W::stored}));
}

// A prompt nobody answers is dismissed after its bound, as one turned down.
TEST_F(KeychainStoreQueueTest, APromptLeftUnansweredIsDismissedAfterItsBound) {
    keyring->holdWrites(true);
    keychain.queueWrite("1", "one", tell("one"));
    ASSERT_TRUE(keyring->waitForHeldWrite());
    clock.advance(KeychainStore::answerBound - std::chrono::seconds(1));
    main.drain();
    EXPECT_TRUE(told.empty());
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_EQ(told, (std::vector<std::pair<std::string, SecretBackend::Written>>{{"one", SecretBackend::Written::declined}}));
}

// At a quit, the write under way and those queued behind it get one last try within the quit's bound: a prompt
// still up then is dismissed, and nothing is left waiting.
TEST_F(KeychainStoreQueueTest, TheQuitGivesTheWritesQueuedALastTryWithinItsBound) {
    keyring->holdWrites(true);
    keychain.queueWrite("1", "one");
    ASSERT_TRUE(keyring->waitForHeldWrite());
    keychain.queueWrite("2", "two");
    stopMainLoop();
    // The prompt is answered within the bound: both are stored.
    keyring->holdWrites(false);
    ASSERT_TRUE(Executor::waitForAllIdle(std::chrono::steady_clock::now() + std::chrono::seconds(2)));
    EXPECT_EQ(keyring->read("one"), "1");
    EXPECT_EQ(keyring->read("two"), "2") << "a write queued at the quit is still tried";

    // One nobody answers ends the tries within the quit's bound.
    auto unanswered = std::make_shared<MemorySecretBackend>();
    KeychainStore store{unanswered, std::make_shared<AbsentSecretBackend>(), clock};
    unanswered->holdWrites(true);
    store.queueWrite("1", "one");
    ASSERT_TRUE(unanswered->waitForHeldWrite());
    store.queueWrite("2", "two");
    const auto quit = std::chrono::steady_clock::now();
    ASSERT_TRUE(Executor::waitForAllIdle(quit + std::chrono::seconds(2)));
    EXPECT_EQ(unanswered->attempts(), 1u) << "nothing more is asked once the prompt was dismissed";
    EXPECT_FALSE(unanswered->contains("two"));
}

// A locked keyring asks once per start: after the user dismissed its prompt, the other reads find their items
// locked without asking again, and say so rather than that they are missing.
TEST_F(KeychainStoreQueueTest, ALockedKeyringAsksOnceAndItsItemsReadAsUnknownNotMissing) {
    for (const char* name : {"one", "two", "three"}) keyring->write(name, "value");
    keyring->setLocked(true);
    for (const char* name : {"one", "two", "three"}) {
        EXPECT_EQ(keychain.lookup(name).found, KeychainStore::Found::unknown) << name;
        EXPECT_EQ(keychain.read(name), std::nullopt);
        EXPECT_TRUE(keychain.unread(name));
    }
    EXPECT_EQ(keychain.lookup("missing").found, KeychainStore::Found::absent);
    EXPECT_EQ(keyring->unlockPrompts(), 1u);

    // Unlocked by a write that got through: reads ask again, and find.
    keyring->setLocked(false);
    EXPECT_TRUE(keychain.write("x", "other"));
    EXPECT_EQ(keychain.read("two"), "value");
    EXPECT_FALSE(keychain.unread("two"));
}

// Mended: an item that could not be read, its unlock dismissed, read as missing, so the old entry of the user
// defaults was written over the keyring's later value.
TEST_F(KeychainStoreQueueTest, AMoveFromTheDefaultsNeverGoesOverALockedItem) {
    keyring->write("nembit.api.token", "current");
    keyring->setLocked(true);
    UserDefaults defaults("");
    defaults.setString("apiToken", "old");
    EXPECT_FALSE(keychain.migrateFromDefaults("apiToken", "nembit.api.token", defaults));
    // Another item the user just turned the unlock down for is not asked for again either.
    defaults.setString("r2AccessKeyId", "key");
    EXPECT_FALSE(keychain.migrateFromDefaults("r2AccessKeyId", "nembit.r2.accessKeyId", defaults));
    EXPECT_EQ(keyring->unlockPrompts(), 1u);
    keyring->setLocked(false);
    settle();
    EXPECT_EQ(keyring->read("nembit.api.token"), "current");
    EXPECT_EQ(defaults.string("apiToken"), "old") << "kept for a later start";
    EXPECT_EQ(defaults.string("r2AccessKeyId"), "key");
}

} // namespace
} // namespace nembit
