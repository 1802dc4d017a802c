#include "sync/account/SyncAccount.h"

#include "base/Base64.h"
#include "library/sync/SyncJournal.h"
#include "platform/crypto/X25519.h"
#include "sync/account/SyncArchiveFacts.h"
#include "sync/account/SyncLibraryOwner.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransportError.h"
#include "platform/secrets/LibsecretBackend.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/SyncAccountRig.h"
#include "support/SyncLibraryStack.h"
#include "support/SyncStackComputer.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <cctype>

namespace nembit {
namespace {

using test::SyncAccountComputer;
using SyncSetup = SyncAccount::Setup;

// Fixture for the tests that need a service. Its helpers build computers and libraries but sign
// nobody in and turn nothing on; each test does that itself, since the order of those steps is
// often what it is about.
class SyncAccountTest : public ::testing::Test {
protected:
    // Computers made here share the rig's one account, each with a token of its own, so two of
    // them act as two devices of one user. Passing the same backend to two of them lets the second
    // find the keys the first stored, as after a relaunch.
    std::unique_ptr<SyncAccountComputer> computer(const std::string& name,
                                                  std::shared_ptr<SecretBackend> backend = nullptr) {
        return std::make_unique<SyncAccountComputer>(rig, name, rig.accountId,
                                                     rig.service.issueToken("sync@example.com"), std::move(backend));
    }
    // A missing entry reads as an empty string, so comparing with "" is how the tests check that a
    // key was forgotten.
    std::string item(SyncAccountComputer& c, std::string_view prefix) {
        return c.keychain.read(std::string(prefix) + rig.accountId).value_or("");
    }
    void addDevice(const std::string& id, const std::string& status) {
        rig.server().addDevice(rig.accountId, {id, "Old laptop", status, std::nullopt, std::nullopt, ""});
    }
    // Seals one recording under `key` as another device would.
    std::string storeRecording(const SecretBytes& key) {
        const Uuid id = Uuid::random();
        rig.server().store(rig.accountId, id.toLowerString(), "recording",
                           SyncCrypto::sealItem(R"({"title":"Kept"})", SyncKind::recording, id, key));
        return id.toLowerString();
    }

    // A computer holding the library key whose engine syncs `stack`, once
    // its recordings are in.
    std::unique_ptr<SyncAccountComputer> syncing(const std::string& name, test::SyncLibraryStack& stack,
                                                 std::shared_ptr<SecretBackend> keyring = nullptr) {
        // With the library key in the keychain before the account starts, signing in is enough to
        // bring up the engine, with no turning on or joining. The caller still has to call signIn.
        auto c = computer(name, std::move(keyring));
        c->keychain.write(base64::encode(rig.key.view()), std::string(SyncAccount::keyItemPrefix) + rig.accountId);
        c->engineLibrary = stack.adapter;
        // The stack is captured by reference, so it must outlive the computer. Tests declare the
        // stack first, or reset the computer before the stack's scope ends.
        c->whenLibraryLoaded = [&stack](std::function<void()> step) { stack.recordings.whenLoaded(std::move(step)); };
        return c;
    }
    // A recording with its audio and an attachment, added to `stack`.
    AudioRecordingSession addRecording(test::SyncLibraryStack& stack, const std::string& title, Date at) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = at;
        r.duration = 60;
        r.localAudioURL = stack.paths.recordings() / (r.id.toString() + ".wav");
        // The file has to exist before the next line asks for its size, because file_size throws
        // on a missing file. For the title "Weekly standup" the size is 14 + 14 = 28 bytes.
        test::writeFile(r.localAudioURL, "RIFF audio of " + title);
        r.fileSizeBytes = static_cast<std::int64_t>(std::filesystem::file_size(r.localAudioURL));
        // Only the name is recorded and no such file is written; that is enough to see whether the
        // list of names survives a sync.
        r.attachmentFileNames = std::vector<std::string>{"agenda.pdf"};
        // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
        // returning a recording does not allow.
        EXPECT_TRUE(stack.recordings.add(r));
        return r;
    }
    // Lets the recordings read on `loader` come in.
    bool load(test::SyncLibraryStack& stack, ManualExecutor& loader) {
        // The loader belongs to the test and the rig does not know of it, so a library given one
        // stays unread until this runs. Tests use that to place a sign-in before the library is
        // in.
        return rig.until([&] {
            loader.drain();
            return !stack.recordings.detailsLoading();
        });
    }

    // Built anew for each test, and destroyed after the computers, which are locals of the test
    // body.
    test::SyncEngineRig rig;
};

TEST_F(SyncAccountTest, TheFirstComputerRegistersStoresItsKeysShowsTheRecoveryKeyAndSyncs) {
    auto c = computer("first");
    const Uuid rec = Uuid::random();
    // Put in while sync is still off, so it can reach the service only if the first sync covers
    // what the library held already.
    c->library->putQuietly(SyncKind::recording, rec, {{"title", "Before sync"}}, std::nullopt);
    // Longer than the name that gets registered: 100 characters go in, and the device check below
    // expects the first 80.
    c->deviceName = std::string(100, 'n');
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));

    EXPECT_EQ(c->account->setup(), SyncSetup::on());
    EXPECT_FALSE(c->account->isWorking());
    EXPECT_EQ(c->account->message(), std::nullopt);
    const auto key = c->account->storedLibraryKey();
    ASSERT_TRUE(key);
    ASSERT_TRUE(c->account->recoveryKeyToShow());
    EXPECT_TRUE(SyncCrypto::parseRecoveryKey(*c->account->recoveryKeyToShow()) == *key)
        << "the recovery key shown is the stored key";
    EXPECT_EQ(base64::decode(item(*c, SyncAccount::keyItemPrefix))->size(), 32u);
    const auto deviceKey = c->account->storedDeviceKey();
    ASSERT_TRUE(deviceKey);

    const auto devices = rig.server().devices(rig.accountId);
    ASSERT_EQ(devices.size(), 1u);
    // The service files devices under the lower-case form of the id, while toString, used for the
    // keyring entries, gives upper case. Comparing the wrong form would fail for an id with
    // letters in it.
    EXPECT_EQ(devices[0].deviceId, c->account->deviceId()->toLowerString());
    EXPECT_EQ(devices[0].status, "trusted");
    EXPECT_EQ(devices[0].publicKey, base64::encode(deviceKey->publicKey()));
    EXPECT_EQ(devices[0].name, std::string(80, 'n'));
    const auto body = nlohmann::json::parse(devices[0].body);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body.items()) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    // The whole set of fields is compared, not just the expected ones looked up, so a field added
    // to the request, a private key for instance, fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"deviceId", "name", "publicKey", "trusted"}));
    EXPECT_EQ(c->account->devices().size(), 1u) << "the list is fetched after turning on";

    // The callback of turnOn comes before the first sync has finished, so the item and the archive
    // run below are polled for.
    ASSERT_TRUE(rig.until([&] { return rig.server().item(rig.accountId, rec.toLowerString()).has_value(); }))
        << "the first sync sends the library";
    EXPECT_TRUE(std::filesystem::exists(c->account->stateURL(rig.accountId)));
    EXPECT_TRUE(rig.until([&] { return c->archiveRuns > 0; }));
}

TEST_F(SyncAccountTest, AnAccountThatAlreadySyncsMustBeJoined) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> devices; // id ("self" for this computer), status
        bool data;
        std::optional<SyncSetup> expected; // nothing: this computer becomes the first device
    };
    // A new key would leave an account that is in use with items its devices cannot open in
    // common, so turnOn stops at mustJoin. Its argument is true in the first case, where another
    // trusted device could approve this one, and false in the second, where the only trusted entry
    // is this computer's own. A pending device can neither approve nor prove that a key exists, so
    // the third case starts afresh.
    const std::vector<Case> cases = {
        {"another trusted device, no data", {{"11111111-2222-4333-8444-555555555555", "trusted"}}, false,
         SyncSetup::mustJoin(true)},
        {"an old registration of this computer and data", {{"self", "trusted"}}, true, SyncSetup::mustJoin(false)},
        {"pending devices only, no data", {{"11111111-2222-4333-8444-555555555555", "pending"}}, false, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::SyncEngineRig fresh;
        auto c = std::make_unique<SyncAccountComputer>(fresh, "c", fresh.accountId,
                                                       fresh.service.issueToken("sync@example.com"));
        // The id is asked for before sync is turned on, so that the "self" case can register this
        // very computer beforehand.
        const std::string self = c->account->deviceId()->toLowerString();
        for (const auto& [id, status] : k.devices)
            fresh.server().addDevice(fresh.accountId,
                                     {id == "self" ? self : id, "Old", status, std::nullopt, std::nullopt, ""});
        if (k.data) {
            // The contents are not sealed. What counts is that the account holds data, and this
            // computer has no key yet with which to try opening it.
            const Uuid id = Uuid::random();
            fresh.server().store(fresh.accountId, id.toLowerString(), "recording", "x");
            fresh.server().store(fresh.accountId, id.toLowerString(), "recording", "y");
        }
        ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
        if (k.expected) {
            EXPECT_EQ(c->account->setup(), *k.expected);
            EXPECT_FALSE(c->account->storedLibraryKey());
            EXPECT_EQ(fresh.server().devices(fresh.accountId).size(), k.devices.size()) << "nothing registered";
        } else {
            EXPECT_EQ(c->account->setup(), SyncSetup::on());
        }
        EXPECT_FALSE(c->account->isWorking());
    }
}

TEST_F(SyncAccountTest, AKeyThatCannotBeStoredWhollyIsNotKeptAndTheRegistrationIsWithdrawn) {
    // Each of the two entries fails in turn, so the undoing is checked whichever half did get into
    // the keyring.
    for (const auto failing : {SyncAccount::keyItemPrefix, SyncAccount::deviceKeyItemPrefix}) {
        SCOPED_TRACE(std::string(failing));
        test::SyncEngineRig fresh;
        auto backend = std::make_shared<test::FlakySecretBackend>();
        backend->failing = failing;
        auto c = std::make_unique<SyncAccountComputer>(fresh, "c", fresh.accountId,
                                                       fresh.service.issueToken("sync@example.com"), backend);
        ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
        EXPECT_EQ(c->account->message(), SyncWording::keyNotSaved());
        EXPECT_EQ(c->account->setup(), SyncSetup::off());
        EXPECT_FALSE(c->account->recoveryKeyToShow());
        // The backend itself is asked, not the keychain in front of it, and asked repeatedly,
        // since the removal may land after the callback. Both entries must be gone: a library key
        // left alone would look like a computer that syncs.
        EXPECT_TRUE(fresh.until([&] {
            return !backend->inner.contains(std::string(SyncAccount::keyItemPrefix) + fresh.accountId) &&
                   !backend->inner.contains(std::string(SyncAccount::deviceKeyItemPrefix) + fresh.accountId);
        })) << "the half stored is taken back";
        EXPECT_TRUE(fresh.until([&] { return fresh.server().devices(fresh.accountId).empty(); }))
            << "the registration is withdrawn";
        EXPECT_FALSE(c->account->isWorking());
    }
}

// Mended: the keys were written to the keyring on the window's thread, so a locked keyring's unlock prompt held
// the window while it was up. Turning sync on goes on once the keyring has answered; an unlock turned down leaves
// sync off, with nothing kept and the registration withdrawn.
TEST_F(SyncAccountTest, TurningOnWaitsForTheKeyringsAnswerAwayFromTheWindow) {
    for (const bool unlocked : {true, false}) {
        SCOPED_TRACE(unlocked ? "unlocked" : "turned down");
        test::SyncEngineRig fresh;
        auto backend = std::make_shared<MemorySecretBackend>();
        auto c = std::make_unique<SyncAccountComputer>(fresh, "c", fresh.accountId,
                                                       fresh.service.issueToken("sync@example.com"), backend);
        const std::string keyItem = std::string(SyncAccount::keyItemPrefix) + fresh.accountId;
        // The lock decides how the keyring answers and the hold decides when. A locked backend
        // plays the prompt that was turned down.
        backend->setLocked(!unlocked);
        backend->holdWrites(true);
        bool done = false;
        c->account->turnOn([&] { done = true; });
        ASSERT_TRUE(backend->waitForHeldWrite()) << "the prompt is up";
        EXPECT_NE(backend->lastWriter(), std::this_thread::get_id());
        // Registering goes on while the keyring is held, so the account can get as far as queueing
        // its keys. Only then does the drain below mean something: a callback that did not wait
        // for the keyring would have had its chance to run.
        ASSERT_TRUE(fresh.until([&] { return c->account->keyStoredAt().has_value(); })) << "the keys are queued";
        fresh.drain();
        EXPECT_FALSE(done);
        EXPECT_TRUE(c->account->isWorking());
        // Queued is not stored: keyStoredAt already has a value here although the backend does not
        // hold the entry.
        EXPECT_FALSE(backend->contains(keyItem));

        backend->holdWrites(false);
        ASSERT_TRUE(fresh.until([&] { return done; }));
        if (unlocked) {
            EXPECT_EQ(c->account->setup(), SyncSetup::on());
            EXPECT_TRUE(backend->contains(keyItem));
        } else {
            EXPECT_EQ(c->account->message(), SyncWording::keyNotSaved());
            EXPECT_EQ(c->account->setup(), SyncSetup::off());
            EXPECT_FALSE(backend->contains(keyItem));
            EXPECT_TRUE(fresh.until([&] { return fresh.server().devices(fresh.accountId).empty(); }))
                << "the registration is withdrawn";
        }
        EXPECT_FALSE(c->account->isWorking());
    }
}

TEST_F(SyncAccountTest, SigningOutWhileRegisteringStoresNothingAndWithdraws) {
    auto c = computer("c");
    // The hold has to be in place before turnOn, or the registration could be answered before the
    // sign-out.
    rig.server().hold("POST", "/sync/devices");
    bool done = false;
    c->account->turnOn([&] { done = true; });
    // The wait is a single millisecond a turn because this thread also runs the account's queued
    // steps. A long wait here would hold up the very steps that lead to the request.
    ASSERT_TRUE(rig.until([&] { return rig.server().waitUntilHeld(std::chrono::milliseconds(1)); }));
    // The request is under way but unanswered. Once released it registers a device for a user who
    // has signed out here, so the answer must lead to a withdrawal and not to stored keys.
    c->signIn(false);
    rig.server().release();
    ASSERT_TRUE(rig.until([&] { return done; }));
    EXPECT_EQ(c->account->message(), SyncWording::keyNotSaved());
    EXPECT_TRUE(rig.until([&] { return rig.server().devices(rig.accountId).empty(); }));
}

TEST_F(SyncAccountTest, TurningOffForgetsTheKeysButKeepsTheDeviceIdAndLeavesTheAccount) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_EQ(c->account->setup(), SyncSetup::on());
    const auto id = c->account->deviceId();
    // Written by hand so that there is an entry to forget; otherwise it appears only once a device
    // list has shown this computer.
    c->keychain.write(id->toString(), std::string(SyncAccount::listedItemPrefix) + rig.accountId);
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOff(done); }));

    EXPECT_EQ(c->account->setup(), SyncSetup::off());
    EXPECT_FALSE(c->account->hasEngine());
    EXPECT_EQ(item(*c, SyncAccount::keyItemPrefix), "");
    EXPECT_EQ(item(*c, SyncAccount::deviceKeyItemPrefix), "");
    EXPECT_EQ(item(*c, SyncAccount::listedItemPrefix), "");
    EXPECT_EQ(c->account->deviceId(), id);
    // Checked without waiting, so turnOff has to report back only after the service has answered
    // the removal.
    EXPECT_TRUE(rig.server().devices(rig.accountId).empty());

    // The account is now empty of devices and items, so this is a first computer again and turnOn
    // succeeds without joining. The kept id makes it the same device to the service, not a second
    // one.
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_EQ(rig.server().devices(rig.accountId).size(), 1u);
    EXPECT_EQ(rig.server().devices(rig.accountId)[0].deviceId, id->toLowerString()) << "the same id registers again";
}

TEST_F(SyncAccountTest, TurningOffWhileTheServiceFailsStillTurnsOffHere) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    // Only this computer's side is checked afterwards: with the removal failing, the service may
    // go on listing the device until someone removes it there.
    rig.server().failRequest(1, 503, R"({"error":"Down"})");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOff(done); }));
    EXPECT_EQ(c->account->setup(), SyncSetup::off());
    EXPECT_EQ(item(*c, SyncAccount::keyItemPrefix), "");
    EXPECT_EQ(c->account->message(), std::nullopt) << "a failed removal is not reported";
}

// Gives the spellings parseRecoveryKey has to forgive: "AB0-1C" becomes "abo 1c". The cast matters
// because tolower is undefined for negative char values.
std::string typedLoosely(std::string key) {
    // Lower case, spaces for dashes, and the letter O for every zero.
    for (auto& ch : key) {
        if (ch == '-') ch = ' ';
        else if (ch == '0') ch = 'o';
        else ch = char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return key;
}

TEST_F(SyncAccountTest, JoiningWithTheRecoveryKeyProvesItAgainstTheAccount) {
    const SecretBytes accountKey = SyncCrypto::newKeyData();
    const std::string other = "11111111-2222-4333-8444-555555555555";
    struct Case {
        const char* name;
        std::function<void(test::SyncEngineRig&)> arrange;
        // When false, a fresh random key is typed instead of the account's.
        bool ownKey;
        std::optional<std::string_view> message; // nothing: joined
    };
    // Returns the item's id so that a case can expire the item it has just sealed.
    auto seal = [&](test::SyncEngineRig& r, const SecretBytes& key) {
        const Uuid id = Uuid::random();
        r.server().store(r.accountId, id.toLowerString(), "recording",
                         SyncCrypto::sealItem(R"({"title":"Kept"})", SyncKind::recording, id, key));
        return id.toLowerString();
    };
    const std::vector<Case> cases = {
        {"the account's key, typed loosely", [&](auto& r) { seal(r, accountKey); }, true, std::nullopt},
        {"another account's key", [&](auto& r) { seal(r, accountKey); }, false, SyncWording::recoveryKeyWrong},
        {"an expired first item is passed over",
         [&](auto& r) {
             // The first item is sealed under an unrelated key. Were it tried although expired, it
             // would refute the right key; passing over it leaves the second item to prove that
             // key.
             r.server().expire(r.accountId, seal(r, SyncCrypto::newKeyData()));
             seal(r, accountKey);
         },
         true, std::nullopt},
        {"an expired item alone proves nothing while another device could approve",
         [&](auto& r) {
             // A random key is typed, yet the message expected is "unproven" and not "wrong",
             // which shows that the expired item was not tried. The trusted laptop matters too:
             // with a device that can approve, an unproven key is refused. In the last case nobody
             // can, and the key is accepted as it is.
             r.server().expire(r.accountId, seal(r, accountKey));
             r.server().addDevice(r.accountId, {other, "Laptop", "trusted", std::nullopt, std::nullopt, ""});
         },
         false, SyncWording::recoveryKeyUnproven},
        {"nothing to prove and nobody to approve", [&](auto&) {}, false, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        test::SyncEngineRig fresh;
        // Arranged before the computer exists, so it meets an account that already has its
        // history.
        k.arrange(fresh);
        auto c = std::make_unique<SyncAccountComputer>(fresh, "c", fresh.accountId,
                                                       fresh.service.issueToken("sync@example.com"));
        const std::size_t devicesBefore = fresh.server().devices(fresh.accountId).size();
        const std::string typed =
            typedLoosely(SyncCrypto::recoveryKeyText(k.ownKey ? accountKey : SyncCrypto::newKeyData()));
        // Checks the helper first: if the loose spelling did not read back as the same key, a
        // refusal below would say nothing about the proof.
        if (k.ownKey) { ASSERT_TRUE(SyncCrypto::parseRecoveryKey(typed) == accountKey) << typed; }
        ASSERT_TRUE(c->run([&](auto done) { c->account->joinWithRecoveryKey(typed, done); }));
        EXPECT_FALSE(c->account->isWorking());
        if (k.message) {
            EXPECT_EQ(c->account->message(), std::string(*k.message));
            EXPECT_FALSE(c->account->storedLibraryKey());
            EXPECT_EQ(fresh.server().devices(fresh.accountId).size(), devicesBefore) << "nothing registered";
        } else {
            EXPECT_EQ(c->account->message(), std::nullopt);
            EXPECT_EQ(c->account->setup(), SyncSetup::on());
            EXPECT_FALSE(c->account->recoveryKeyToShow()) << "a joining computer shows no key";
            ASSERT_TRUE(c->account->storedLibraryKey());
            if (k.ownKey) { EXPECT_TRUE(*c->account->storedLibraryKey() == accountKey); }
        }
    }
}

TEST_F(SyncAccountTest, AMistypedRecoveryKeyAsksNothingOfTheService) {
    auto c = computer("c");
    std::string typed = SyncCrypto::recoveryKeyText(SyncCrypto::newKeyData());
    // The letter is sure to change: A becomes B and anything else becomes A. The length stays
    // right, so the refusal has to come from the text's own check.
    typed[0] = typed[0] == 'A' ? 'B' : 'A';
    // Clears what building the computer may have asked, so that a request seen below can only come
    // from joining.
    rig.server().clearRequests();
    ASSERT_TRUE(c->run([&](auto done) { c->account->joinWithRecoveryKey(typed, done); }));
    EXPECT_EQ(c->account->message(), std::string(SyncWording::recoveryKeyMistyped));
    EXPECT_TRUE(rig.server().requests().empty());
}

TEST_F(SyncAccountTest, StartFollowsTheAccountAndTheStoredKey) {
    auto c = computer("c");
    const std::string keyItem = std::string(SyncAccount::keyItemPrefix) + rig.accountId;
    // One byte less and one more than the 32 of a library key. Both decode as valid base64, so it
    // is the length that has to be checked.
    for (const auto bytes : {31, 33}) {
        c->keychain.write(base64::encode(std::string(bytes, 'k')), keyItem);
        c->account->start();
        EXPECT_EQ(c->account->setup(), SyncSetup::off()) << bytes << " bytes are no key";
    }
    c->keychain.write(base64::encode(rig.key.view()), keyItem);
    c->signIn();
    EXPECT_EQ(c->account->setup(), SyncSetup::on());
    EXPECT_EQ(c->enginesBuilt, 1);
    c->account->start();
    c->signIn();
    EXPECT_EQ(c->enginesBuilt, 1) << "a second start for the same account builds nothing";
    EXPECT_EQ(SyncLibraryOwner::stored(c->defaults), SyncLibraryOwner::tag(rig.accountId));

    // Keeps hold of the engine so that it can still be asked whether it stopped after the account
    // has let go of it.
    auto engine = c->account->engine();
    c->signIn(false);
    EXPECT_EQ(c->account->setup(), SyncSetup::off());
    EXPECT_FALSE(c->account->hasEngine());
    EXPECT_TRUE(engine->isStopped());
}

TEST_F(SyncAccountTest, AnotherAccountsUnsyncedItemsRaiseTheLibraryQuestion) {
    auto c = computer("c");
    // The recorded owner differs from the account about to start, which is what raises the
    // question. Recordings count as notes and the chat as others, so 3 + 1 gives the four ids
    // below.
    c->defaults.setString(SyncLibraryOwner::defaultsKey, SyncLibraryOwner::tag("someone else"));
    for (int i = 0; i < 3; ++i)
        c->library->putQuietly(SyncKind::recording, Uuid::random(), {{"title", "Mine"}}, std::nullopt);
    const Uuid chat = Uuid::random();
    c->library->putQuietly(SyncKind::conversation, chat, {{"title", "Chat"}}, std::nullopt);
    c->keychain.write(base64::encode(rig.key.view()), std::string(SyncAccount::keyItemPrefix) + rig.accountId);
    // The archive asks the account: nothing is archived while the question is open.
    const SyncArchiveFacts facts([&]() -> const SyncAccount& { return *c->account; }, c->defaults);
    c->account->start();
    ASSERT_TRUE(c->account->libraryQuestion());
    EXPECT_EQ(c->account->libraryQuestion()->notes, 3);
    EXPECT_EQ(c->account->libraryQuestion()->others, 1);
    EXPECT_EQ(c->account->libraryQuestion()->ids.size(), 4u);
    EXPECT_FALSE(c->library->hasSink()) << "nothing is scanned until the question is answered";
    EXPECT_TRUE(facts.libraryQuestionOpen());
    EXPECT_TRUE(facts.storedLibraryKey() == rig.key);
    // Taken before the answer, because answering clears the question. The excluded ids are
    // lower-case strings, so these are converted to match.
    std::set<std::string> kept;
    for (const auto& id : c->account->libraryQuestion()->ids) kept.insert(id.toLowerString());

    c->account->keepLibraryOff();
    EXPECT_FALSE(c->account->libraryQuestion());
    EXPECT_FALSE(facts.libraryQuestionOpen());
    EXPECT_EQ(facts.excludedIds(), kept) << "what was kept off is never archived either";
    EXPECT_EQ(SyncLibraryOwner::stored(c->defaults), SyncLibraryOwner::tag(rig.accountId));
    // An archive run is taken as the sign that sync has got through a pass. Looking for the chat
    // sooner would find nothing simply because nothing had been sent yet.
    ASSERT_TRUE(rig.until([&] { return c->archiveRuns > 0; }));
    EXPECT_FALSE(rig.server().item(rig.accountId, chat.toLowerString())) << "kept off, the chat is never sent";
}

// Another account's notes added to this one: the owner is recorded, the
// library scanned, and every item reaches the service.
TEST_F(SyncAccountTest, NotesFromAnotherAccountAddedToThisOneAreSent) {
    auto c = computer("c");
    c->defaults.setString(SyncLibraryOwner::defaultsKey, SyncLibraryOwner::tag("someone else"));
    const std::vector<Uuid> ids = {Uuid::random(), Uuid::random(), Uuid::random()};
    for (const auto& id : ids) c->library->putQuietly(SyncKind::recording, id, {{"title", "Mine"}}, std::nullopt);
    c->keychain.write(base64::encode(rig.key.view()), std::string(SyncAccount::keyItemPrefix) + rig.accountId);
    c->account->start();
    ASSERT_TRUE(c->account->libraryQuestion());
    EXPECT_EQ(c->account->libraryQuestion()->notes, 3);

    c->account->addLibraryToAccount();
    EXPECT_FALSE(c->account->libraryQuestion());
    EXPECT_EQ(SyncLibraryOwner::stored(c->defaults), SyncLibraryOwner::tag(rig.accountId));
    EXPECT_TRUE(c->library->hasSink());
    // The ids are looked up again on each turn until none is missing, as the items may arrive in
    // separate requests.
    EXPECT_TRUE(rig.until([&] {
        for (const auto& id : ids)
            if (!rig.server().item(rig.accountId, id.toLowerString())) return false;
        return true;
    }));
    EXPECT_TRUE(rig.until([&] { return c->archiveRuns > 0; }));
}

// The account change of the launch's profile refresh can come while the
// library is still being read. Sync starts once it is in: an edit this
// computer never sent survives the service's newer copy and is sent, and the
// recording keeps what only this computer knows of it.
TEST_F(SyncAccountTest, AnAccountChangeWhileTheLibraryLoadsSyncsOnceItIsInAndAnUnsentEditSurvives) {
    const auto root = rig.dir / "a-library";
    FakeClock clock{Date{800000000}};
    const auto keyring = std::make_shared<MemorySecretBackend>();
    AudioRecordingSession r;
    {
        test::SyncLibraryStack first(root, clock, rig.main.executor());
        r = addRecording(first, "Weekly standup", clock.now());
        auto a = syncing("a", first, keyring);
        a->signIn();
        ASSERT_TRUE(rig.until([&] { return a->archiveRuns > 0; }));
        ASSERT_TRUE(rig.server().item(rig.accountId, r.id.toLowerString()));
        // The engine has to be gone before the edit below, or it could send the edit and leave
        // nothing unsent to protect.
        a.reset();
        // Edited after the app quit: the edit waits for the next launch.
        clock.advance(std::chrono::seconds(20));
        // The edit is made at 800000020, after the recording's creation at 800000000 and before
        // the other computer's retitling from 800000030 on. The older edit therefore has to
        // survive a newer copy, which it can because the two touch different fields.
        first.recordings.modify(r.id, [](AudioRecordingSession& s) { s.userNotes = "Notes made here"; });
    }
    test::SyncStackComputer b{rig, "b", Date{800000030}};
    // Waits for the engine to be idle as well as for the callback, so that the next edit does not
    // fall into a pass still running.
    auto pass = [&] {
        bool done = false;
        b.engine->syncNow([&] { done = true; });
        return rig.until([&] { return done && !b.engine->isSyncing(); });
    };
    // The first pass brings the recording over, so that there is something to retitle; the second
    // sends the new title.
    ASSERT_TRUE(pass());
    b.stack.recordings.modify(r.id, [](AudioRecordingSession& s) { s.title = "Retitled elsewhere"; });
    ASSERT_TRUE(pass());

    ManualExecutor loader;
    // The same folder opened again, with its reading queued on the loader. Until that is drained,
    // the library looks empty although the recording is on disk.
    test::SyncLibraryStack second(root, clock, rig.main.executor(), &loader);
    auto a = syncing("a", second, keyring);
    a->signIn();
    // Lets the sign-in settle before the library is read, whether it builds an engine or not. A
    // sync started too early would take the service's copy into the empty library here, and the
    // checks below would show the loss.
    ASSERT_TRUE(rig.until([&] {
        const auto& engine = a->account->engine();
        return !engine || !engine->isSyncing();
    }));
    ASSERT_TRUE(load(second, loader));
    ASSERT_TRUE(rig.until([&] { return a->archiveRuns > 0; }));
    ASSERT_TRUE(a->account->engine());
    EXPECT_FALSE(a->account->engine()->problem());
    const auto* held = second.recordings.recording(r.id);
    ASSERT_TRUE(held);
    // The notes come from this computer, the title from the other. The attachment names, size and
    // audio path are what the service's copy must not wipe out.
    EXPECT_EQ(held->userNotes, "Notes made here");
    EXPECT_EQ(held->title, "Retitled elsewhere");
    EXPECT_EQ(held->attachmentFileNames, r.attachmentFileNames);
    EXPECT_EQ(held->fileSizeBytes, r.fileSizeBytes);
    EXPECT_EQ(held->localAudioURL, r.localAudioURL);

    ASSERT_TRUE(pass());
    EXPECT_EQ(b.stack.recordings.recording(r.id)->userNotes, "Notes made here") << "the edit was sent";
    // SyncStackComputer stops its engine only when relaunching, so the test stops the last one
    // itself.
    b.engine->stop();
}

// Another account's notes still being read when this account's change comes
// are asked about once they are in, and nothing is sent before the answer.
TEST_F(SyncAccountTest, AnotherAccountsNotesStillLoadingAreAskedAboutOnceIn) {
    const auto root = rig.dir / "c-library";
    FakeClock clock{Date{800000000}};
    std::vector<AudioRecordingSession> notes;
    {
        // Written through a stack that is gone by the end of the scope, so the next one has to
        // read the notes from disk.
        test::SyncLibraryStack written(root, clock, rig.main.executor());
        for (const char* title : {"Mine", "Also mine"}) notes.push_back(addRecording(written, title, clock.now()));
    }
    ManualExecutor loader;
    test::SyncLibraryStack stack(root, clock, rig.main.executor(), &loader);
    auto c = syncing("c", stack);
    c->defaults.setString(SyncLibraryOwner::defaultsKey, SyncLibraryOwner::tag("someone else"));
    c->signIn();
    // Gives a sync that did not wait for the library time to show itself. With no notes read yet
    // it would see nothing to ask about, and could then send them as they came in.
    ASSERT_TRUE(rig.until([&] {
        const auto& engine = c->account->engine();
        return !engine || !engine->isSyncing();
    }));
    ASSERT_TRUE(load(stack, loader));
    ASSERT_TRUE(c->account->libraryQuestion());
    EXPECT_EQ(c->account->libraryQuestion()->notes, 2);
    // The question is open at this point, so neither note may have reached the service.
    for (const auto& note : notes) EXPECT_FALSE(rig.server().item(rig.accountId, note.id.toLowerString()));

    c->account->addLibraryToAccount();
    EXPECT_TRUE(rig.until([&] {
        for (const auto& note : notes)
            if (!rig.server().item(rig.accountId, note.id.toLowerString())) return false;
        return true;
    }));
}

TEST_F(SyncAccountTest, TheFirstSignInTakesTheUnownedJournal) {
    auto c = computer("c");
    // Signed out before anything asks the account, so the library has no owner and its changes go
    // to the unowned journal.
    c->signedIn = false;
    const auto syncFolder = c->folder / "Sync";
    std::filesystem::create_directories(syncFolder);
    const auto unowned = SyncJournal::forOwner(syncFolder, SyncJournal::unownedName);
    unowned.record({SyncLocalChange::edited(SyncKind::recording, Uuid::random(), {"title"}, {}, c->clock.now())},
                   c->clock.now());
    ASSERT_TRUE(std::filesystem::exists(*unowned.file()));
    EXPECT_EQ(c->account->libraryOwnerTag(), "unowned");
    c->signIn();
    EXPECT_EQ(c->account->libraryOwnerTag(), SyncLibraryOwner::tag(rig.accountId));
    EXPECT_FALSE(std::filesystem::exists(*unowned.file()));
    // One change under the new owner and no unowned file means the journal was moved, not copied.
    // Left behind, it could be taken again by another account.
    EXPECT_EQ(SyncJournal::forOwner(syncFolder, SyncLibraryOwner::tag(rig.accountId)).load(c->clock.now()).size(), 1u);
}

TEST_F(SyncAccountTest, TheDeviceIdMovesOutOfTheOldDefaultsEntry) {
    auto c = computer("c");
    const std::string oldKey = std::string(SyncAccount::oldDeviceIdDefaultsPrefix) + rig.accountId;
    const std::string old = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
    c->defaults.setString(oldKey, old);
    const auto fresh = c->account->deviceId();
    EXPECT_NE(fresh->toString(), old) << "without a library key the old id is not taken";
    // The old entry goes only after the keyring has confirmed the id. Removed sooner, a failed
    // write would leave the id in neither place.
    EXPECT_TRUE(rig.until([&] { return !c->defaults.string(oldKey); })) << "gone once the keyring holds the id";

    auto d = computer("d");
    d->defaults.setString(oldKey, old);
    // The library key is what separates this computer from the one above: it shows that the
    // computer was syncing under the old id, so the id is carried over.
    d->keychain.write(base64::encode(rig.key.view()), std::string(SyncAccount::keyItemPrefix) + rig.accountId);
    EXPECT_EQ(d->account->deviceId()->toString(), old);
    EXPECT_EQ(item(*d, SyncAccount::deviceIdItemPrefix), old);
    EXPECT_TRUE(rig.until([&] { return !d->defaults.string(oldKey); }));
    // The old entry is put back with another id once the keyring holds one. It must neither win
    // nor stay, and since nothing has to be written to the keyring, it is gone at once.
    d->defaults.setString(oldKey, "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(d->account->deviceId()->toString(), old) << "the keyring's id wins";
    EXPECT_FALSE(d->defaults.string(oldKey));
}

TEST_F(SyncAccountTest, TheKeysGoThroughTheDesktopKeyringAndComeBackExactly) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus and keyring of the test command";
    auto backend = std::make_shared<LibsecretBackend>();
    ASSERT_TRUE(backend->probe()) << "the keyring of the test command did not answer";
    // A fresh account id per run: the keyring's files outlive the test.
    test::NembitServiceStandIn::Account a = test::SyncEngineRig::account();
    a.email = "keyring-" + Uuid::random().toLowerString() + "@example.com";
    const std::string id = rig.service.addAccount(a);
    auto c = std::make_unique<SyncAccountComputer>(rig, "keyring", id, rig.service.issueToken(a.email), backend);
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_EQ(c->account->setup(), SyncSetup::on());
    const auto key = SyncCrypto::parseRecoveryKey(*c->account->recoveryKeyToShow());
    // Another account object over the same keyring reads exactly what was written.
    auto again = std::make_unique<SyncAccountComputer>(rig, "keyring2", id, rig.service.issueToken(a.email), backend);
    ASSERT_TRUE(again->account->storedLibraryKey());
    EXPECT_TRUE(*again->account->storedLibraryKey() == key);
    EXPECT_TRUE(again->account->storedDeviceKey()->raw() == c->account->storedDeviceKey()->raw());
    EXPECT_EQ(again->account->deviceId(), c->account->deviceId());
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOff(done); }));
    // The second account object saw the key a moment ago and no longer does, so it reads the
    // shared keyring and does not answer from a copy of its own.
    EXPECT_FALSE(again->account->storedLibraryKey());
    // Turning off keeps the device id on purpose, so the test removes that entry itself to leave
    // nothing in a keyring that outlives it.
    c->keychain.remove(std::string(SyncAccount::deviceIdItemPrefix) + id);
}

TEST_F(SyncAccountTest, AComputerRemovedElsewhereIsPausedThenTurnedOffTenMinutesOn) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    const Uuid self = *c->account->deviceId();
    // Moves the clock, asks for the list and lets follow-up requests finish, so that each step
    // below starts from a settled account. An ASSERT failing in here leaves only the lambda, not
    // the test.
    auto refresh = [&](double after) {
        c->clock.advance(std::chrono::duration<double>(after));
        ASSERT_TRUE(c->run([&](auto done) { c->account->refreshDevices(done); }));
        rig.until([&] { return c->account->requestsInFlight() == 0; });
    };
    // This first list matters: a computer that no list has shown is not suspected when it is
    // missing, as the next test shows.
    refresh(1);
    ASSERT_TRUE(c->account->wasListed(rig.accountId, self)) << "a list that shows this computer is remembered";

    // Removed through the rig's client and not through the account, which therefore learns of it
    // only from the next list.
    rig.client->removeDevice(self); // another device removes this one
    refresh(1);
    EXPECT_TRUE(c->account->isRemovalSuspected());
    EXPECT_FALSE(c->account->hasEngine()) << "sync pauses at once";
    EXPECT_EQ(c->account->setup(), SyncSetup::on());
    refresh(300);
    EXPECT_TRUE(c->account->isRemovalSuspected());
    EXPECT_EQ(c->account->setup(), SyncSetup::on()) << "five minutes on nothing is decided";

    // Shown again: sync resumes.
    rig.server().addDevice(rig.accountId, {self.toLowerString(), "Studio computer", "trusted", std::nullopt,
                                           std::nullopt, ""});
    // Seeing the computer again both ends the suspicion and brings back the engine, with no new
    // key or registration by the account.
    refresh(1);
    EXPECT_FALSE(c->account->isRemovalSuspected());
    EXPECT_TRUE(c->account->hasEngine());

    rig.client->removeDevice(self);
    refresh(1);
    ASSERT_TRUE(c->account->isRemovalSuspected());
    // Ten minutes after the suspicion this refresh still leaves sync on. It is the following one,
    // at 601 seconds, that turns it off, so a single late answer does not cost the computer its
    // keys.
    refresh(600); // confirms the service answers, then asks again
    EXPECT_EQ(c->account->setup(), SyncSetup::on());
    refresh(1);
    EXPECT_EQ(c->account->setup(), SyncSetup::off());
    EXPECT_EQ(c->account->message(), std::string(SyncWording::removedFromSyncHere));
    EXPECT_EQ(item(*c, SyncAccount::keyItemPrefix), "");
    EXPECT_EQ(item(*c, SyncAccount::deviceKeyItemPrefix), "");
    EXPECT_EQ(item(*c, SyncAccount::listedItemPrefix), "");
    EXPECT_EQ(c->account->deviceId(), self) << "the device id stays";
}

TEST_F(SyncAccountTest, ANewComputerNotYetListedIsNotSuspected) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    // No refresh comes before the removal, unlike in the test above. Missing from the list then
    // counts as not yet listed, and sync goes on.
    rig.client->removeDevice(*c->account->deviceId());
    c->clock.advance(std::chrono::duration<double>(1));
    ASSERT_TRUE(c->run([&](auto done) { c->account->refreshDevices(done); }));
    EXPECT_FALSE(c->account->isRemovalSuspected());
    EXPECT_TRUE(c->account->hasEngine());
}

TEST_F(SyncAccountTest, RemovingADeviceTakesItOffTheListAndThisComputerTurnsOff) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    const Uuid laptop = *Uuid::parse("11111111-2222-4333-8444-555555555555");
    // Added straight at the service, so it now lists two devices, and removing the laptop has to
    // bring both the service and the account's list down to one.
    rig.server().addDevice(rig.accountId, {laptop.toLowerString(), "Laptop", "trusted", std::nullopt, std::nullopt, ""});
    ASSERT_TRUE(c->run([&](auto done) { c->account->removeDevice(laptop, done); }));
    EXPECT_EQ(rig.server().devices(rig.accountId).size(), 1u);
    EXPECT_EQ(c->account->devices().size(), 1u);
    // Removing this computer's own id has to end as turning off does; otherwise it would go on
    // syncing without being registered.
    ASSERT_TRUE(c->run([&](auto done) { c->account->removeDevice(*c->account->deviceId(), done); }));
    EXPECT_EQ(c->account->setup(), SyncSetup::off());
    EXPECT_TRUE(rig.server().devices(rig.accountId).empty());
}

TEST(SyncAccountFailureTest, FailuresAreWordedForTheUser) {
    // The parameter is auto because make_exception_ptr copies by static type: taken as
    // std::exception, each error would lose the type its wording is chosen by.
    auto text = [](auto error) { return SyncAccount::failureMessage(std::make_exception_ptr(error)); };
    // Text the service wrote for the user passes through unchanged, here and for the full account.
    // Transport, sign-in and crypto failures get fixed wording instead, so "refused" never reaches
    // the user, while another exception shows its own text.
    EXPECT_EQ(text(SyncTransportError::server(500, "The service is resting.")), "The service is resting.");
    EXPECT_EQ(text(SyncTransportError::transport("refused")), SyncWording::unreachable);
    EXPECT_EQ(text(SyncTransportError::accountFull("Your sync storage is full.")), "Your sync storage is full.");
    EXPECT_EQ(text(SyncTransportError::unauthorised()), SyncWording::signInAgain);
    EXPECT_EQ(text(SyncCrypto::Error(SyncCrypto::Failure::cannotOpen)), SyncWording::packageUnopenable);
    EXPECT_EQ(text(std::runtime_error("Odd.")), "Odd.");
}

} // namespace
} // namespace nembit
