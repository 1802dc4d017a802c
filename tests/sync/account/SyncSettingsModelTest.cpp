#include "sync/account/SyncSettingsModel.h"

#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncCrypto.h"
#include "support/SyncAccountRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Layout = SyncSettingsModel::Layout;
using Card = SyncSettingsModel::JoinCard;

// The account's other computer, as the server lists it.
test::SyncServerStandIn::Device laptop(const std::string& status) {
    // Every call gives the same id and name, so two laptops on one account differ in status alone.
    test::SyncServerStandIn::Device device;
    device.deviceId = "11111111-2222-4333-8444-555555555555";
    device.name = "Laptop";
    device.status = status;
    return device;
}

class SyncSettingsModelTest : public ::testing::Test {
protected:
    // The computer is built on the fixture's rig. As a local of the test body it is destroyed
    // before the rig is.
    std::unique_ptr<test::SyncAccountComputer> computer(const std::string& name) {
        return std::make_unique<test::SyncAccountComputer>(rig, name, rig.accountId,
                                                           rig.service.issueToken("sync@example.com"));
    }
    void otherDevice(const std::string& status = "trusted") {
        rig.server().addDevice(rig.accountId,
                               laptop(status));
    }
    // Seals one recording under `key` as the account's other computer would.
    void syncedRecording(const SecretBytes& key) {
        // The kind and id put into the seal are the ones the item is stored under, with the id as
        // lower-case text for the server.
        const Uuid id = Uuid::random();
        rig.server().store(rig.accountId, id.toLowerString(), "recording",
                           SyncCrypto::sealItem(R"({"title":"Kept"})", SyncKind::recording, id, key));
    }
    // Counts over the server's whole request log, so a test calls clearRequests first to start
    // from zero. The exact match on the path leaves out requests for a single device.
    int deviceListRequests() {
        int n = 0;
        for (const auto& r : rig.server().requests())
            if (r.method == "GET" && r.path == "/sync/devices") ++n;
        return n;
    }

    test::SyncEngineRig rig;
};


// Two roads lead to mustJoin: another trusted device, or a stored item with no device about.
TEST_F(SyncSettingsModelTest, TheJoinCardTakesItsThreeShapes) {
    for (const bool others : {false, true}) {
        SCOPED_TRACE(others ? "another device could approve" : "no other device");
        // A rig of its own for each pass, so that what the first pass stored cannot decide the
        // second.
        test::SyncEngineRig fresh;
        if (others)
            fresh.server().addDevice(fresh.accountId, laptop("trusted"));
        else
            fresh.server().store(fresh.accountId, Uuid::random().toLowerString(), "recording", "x");
        test::SyncAccountComputer c(fresh, "c", fresh.accountId, fresh.service.issueToken("sync@example.com"));
        SyncSettingsModel model(*c.account, c.clock);
        ASSERT_TRUE(c.run([&](auto done) { c.account->turnOn(done); }));
        ASSERT_EQ(model.layout(), Layout::mustJoin);
        EXPECT_EQ(model.title(), SyncWording::mustJoinTitle);
        // With another device the card starts as a choice, and enterRecoveryKey flips its first,
        // third and fourth flags. Without one the card has its key-entry shape from the start, and
        // the second flag stays false.
        if (others) {
            EXPECT_EQ(model.joinCard(), (Card{false, true, true, false, false}));
            model.enterRecoveryKey();
        }
        EXPECT_EQ(model.joinCard(), (Card{true, others, false, true, false}));
        // Joining is enabled by anything that is not white space, not by a well-formed key: ABCD
        // is enough.
        model.setRecoveryKeyEntry(" \t ");
        EXPECT_FALSE(model.joinCard().joinEnabled) << "spaces and tabs alone are no key";
        model.setRecoveryKeyEntry("  ABCD ");
        EXPECT_TRUE(model.joinCard().joinEnabled);
    }
}

// The failing try comes first, since a join that works ends mustJoin and leaves nothing to try a
// wrong key on.
TEST_F(SyncSettingsModelTest, TheTypedKeyGoesWhenItWorksOrTheSectionClosesNotWhenItFails) {
    const SecretBytes key = SyncCrypto::newKeyData();
    // The sealed item makes this an account that must be joined, and it gives a typed key
    // something to be tried against.
    syncedRecording(key);
    auto c = computer("c");
    SyncSettingsModel model(*c->account, c->clock);
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_EQ(model.layout(), Layout::mustJoin);

    // Well formed but made from other key data, so the failure is about the key and not its
    // spelling.
    const std::string wrong = SyncCrypto::recoveryKeyText(SyncCrypto::newKeyData());
    model.setRecoveryKeyEntry(wrong);
    model.joinWithRecoveryKey();
    ASSERT_TRUE(rig.until([&] { return !c->account->isWorking(); }));
    EXPECT_EQ(model.message(), std::string(SyncWording::recoveryKeyWrong));
    EXPECT_EQ(model.recoveryKeyEntry(), wrong) << "a key that failed stays to be corrected";
    model.close();
    EXPECT_EQ(model.recoveryKeyEntry(), "");

    // Blanks around the key do no harm: the join works with them still in the entry.
    model.setRecoveryKeyEntry(" " + SyncCrypto::recoveryKeyText(key) + " ");
    model.joinWithRecoveryKey();
    ASSERT_TRUE(rig.until([&] { return model.layout() == Layout::on && !c->account->isWorking(); }));
    // Waited for, not checked at once, so the test does not depend on the entry emptying in the
    // same step as the layout turns on.
    EXPECT_TRUE(rig.until([&] { return model.recoveryKeyEntry().empty(); }));
}

TEST_F(SyncSettingsModelTest, TheDeviceListRefreshesEveryFiveSecondsOnlyWhileShown) {
    auto c = computer("c");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    // Added after turnOn, because a trusted device already there would send the account to
    // mustJoin. The pending one is there to be left out of the rows.
    otherDevice();
    otherDevice("pending");
    rig.server().clearRequests();
    SyncSettingsModel model(*c->account, c->clock);
    model.setVisible(true);
    // The count rises when the request reaches the server, but the rows need the reply, hence the
    // wait for nothing in flight.
    ASSERT_TRUE(rig.until([&] { return deviceListRequests() == 1 && c->account->requestsInFlight() == 0; }));
    const auto rows = model.deviceRows();
    ASSERT_EQ(rows.size(), 2u) << "only trusted devices are listed";
    EXPECT_TRUE(rows[0].isThisDevice);
    EXPECT_EQ(rows[1].device.name, "Laptop");
    EXPECT_FALSE(rows[1].isThisDevice);

    // 4.9 seconds and then 0.1 bring the clock to the five-second mark from below, so the count is
    // checked on both sides of it.
    c->clock.advance(std::chrono::duration<double>(4.9));
    EXPECT_EQ(deviceListRequests(), 1);
    c->clock.advance(std::chrono::duration<double>(0.1));
    ASSERT_TRUE(rig.until([&] { return deviceListRequests() == 2 && c->account->requestsInFlight() == 0; }));
    model.setVisible(false);
    c->clock.advance(std::chrono::duration<double>(30));
    rig.drain();
    EXPECT_EQ(deviceListRequests(), 2) << "no pass while the section is off screen";
    // A second call while already shown must not start another loop, or five seconds would bring
    // two requests where one is expected.
    model.setVisible(true);
    model.setVisible(true);
    ASSERT_TRUE(rig.until([&] { return deviceListRequests() == 3 && c->account->requestsInFlight() == 0; }));
    c->clock.advance(std::chrono::duration<double>(5));
    ASSERT_TRUE(rig.until([&] { return deviceListRequests() == 4 && c->account->requestsInFlight() == 0; }));
    EXPECT_EQ(deviceListRequests(), 4) << "one appearance has one loop";
}

TEST_F(SyncSettingsModelTest, TheStatusShowsTheEngineAndTheAccountsProblems) {
    auto c = computer("c");
    SyncSettingsModel model(*c->account, c->clock);
    EXPECT_EQ(model.layout(), Layout::off);
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    // The end of turnOn is not the end of the first sync, so the test waits for an engine that
    // exists and is idle before it reads the status.
    ASSERT_TRUE(rig.until([&] { return c->account->engine() && !model.isSyncing(); }));
    EXPECT_EQ(model.statusSubtitle(), "Synced just now");
    EXPECT_TRUE(model.statusNotes().empty());
    // The failure is used up by the next pass. Its error text becomes a note with the flag true,
    // and the note is gone after the pass that follows.
    rig.server().failRequest(1, 500, R"({"error":"The service is resting."})");
    bool done = false;
    c->account->syncOnActivation([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return done && !model.isSyncing(); }));
    EXPECT_EQ(model.statusNotes(), (std::vector<SyncSettingsModel::StatusNote>{{"The service is resting.", true}}));

    // A note another device synced whose copy the service has since let go.
    const Uuid gone = Uuid::random();
    // Sealed with this account's own key, so being expired is what keeps it out. Another key would
    // bring the note about items that could not be opened.
    rig.server().store(rig.accountId, gone.toLowerString(), "recording",
                       SyncCrypto::sealItem(R"({"title":"Old"})", SyncKind::recording, gone,
                                            *c->account->storedLibraryKey()));
    rig.server().expire(rig.accountId, gone.toLowerString());
    done = false;
    c->account->syncOnActivation([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return done && !model.isSyncing(); }));
    EXPECT_EQ(model.statusNotes(),
              (std::vector<SyncSettingsModel::StatusNote>{{SyncWording::expiredItems(1), false}}))
        << "said in the quiet ink: nothing here is wrong";
}

// Copies kept out of this computer are named by what kept them out, and
// changes made here that wait on them keep the status from saying synced.
TEST_F(SyncSettingsModelTest, TheStatusSaysWhyCopiesWereKeptOutAndThatChangesWait) {
    auto c = computer("c");
    SyncSettingsModel model(*c->account, c->clock);
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_TRUE(rig.until([&] { return c->account->engine() && !model.isSyncing(); }));
    // One id for each cause: garbled is no sealed item, huge is over the size limit, and refused
    // opens well but is turned away by the library.
    const Uuid garbled = Uuid::random(), huge = Uuid::random(), refused = Uuid::random();
    rig.server().store(rig.accountId, garbled.toLowerString(), "recording", "NSY1 not a sealed item at all");
    rig.server().store(rig.accountId, huge.toLowerString(), "recording", "NSY1 large");
    rig.server().oversize(huge.toLowerString());
    const auto key = c->account->storedLibraryKey();
    ASSERT_TRUE(key);
    rig.server().store(rig.accountId, refused.toLowerString(), "recording",
                       SyncCrypto::sealItem(R"({"v":1,"updatedAt":"2026-01-01T00:00:00.000Z","value":{},"stamps":{},"removed":{},"added":{}})",
                                            SyncKind::recording, refused, *key));
    c->library->refuseApply(refused);
    // An edit to the item that cannot be opened has to wait. It brings both the unsent-changes
    // note and the last note below.
    c->library->setField(SyncKind::recording, garbled, "title", "Edited here");
    bool done = false;
    c->account->syncOnActivation([&] { done = true; });
    ASSERT_TRUE(rig.until([&] { return done && !model.isSyncing(); }));
    // The lists are compared whole, so order counts. The last note counts the one edited item, not
    // all three that were kept out.
    EXPECT_EQ(model.statusNotes(), (std::vector<SyncSettingsModel::StatusNote>{
                                       {std::string(SyncWording::unsentChanges)},
                                       {"1 synced item could not be opened with this device's key."},
                                       {"1 synced item is too large to download."},
                                       {"1 synced item could not be stored on this computer."},
                                       {"Changes made here to 1 of them wait until it can be read."},
                                   }));
}

// A sync record that could not be read is set aside, and the status says
// that sync started over.
TEST_F(SyncSettingsModelTest, TheStatusSaysWhenADamagedSyncRecordWasSetAside) {
    auto c = computer("c");
    SyncSettingsModel model(*c->account, c->clock);
    const auto record = c->account->stateURL(rig.accountId);
    // The record has to be in place before turnOn for sync to come across it, and its folder may
    // not exist yet on a computer that has not synced.
    std::filesystem::create_directories(record.parent_path());
    test::writeFile(record, "{ this is not the sync record");
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    ASSERT_TRUE(rig.until([&] { return c->account->engine() && !model.isSyncing(); }));
    EXPECT_EQ(model.statusNotes(), std::vector<SyncSettingsModel::StatusNote>{{SyncWording::stateStartedOver()}});
}

} // namespace
} // namespace nembit
