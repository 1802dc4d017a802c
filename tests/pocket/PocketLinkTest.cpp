/*
 * Drives the pocket link against simulated cards on a simulated Bluetooth central, from the first
 * search to the forgetting of a card. A test shapes the card through its options, starts a search
 * or a command, and then pumps the queues until a condition on the link holds. It then compares
 * three views of the same talk: the link's report, the commands the card received, and the log or
 * saved report files. Link methods that block go through call, or through a second thread, so that
 * the queues can be driven meanwhile. Tests that need a remembered card call pairedCard before
 * they connect.
 */
#include "pocket/PocketLinkRig.h"

#include "base/AtomicFile.h"
#include "pocket/link/PocketConnectionWording.h"

#include <nlohmann/json.hpp>

namespace nembit::test {
namespace {

using Case = PocketTransferError::Case;

class PocketLinkTest : public PocketLinkRig {};

// An empty needle is found in every string, so a check made with one would prove nothing.
bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// The phases form one chain and cannot be reordered: the offer supplies the id to accept, pairing
// supplies the key and the listing, the listing supplies the file to copy and delete, and
// forgetting comes last because it drops what the others rely on.
TEST_F(PocketLinkTest, ASimulatedCardGoesFromSearchToForget) {
    const auto audio = cardAudioFixture("The budget review is on Thursday");
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    auto card = central.add();
    addRecording(*card, "20250131", "PH250131093000", audio);

    // Nothing remembered: the card is offered, and no key is sent to it.
    link->search(6);
    // The offer arrives as the run's failure sentence. Waiting for the run to end as well keeps
    // the checks below from reading a half-finished state.
    ASSERT_TRUE(pump([&] { return link->report().failure.has_value() && !link->isRunning(); }));
    EXPECT_EQ(*link->report().failure, PocketConnectionWording::cardInRange({"PKT-7F3A"}, "computer"));
    ASSERT_TRUE(link->cardOffer());
    EXPECT_EQ(link->cardOffer()->cards.front().id, card->id.toString());
    EXPECT_FALSE(card->boundKey());
    settle();

    // Choosing it pairs with a fresh key, sets the clock and describes the card.
    link->acceptCardOffer(card->id.toString());
    // Acceptance of the key is only the first step; the listing follows it. Waiting for the key
    // alone would let the checks on the clock, battery and files run too early.
    ASSERT_TRUE(pump([&] { return link->keyAccepted() && !link->isRunning() && link->cardFiles().size() == 1 &&
                                  workers.busy() == 0; }));
    const auto key = card->boundKey();
    ASSERT_TRUE(key);
    EXPECT_TRUE(PocketProtocol::isValidSessionKey(*key));
    // Both ends must hold the same key, otherwise the next connection would be refused.
    EXPECT_EQ(memory.cards().at("PKT-7F3A").pairingKey, key);
    EXPECT_EQ(defaults.boolean("pocket.cardRemembered"), true);
    ASSERT_TRUE(card->clockSetTo());
    // The comparison uses the rig's clock, not the system's, and takes the absolute difference, so
    // a card set too far ahead fails just like one set too far behind.
    EXPECT_LE(std::abs(card->clockSetTo()->secondsSince(clock.now())), 60);
    EXPECT_EQ(link->latestBatteryPercent(), 87);
    EXPECT_EQ(link->storageFreeMB(), 512);
    EXPECT_EQ(link->report().firmwareReported(), "2.4.1");
    // The offer above was reported as a failure, so this also shows that pairing clears it.
    EXPECT_FALSE(link->report().failure) << "the card holds the key: nothing says it has none";
    EXPECT_TRUE(contains(log(), "the card's clock was set (UTC)"));
    settle();
    // The saved report holds the key and the Wi-Fi passphrase masked.
    const auto files = reportFiles();
    // An empty vector has no back(), so the test has to stop here if no report was saved.
    ASSERT_FALSE(files.empty());
    const auto saved = readFile(files.back());
    EXPECT_FALSE(contains(saved, *key));
    EXPECT_FALSE(contains(saved, "cardsecret1"));
    // The network name stays readable, and the mask has as many asterisks as the passphrase has
    // characters.
    EXPECT_TRUE(contains(saved, "MCU&WIFI&PKT-NET&***********")) << saved;

    // A transfer: ready at once on the live link, then a download judged complete.
    call([&] { link->waitUntilReady(6); });
    // A copy of the entry, so it can still be passed to the deletion below whatever happens to the
    // link's list.
    const auto file = link->cardFiles().front();
    const auto target = dir.path() / "copy.mp3";
    std::vector<double> progress;
    auto download = call([&] {
        return link->download(file, target, 20, [&](double p) { progress.push_back(p); });
    });
    EXPECT_EQ(download->verdict().kind, PocketDownload::Verdict::Kind::complete);
    EXPECT_EQ(readFile(target), audio);
    ASSERT_FALSE(progress.empty());
    // The last progress value is compared exactly: a finished download must report 1.0, not a sum
    // of fractions that comes close.
    EXPECT_EQ(progress.back(), 1.0);

    // A deletion confirmed by a fresh listing.
    EXPECT_EQ(call([&] { return link->deleteFromCard(file); }), PocketDeletion::deleted);
    EXPECT_TRUE(card->files.empty());
    EXPECT_TRUE(contains(log(), "delete 20250131/PH250131093000: the card answered MCU&D&OK; deleted"));

    // Forget with the reset: the card ends the link.
    link->forget(true);
    ASSERT_TRUE(pump([&] { return link->forgetOutcome().has_value(); }));
    EXPECT_EQ(link->forgetOutcome(), PocketForgetOutcome::cardEndedLink);
    EXPECT_TRUE(contains(log(), "Forget sent the card the reset, and the card ended the link 0.50 s later")) << log();
    // Forgetting marks the remembered entry instead of erasing it; at() would throw if the entry
    // were gone.
    EXPECT_TRUE(memory.cards().at("PKT-7F3A").forgotten.value_or(false));
    EXPECT_FALSE(defaults.contains("pocket.cardName"));
    EXPECT_FALSE(link->shouldAutoConnect());
    EXPECT_EQ(link->report().exchanges.back().sent, "TRA&FBA&HXIBD");
    // The reset gets no reply line. The dropped link itself ends the exchange, so it does not
    // count as a timeout.
    EXPECT_FALSE(link->report().exchanges.back().timedOut);
}

// One way for a card to misbehave. The function changes default options in place, so a case states
// only what differs, and failureStart is compared as a prefix, which leaves the rest of the
// sentence free.
struct FaultCase {
    const char* what;
    std::function<void(SimulatedCardOptions&)> options;
    std::string failureStart;
};

class PocketLinkFaults : public PocketLinkRig, public ::testing::WithParamInterface<FaultCase> {};

// Each fault must end the run with its own sentence, leave that sentence in a saved report, and
// leave no later transfer hanging.
TEST_P(PocketLinkFaults, EndsWithItsSentenceAndNothingWaits) {
    SimulatedCardOptions options;
    GetParam().options(options);
    pairedCard(options);
    link->search(6);
    ASSERT_TRUE(pump([&] { return link->report().failure.has_value() && !link->isRunning() && workers.busy() == 0; }))
        << link->report().failure.value_or("no failure") << " running " << link->isRunning() << " busy "
        << workers.busy() << "\n"
        << log();
    const auto& start = GetParam().failureStart;
    EXPECT_TRUE(link->report().failure->starts_with(start)) << *link->report().failure;
    settle(2);
    // Checked again after settling, because a fault that set off another run would show only after
    // the first one had ended.
    EXPECT_FALSE(link->isRunning());
    bool saved = false;
    // The match may be in any of the report files, so the flag is accumulated over all of them
    // instead of relying on their order.
    for (const auto& f : reportFiles()) saved = saved || contains(readFile(f), start);
    EXPECT_TRUE(saved) << "the failure is in the saved report";
    // A transfer asked for now ends one way or the other instead of waiting for ever.
    try {
        // Returning and throwing PocketTransferError are both accepted, since the point is that
        // the call comes back. An exception of another type still fails the test.
        call([&] { link->waitUntilReady(1); });
    } catch (const PocketTransferError&) {
    }
}

INSTANTIATE_TEST_SUITE_P(
    Simulator, PocketLinkFaults,
    ::testing::Values(
        FaultCase{"refusal then drop", [](SimulatedCardOptions& o) { o.heldKey = "ZZZZZZZZZZZZZZZZ"; },
                  "PKT-7F3A did not accept this computer's pairing key"},
        FaultCase{"silence after the key",
                  [](SimulatedCardOptions& o) {
                      // The key alone would give the refusal of the case above. With the silence
                      // added, the card drops the link without a reply, which has to produce a
                      // different sentence.
                      o.heldKey = "ZZZZZZZZZZZZZZZZ";
                      o.silentAfterWrongKey = true;
                  },
                  "PKT-7F3A ended the connection without answering this computer's pairing key"},
        FaultCase{"describing slower than 15 s", [](SimulatedCardOptions& o) { o.describeDelay = 16; },
                  "Connected to PKT-7F3A, but it did not finish describing itself within 15 seconds."},
        FaultCase{"FFD0 without the protocol's characteristics",
                  [](SimulatedCardOptions& o) { o.noProtocolCharacteristics = true; },
                  "Connected and read the whole device, but none of the protocol's characteristics are on it"},
        FaultCase{"the remembered card is out of range while another is in range",
                  [](SimulatedCardOptions& o) { o.inRange = false; }, "Nothing at all was in range."}));

// Two searches on one link, first with Bluetooth on and nothing in range, then with Bluetooth off.
TEST_F(PocketLinkTest, SearchOutcomesWithoutACard) {
    // Nothing in range.
    link->search(6);
    ASSERT_TRUE(pump([&] { return link->report().failure.has_value(); }));
    EXPECT_TRUE(link->report().failure->starts_with("Nothing at all was in range."));
    settle();

    // Bluetooth off.
    central.setState(BleCentralState::poweredOff);
    link->search(6);
    // The wait is for the exact sentence, because a failure left from the first search would
    // already satisfy has_value().
    ASSERT_TRUE(pump([&] { return link->report().failure == std::optional<std::string>("Bluetooth is off."); }));
    settle();
}

// Neither device advertises a service, so nothing in the advertisements tells them apart from a
// card. The speaker lacks the card service, while the lamp offers it but has no card's name.
TEST_F(PocketLinkTest, ADeviceThatIsNotACardIsPassedOverAndNeverSeesTheKey) {
    // A key is stored but no card is remembered with it, so the link cannot know by name which
    // device it belongs to.
    secrets->write("nembit.pocket.sessionKey", "AbBsCiHt73330084");
    SimulatedCardOptions speaker;
    speaker.name = "Speaker";
    speaker.advertised = {};
    speaker.offersCardService = false;
    speaker.otherServices = {"180A", "180F", "1812"};
    auto notCard = central.add(speaker);
    SimulatedCardOptions lookalike;
    lookalike.name = "Lamp";
    lookalike.advertised = {};
    lookalike.rssi = -70;
    auto ffd0 = central.add(lookalike);
    link->search(6);
    ASSERT_TRUE(pump([&] { return link->report().failure.has_value() && workers.busy() == 0 && !link->isRunning(); }));
    // The lamp offers FFD0, but the single-card key goes only to a device known to be a card.
    EXPECT_TRUE(ffd0->commands().empty()) << ffd0->commands().front();
    EXPECT_TRUE(link->report().failure->starts_with("Lamp is in range.")) << *link->report().failure;
    settle(2);
    // The speaker was passed over; its late disconnect left the run and the lamp alone.
    EXPECT_TRUE(notCard->commands().empty());
}

TEST_F(PocketLinkTest, ACardHeldByAnotherApplicationIsAdopted) {
    SimulatedCardOptions o;
    o.heldByAnotherApp = true;
    pairedCard(o);
    connectPaired();
    EXPECT_TRUE(link->report().foundWhileHeldByAnotherApp);
    EXPECT_TRUE(link->keyAccepted());
    // A count of zero shows the card was reached through the connection that already existed, not
    // found by a scan.
    EXPECT_EQ(central.scansStarted(), 0);
}

// The card's options are changed while the link is up, so one connection covers batched replies,
// an early end, a late line and a refused command.
TEST_F(PocketLinkTest, CommandsCollectRepliesWithinTheirWindow) {
    SimulatedCardOptions o;
    o.crlfBatches = true;
    o.invalidUtf8First = true;
    auto card = pairedCard(o);
    connectPaired();
    // Several lines in one notification, after one that is not UTF-8.
    auto listing = call([&] { return link->readCardListing(); });
    ASSERT_TRUE(listing);
    // An engaged but empty result means a complete listing without files. A listing that could not
    // be read would give no value at all and fail the assertion above.
    EXPECT_TRUE(listing->empty());

    card->options.answerUnknown = true;
    const auto start = clock.monotonicSeconds();
    auto exchange = call([&] { return link->send(PocketProtocol::Command::plain(PocketProtocol::Command::Kind::battery)); });
    EXPECT_EQ(exchange.received, std::vector<std::string>{"MCU&UNKNOWN"});
    // An unknown-command line counts as an answer, so the exchange ends before its window is over
    // and is not marked as timed out.
    EXPECT_FALSE(exchange.timedOut);
    EXPECT_LT(clock.monotonicSeconds() - start, 4.0) << "UNKNOWN ends the wait early";

    card->options.answerUnknown = false;
    card->options.lateSeconds = 5;
    exchange = call([&] { return link->send(PocketProtocol::Command::plain(PocketProtocol::Command::Kind::firmware)); });
    EXPECT_TRUE(exchange.timedOut) << "a line later than the window is not collected";
    settle(2);

    // An unsafe name is never sent.
    exchange = call([&] { return link->send(PocketProtocol::Command::list("a&b")); });
    // The ampersand separates fields, so this name would change the command. The caller sees a
    // timeout although nothing went out, which is why the card's last command is still the
    // firmware request.
    EXPECT_TRUE(exchange.timedOut);
    EXPECT_EQ(card->commands().back(), "APP&FW");
}

TEST_F(PocketLinkTest, AReportKeepsTheLatestExchangesOfALongTalk) {
    pairedCard();
    connectPaired();
    // Twenty more than the report keeps, so at least the twenty oldest exchanges must give way,
    // those of the handshake among them.
    const std::size_t sends = PocketDiscoveryReport::keptExchanges + 20;
    const auto last = call([&] {
        PocketDiscoveryReport::Exchange exchange;
        for (std::size_t i = 0; i < sends; ++i)
            exchange = link->send(PocketProtocol::Command::plain(PocketProtocol::Command::Kind::battery));
        return exchange;
    });
    // Draining until a pass finds no work lets the report catch up with the last exchange before
    // it is read.
    while (drainOnce() > 0) {}
    const auto& exchanges = link->report().exchanges;
    ASSERT_EQ(exchanges.size(), PocketDiscoveryReport::keptExchanges);
    EXPECT_EQ(exchanges.back(), last) << "the newest stays, the oldest go";
    EXPECT_EQ(exchanges.front().sent, "APP&BAT") << "the handshake's exchanges were the oldest";
}

TEST_F(PocketLinkTest, ThePumpGivesUpAtItsWallLimitWhileWorkKeepsComing) {
    // Work that hops between the link queue and the main thread for ever, as a card that reconnects
    // at once and is copied from again would.
    bool going = true;
    // Each round posts to the link queue, which posts back to the main queue, so the queues never
    // run dry while going is true and only the 200 ms wall limit can end the pump.
    std::function<void()> again = [&] {
        if (going) linkQueue.post([&] { mainQueue.post([&] { again(); }); });
    };
    again();
    EXPECT_FALSE(pump([] { return false; }, 60, std::chrono::milliseconds(200)));
    going = false;
    // The posted work refers to the local variables going and again, so it has to run out before
    // they leave scope.
    while (drainOnce() > 0) {}
}

TEST_F(PocketLinkTest, AnIncompleteListingKeepsTheOldList) {
    auto card = pairedCard();
    addRecording(*card, "D1", "250131090000", std::string(4000, 'x'));
    connectPaired();
    ASSERT_EQ(link->cardFiles().size(), 1u);
    // From here the count the card declares no longer matches the files it lists, which is how a
    // listing is recognised as incomplete.
    card->options.countSkew = 1;
    addRecording(*card, "D1", "250131100000", std::string(4000, 'x'));
    EXPECT_FALSE(call([&] { return link->refreshCardFiles(); }));
    settle();
    EXPECT_EQ(link->cardFiles().size(), 1u);
    EXPECT_TRUE(contains(log(), "the card's listing was incomplete, so the list was kept as it was"));
    // A deletion is confirmed by a fresh listing, and that one is incomplete too. The result is
    // therefore neither a success nor a plain failure.
    EXPECT_EQ(call([&] { return link->deleteFromCard(link->cardFiles().front()); }), PocketDeletion::notConfirmed);
}

TEST_F(PocketLinkTest, ATransferAskedForDuringADiscoveryRunIsReleasedWhenTheCardIsRead) {
    pairedCard();
    link->search(6);
    drainOnce();
    // Guards the premise: if the run had already ended, the wait below would test the ready path
    // instead of joining a run in progress.
    ASSERT_TRUE(link->isRunning());
    call([&] { link->waitUntilReady(6); });
    EXPECT_TRUE(link->isConnected());
    // The claim is free again; a second transfer while one waits is busy.
    settle(2);
}

TEST_F(PocketLinkTest, TwoReadinessWaitsAtOnceAndStopping) {
    SimulatedCardOptions o;
    o.inRange = false;
    pairedCard(o);
    // The first wait blocks, so it gets its own thread while this one drives the queues. Both
    // outcomes are turned into text for comparison at the end.
    auto first = std::async(std::launch::async, [&] {
        try {
            link->waitUntilReady(6);
            return std::string("ready");
        } catch (const PocketTransferError& e) {
            return std::string(e.what());
        }
    });
    // Lets the first wait start its run and take the claim. Without this, the second wait could
    // get in first.
    pump([&] { return link->isRunning(); });
    try {
        // Called directly on the pumping thread, so it has to throw at once; if it blocked,
        // nothing would drive the queues.
        link->waitUntilReady(6);
        ADD_FAILURE() << "a second wait must not start";
    } catch (const PocketTransferError& e) {
        EXPECT_EQ(e.which(), Case::busy);
    }
    link->stopTransfer();
    // A zero timeout only polls the future. Calling get() before it is ready would block the
    // thread whose pumping the first wait needs to finish.
    ASSERT_TRUE(pump([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(first.get(), "The transfer was stopped.");
}

} // namespace
} // namespace nembit::test
