/*
 * Drives recordings from a simulated card through PocketLink::download into a local file, and
 * checks the verdict or error, the bytes written and the log. Most tests pair a card, add a
 * recording, connect, and then make the blocking request through call(), which runs it on another
 * thread while the test thread drains the queues and moves the fake clock. A parameterised suite
 * covers the ways a transfer can end; single tests cover silence, overlapping downloads, write
 * failures and odd names. The last ones check the file handling and the deletion wording without a
 * link.
 */
#include "pocket/PocketLinkRig.h"

#include "support/FileSizeLimit.h"

namespace nembit::test {
namespace {

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// One way for a transfer to end. The options function also gets the audio size, so a case can
// state a size or a stall point relative to it. With a verdict set, errorStart is not looked at,
// and an empty logLine skips the log check.
struct DownloadCase {
    const char* what;
    std::function<void(SimulatedCardOptions&, std::size_t audioSize)> options;
    // Either a verdict, or the start of the error's sentence.
    std::optional<PocketDownload::Verdict::Kind> verdict;
    std::string errorStart;
    std::string logLine;
};

class PocketDownloads : public PocketLinkRig, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(PocketDownloads, EndWithTheirVerdict) {
    const auto audio = cardAudioFixture("Action items for the design team", 2);
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    SimulatedCardOptions options;
    GetParam().options(options, audio.size());
    auto card = pairedCard(options);
    addRecording(*card, "20250131", "PH250131093000", audio);
    connectPaired();
    const auto file = link->cardFiles().at(0);
    const auto target = dir.path() / "copy.mp3";
    // Taken from the fake clock, so the time limit below does not depend on how fast the machine
    // is.
    const double before = clock.monotonicSeconds();
    std::shared_ptr<PocketDownload> download;
    std::string error;
    try {
        // The error is caught here rather than left to escape, so a case that expected a verdict
        // can show the error text when it fails.
        download = call([&] { return link->download(file, target, 20); });
    } catch (const PocketTransferError& e) {
        error = e.what();
    }
    if (GetParam().verdict) {
        ASSERT_TRUE(download) << error;
        EXPECT_EQ(download->verdict().kind, *GetParam().verdict);
    } else {
        // Only the start is compared, because the rest of the sentence varies with the transfer.
        // Twice the interval of 20 is 40 seconds, and the limit of 45 leaves a little room for the
        // pump's steps.
        EXPECT_TRUE(error.starts_with(GetParam().errorStart)) << error;
        EXPECT_LE(clock.monotonicSeconds() - before, 45) << "a stall is noticed within twice the interval";
    }
    // Gives log lines still waiting in the queues time to reach the file before it is read.
    settle();
    if (!GetParam().logLine.empty()) { EXPECT_TRUE(contains(log(), GetParam().logLine)) << log(); }
    // The download's exchange is in the report, whatever the outcome.
    const auto& exchanges = link->report().exchanges;
    EXPECT_TRUE(std::any_of(exchanges.begin(), exchanges.end(),
                            [](const auto& e) { return e.sent == "APP&U&20250131&PH250131093000"; }));
}

// Stating 100 bytes too few still gives a finished download, marked as overran, while stating 100
// too many is an error, as audio is missing. Losing the link part way reads to the caller like a
// stall, and only the log tells the causes apart. The last case states 3 x 2^30 = 3221225472
// bytes, so the refusal has to come from the announced size and not from data received.
INSTANTIATE_TEST_SUITE_P(
    Simulator, PocketDownloads,
    ::testing::Values(
        DownloadCase{"whole", [](SimulatedCardOptions&, std::size_t) {}, PocketDownload::Verdict::Kind::complete, "", ""},
        DownloadCase{"more than stated",
                     [](SimulatedCardOptions& o, std::size_t n) { o.statedSize = static_cast<std::int64_t>(n) - 100; },
                     PocketDownload::Verdict::Kind::overran, "", "where it stated"},
        DownloadCase{"fewer than stated",
                     [](SimulatedCardOptions& o, std::size_t n) { o.statedSize = static_cast<std::int64_t>(n) + 100; },
                     std::nullopt, "The transfer ended early:", ""},
        DownloadCase{"no size stated", [](SimulatedCardOptions& o, std::size_t) { o.omitSize = true; },
                     PocketDownload::Verdict::Kind::endedWithoutSize, "", ""},
        DownloadCase{"a repeated closing notification",
                     [](SimulatedCardOptions& o, std::size_t) {
                         // The repeat must be left out of the file without changing the verdict,
                         // and the log reports that one was dropped.
                         o.repeatClosing = true;
                         o.chunkSizes = {244};
                     },
                     PocketDownload::Verdict::Kind::complete, "", "left out 1 repeated closing notifications"},
        DownloadCase{"mixed sizes over silence",
                     [](SimulatedCardOptions& o, std::size_t) { o.chunkSizes = {244, 144, 144}; },
                     PocketDownload::Verdict::Kind::complete, "", ""},
        DownloadCase{"a stall", [](SimulatedCardOptions& o, std::size_t n) { o.stallAfterBytes = n / 2; }, std::nullopt,
                     "The transfer stopped part way:", ""},
        DownloadCase{"the card ends the link",
                     [](SimulatedCardOptions& o, std::size_t) {
                         o.dropDuringDownload = BleDisconnectError::Code::peripheralDisconnected;
                     },
                     std::nullopt, "The transfer stopped part way:", "the card disconnected: the card ended the link"},
        DownloadCase{"out of range",
                     [](SimulatedCardOptions& o, std::size_t) {
                         o.dropDuringDownload = BleDisconnectError::Code::connectionTimeout;
                     },
                     std::nullopt, "The transfer stopped part way:", "the card went out of range"},
        DownloadCase{"another error",
                     [](SimulatedCardOptions& o, std::size_t) {
                         o.dropDuringDownload = BleDisconnectError::Code::other;
                     },
                     std::nullopt, "The transfer stopped part way:", "the card disconnected: Unknown error."},
        DownloadCase{"a size above 2 GiB",
                     [](SimulatedCardOptions& o, std::size_t) { o.statedSize = std::int64_t{3} << 30; }, std::nullopt,
                     "The card announced a recording of 3221225472 bytes, more than nembit takes in one transfer", ""}));

class PocketDownloadTest : public PocketLinkRig {};

TEST_F(PocketDownloadTest, SilentFramesAreWrittenNotTakenForARepeatedEnding) {
    const auto audio = cardAudioFixture("Quiet please", 3);
    if (audio.empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    SimulatedCardOptions options;
    // In silence, neighbouring chunks of 144 bytes can hold the same bytes, which looks like a
    // closing notification sent twice. Dropping one would shorten the file, so the test wants no
    // duplicates and a byte-for-byte copy.
    options.chunkSizes = {244, 144, 144};
    auto card = pairedCard(options);
    addRecording(*card, "D1", "250131093000", audio);
    connectPaired();
    auto download = call([&] { return link->download(link->cardFiles().at(0), dir.path() / "a.mp3", 20); });
    EXPECT_EQ(download->duplicatesDropped(), 0);
    EXPECT_EQ(download->written(), static_cast<std::int64_t>(audio.size()));
    EXPECT_EQ(readFile(dir.path() / "a.mp3"), audio);
}

TEST_F(PocketDownloadTest, ASecondDownloadIsBusyAndNeverTakesTheFirstOnesPlace) {
    SimulatedCardOptions options;
    // The stall keeps the first download open for long enough to start a second one beside it.
    options.stallAfterBytes = 1000;
    auto card = pairedCard(options);
    addRecording(*card, "D1", "250131093000", std::string(8000, '\x55'));
    connectPaired();
    const auto file = link->cardFiles().at(0);
    // Started without call(), which would pump until it returned. The error becomes a string
    // inside the thread, so get() hands back text instead of throwing.
    auto first = std::async(std::launch::async, [&] {
        try {
            link->download(file, dir.path() / "one.mp3", 20);
            return std::string("returned");
        } catch (const PocketTransferError& e) {
            return std::string(e.what());
        }
    });
    // The card must have received the first request before the second is made; otherwise either
    // one could come out as busy.
    ASSERT_TRUE(pump([&] { return !link->report().exchanges.empty() && card->commands().back().starts_with("APP&U&"); }));
    try {
        call([&] { return link->download(file, dir.path() / "two.mp3", 20); });
        ADD_FAILURE() << "a second download must not start";
    } catch (const PocketTransferError& e) {
        EXPECT_EQ(e.which(), PocketTransferError::Case::busy);
    }
    // The refusal comes before the target is opened, so no empty file is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "two.mp3"));
    // Pumping moves the fake clock on until the first download gives up. Its message still counts
    // its own 1000 bytes, so the refused request did not disturb it.
    ASSERT_TRUE(pump([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(first.get().starts_with("The transfer stopped part way: 1000 bytes of 8000"));
}

TEST_F(PocketDownloadTest, AFailedWriteEndsTheDownloadAtOnce) {
    SimulatedCardOptions options;
    options.omitSize = true;
    options.stallAfterBytes = 6000; // the card would never say it is done
    auto card = pairedCard(options);
    addRecording(*card, "D1", "250131093000", std::string(8000, '\x55'));
    connectPaired();
    const auto file = link->cardFiles().at(0);
    std::string error;
    {
        // The card sends 6000 bytes, so the limit of 2000 is hit before the stall, and the error
        // has to name the write and not the silence. The scope ends the limit before the checks
        // run.
        FileSizeLimit full(2000);
        try {
            call([&] { return link->download(file, dir.path() / "full.mp3", 20); });
        } catch (const PocketTransferError& e) {
            error = e.what();
        }
    }
    EXPECT_TRUE(error.starts_with("The transfer could not be written to this computer: ")) << error;
}

TEST_F(PocketDownloadTest, NamesThatWouldChangeTheCommandAreNeverSent) {
    auto card = pairedCard();
    connectPaired();
    try {
        // Commands separate their fields with &, so this name would add fields of its own to the
        // request.
        call([&] { return link->download(PocketFile{"D1", "x&D&D1&y", 1}, dir.path() / "x.mp3", 20); });
        ADD_FAILURE();
    } catch (const PocketTransferError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("The card listed a recording whose name cannot be sent"));
    }
    // Deletion reports a name it cannot send through its result, where download throws.
    EXPECT_EQ(call([&] { return link->deleteFromCard(PocketFile{"D1", "a\nAPP&RESET", 1}); }), PocketDeletion::failed);
    for (const auto& sent : card->commands()) EXPECT_FALSE(contains(sent, "RESET")) << sent;
}

TEST_F(PocketDownloadTest, NamesWithSlashesAndDotsGoOnlyToTheCallersFile) {
    auto card = pairedCard();
    // The card's names travel back to it unchanged in the command, but play no part in the local
    // path, which is the caller's target alone.
    addRecording(*card, "../up", "a/b", std::string(4000, '\x55'));
    connectPaired();
    ASSERT_EQ(link->cardFiles().size(), 1u);
    const auto target = dir.path() / "copy.mp3";
    auto download = call([&] { return link->download(link->cardFiles().at(0), target, 20); });
    EXPECT_EQ(download->verdict().kind, PocketDownload::Verdict::Kind::complete);
    EXPECT_EQ(card->commands().back(), "APP&U&../up&a/b");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "up"));
    EXPECT_EQ(std::filesystem::file_size(target), 4000u);
}

TEST(PocketDownloadFile, AnExistingCopyIsEmptiedInPlaceAndAPlantedLinkIsNeverFollowed) {
    TempDir dir;
    const auto copy = dir / "copy.mp3";
    writeFile(copy, "old bytes");
    // Constructing the download is what opens and empties the file, so closing it with nothing
    // written leaves 0 bytes.
    PocketDownload reused(PocketFile{"D1", "250131093000", 1}, copy, Date{});
    reused.close();
    EXPECT_EQ(std::filesystem::file_size(copy), 0u);

    const auto victim = dir / "victim.txt";
    writeFile(victim, "keep me");
    // Opening through the link would empty the file it points to. The constructor must throw
    // instead, and the text read back afterwards shows that file was left alone.
    std::filesystem::create_symlink(victim, dir / "planted.mp3");
    try {
        PocketDownload planted(PocketFile{"D1", "250131093000", 1}, dir / "planted.mp3", Date{});
        ADD_FAILURE() << "a link at the path must not be opened";
    } catch (const PocketTransferError& e) {
        EXPECT_EQ(e.which(), PocketTransferError::Case::cannotWriteFile);
    }
    EXPECT_EQ(readFile(victim), "keep me");
}

TEST_F(PocketDownloadTest, AudioWithNoDownloadIsCountedAndDropped) {
    SimulatedCardOptions options;
    // The card sends one audio frame on connecting, before any download exists to take it.
    options.strayAudioOnConnect = true;
    pairedCard(options);
    connectPaired();
    EXPECT_EQ(link->strayAudioFrames(), 1);
}

TEST(PocketDeletionSummary, Sentences) {
    using D = PocketDeletion;
    // With nothing to report there is no sentence at all, rather than an empty one.
    EXPECT_FALSE(deletedCopiesSummary({}));
    EXPECT_EQ(*deletedCopiesSummary({D::deleted}), "Deleted the copied recording from the Pocket card.");
    EXPECT_EQ(*deletedCopiesSummary({D::deleted, D::deleted, D::deleted}),
              "Deleted the 3 copied recordings from the Pocket card.");
    EXPECT_EQ(*deletedCopiesSummary({D::deleted, D::deleted, D::notConfirmed}),
              "Deleted 2 of 3 copied recordings from the Pocket card. The card did not confirm deleting the other 1, "
              "so it may still be on the card.");
    // Failed and unconfirmed deletions are counted together, so one deleted and two failed reads
    // as "1 of 3" and "the other 2". The wording also switches between "it" and "they" with that
    // count.
    EXPECT_EQ(*deletedCopiesSummary({D::deleted, D::failed, D::failed}),
              "Deleted 1 of 3 copied recordings from the Pocket card. The card did not confirm deleting the other 2, "
              "so they may still be on the card.");
    EXPECT_EQ(*deletedCopiesSummary({D::failed}),
              "The card did not confirm deleting the copied recording. It may still be on the card.");
    EXPECT_EQ(*deletedCopiesSummary({D::failed, D::notConfirmed, D::failed, D::failed}),
              "The card did not confirm deleting the 4 copied recordings. They may still be on the card.");
    // The listing decides: D1/F1 is gone from it and counts as deleted, while D2/F1 is still there
    // and counts as failed. The shared file name F1 shows that the folder is compared too. Without
    // a listing nothing can be confirmed.
    const std::vector<PocketFile> listing{{"D2", "F1", 1}};
    EXPECT_EQ(cardDeletionVerdict(true, listing, "D1/F1"), D::deleted);
    EXPECT_EQ(cardDeletionVerdict(true, listing, "D2/F1"), D::failed);
    EXPECT_EQ(cardDeletionVerdict(true, std::nullopt, "D1/F1"), D::notConfirmed);
}

} // namespace
} // namespace nembit::test
