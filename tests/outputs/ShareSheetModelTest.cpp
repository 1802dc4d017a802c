/*
 * Runs the share sheet model against an account signed in to the rig's peer, with the mail opener
 * and the clipboard replaced by lambdas that record what they get. The tests start an action, pump
 * the rig's main executor until its answer has been handled, and then compare the model's state
 * with what the peer received. Time comes from the rig's clock, so a toast's lifetime passes
 * without a real wait.
 */
#include "outputs/ShareSheetModel.h"

#include "support/AccountRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace nembit {
namespace {

using Mode = ShareSheetModel::Mode;

// The title comes back percent-encoded in the mail draft's subject and body. The id is fresh on
// each call, so two sheets in one test share different recordings.
AudioRecordingSession meeting() {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Budget review";
    r.summary = "We agreed.";
    return r;
}

class ShareSheetModelTest : public ::testing::Test {
protected:
    test::AccountRig rig;
    // Built from the rig's account, keychain and defaults, so it must stay declared after `rig`:
    // members are constructed in order and destroyed in reverse.
    ShareService share{{*rig.account, rig.keychain, rig.defaults}};
    std::vector<std::string> opened;
    std::vector<std::string> copied;
    bool mailOpens = true;

    void SetUp() override {
        rig.peer.addAccount({.id = "u-1", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = std::nullopt, .verified = true, .mfaCode = std::nullopt});
        ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1"), nullptr);
    }
    // The callbacks capture the fixture, so a sheet must not outlive the test that made it.
    std::unique_ptr<ShareSheetModel> sheet(Mode mode = Mode::link) {
        ShareSheetModel::Dependencies deps{share, *rig.account, rig.clock,
                                           [this](const std::string& url, std::function<void(bool)> done) {
                                               opened.push_back(url);
                                               // Answers before the opener returns and reads
                                               // `mailOpens` at that moment, so a test can flip the
                                               // flag between two drafts on one sheet.
                                               done(mailOpens);
                                           },
                                           [this](const std::string& text) { copied.push_back(text); }};
        return std::make_unique<ShareSheetModel>(deps, meeting(), std::vector<ChatMessage>{}, mode);
    }
    // The result of `drainUntil` is dropped, so a model that is still working shows only in the
    // expectations that follow.
    void settle(ShareSheetModel& m) { rig.main.executor().drainUntil([&] { return !m.isWorking(); }); }
};

TEST_F(ShareSheetModelTest, AMadeLinkIsCopiedListedAndGoesWhenTheChoiceChangesOrItIsTurnedOff) {
    auto m = sheet();
    m->loadLinks();
    rig.main.drain();
    // Zero days means no expiry: the request then leaves `expiresInDays` out instead of sending 0,
    // as checked below.
    m->setExpiryDays(0);
    m->makeLink();
    EXPECT_TRUE(m->isWorking());
    // The choice holds while the link is made, so the link seals what the sheet shows.
    ShareContentSelection meanwhile = m->selection();
    meanwhile.includeSummary = false;
    m->setSelection(meanwhile);
    EXPECT_TRUE(m->selection().includeSummary);
    settle(*m);
    ASSERT_TRUE(m->createdLink());
    EXPECT_EQ(copied, std::vector<std::string>{m->createdLink()->url});
    EXPECT_EQ(m->toast()->message, "Private link made and copied.");
    EXPECT_FALSE(rig.peer.shares().back().contains("expiresInDays"));
    ASSERT_EQ(m->liveLinks().size(), 1u);
    EXPECT_NE(m->sharedText().find("Private link: " + m->createdLink()->url), std::string::npos);

    // A success toast goes by itself after 2.5 s.
    rig.clock.advance(std::chrono::milliseconds(2600));
    rig.main.drain();
    EXPECT_FALSE(m->toast());

    auto selection = m->selection();
    selection.includeTranscript = true;
    m->setSelection(selection);
    // The made link sealed the old choice, so the sheet stops offering it once the choice changes.
    // It is still live on the service, which is why the list keeps its one entry.
    EXPECT_FALSE(m->createdLink());
    EXPECT_EQ(m->sharedText().find("Private link:"), std::string::npos);
    EXPECT_EQ(m->liveLinks().size(), 1u);

    m->makeLink();
    settle(*m);
    // Copied now, because turning the link off empties `createdLink`.
    const std::string made = m->createdLink()->id;
    m->askToTurnOff(m->liveLinks().back());
    m->confirmTurnOff();
    // The question closes on confirming, before the service has answered, so the wait below is for
    // the created link to go.
    EXPECT_FALSE(m->revoking());
    rig.main.executor().drainUntil([&] { return !m->createdLink(); });
    EXPECT_EQ(m->toast()->message, "Private link turned off.");
    EXPECT_EQ(m->liveLinks().size(), 1u);
    EXPECT_NE(m->liveLinks()[0].id, made);
}

// The list asked for as the sheet opens can come back after the one asked for
// once a link is made: the older, which lacks the link, is not shown over it.
TEST_F(ShareSheetModelTest, AListThatComesBackAfterANewerOneLeavesTheNewerShown) {
    std::promise<void> release;
    rig.peer.answerNext("GET", "/shares", 200, R"({"shares":[]})", "application/json", release.get_future().share());
    auto m = sheet();
    int changes = 0;
    const Connection counted = m->changed.connect([&] { ++changes; });
    m->loadLinks();
    // The held answer is for this first list only once the service has it.
    ASSERT_TRUE(rig.peer.waitForRequests("/shares", 1, std::chrono::seconds(10)));
    m->makeLink();
    settle(*m);
    ASSERT_TRUE(m->createdLink());
    ASSERT_EQ(m->liveLinks().size(), 1u);

    // Changes up to here belong to the newer list and the new link. The next one shows that the
    // held answer was handled; without that wait the checks below could pass before it arrived.
    const int before = changes;
    release.set_value();
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return changes > before; }));
    ASSERT_EQ(m->liveLinks().size(), 1u);
    EXPECT_EQ(m->liveLinks()[0].id, m->createdLink()->id);
    ASSERT_TRUE(m->toast());
    EXPECT_EQ(m->toast()->message, "Private link made and copied.");
}

TEST_F(ShareSheetModelTest, EmailNeedsAnAddressAndTheDraftCarriesTheTextInOneMailtoAddress) {
    auto m = sheet(Mode::email);
    // A name without an address is refused before any request is sent, so the model does not even
    // start working.
    m->setRecipientsText("Sam");
    m->sendThroughService();
    EXPECT_FALSE(m->isWorking());
    EXPECT_EQ(m->toast()->message, "Enter at least one valid email address.");
    EXPECT_TRUE(rig.peer.receivedAt("/shares/email").empty());

    // A draft needs no valid recipient: "Sam" is left out and the address part after `mailto:`
    // stays empty.
    m->writeInMail();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].starts_with("mailto:?subject=Notes%3A%20Budget%20review&body=Title%3A%20Budget%20review"));
    mailOpens = false;
    m->writeInMail();
    EXPECT_TRUE(m->toast()->isFailure());

    m->setRecipientsText("sam@example.test");
    m->sendThroughService();
    settle(*m);
    EXPECT_EQ(m->toast()->message, "Email sent to sam@example.test.");
    EXPECT_EQ(m->recipientsText(), "sam@example.test");
}

TEST_F(ShareSheetModelTest, SignedOutNothingIsMadeAndAnAnswerAfterTheSheetClosedChangesNothing) {
    auto m = sheet();
    m->makeLink();
    // Destroys the model while its request is under way. The share still reaches the peer, and the
    // drain after it delivers the late answer with no model left to take it.
    m.reset();
    rig.main.executor().drainUntil([&] { return rig.peer.shares().size() == 1; });
    rig.main.drain();

    bool out = false;
    rig.account->signOut([&] { out = true; });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return out; }));
    auto signedOut = sheet();
    EXPECT_FALSE(signedOut->isSignedIn());
    signedOut->makeLink();
    EXPECT_FALSE(signedOut->isWorking());
    // The peer still holds the share made above, so an empty list here comes from being signed out
    // and not from having nothing to list.
    signedOut->loadLinks();
    rig.main.drain();
    EXPECT_TRUE(signedOut->activeShares().empty());
}

} // namespace
} // namespace nembit
