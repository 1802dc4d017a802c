/*
 * Checks the consent store that decides whether data may go to an AI destination. Answers are kept
 * in the defaults; an open question is shown to an attached presenter, one at a time, while others
 * queue. Callers hand in a callback that receives a bool, and the tests drain the main executor
 * before reading it. Uploads are asked about file by file, and an allowed one leaves a permit that
 * can be consumed once.
 */
#include "ai/AIConsent.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace nembit {
namespace {

// Collects the answers a caller receives.
struct Answers {
    // A list, not a single flag, so a callback that ran twice or not at all shows up in the
    // comparison. The callback keeps a pointer to this object, which therefore has to outlive it.
    std::vector<bool> got;
    AIConsent::Answer callback() {
        return [this](bool allowed) { got.push_back(allowed); };
    }
};

class AIConsentTest : public ::testing::Test {
protected:
    // Declared first because the path of defaults is built from it; members are destroyed in
    // reverse, so the folder outlives defaults.
    test::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    ManualExecutor main;
    AIConsent consent{defaults, main};
};

TEST_F(AIConsentTest, AnswersAreRememberedUnderTheirKeys) {
    for (auto d : aiDestination::allCases) EXPECT_EQ(consent.state(d), AIConsentState::unasked);
    defaults.setString("aiConsent.gemini", "Allowed"); // other case: unasked
    consent.record(AIDestination::openAIAudio, true);
    consent.record(AIDestination::managed, false);
    EXPECT_EQ(defaults.string("aiConsent.openAIAudio"), "allowed");
    EXPECT_EQ(defaults.string("aiConsent.managed"), "declined");

    // The second store reads the same file, so the answers have to reach the disk first.
    ASSERT_TRUE(defaults.flush());
    UserDefaults reread{dir / "defaults.json"};
    AIConsent again(reread, main);
    EXPECT_EQ(again.state(AIDestination::openAIAudio), AIConsentState::allowed);
    EXPECT_EQ(again.state(AIDestination::managed), AIConsentState::declined);
    EXPECT_EQ(again.state(AIDestination::gemini), AIConsentState::unasked);
    EXPECT_EQ(again.states().size(), 7u);
}

TEST_F(AIConsentTest, WithoutAWindowOnlyAllowedDestinationsPass) {
    Answers allowed, unasked, upload;
    consent.record(AIDestination::claude, true);
    consent.request(AIDestination::claude, true, allowed.callback());
    // Refused without being asked, and nothing is recorded, so the destination can still be asked
    // about once a window exists.
    consent.request(AIDestination::gemini, true, unasked.callback());
    consent.record(AIDestination::planElevenLabsAudio, true);
    // An allowed destination does not cover an upload: each needs its own question, and with no
    // window to show it the call returns no id and the caller gets false.
    EXPECT_FALSE(consent.requestUpload(AIDestination::planElevenLabsAudio, "/a.wav", "A", true, upload.callback()));
    main.drain();
    EXPECT_EQ(allowed.got, std::vector<bool>{true});
    EXPECT_EQ(unasked.got, std::vector<bool>{false});
    EXPECT_EQ(upload.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
    EXPECT_EQ(consent.state(AIDestination::gemini), AIConsentState::unasked);
}

TEST_F(AIConsentTest, QuestionsAreAskedOneAtATimeAndCallersShareTheAnswer) {
    consent.attachPresenter();
    Answers first, second, gemini, upload;
    consent.request(AIDestination::claude, true, first.callback());
    EXPECT_TRUE(consent.requestUpload(AIDestination::planElevenLabsAudio, "/r.wav", std::nullopt, true, upload.callback()));
    consent.request(AIDestination::gemini, true, gemini.callback());
    consent.request(AIDestination::claude, true, second.callback()); // joins the one on screen
    ASSERT_TRUE(consent.question());
    EXPECT_EQ(consent.question()->id(), "claude");

    consent.answer(AIDestination::claude, true);
    main.drain();
    EXPECT_EQ(first.got, std::vector<bool>{true});
    EXPECT_EQ(second.got, std::vector<bool>{true});
    EXPECT_EQ(consent.state(AIDestination::claude), AIConsentState::allowed);
    // Destination questions come before uploads, whatever the order asked.
    EXPECT_EQ(consent.question()->destination, AIDestination::gemini);

    // Dismissing gives the caller the same false as a refusal but leaves the state unasked, so the
    // question can return.
    consent.dismiss(AIDestination::gemini);
    main.drain();
    EXPECT_EQ(gemini.got, std::vector<bool>{false});
    EXPECT_EQ(consent.state(AIDestination::gemini), AIConsentState::unasked);
    ASSERT_TRUE(consent.question() && consent.question()->upload);
    EXPECT_TRUE(upload.got.empty());
}

TEST_F(AIConsentTest, DeclinedIsAskedAgainOnlyWhenTheCallerSaysSo) {
    consent.attachPresenter();
    consent.record(AIDestination::openai, false);
    Answers quiet, again;
    // The second argument decides: false turns a declined destination into a refusal without a
    // question, true puts the question up again.
    consent.request(AIDestination::openai, false, quiet.callback());
    main.drain();
    EXPECT_EQ(quiet.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
    consent.request(AIDestination::openai, true, again.callback());
    ASSERT_TRUE(consent.question());
    consent.answer(AIDestination::openai, true);
    main.drain();
    EXPECT_EQ(again.got, std::vector<bool>{true});
    EXPECT_EQ(consent.state(AIDestination::openai), AIConsentState::allowed);
}

TEST_F(AIConsentTest, EachUploadIsAskedAndAllowedOnce) {
    consent.attachPresenter();
    consent.record(AIDestination::planElevenLabsAudio, true);
    Answers answers;
    // The path is normalized for the permit: asked as "/lib/./rec.wav", it is consumed as
    // "/lib/rec.wav".
    consent.requestUpload(AIDestination::planElevenLabsAudio, "/lib/./rec.wav", "Standup", true, answers.callback());
    ASSERT_TRUE(consent.question() && consent.question()->upload); // allowed still asks
    EXPECT_EQ(consent.question()->title(), "Send \u201CStandup\u201D to ElevenLabs?");
    consent.answerUpload(*consent.question()->upload, true);
    main.drain();
    EXPECT_EQ(answers.got, std::vector<bool>{true});
    EXPECT_TRUE(consent.consumeUploadPermit(AIDestination::planElevenLabsAudio, "/lib/rec.wav"));
    EXPECT_FALSE(consent.consumeUploadPermit(AIDestination::planElevenLabsAudio, "/lib/rec.wav"));

    // A new request withdraws a permit that was not used; refusing records nothing.
    consent.requestUpload(AIDestination::planElevenLabsAudio, "/lib/rec.wav", std::nullopt, true, answers.callback());
    // Copied, because the question it came from is replaced while the test still needs the old id.
    const AIUpload firstAsk = *consent.question()->upload;
    consent.answerUpload(firstAsk, true);
    consent.requestUpload(AIDestination::planElevenLabsAudio, "/lib/rec.wav", std::nullopt, true, answers.callback());
    EXPECT_NE(consent.question()->upload->id, firstAsk.id);
    EXPECT_FALSE(consent.consumeUploadPermit(AIDestination::planElevenLabsAudio, "/lib/rec.wav"));
    // Puts a stored answer in place that the stale true below would overturn if it counted. The
    // question on screen stays open and can still be refused.
    consent.record(AIDestination::planElevenLabsAudio, false);
    consent.answerUpload(*consent.question()->upload, false);
    consent.answerUpload(firstAsk, true); // its caller is gone: nothing happens
    main.drain();
    // One entry for each of the three requests; the stale answer adds no fourth.
    EXPECT_EQ(answers.got, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(consent.state(AIDestination::planElevenLabsAudio), AIConsentState::declined);
}

TEST_F(AIConsentTest, CancelledUploadsLeaveTheQueueOrTheScreen) {
    consent.attachPresenter();
    Answers shown, queued;
    const auto onScreen = consent.requestUpload(AIDestination::planElevenLabsAudio, "/a.wav", "A", true, shown.callback());
    const auto waiting = consent.requestUpload(AIDestination::planElevenLabsAudio, "/b.wav", "B", true, queued.callback());
    // Cancelling answers the caller with false. Here the upload is only queued, so the one on
    // screen stays; the second cancel clears the screen.
    consent.cancelUpload(*waiting);
    main.drain();
    EXPECT_EQ(queued.got, std::vector<bool>{false});
    EXPECT_EQ(consent.question()->upload->id, *onScreen);
    consent.cancelUpload(*onScreen);
    main.drain();
    EXPECT_EQ(shown.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
}

TEST_F(AIConsentTest, ClosingTheLastWindowAnswersEveryWaitingCallerNotNow) {
    const int first = consent.attachPresenter();
    const int second = consent.attachPresenter();
    // The first presenter attached leads until it detaches, then the other takes over.
    EXPECT_EQ(consent.leadPresenter(), first);
    Answers claude, upload;
    consent.request(AIDestination::claude, true, claude.callback());
    consent.requestUpload(AIDestination::planElevenLabsAudio, "/a.wav", "A", true, upload.callback());
    consent.detachPresenter(first);
    main.drain();
    // Another window can still show it: the question waits there.
    EXPECT_EQ(consent.leadPresenter(), second);
    EXPECT_TRUE(claude.got.empty());
    EXPECT_TRUE(consent.question());

    // With the last presenter gone, both the shown question and the queued upload end with false,
    // and no state is recorded, so claude stays unasked.
    consent.detachPresenter(second);
    main.drain();
    EXPECT_EQ(claude.got, std::vector<bool>{false});
    EXPECT_EQ(upload.got, std::vector<bool>{false});
    EXPECT_FALSE(consent.question());
    EXPECT_EQ(consent.state(AIDestination::claude), AIConsentState::unasked);
    // No window left: later questions are refused at once instead of waiting forever.
    Answers later;
    consent.request(AIDestination::claude, true, later.callback());
    main.drain();
    EXPECT_EQ(later.got, std::vector<bool>{false});
    // Still true with both presenters detached, so this does not tell whether a window is open
    // now.
    EXPECT_TRUE(consent.hasPresenter());
}

} // namespace
} // namespace nembit
