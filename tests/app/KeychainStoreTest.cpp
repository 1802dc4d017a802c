/*
 * Checks how KeychainStore divides secrets between a preferred and an older backend when either
 * holds the item, fails or cannot be used. Stores wires two in-memory backends into a real
 * KeychainStore; the tests seed the backends directly, act through the keychain, then look at the
 * backends again to see where the item ended up. Records instead supplies the closures that the
 * static migration functions take, so that a failed write or a changed read-back can be staged
 * without a KeychainStore object.
 */
#include "app/KeychainStore.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace nembit
