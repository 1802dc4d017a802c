/*
 * Exercises the link's state outside of transfers: entering a key, holding off, reconnecting after
 * a lost link, and forgetting a card. Each test acts on PocketLink, pumps the queues until the
 * state it wants appears, and then reads the link, the card memory, the defaults and the log.
 */
#include "pocket/PocketLinkRig.h"

namespace nembit::test {
namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

class PocketLinkStateTest : public PocketLinkRig {};

TEST_F(PocketLinkStateTest, PairingKeyEntry) {
    // Blanks around a key are trimmed. The second entry has 16 characters but one is a hyphen, and
    // the third has only 15; neither may replace the key stored by the first.
    const struct {
        const char* typed;
        bool accepted;
    } cases[] = {{"  AbCdEfGh12345678 \n", true}, {"AbCdEfGh-2345678", false}, {"AbCdEfGh1234567", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(link->enterPairingKey(c.typed), c.accepted);
    }
    EXPECT_EQ(memory.singleCardKey(), "AbCdEfGh12345678");
    EXPECT_TRUE(link->shouldAutoConnect());
    link->holdOff();
    EXPECT_FALSE(link->shouldAutoConnect()) << "held off, even with a remembered card";
}

TEST_F(PocketLinkStateTest, ACardThatEndsTheLinkWhileRecordingIsAwaitedAndReconnected) {
    auto card = pairedCard();
    connectPaired();
    EXPECT_TRUE(call([&] { return link->startRecording(); }));
    settle();
    EXPECT_TRUE(link->isHardwareRecording());
    // With the half second or so spent in settle(), this makes about 4.1 s of recording, which the
    // log rounds to 4 s.
    clock.advance(Clock::Duration(3.6));
    // Out of range first, so the reconnection cannot complete before the waiting state has been
    // seen.
    central.setInRange(card, false);
    central.drop(card, BleDisconnectError::Code::peripheralDisconnected);
    ASSERT_TRUE(pump([&] { return link->awaiting().has_value(); }, 1));
    EXPECT_EQ(link->awaiting(), PocketAwaiting::recording);
    EXPECT_FALSE(link->isHardwareRecording());
    EXPECT_TRUE(contains(log(), "the card disconnected: the card ended the link 4 s after it started recording")) << log();
    EXPECT_TRUE(contains(log(), "waiting to reconnect to the card (the card ended the link)"));
    // Back in range: the pending connection completes and the card is paired again.
    central.setInRange(card, true);
    ASSERT_TRUE(pump([&] { return link->keyAccepted() && !link->awaiting() && workers.busy() == 0; }));
    EXPECT_TRUE(contains(log(), "reconnected to the card"));
}

TEST_F(PocketLinkStateTest, AConnectDuringARunDoesNothing) {
    SimulatedCardOptions away;
    // A card that cannot be reached keeps the first search running while the second is made.
    away.inRange = false;
    pairedCard(away);
    link->search(6);
    drainOnce();
    ASSERT_TRUE(link->isRunning());
    // Set by hand as a marker: the second search must leave it as it is.
    defaults.setBool("pocket.heldOff", true);
    link->search(6);
    EXPECT_EQ(defaults.boolean("pocket.heldOff"), true);
    // Lets the first search run past its 6 seconds before teardown.
    settle(8);
}

struct ForgetCase {
    const char* what;
    bool connect;
    bool sendReset;
    bool ignoreReset;
    PocketForgetOutcome outcome;
    const char* logLine;
};

class PocketForgets : public PocketLinkRig, public ::testing::WithParamInterface<ForgetCase> {};

TEST_P(PocketForgets, EndWithTheirOutcome) {
    // The name is left at its default, which is the PKT-7F3A looked up in the card memory below.
    SimulatedCardOptions options;
    options.ignoreReset = GetParam().ignoreReset;
    auto card = pairedCard(options);
    if (GetParam().connect) connectPaired();
    link->forget(GetParam().sendReset);
    ASSERT_TRUE(pump([&] { return link->forgetOutcome().has_value(); }));
    EXPECT_EQ(link->forgetOutcome(), GetParam().outcome);
    settle();
    // An empty string starts with its terminator, so cases without a log line skip this check.
    if (*GetParam().logLine) { EXPECT_TRUE(contains(log(), GetParam().logLine)) << log(); }
    // The local forgetting happens in full whatever the card did.
    EXPECT_TRUE(memory.cards().at("PKT-7F3A").forgotten.value_or(false));
    EXPECT_FALSE(memory.singleCardKey());
    EXPECT_FALSE(defaults.contains("pocket.cardRemembered"));
    EXPECT_FALSE(link->isConnected());
}

// Holding the reset back and having no connection are separate outcomes, although no reset goes
// out in either.
INSTANTIATE_TEST_SUITE_P(
    Simulator, PocketForgets,
    ::testing::Values(
        ForgetCase{"reset ends the link", true, true, false, PocketForgetOutcome::cardEndedLink,
                   "Forget sent the card the reset, and the card ended the link 0.50 s later"},
        ForgetCase{"reset ignored", true, true, true, PocketForgetOutcome::unconfirmed,
                   "Forget sent the card the reset, and the card had not ended the link 1.50 s later"},
        ForgetCase{"reset held back", true, false, false, PocketForgetOutcome::heldBack, ""},
        ForgetCase{"no card connected", false, true, false, PocketForgetOutcome::nothingSent, ""}));

} // namespace
} // namespace nembit::test
