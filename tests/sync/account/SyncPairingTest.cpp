#include "base/Base64.h"
#include "sync/account/JoinPairing.h"
#include "sync/account/SyncAccount.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/SyncCrypto.h"
#include "support/SyncAccountRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::SyncAccountComputer;
using SyncSetup = SyncAccount::Setup;

// Computer A syncs; computer J joins the same account by A's approval, each
// with its own keyring, clock and library, through the stand-in.
class SyncPairingTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = std::make_unique<SyncAccountComputer>(rig, "A", rig.accountId, rig.service.issueToken("sync@example.com"));
        j = std::make_unique<SyncAccountComputer>(rig, "J", rig.accountId, rig.service.issueToken("sync@example.com"));
        j->deviceName = "Joining computer";
        ASSERT_TRUE(a->run([&](auto done) { a->account->turnOn(done); }));
        a->account->clearRecoveryKey();
        ASSERT_TRUE(j->run([&](auto done) { j->account->turnOn(done); }));
        ASSERT_EQ(j->account->setup(), SyncSetup::mustJoin(true));
        ASSERT_TRUE(j->run([&](auto done) { j->account->requestToJoin(done); }));
        ASSERT_EQ(j->account->setup(), SyncSetup::waitingForApproval(std::nullopt));
        // J's first poll goes out as it asks; answered before A approves, J sees the approval
        // only when its clock comes round, as each test has it.
        settle();
    }
    void TearDown() override {
        j.reset();
        a.reset();
    }
    // Both computers' polls come round once.
    void tick() {
        settle();
        for (auto* c : {a.get(), j.get()}) c->clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
        settle();
    }
    void settle() {
        rig.until([&] { return a->account->requestsInFlight() == 0 && j->account->requestsInFlight() == 0; });
    }
    // The computer's poll runs up to its fifteen-minute deadline, stops there,
    // and sends nothing more.
    void pollUntilTheDeadline(SyncAccountComputer& c) {
        settle();
        c.clock.advance(std::chrono::duration<double>(SyncAccount::kPollDeadlineSeconds - 1));
        settle();
        EXPECT_TRUE(c.account->isPolling());
        c.clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
        settle();
        EXPECT_FALSE(c.account->isPolling());
        const auto requests = rig.server().requests().size();
        c.clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds * 5));
        settle();
        EXPECT_EQ(rig.server().requests().size(), requests) << "no poll after the deadline";
    }
    // A sees J's request and approves it.
    void approveOnA() {
        ASSERT_TRUE(a->run([&](auto done) { a->account->refreshDevices(done); }));
        const auto pending = a->account->pendingDevices();
        ASSERT_EQ(pending.size(), 1u);
        EXPECT_EQ(pending[0].name, "Joining computer");
        ASSERT_TRUE(a->run([&](auto done) { a->account->approve(pending[0], done); }));
        ASSERT_TRUE(a->account->approval());
    }

    test::SyncEngineRig rig;
    std::unique_ptr<SyncAccountComputer> a;
    std::unique_ptr<SyncAccountComputer> j;
};

TEST_F(SyncPairingTest, BothShowTheSameCodeAndTheJoiningComputerGetsTheKeyAndSyncs) {
    const Uuid rec = Uuid::random();
    a->library->putQuietly(SyncKind::recording, rec, {{"title", "From A"}}, std::nullopt);
    a->account->engine()->markChanged(SyncKind::recording, rec);
    a->account->syncOnActivation();
    ASSERT_TRUE(rig.until([&] { return rig.server().item(rig.accountId, rec.toLowerString()).has_value(); }));
    approveOnA();
    for (int i = 0; i < 5 && (!j->account->setup().code || !a->account->approval()->code); ++i) tick();
    ASSERT_TRUE(j->account->setup().code);
    ASSERT_TRUE(a->account->approval()->code);
    EXPECT_EQ(*j->account->setup().code, *a->account->approval()->code) << "both screens show the same digits";
    EXPECT_EQ(j->account->setup().code->size(), 7u);

    j->account->confirmJoinCode();
    ASSERT_TRUE(a->run([&](auto done) { a->account->confirmApproval(done); }));
    EXPECT_FALSE(a->account->approval());
    for (int i = 0; i < 5 && j->account->setup() != SyncSetup::on(); ++i) tick();
    ASSERT_EQ(j->account->setup(), SyncSetup::on());
    ASSERT_TRUE(j->account->storedLibraryKey());
    EXPECT_TRUE(*j->account->storedLibraryKey() == *a->account->storedLibraryKey());
    EXPECT_FALSE(j->account->recoveryKeyToShow()) << "a joining computer shows no key";
    EXPECT_FALSE(j->account->isPolling());
    ASSERT_TRUE(rig.until([&] { return j->library->document(SyncKind::recording, rec).has_value(); }))
        << "J syncs A's library";
}

TEST_F(SyncPairingTest, WithoutTheJoiningSidesConfirmationTheKeyIsNotOpened) {
    approveOnA();
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_TRUE(a->account->approval()->code);
    ASSERT_TRUE(a->run([&](auto done) { a->account->confirmApproval(done); }));
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_TRUE(j->account->setup().code) << "still showing the code, waiting for its own confirmation";
    EXPECT_FALSE(j->account->storedLibraryKey());
}

TEST_F(SyncPairingTest, ADeclinedRequestEndsTheJoinWithItsSentence) {
    approveOnA();
    tick();
    ASSERT_TRUE(a->run([&](auto done) { a->account->decline(std::nullopt, done); }));
    for (int i = 0; i < 3 && j->account->setup() != SyncSetup::mustJoin(true); ++i) tick();
    EXPECT_EQ(j->account->setup(), SyncSetup::mustJoin(true));
    EXPECT_EQ(j->account->message(), std::string(SyncWording::requestDeclined));
    EXPECT_FALSE(j->account->isPolling());
}

TEST_F(SyncPairingTest, ARevealedKeySwappedOnTheWayIsDeclinedByTheApprover) {
    approveOnA();
    // J alone polls: it sees the approver and reveals; the service then shows another key.
    settle();
    j->clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
    settle();
    const std::string jId = j->account->deviceId()->toLowerString();
    ASSERT_TRUE(rig.until([&] {
        for (const auto& d : rig.server().devices(rig.accountId))
            if (d.deviceId == jId && d.publicKey) return true;
        return false;
    }));
    rig.server().swapRevealedKey(rig.accountId, jId, base64::encode(X25519PrivateKey::generate().publicKey()));
    // Only A polls from here, so J cannot withdraw first.
    for (int i = 0; i < 3 && a->account->approval(); ++i) {
        a->clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
        settle();
    }
    EXPECT_FALSE(a->account->approval());
    EXPECT_EQ(a->account->message(), std::string(SyncWording::keyDidNotMatch));
    EXPECT_TRUE(rig.until([&] { return rig.server().devices(rig.accountId).size() == 1; })) << "the request is removed";
}

// "They match" pressed before any code was shown confirms nothing: the
// code that appears later still waits for its own confirmation.
TEST_F(SyncPairingTest, TheCodeCannotBeConfirmedBeforeOneIsShown) {
    j->account->confirmJoinCode();
    EXPECT_FALSE(j->account->joinConfirmed());
    approveOnA();
    for (int i = 0; i < 3; ++i) tick();
    ASSERT_TRUE(a->account->approval()->code);
    ASSERT_TRUE(j->account->setup().code);
    EXPECT_FALSE(j->account->joinConfirmed());
    ASSERT_TRUE(a->run([&](auto done) { a->account->confirmApproval(done); }));
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_FALSE(j->account->storedLibraryKey()) << "the key waits for J's own confirmation";
    EXPECT_TRUE(j->account->isPolling());
}

// Another trusted device approving the same request after J took A's
// approval stops the join: nothing is shared and the request is withdrawn.
TEST_F(SyncPairingTest, ASecondApprovalStopsTheJoinAsChanged) {
    approveOnA();
    tick();
    ASSERT_TRUE(j->account->setup().code);
    const Uuid other = Uuid::random();
    rig.server().addDevice(rig.accountId, {other.toLowerString(), "Other computer", "trusted",
                                           base64::encode(X25519PrivateKey::generate().publicKey()), std::nullopt, ""});
    const Uuid joining = *j->account->deviceId();
    ASSERT_TRUE(j->run([&](auto done) {
        j->client.approveDevice(joining, other, std::string(SyncCrypto::newKeyData().view()));
        done();
    }));
    for (int i = 0; i < 3 && j->account->setup() != SyncSetup::mustJoin(true); ++i) tick();
    EXPECT_EQ(j->account->setup(), SyncSetup::mustJoin(true));
    EXPECT_EQ(j->account->message(), std::string(SyncWording::requestChanged));
    EXPECT_FALSE(j->account->storedLibraryKey());
    EXPECT_TRUE(rig.until([&] {
        for (const auto& d : rig.server().devices(rig.accountId))
            if (d.deviceId == joining.toLowerString()) return false;
        return true;
    })) << "the request is withdrawn";
}

// Nobody approves: the poll stops after fifteen minutes and what is shown stays.
TEST_F(SyncPairingTest, AJoinNobodyApprovesStopsPollingAfterFifteenMinutes) {
    pollUntilTheDeadline(*j);
    EXPECT_EQ(j->account->setup(), SyncSetup::waitingForApproval(std::nullopt));
}

// The joining computer never reveals its key: the approver's poll stops
// after fifteen minutes and its sheet stays waiting until the user ends it.
TEST_F(SyncPairingTest, AnApprovalNobodyRevealsToStopsPollingAfterFifteenMinutes) {
    approveOnA();
    pollUntilTheDeadline(*a);
    ASSERT_TRUE(a->account->approval());
    EXPECT_FALSE(a->account->approval()->code);
}

// An approval under way on a computer that finds itself removed ends there,
// and its sheet closes: the computer no longer holds the key to approve with.
TEST_F(SyncPairingTest, AnApprovalUnderWayEndsWhenThisComputerIsFoundRemoved) {
    approveOnA();
    // J reveals its key; A's poll has not come round to it yet.
    settle();
    j->clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
    settle();
    ASSERT_TRUE(j->account->setup().code);
    // A's list shows A, then another device removes A from the account.
    a->clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(a->run([&](auto done) { a->account->refreshDevices(done); }));
    const Uuid self = *a->account->deviceId();
    ASSERT_TRUE(a->run([&](auto done) {
        a->client.removeDevice(self);
        done();
    }));
    ASSERT_TRUE(a->run([&](auto done) { a->account->refreshDevices(done); }));
    ASSERT_TRUE(a->account->isRemovalSuspected());
    // Ten minutes on A's own poll fails once; a list then confirms the loss
    // with the service answering.
    rig.server().failRequest(1, 500, R"({"error":"Busy"})");
    a->clock.advance(std::chrono::duration<double>(SyncAccount::kRemovalConfirmSeconds));
    settle();
    ASSERT_TRUE(a->account->approval());
    ASSERT_TRUE(a->run([&](auto done) { a->account->refreshDevices(done); }));
    settle();
    ASSERT_TRUE(a->account->approval());
    // A's poll comes round: its list lacks A and shows J's revealed key.
    a->clock.advance(std::chrono::duration<double>(SyncAccount::kPollSeconds));
    settle();
    EXPECT_FALSE(a->account->approval());
    EXPECT_FALSE(a->account->isPolling());
    EXPECT_EQ(a->account->setup(), SyncSetup::off());
    EXPECT_EQ(a->account->message(), std::string(SyncWording::removedFromSyncHere));
}

TEST_F(SyncPairingTest, CancellingTheJoinWithdrawsTheRequest) {
    j->account->cancelJoin();
    settle();
    EXPECT_EQ(j->account->setup(), SyncSetup::mustJoin(true));
    EXPECT_EQ(rig.server().devices(rig.accountId).size(), 1u) << "only A is left";
}

TEST(JoinPairingTest, ASecondApproverOrAnotherKeyStopsThePairingAsChanged) {
    const Uuid self = Uuid::random();
    const SecretBytes nonce = SyncCrypto::newKeyData();
    JoinPairing pairing(self, X25519PrivateKey::generate(), std::string(nonce.view()));
    const auto approverKey = X25519PrivateKey::generate();
    const SecretBytes approverNonce = SyncCrypto::newKeyData();
    auto device = [](const Uuid& id, const std::string& status) {
        SyncDevice d;
        d.deviceId = id;
        d.status = status;
        return d;
    };
    SyncDevice own = device(self, "pending");
    SyncDevice approver = device(Uuid::random(), "trusted");
    approver.publicKey = base64::encode(approverKey.publicKey());
    EXPECT_EQ(pairing.nextStep({own, approver}).which, JoinPairing::Step::Case::wait);
    own.approverId = approver.deviceId;
    own.approverNonce = base64::encode(approverNonce.view());
    EXPECT_EQ(pairing.nextStep({own, approver}).which, JoinPairing::Step::Case::reveal);
    own.publicKey = base64::encode(pairing.publicKey());
    EXPECT_EQ(pairing.nextStep({own, approver}).which, JoinPairing::Step::Case::showCode);

    SyncDevice second = device(Uuid::random(), "trusted");
    second.publicKey = base64::encode(X25519PrivateKey::generate().publicKey());
    SyncDevice switched = own;
    switched.approverId = second.deviceId;
    const auto step = pairing.nextStep({switched, approver, second});
    EXPECT_EQ(step.which, JoinPairing::Step::Case::abort);
    EXPECT_EQ(step.reason, JoinPairing::Reason::changed);

    SyncDevice swapped = own;
    swapped.publicKey = base64::encode(X25519PrivateKey::generate().publicKey());
    EXPECT_EQ(pairing.nextStep({swapped, approver}).reason, JoinPairing::Reason::changed) << "J's key swapped";
    SyncDevice approverSwapped = approver;
    approverSwapped.publicKey = base64::encode(X25519PrivateKey::generate().publicKey());
    const auto afterSwap = pairing.nextStep({own, approverSwapped});
    EXPECT_EQ(afterSwap.which, JoinPairing::Step::Case::abort);
    EXPECT_EQ(afterSwap.reason, JoinPairing::Reason::changed) << "the approver's key swapped";
    EXPECT_EQ(pairing.nextStep({approver}).reason, JoinPairing::Reason::declined);
    EXPECT_THROW(pairing.openPackage(std::string(96, 'x'), approver.deviceId), SyncCrypto::Error)
        << "nothing opens before the code is confirmed";
}

} // namespace
} // namespace nembit
