/*
 * Runs the provider that copies recordings off a Pocket card against a simulated card, file port
 * and clock, then checks the library, the queue, the stored defaults and the log. A fresh listing
 * starts a sync run, which copies the pending files over Wi-Fi or Bluetooth, installs them and may
 * delete them from the card; a capture started by hand copies one recording under a claim of its
 * own. Results arrive through workers and a main queue, so tests pump until a condition holds
 * before reading them. Defaults that stand for an earlier session are set before makeSource.
 */
#include "pocket/PocketCardSourceRig.h"

#include "base/AppPaths.h"
#include "capture/AudioCaptureEventStream.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "pocket/link/PocketConnectionWording.h"
#include "pocket/link/PocketTransferError.h"
#include "pocket/transfer/PocketCopyTries.h"
#include "pocket/transfer/PocketHardwareAudioProvider.h"
#include "support/ScriptedTranscriptionWork.h"
#include "support/TestEnvironment.h"
#include "pocket/sim/SimulatedWiFiPort.h"
#include "transcription/TranscriptionQueue.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

using CardSource = PocketCardSourceRig;

TEST_F(CardSource, ASyncRunCopiesEveryNewRecordingByItsRouteImportsQueuesAndDeletesIt) {
    // The recordings here need real audio, so a machine without these tools skips the test instead
    // of failing it.
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    addRecording(*c, "20250131", "PH250131091000", cardAudio(125)); // over the file port
    addRecording(*c, "20250131", "PH250131092000", cardAudio(2));
    addRecording(*c, "20250130", "PH250130093000", cardAudio(130)); // over the file port
    addRecording(*c, "20250130", "PH250130094000", cardAudio(0));
    connectPaired(); // the listing starts the run
    ASSERT_TRUE(pump([&] { return runEnded(); }, 600)) << log();
    const std::string text = log();
    EXPECT_EQ(source->copiedCount(), 5) << text;
    EXPECT_EQ(store->recordings().size(), 5u);
    EXPECT_EQ(queue.items().size(), 5u);
    EXPECT_FALSE(queue.isHeld());
    EXPECT_TRUE(c->files.empty()) << "every copy was deleted from the card";
    // The note is compared with the summary of five successful deletions, one for each recording,
    // so a single deletion that failed or was left out would change the text.
    EXPECT_EQ(source->lastTransferNote(), deletedCopiesSummary(std::vector<PocketDeletion>(5, PocketDeletion::deleted)));
    EXPECT_FALSE(source->autoSyncStatus());
    EXPECT_FALSE(source->copyRoute());
    for (const auto* line : {"starting sync for 5 pending file(s)", "wifi 20250131/PH250131091000: read ",
                             "wifi 20250130/PH250130093000: read ", "installed 20250130/PH250130094000 -> Pocket_",
                             "queued 20250131/PH250131090000: queued", "delete from card 20250131/PH250131092000: deleted"})
        EXPECT_TRUE(contains(text, line)) << line << "\n" << text;
    EXPECT_FALSE(contains(text, "wifi 20250131/PH250131090000")) << "short recordings go over Bluetooth";
    // Two of the five recordings are long enough for the file port, 125 and 130, and each takes
    // one connection. A third connection would mean a repeated attempt or a short recording sent
    // the wrong way.
    EXPECT_EQ(port->connectionsAccepted(), 2);
    for (const auto& r : store->recordings()) {
        EXPECT_EQ(r.source, AudioCaptureType::hardwareDump);
        EXPECT_TRUE(fs::exists(r.localAudioURL));
        EXPECT_EQ(r.localAudioURL.parent_path(), paths.recordings());
    }
    // Nothing is left in the private temporary folder, and a later listing finds nothing new.
    EXPECT_TRUE(fs::is_empty(paths.temporary()));
    // A sync asked for by hand goes through the same search for pending files. The card is empty
    // by now, so the run ends with the log line and copies nothing.
    source->syncAll();
    ASSERT_TRUE(pump([&] { return contains(log(), "no pending files (total="); }));
}

TEST_F(CardSource, AFailedWiFiCopyFallsBackToBluetoothAndADenialIsRemembered) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    // Stands in for the system refusing local network access. The long recording is tried over
    // Wi-Fi first, fails on this, and is then copied over Bluetooth within the same run.
    localNetworkAllowed = [] { return false; };
    makeSource();
    // With deletion off the card keeps its file, and the log must hold neither a deletion nor a
    // "kept on card" line, since no deletion was considered.
    deleteAfterTransfer = false;
    auto c = card();
    addRecording(*c, "20250131", "PH250131091000", cardAudio(125));
    connectPaired();
    ASSERT_TRUE(pump([&] { return runEnded(); }, 600)) << log();
    const std::string text = log();
    EXPECT_TRUE(contains(text, "Wi-Fi transfer failed for 20250131/PH250131091000 (Local Network is off for nembit"))
        << text;
    EXPECT_TRUE(contains(text, "installed 20250131/PH250131091000")) << text;
    EXPECT_FALSE(contains(text, "delete from card")) << text;
    EXPECT_FALSE(contains(text, "kept on card")) << text;
    EXPECT_EQ(source->copiedCount(), 1);
    EXPECT_TRUE(source->isLocalNetworkBlocked());
    // The refusal is written to the defaults as well as held by the source, so it outlasts this
    // source object.
    EXPECT_EQ(defaults.boolean("pocket.localNetworkBlocked"), true);
    EXPECT_EQ(c->files.size(), 1u);
    EXPECT_FALSE(source->lastTransferNote()) << "nothing was deleted, so the note stays as it was";
}

TEST_F(CardSource, ACardThatDroppedGetsNoWiFiAttemptPerRemainingFile) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    SimulatedCardOptions options;
    options.dropDuringDownload = BleDisconnectError::Code::connectionTimeout;
    auto c = pairedCard(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    addRecording(*c, "20250131", "PH250131091000", cardAudio(125));
    addRecording(*c, "20250131", "PH250131092000", cardAudio(1));
    // The order differs from the other tests: the link connects and lists before the source
    // exists, so the source has to act on a listing that is already there instead of waiting for a
    // new one.
    connectPaired();
    // The source's first look at the listing starts the run; the card then
    // drops during the first download (the newest) and does not come back.
    makeSource();
    c->wifiPort = port;
    central.setInRange(c, false);
    ASSERT_TRUE(pump([&] { return runEnded(); }, 600)) << log();
    const std::string text = log();
    // The two files left after the drop fail with the plain connection error. The one at 091000 is
    // long enough for Wi-Fi, so the absence of its "wifi" line shows that the connection is
    // checked before a route is tried.
    EXPECT_TRUE(contains(text, "error for 20250131/PH250131091000: The card is not connected.")) << text;
    EXPECT_TRUE(contains(text, "error for 20250131/PH250131090000: The card is not connected.")) << text;
    EXPECT_FALSE(contains(text, "wifi 20250131/PH250131091000")) << text;
    EXPECT_EQ(source->copiedCount(), 0);
    // A run that copied nothing must still let go of the transcription queue, or recordings from
    // elsewhere would stay waiting behind it.
    EXPECT_FALSE(queue.isHeld());
    EXPECT_TRUE(fs::is_empty(paths.temporary()));
}

TEST_F(CardSource, TheSameListingAgainRetriesWhatADroppedCardLeftUncopied) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    SimulatedCardOptions options;
    options.dropDuringDownload = BleDisconnectError::Code::connectionTimeout;
    auto c = card(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    addRecording(*c, "20250131", "PH250131092000", cardAudio(1));
    connectPaired();
    // The first run has to end with an empty library, otherwise the two recordings found later
    // would not prove a retry.
    ASSERT_TRUE(pump([&] { return runEnded(); }, 600)) << log();
    ASSERT_TRUE(store->recordings().empty()) << log();
    // The card comes back with the very listing it had: what it holds is copied now.
    c->options.dropDuringDownload.reset();
    // The card returns with the same files as before, so a source that acted on changed listings
    // alone would do nothing here.
    link->search(6);
    ASSERT_TRUE(pump([&] { return store->recordings().size() == 2 && workers.busy() == 0; }, 600))
        << "nothing was retried\n" << log();
    EXPECT_FALSE(queue.isHeld());
}

// How often the card was asked for `command`.
std::size_t timesSent(const SimulatedCard& card, const std::string& command) {
    // Kept in a local so that begin and end belong to the same container.
    const auto sent = card.commands();
    return static_cast<std::size_t>(std::count(sent.begin(), sent.end(), command));
}

std::size_t handshakes(const SimulatedCard& card) {
    // Matched by prefix, so whatever follows APP&SK& in the command does not affect the count.
    const auto sent = card.commands();
    return static_cast<std::size_t>(
        std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("APP&SK&"); }));
}

TEST_F(CardSource, ARecordingWhoseCopyAlwaysBreaksIsTriedAfterGrowingPausesThenLeftUntilAsked) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    const std::string id = "20250131/PH250131090000", download = "APP&U&20250131&PH250131090000";
    SimulatedCardOptions options;
    options.dropsDuring = {"PH250131090000"};
    auto c = card(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    std::vector<double> triedAt;
    // Adds one clock reading for each download command sent since the last look. The reading is
    // the moment the command was noticed, not sent, which is why the gaps are checked with some
    // slack.
    auto noteTries = [&] {
        while (triedAt.size() < timesSent(*c, download)) triedAt.push_back(clock.monotonicSeconds());
    };
    // The id may not be in the map yet, so it is looked up before its text is read. The text is
    // searched, not compared whole, because the reason the last copy broke stands in the same
    // entry.
    auto givenUp = [&] {
        const auto why = source->notCopied().find(id);
        return why != source->notCopied().end() && contains(why->second, PocketHardwareAudioProvider::givenUpText());
    };
    link->search(6);
    // noteTries runs first on each pass. After the return expression it would miss the last try,
    // as the pump stops as soon as that expression is true.
    ASSERT_TRUE(pump([&] {
        noteTries();
        return givenUp() && workers.busy() == 0 && !source->isAutoSyncing();
    }, 120)) << log();
    // Four tries leave three gaps. The floors below come to 2 - 0.25 = 1.75, then 3.75, then 7.75
    // seconds.
    ASSERT_EQ(triedAt.size(), std::size_t(PocketCopyTries::limit)) << log();
    // 2 s, 4 s, then 8 s of the link's clock between tries; seen to the pump's quarter second.
    for (std::size_t i = 1; i < triedAt.size(); ++i)
        EXPECT_GE(triedAt[i] - triedAt[i - 1], 2.0 * double(1 << (i - 1)) - 0.25) << "before try " << i + 1;
    EXPECT_TRUE(contains(source->notCopied().at(id), "The transfer stopped part way: ")) << source->notCopied().at(id);
    EXPECT_TRUE(contains(log(), "given up after 4 tries in a row: " + id)) << log();
    // However long the card stays, nothing tries it again by itself, and the card is not asked for its key again.
    const std::size_t keysShown = handshakes(*c);
    // Each try ends with the card dropping the link, so four tries allow up to five connections:
    // the first, and one after each drop.
    EXPECT_LE(keysShown, triedAt.size() + 1) << "one handshake per connection";
    // Leaves time for a fifth try to show itself. Both the downloads and the handshakes are
    // counted again, as a reconnect without a download would also be wrong.
    settle(60);
    EXPECT_EQ(timesSent(*c, download), triedAt.size());
    EXPECT_EQ(handshakes(*c), keysShown);
    EXPECT_TRUE(store->recordings().empty());
    EXPECT_EQ(c->files.size(), 1u);

    // Sync all tries again.
    c->options.dropsDuring.clear();
    // Asking by hand clears the record of failed tries, so the recording is due at once although
    // it had been given up. The card's fault is removed first, so this copy can succeed.
    source->syncAll();
    ASSERT_TRUE(pump([&] { return store->recordings().size() == 1 && workers.busy() == 0; }, 120)) << log();
    // What the run posted to the main queue has to be delivered before notCopied is read.
    mainQueue.drain();
    EXPECT_FALSE(source->notCopied().contains(id));
    EXPECT_FALSE(defaults.stringArray(PocketCopyTries::storageKey)) << "nothing is waiting any more";
}

TEST_F(CardSource, ARecordingGoneFromTheCardWhileItWaitsForItsNextTryStartsNoMoreRuns) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    SimulatedCardOptions options;
    options.dropsDuring = {"PH250131090000"};
    auto c = card(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    link->search(6);
    ASSERT_TRUE(pump([&] {
        // A stored entry is the number of tries, a space and the file's id, so this waits for
        // exactly one failed try. The run must also be over, which leaves the source waiting for
        // the next try to come due.
        return defaults.stringArray(PocketCopyTries::storageKey) ==
                   std::vector<std::string>{"1 20250131/PH250131090000"} &&
               workers.busy() == 0 && !source->isAutoSyncing();
    })) << log();
    // Deleted on the card before its next try came due.
    c->files.clear();
    // The new listing is empty. It has to take the file out of the record of tries as well, or its
    // due time would go on starting runs that find nothing.
    source->refreshFiles();
    ASSERT_TRUE(pump([&] { return source->cardFiles().empty() && workers.busy() == 0; })) << log();
    settle(20);
    const std::string text = log();
    std::size_t runs = 0;
    // Counts the runs by their log line. Searching on from at + 1 keeps the same line from being
    // found twice.
    for (auto at = text.find("no pending files (total=0)"); at != std::string::npos;
         at = text.find("no pending files (total=0)", at + 1))
        ++runs;
    // One run is accepted because the empty listing may itself start it. A second would come from
    // the retry of the recording that is gone.
    EXPECT_LE(runs, 1u) << text;
    EXPECT_FALSE(defaults.stringArray(PocketCopyTries::storageKey)) << "what is gone is forgotten";
}

TEST_F(CardSource, CopyFromCardTriesAgainWhatWasGivenUpBeforeTheAppLastEnded) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    const std::string older = "20250131/PH250131090000";
    // The newest recording is in the library; the older one used up its tries before a restart.
    defaults.setStringArray(PocketHardwareAudioProvider::importedStorageKey, {"20250131/PH250131093000"});
    // The leading 4 is the number of failed tries, which has reached the limit, so the source
    // starts out with this recording given up. Both defaults are written before makeSource, as
    // they would be found after a restart.
    defaults.setStringArray(PocketCopyTries::storageKey, {"4 " + older});
    makeSource();
    ASSERT_TRUE(source->notCopied().contains(older));
    // Here the text is compared whole: the stored entry holds a count and an id but no cause, so
    // after a restart there is no reason to put beside the sentence.
    EXPECT_EQ(source->notCopied().at(older), PocketHardwareAudioProvider::givenUpText());
    auto c = card();
    addRecording(*c, "20250131", "PH250131093000", cardAudio(1));
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    link->search(6);
    ASSERT_TRUE(pump([&] { return contains(log(), "given up until asked again: " + older) && workers.busy() == 0; }))
        << log();
    // The listing alone must not bring back a recording that was given up, so not one download
    // command may have been sent for it.
    EXPECT_EQ(timesSent(*c, "APP&U&20250131&PH250131090000"), 0u);
    // Copy from card finds its first recording in the library; what was given up is copied after it.
    auto stream = source->start();
    ASSERT_TRUE(pump([&] { return store->recordings().size() == 1 && workers.busy() == 0; }, 120)) << log();
    mainQueue.drain();
    // This speaks of the capture's own recording, which was in the library already. It stays true
    // although the older recording was copied afterwards.
    EXPECT_TRUE(source->lastRunFoundNothingNew());
    EXPECT_FALSE(source->notCopied().contains(older));
    EXPECT_TRUE(source->isAlreadyImported(PocketFile{"20250131", "PH250131090000", 2}));
}

TEST_F(CardSource, QuittingStopsARunMidCopyAndWaitsForIt) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    // Created before the source, so that a message about the quit taking too long cannot slip past
    // it.
    LogCapture console;
    makeSource();
    SimulatedCardOptions options;
    // The card stops sending after 2000 bytes, which holds the first copy open until the quit
    // arrives.
    options.stallAfterBytes = 2000;
    auto c = card(options);
    addRecording(*c, "20250131", "PH250131090000", cardAudio(2));
    addRecording(*c, "20250131", "PH250131092000", cardAudio(1));
    link->search(6);
    // The listing starts the run; its first copy then waits for bytes that do not come.
    ASSERT_TRUE(pump([&] {
        return source->autoSyncStatus() && source->autoSyncStatus()->starts_with("Copying over Bluetooth: ");
    }, 10)) << log();
    std::optional<bool> runningWhenDone;
    // The state is sampled inside the callback, since a look afterwards could not tell whether the
    // callback came too early. The optional stays empty until the callback runs, which separates
    // "not called yet" from "called with nothing running".
    source->finishBeforeQuit(std::chrono::seconds(8), [&] { runningWhenDone = source->isAutoSyncing() || queue.isHeld(); });
    // Well before the quit's bound, in fake time.
    ASSERT_TRUE(pump([&] { return runningWhenDone.has_value(); }, 4)) << log();
    EXPECT_FALSE(*runningWhenDone) << "the run had ended and let go of the queue";
    EXPECT_FALSE(console.contains("it took too long"));
    ASSERT_TRUE(pump([&] { return workers.busy() == 0; }, 1));
    EXPECT_TRUE(store->recordings().empty());
    EXPECT_EQ(c->files.size(), 2u) << "the card keeps what was not copied";
    EXPECT_TRUE(fs::is_empty(paths.temporary()));
    EXPECT_FALSE(contains(log(), "installed ")) << log();
    // The try was written down when it began, so the quit has to take it back. Otherwise a few
    // quits in the middle of a copy would use up the recording's tries.
    EXPECT_FALSE(defaults.stringArray(PocketCopyTries::storageKey)) << "a try the quit stopped does not count";
    // No card work starts once the app quits.
    EXPECT_THROW(source->start(), PocketTransferError);
}

TEST_F(CardSource, NamesThatCannotBeFileNamesStayOnTheCard) {
    makeSource();
    auto c = card();
    // The name has an underscore, the character that separates the pieces of library file names
    // such as Pocket_1738315800_20250131_PH250131090000.mp3. The data is 4 + 7996 = 8000 bytes
    // made by hand, so this test needs no audio tools.
    c->files.push_back({"20250131", "PH_1", 2, std::string("\xFF\xF3\x48\xC4", 4) + std::string(7996, 'U')});
    connectPaired();
    ASSERT_TRUE(pump([&] { return workers.busy() == 0 && contains(log(), "no pending files"); })) << log();
    EXPECT_TRUE(contains(log(), "kept on card 20250131/PH_1: its folder or name cannot be a file name")) << log();
    EXPECT_TRUE(store->recordings().empty());
    EXPECT_EQ(c->files.size(), 1u);
}

TEST_F(CardSource, RunsAndCopiesExcludeEachOtherAndSayWhy) {
    makeSource();
    card();
    // No card connected: the run holds its claim while it writes why it skipped.
    source->syncPendingFiles();
    // The run takes its own claim before it looks at the connection, so the line shows
    // autoSyncClaim=true even though nothing will be copied.
    EXPECT_TRUE(contains(log(), "skip: transferClaim=false autoSyncClaim=true connected=false")) << log();
    connectPaired();
    // Connecting starts a run through the listing. It has to end first, or the start below would
    // be refused because of that run and not succeed as the test needs.
    settle();
    // A copy holds the card: a run does not begin, and a second copy is refused.
    auto stream = source->start();
    // Caught by hand because the case inside the error matters: another PocketTransferError would
    // pass a plain check of the type.
    try {
        source->start();
        ADD_FAILURE() << "a second copy must not start";
    } catch (const PocketTransferError& e) {
        EXPECT_EQ(e.which(), PocketTransferError::Case::busy);
    }
    // Asked before any queue is drained, so the copy cannot have ended yet.
    source->syncPendingFiles();
    EXPECT_TRUE(contains(log(), "skip: transferClaim=true")) << log();
    // The copy has begun on its worker, so that what it says of itself comes before the stop.
    ASSERT_TRUE(pump([&] { return source->state() != AudioCaptureState::idle(); }, 120));
    // stop lets go of the stream but not of the copy's claim, which its own ending releases.
    source->stop();
    EXPECT_EQ(source->state(), AudioCaptureState::idle());
    ASSERT_TRUE(pump([&] { return workers.busy() == 0; }, 120));
    // Starting again succeeds once the stopped copy has ended on its worker, which shows that its
    // claim was released there.
    EXPECT_NO_THROW(source->start());
    ASSERT_TRUE(pump([&] { return workers.busy() == 0; }, 120));
}

TEST_F(CardSource, TheCaptureEntryCopiesTheFirstRecordingAndEndsCompleted) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    deleteAfterTransfer = true;
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    connectPaired();
    ASSERT_TRUE(pump([&] { return runEnded(); }, 600));
    // The run took it; the capture entry copies the first listed recording all the same.
    addRecording(*c, "20250131", "PH250131093000", cardAudio(2));
    auto stream = source->start();
    std::vector<AudioCaptureState> states;
    // The outer optional says whether the stream has ended, the inner one whether it ended with an
    // error. After a clean end ended has a value and *ended is empty.
    std::optional<std::optional<std::string>> ended;
    stream->listen(mainQueue, [&](const AudioCaptureEvent& e) {
        if (e.is(AudioCaptureEvent::Kind::stateChanged)) states.push_back(e.state());
    }, [&](const std::optional<std::string>& error) { ended = error; });
    ASSERT_TRUE(pump([&] { return ended.has_value() && workers.busy() == 0; }, 600)) << log();
    EXPECT_FALSE(*ended) << **ended;
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().kind(), AudioCaptureState::Kind::completed);
    ASSERT_TRUE(source->installedSession());
    EXPECT_EQ(states.back().fileURL(), source->installedSession()->localAudioURL);
    // Once the copy is complete, stop hands back the installed file and does not cancel anything.
    EXPECT_EQ(source->stop(), source->installedSession()->localAudioURL);
    EXPECT_FALSE(source->isBusy());
    EXPECT_EQ(source->linkState().kind, PocketLinkState::Kind::connected);
    // Nobody saved the copied recording yet, so the card keeps it.
    EXPECT_EQ(c->files.size(), 1u);
    // Saving the session in the library is what releases the card's copy for deletion. Until then
    // it may be the one copy the user can rely on, even with deletion switched on.
    store->add(*source->installedSession());
    ASSERT_TRUE(pump([&] { return c->files.empty() && workers.busy() == 0; }, 60)) << log();
    mainQueue.drain();
    ASSERT_TRUE(source->lastTransferNote());
    EXPECT_TRUE(contains(*source->lastTransferNote(), "Copied over the card's Wi-Fi.")) << *source->lastTransferNote();
}

TEST_F(CardSource, PairingWithTheCardTakesBackWhatItsMissingKeyMadeTheCopySay) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    makeSource();
    // The card is added straight to the simulated central, without the pairing that connectPaired
    // relies on, so the link has no key for it.
    auto c = central.add();
    c->wifiPort = port;
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    // Nothing remembered: the copy finds the card and says this computer holds no key for it.
    auto stream = source->start();
    std::optional<std::optional<std::string>> ended;
    stream->listen(mainQueue, [](const AudioCaptureEvent&) {}, [&](const std::optional<std::string>& error) { ended = error; });
    // Waits for the link to stop as well as for the stream to end, so the offer is read after the
    // search has finished.
    ASSERT_TRUE(pump([&] { return ended.has_value() && !link->isRunning() && workers.busy() == 0; }, 60)) << log();
    ASSERT_TRUE(*ended);
    EXPECT_EQ(**ended, PocketConnectionWording::cardInRange({"PKT-7F3A"}, "computer"));
    ASSERT_TRUE(link->cardOffer());
    // The user taps the card: it pairs, and nothing on screen says it has no key any more.
    link->acceptCardOffer(c->id.toString());
    ASSERT_TRUE(pump([&] { return link->keyAccepted() && !link->isRunning() && workers.busy() == 0; }, 60)) << log();
    mainQueue.drain();
    // The missing-key sentence was left by the failed copy. Pairing must remove it, or the screen
    // would show a connected card beside an old failure.
    EXPECT_FALSE(link->report().failure) << *link->report().failure;
    EXPECT_EQ(source->linkState().kind, PocketLinkState::Kind::connected) << source->linkState().text;
}

TEST_F(CardSource, ReportsWhileACopyHoldsTheCardLeaveWhatTheCopyShows) {
    localNetworkAllowed = [] { return false; }; // the copy goes over Bluetooth
    makeSource();
    SimulatedCardOptions options;
    options.stallAfterBytes = 2000;
    auto c = card(options);
    connectPaired();
    ASSERT_EQ(source->firmware(), "2.4.1");
    // Updated since the link last asked, the card answers the copy with its new firmware.
    c->firmware = "2.5.0";
    // Filler is enough here: the card stalls after 2000 of the 8000 bytes, so the content is not
    // used as audio.
    addRecording(*c, "20250131", "PH250131090000", std::string(8000, 'x'));
    auto stream = source->start();
    // The copy waits for bytes that do not come, well before its stall ends it.
    ASSERT_TRUE(pump([&] { return source->state().kind() == AudioCaptureState::Kind::transferring; }, 10)) << log();
    // Besides the copy's own exchanges, one more report: the card connected, its first firmware reply the old one.
    const auto before = link->report().exchanges.size();
    // Sends a command on the link directly, beside the copy, to make the link publish another
    // report. The source hears that report while the copy holds the card.
    call([&] { return link->send(PocketProtocol::Command::plain(PocketProtocol::Command::Kind::firmware)); });
    while (drainOnce() > 0) {}
    // Proves that a further exchange was reported. Without it the checks below could pass because
    // nothing had happened.
    ASSERT_GT(link->report().exchanges.size(), before);
    ASSERT_TRUE(source->isBusy());
    // The report says connected and still carries the older firmware reply. Taking it over would
    // replace the transfer progress and set the firmware back from 2.5.0 to 2.4.1.
    EXPECT_EQ(source->linkState().kind, PocketLinkState::Kind::transferring) << source->linkState().text;
    EXPECT_EQ(source->firmware(), "2.5.0") << "the copy's answer stands";
}

// A card command in each row's steps, on a card that answers as the step says.
enum class CardCommand { deleteFile, start, stop };
// One command and how the card treats it. With cardAnswers false the command is still sent, but
// the reply does not confirm it.
struct CardCommandStep {
    CardCommand command;
    bool cardAnswers = true;
};
// One row: the steps, the state of the card around them and what must be visible at the end. The
// defaults describe a connected card that counts correctly and leaves no notes, so a row names
// just what differs.
struct CardCommandCase {
    const char* what;
    std::vector<CardCommandStep> steps;
    bool connected = true;
    bool listingIncomplete = false; // the card miscounts its listings after connecting
    // What the card's screens show afterwards.
    std::optional<std::string> transferNote = {};
    std::optional<std::string> recordingNote = {};
    bool cardRecording = false;
    bool fileOnCard = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's sentence in place of its
// raw bytes, so it has to stay in the namespace of CardCommandCase.
void PrintTo(const CardCommandCase& row, std::ostream* os) { *os << row.what; }

// The rig is already a test fixture, so the parameter interface alone is added. Deriving from
// TestWithParam would bring in a second Test base.
class CardCommands : public PocketCardSourceRig, public ::testing::WithParamInterface<CardCommandCase> {};

TEST_P(CardCommands, EndAsTheSentencesTheCardsScreensShow) {
    const CardCommandCase& row = GetParam();
    makeSource();
    auto c = card();
    const PocketFile file{"20250131", "PH250131090000", 1};
    c->files.push_back({file.date, file.timestamp, 1, std::string(4000, 'x')});
    // Copied before: the sync run each listing starts leaves it on the card.
    source->markImported(file);
    if (row.connected) connectPaired();
    // Set after connecting, so the first listing is complete and the ones that follow are off by
    // one.
    if (row.listingIncomplete) c->options.countSkew = 1;
    for (const CardCommandStep& step : row.steps) {
        // Set anew for each step, so a refusal in one step does not carry over into the next.
        c->options.answerUnknown = !step.cardAnswers;
        switch (step.command) {
        case CardCommand::deleteFile:
            source->deleteFromCard(file);
            // Checked before the pump, while the deletion is still pending. The id is taken out
            // again when the command ends, which the check after the loop covers.
            EXPECT_TRUE(source->deletingFileIDs().contains("20250131/PH250131090000")) << "its delete button waits";
            break;
        case CardCommand::start: source->startCardRecording(); break;
        case CardCommand::stop: source->stopCardRecording(); break;
        }
        ASSERT_TRUE(pump([&] { return workers.busy() == 0; })) << log();
        // Idle workers may have left results on the queues, and those update the notes read below.
        while (drainOnce() > 0) {}
    }
    EXPECT_TRUE(source->deletingFileIDs().empty());
    EXPECT_EQ(source->lastTransferNote(), row.transferNote);
    EXPECT_EQ(source->hardwareRecordingNote(), row.recordingNote);
    EXPECT_EQ(source->isHardwareRecording(), row.cardRecording);
    EXPECT_EQ(c->files.size(), row.fileOnCard ? 1u : 0u);
}

constexpr const char* notStarted = "The card did not confirm it started recording.";
constexpr const char* notStopped = "The card did not confirm it stopped recording.";

// In the incomplete listing row the file does leave the card, but the listing that should prove it
// is miscounted, so the note stays doubtful. An unconfirmed stop leaves the recording flag on, and
// a confirmed command clears the note of an unconfirmed one before it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CardCommands,
    ::testing::Values(
        CardCommandCase{.what = "a deletion the card confirms",
                        .steps = {{CardCommand::deleteFile}},
                        .transferNote = "Deleted recording from Pocket card."},
        CardCommandCase{.what = "a deletion with no fresh listing after it",
                        .steps = {{CardCommand::deleteFile}},
                        .listingIncomplete = true,
                        .transferNote = "The card did not confirm the deletion. The recording may still be on the card."},
        CardCommandCase{.what = "a deletion with the card away",
                        .steps = {{CardCommand::deleteFile}},
                        .connected = false,
                        .transferNote = "Could not delete the recording from the Pocket card. It is still on the card.",
                        .fileOnCard = true},
        CardCommandCase{.what = "a start the card does not confirm",
                        .steps = {{CardCommand::start, false}},
                        .recordingNote = notStarted,
                        .fileOnCard = true},
        CardCommandCase{.what = "a stop the card does not confirm",
                        .steps = {{CardCommand::start}, {CardCommand::stop, false}},
                        .recordingNote = notStopped,
                        .cardRecording = true,
                        .fileOnCard = true},
        CardCommandCase{.what = "a confirmed start after an unconfirmed one",
                        .steps = {{CardCommand::start, false}, {CardCommand::start}},
                        .cardRecording = true,
                        .fileOnCard = true},
        CardCommandCase{.what = "a confirmed stop after an unconfirmed one",
                        .steps = {{CardCommand::start}, {CardCommand::stop, false}, {CardCommand::stop}},
                        .fileOnCard = true},
        CardCommandCase{.what = "a start the card away cannot confirm",
                        .steps = {{CardCommand::start}},
                        .connected = false,
                        .recordingNote = notStarted,
                        .fileOnCard = true}),
    [](const auto& info) {
        // Test names may hold letters, digits and underscores, so "a stop the card does not
        // confirm" becomes a_stop_the_card_does_not_confirm. The sentences must still differ after
        // this, since names in a suite have to be unique. The cast matters because isalnum is
        // undefined for negative values.
        std::string name;
        for (const char ch : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(CardSource, TheImportedTestReadsTheRecordAndTheLibrarysFileNames) {
    makeSource();
    // No id is stored for this file, so the first row below can be recognised by the library's
    // file name alone.
    writeFile(paths.recordings() / "Pocket_1738315800_20250131_PH250131090000.mp3", "x");
    writeFile(paths.recordings() / "Import_1_other.m4a", "x");
    const std::vector<std::pair<PocketFile, bool>> cases = {
        {PocketFile{"20250131", "PH250131090000", 1}, true},  // by its file name alone
        {PocketFile{"20250131", "PH25013109000", 1}, false},  // a prefix of the name is not the name
        {PocketFile{"1738315800", "20250131", 1}, false},      // the pieces must be folder then name
        {PocketFile{"20250130", "A", 1}, false},
    };
    for (const auto& [file, imported] : cases) EXPECT_EQ(source->isAlreadyImported(file), imported) << file.id();
    // Marked twice on purpose: the stored list must hold the id once, so repeated runs do not make
    // it grow.
    source->markImported(PocketFile{"20250130", "A", 1});
    source->markImported(PocketFile{"20250130", "A", 1});
    EXPECT_TRUE(source->isAlreadyImported(PocketFile{"20250130", "A", 1}));
    EXPECT_EQ(defaults.stringArray("pocket.importedFileIDs"), std::vector<std::string>{"20250130/A"});
}

TEST(CardSourceTexts, ProgressAndVerdictTexts) {
    using P = PocketHardwareAudioProvider;
    EXPECT_EQ(P::foundText(1), "Found 1 new recording on the Pocket card…");
    EXPECT_EQ(P::foundText(3), "Found 3 new recordings on the Pocket card…");
    // The first argument is the number already done, so 0 of 3 reads as the first of three.
    EXPECT_EQ(P::copyProgressText(0, 3), "Copying 1 of 3 from the Pocket card…");
    EXPECT_EQ(P::bluetoothProgressText(0.5), "Copying over Bluetooth: 50%");
    // The percentage is cut, not rounded: 99.9 stays at 99, so 100% is not shown before the last
    // byte.
    EXPECT_EQ(P::wifiProgressText(0.999), "Copying over the card's Wi-Fi: 99%");
    EXPECT_EQ(P::verdictText({PocketDownload::Verdict::Kind::truncated, 51200, 64000}),
              "truncated(received: 51200, expected: 64000)");
    // With no size announced there is nothing to compare with, so the expected count is left out
    // of the text and not printed as 0.
    EXPECT_EQ(P::verdictText({PocketDownload::Verdict::Kind::endedWithoutSize, 51200, 0}),
              "endedWithoutSize(received: 51200)");
    EXPECT_EQ(P::verdictText({PocketDownload::Verdict::Kind::nothingArrived, 0, 0}), "nothingArrived");
}

} // namespace
} // namespace nembit::test
