/*
 * Runs a card copy from the capture button to the library: the coordinator starts the card source,
 * the link fetches the file, the store saves it and the transcription queue receives it. The
 * fixture joins these parts around one main queue, which the test thread has to pump, since the
 * copy finishes through work posted there. Each test puts recordings on a simulated card, calls
 * copyOffTheCard, and compares the coordinator's messages with what is in the store, in the queue,
 * on disk and still on the card. Deletion from the card comes after saving, so a failed copy must
 * leave the card as it was.
 */
#include "pocket/PocketCardSourceRig.h"

#include "capture/CaptureCoordinator.h"
#include "pocket/link/PocketTransferError.h"
#include "support/CaptureCoordinatorRig.h"

#include <thread>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

// The card as the capture coordinator's third source: the real coordinator,
// card source, link, store and transcription queue, the card simulated with
// its file port on 127.0.0.1.
class CardCapture : public PocketCardSourceRig {
protected:
    // Holds raw pointers to the store and the card source, so it has to be destroyed before they
    // are.
    std::unique_ptr<CaptureCoordinatorRig> capture;

    void SetUp() override {
        PocketCardSourceRig::SetUp();
        // The main queue and thread are registered before the source and coordinator are built, so
        // work they post while starting up already has somewhere to go.
        Executor::setMain(&mainQueue);
        Executor::setMainThread(std::this_thread::get_id());
        makeSource();
        capture = std::make_unique<CaptureCoordinatorRig>(mainQueue);
        capture->sharedStore = store.get();
        capture->card = source.get();
        capture->queueCardCopy = [this](const AudioRecordingSession& recording, const std::string& templateName) {
            return queue.addAndEnqueue(*store, recording, templateName);
        };
        // Rebuilding comes after the store, card and queue hook are set, so that the coordinator
        // is made with them in place.
        capture->rebuild(capture->mic);
        mainQueue.drain();
    }
    void TearDown() override {
        // Workers may still be using the source and the store, so they have to finish before
        // anything is taken down.
        pump([this] { return workers.busy() == 0; }, 120);
        capture.reset();
        // Runs what the coordinator left on the queue while the base fixture's objects still
        // exist.
        mainQueue.drain();
        PocketCardSourceRig::TearDown();
        Executor::setMain(nullptr);
    }

    CaptureCoordinator& coordinator() { return capture->coordinator(); }
    // A directory that was not created counts as empty; is_empty would throw on a missing path.
    bool noTemporaryFiles() const { return !fs::exists(paths.temporary()) || fs::is_empty(paths.temporary()); }

    // Starts the card's copy and waits until it has ended and the card has been dealt with.
    void copyOffTheCard() {
        coordinator().setCaptureMode(CaptureMode::pocketCard);
        coordinator().startRecording();
        // The start is checked too, because isRecording alone is also false before the copy has
        // begun. Idle workers and an idle source cover the work after the copy, such as deleting
        // from the card. A failed assertion leaves only this helper, so the calling test goes on
        // to its own checks.
        ASSERT_TRUE(pump([&] {
            return !coordinator().isStartingRecording() && !coordinator().isRecording() && workers.busy() == 0 &&
                   !source->isBusy();
        }, 600)) << log();
        settle();
    }
};

TEST_F(CardCapture, TheCaptureEntryCopiesOneRecordingAndEndsCompleted) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    // Chosen before the start, and expected back below as the theme of the queued item.
    coordinator().setSelectedTemplate("Interview");
    copyOffTheCard();

    EXPECT_FALSE(coordinator().lastError()) << *coordinator().lastError();
    EXPECT_EQ(source->state().kind(), AudioCaptureState::Kind::completed);
    const auto stored = store->recordings();
    ASSERT_EQ(stored.size(), 1u);
    const AudioRecordingSession& recording = stored.front();
    EXPECT_EQ(recording.source, AudioCaptureType::hardwareDump);
    // The card's directory and recording name are part of the stored file name, so a copy can be
    // traced to its origin.
    EXPECT_NE(recording.localAudioURL.filename().string().find("_20250131_PH250131090000."), std::string::npos)
        << recording.localAudioURL;
    EXPECT_EQ(recording.localAudioURL.parent_path(), paths.recordings());
    EXPECT_TRUE(recording.title.starts_with("Pocket recording")) << recording.title;
    EXPECT_EQ(coordinator().statusMessage(), "Copied from the Pocket card: " + recording.title);
    ASSERT_EQ(queue.items().size(), 1u);
    EXPECT_EQ(queue.items().front().recordingId, recording.id);
    EXPECT_EQ(queue.items().front().theme, "Interview");
    // Saved in the library, the whole copy is deleted from the card.
    ASSERT_TRUE(pump([&] { return c->files.empty() && workers.busy() == 0; }, 60)) << log();
    mainQueue.drain();
    ASSERT_TRUE(source->lastTransferNote());
    EXPECT_EQ(*source->lastTransferNote(),
              "Copied over the card's Wi-Fi. " + *deletedCopiesSummary({PocketDeletion::deleted}));
    EXPECT_TRUE(noTemporaryFiles());
}

// The cases share one fixture and run in order, so each has to leave the link idle and its card
// out of range for the next.
TEST_F(CardCapture, AFailedCopyEndsTheCaptureWithTheReasonAndStoresNothing) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    const std::string busy = PocketTransferError::plain(PocketTransferError::Case::busy).what();
    struct Case {
        const char* name;
        std::function<std::shared_ptr<SimulatedCard>()> setUp;
        // The sentence the user reads; empty: the link's own, as the card source states it.
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no card in range",
         [&] {
             auto c = card();
             addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
             central.setInRange(c, false);
             return c;
         },
         ""},
        {"what the card sends is not audio",
         [&] {
             auto c = card();
             // The listed second implies 4000 bytes, exactly what is sent, so the size raises no
             // doubt and only the content can be rejected.
             c->files.push_back({"20250131", "PH250131090000", 1, std::string(4000, 'x')});
             return c;
         },
         "What came back from the Pocket card was not audio."},
        {"a copy already holds the card",
         [&] {
             auto c = card();
             addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
             // Starting the source directly occupies the card before the coordinator asks, so the
             // coordinator's own attempt is turned away as busy.
             source->start();
             return c;
         },
         busy},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto c = test.setUp();
        // Counted after the set-up and before the copy, so each case is measured against its own
        // card.
        const std::size_t onCard = c->files.size();
        copyOffTheCard();
        ASSERT_TRUE(coordinator().lastError());
        if (test.reason.empty()) {
            // The sentence below is taken from the link state, which is meaningful only if the
            // link did end as failed.
            ASSERT_EQ(source->linkState().kind, PocketLinkState::Kind::failed);
            EXPECT_EQ(*coordinator().lastError(), source->linkState().text);
        } else {
            EXPECT_EQ(*coordinator().lastError(), test.reason);
        }
        EXPECT_EQ(coordinator().statusMessage(), *coordinator().lastError());
        EXPECT_TRUE(store->recordings().empty());
        EXPECT_TRUE(queue.items().empty());
        EXPECT_EQ(c->files.size(), onCard) << "the card keeps what was not copied";
        EXPECT_TRUE(noTemporaryFiles());
        // Otherwise the next case could find this card instead of its own, or meet a transfer
        // still under way.
        central.setInRange(c, false);
        link->stopTransfer();
        settle();
    }
}

TEST_F(CardCapture, CopyingTheSameRecordingAgainLeavesTheLibraryWithTheOneCopyItHas) {
    if (cardAudio(0).empty()) GTEST_SKIP() << "flite or ffmpeg is not installed";
    // A copy records no one: even with the reminder on, nothing asks for consent.
    capture->settings.setConsentReminder(true);
    // The recording has to stay on the card, or the second copy would have nothing to find.
    deleteAfterTransfer = false;
    auto c = card();
    addRecording(*c, "20250131", "PH250131090000", cardAudio(1));
    copyOffTheCard();
    EXPECT_FALSE(coordinator().consentPending());
    ASSERT_EQ(store->recordings().size(), 1u) << log();
    const auto first = store->recordings().front();
    EXPECT_FALSE(coordinator().consentAskedThisLaunch()) << "the first recording still asks";
    // The card copy must not use up the consent question, which is still due before the first real
    // recording.
    EXPECT_TRUE(coordinator().shouldAskConsent());

    copyOffTheCard();
    // What the copy did, said once as its status: nothing failed, so there is no warning.
    EXPECT_EQ(coordinator().statusMessage(),
              "The first recording on the Pocket card is already in the library, so it was not copied again.");
    EXPECT_EQ(coordinator().lastError(), std::nullopt);
    ASSERT_EQ(store->recordings().size(), 1u);
    EXPECT_EQ(store->recordings().front().id, first.id);
    std::size_t files = 0;
    // Counts what is on disk, because a stray second file would not show up among the store's
    // recordings.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(paths.recordings())) ++files;
    EXPECT_EQ(files, 1u) << "no second file of the same recording";
    // A repeated copy must not queue the same recording for transcription again.
    EXPECT_EQ(queue.items().size(), 1u);
    EXPECT_EQ(c->files.size(), 1u);
    EXPECT_EQ(source->linkState().kind, PocketLinkState::Kind::connected) << "the card is still there";
    EXPECT_FALSE(source->isBusy());
    EXPECT_TRUE(noTemporaryFiles());
}

} // namespace
} // namespace nembit::test
