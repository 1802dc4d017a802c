/*
 * Drives private links and shared e-mails against a test peer that stands for the service, then
 * checks the pure text functions on their own. For a link, the note is sealed with a key that goes
 * into the link and not to the service; the tests open it again with that key and search the
 * received requests for it. Titles and full links are cached on the computer, which is how a later
 * listing can show them. Calls answer through callbacks on the main executor, so the fixture
 * drains it until an answer is in. Refusals are compared as the sentences a user reads.
 */
#include "outputs/ShareService.h"

#include "base/Base64.h"
#include "base/LocalDateText.h"
#include "library/AudioRecordingSession.h"
#include "library/sync/SyncCoding.h"
#include "platform/crypto/SecretBytes.h"
#include "sync/crypto/SyncCrypto.h"
#include "support/AccountRig.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::AccountRig;

// Built to exercise trimming: the summary, a section item and an assignee carry outer blanks, and
// one item is blank.
AudioRecordingSession meeting() {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Budget review";
    r.createdAt = Date{800000000};
    r.duration = 1234.5;
    r.summary = "  We agreed the budget.  ";
    // The second section has nothing but blank items, so it should vanish with its heading and not
    // leave an empty one.
    r.templateSections = std::vector<TemplateSection>{{Uuid::random(), "Risks", {" Late invoices ", "  "}},
                                                      {Uuid::random(), "Empty", {" ", ""}}};
    r.keyDecisions = std::vector<std::string>{"Ship in May"};
    // One to-do has an assignee, a due date and a tick, the other none of them, so both shapes of
    // a line are covered.
    r.actionItems = std::vector<ActionItem>{{.id = Uuid::random(), .task = "Send deck", .assignee = " Sam ",
                                             .dueDate = "Friday", .isCompleted = true},
                                            {.id = Uuid::random(), .task = "Book room"}};
    r.transcriptText = "Ann: hello";
    return r;
}

// The assistant's blank answer is kept in the sealed note and in the e-mail request but left out
// of the plain text.
std::vector<ChatMessage> chat() {
    return {{.id = Uuid::random(), .sender = ChatMessage::MessageSender::user, .text = "What did we decide?"},
            {.id = Uuid::random(), .sender = ChatMessage::MessageSender::assistant, .text = " "}};
}

class ShareServiceTest : public ::testing::Test {
protected:
    // Members are built in the order declared. The service is made from parts of the rig, so the
    // rig has to stay above it.
    AccountRig rig;
    ShareService share{{*rig.account, rig.keychain, rig.defaults}};

    void SetUp() override {
        // The account must exist at the peer before the sign-in, and a failed sign-in stops the
        // test, as the calls below depend on it.
        rig.peer.addAccount({.id = "u-1", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = "Ann Lee", .verified = true, .mfaCode = std::nullopt});
        ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1"), nullptr);
    }

    // Turns a call that answers by callback into one that returns. It passes start a callback that
    // stores the result, then drains the main executor until that has happened. Result has to be
    // named by the caller, since it appears only in the return type and the body.
    template <typename Result, typename Start>
    std::pair<Result, std::exception_ptr> await(Start start) {
        // The optional records whether the callback has run. A null error could not, because that
        // is also what success delivers.
        std::optional<std::pair<Result, std::exception_ptr>> answer;
        start([&](Result r, std::exception_ptr e) { answer.emplace(std::move(r), e); });
        EXPECT_TRUE(rig.main.executor().drainUntil([&] { return answer.has_value(); }));
        return std::move(*answer);
    }
    std::pair<std::optional<CreatedShareLink>, std::exception_ptr> make(
        const AudioRecordingSession& r, ShareContentSelection selection = {},
        std::optional<std::string> passcode = std::nullopt, std::optional<int> days = std::nullopt) {
        return await<std::optional<CreatedShareLink>>(
            [&](auto done) { share.createLink(r, chat(), selection, passcode, days, done); });
    }
    // Expects success, so a test of a refused listing calls listLinks through await instead.
    std::vector<SharedLinkRecord> list() {
        auto [records, error] = await<std::vector<SharedLinkRecord>>([&](auto done) { share.listLinks(done); });
        EXPECT_EQ(error, nullptr);
        return records;
    }
    std::exception_ptr revoke(const std::string& id) {
        return rig.run([&](ShareService::Done done) { share.revokeLink(id, done); });
    }
};

// Gives a null error a text of its own, so an unexpected success shows up as a readable mismatch.
std::string sentence(std::exception_ptr e) { return e ? sentenceOf(e) : std::string("no failure"); }

TEST_F(ShareServiceTest, AMadeLinkOpensToExactlyTheChosenPartsAndOnlyTheLinkHoldsTheKey) {
    const auto r = meeting();
    ShareContentSelection selection;
    // Decisions are switched off here and the transcript is off by default, so both come out empty
    // in the note below although the recording has them.
    selection.includeDecisions = false;
    auto [link, error] = make(r, selection, "  s3cret \n", 7);
    ASSERT_EQ(error, nullptr) << sentence(error);

    // The link: the share page, the service's token, then the key.
    const std::string page = std::string(SyncCrypto::sharePageAddress) + "#";
    // The token and key follow a #, and browsers do not send that part of an address with the
    // request for the page.
    ASSERT_TRUE(link->url.starts_with(page));
    const auto dot = link->url.find('.', page.size());
    ASSERT_NE(dot, std::string::npos);
    EXPECT_TRUE(SyncCrypto::isShareToken(link->url.substr(page.size(), dot - page.size())));
    std::string key = link->url.substr(dot + 1);
    // 32 bytes make 44 characters of Base64, the last a padding sign; the link leaves that sign
    // out, hence 43.
    ASSERT_EQ(key.size(), 43u);
    // The link uses the URL-safe alphabet, so its two special characters are changed back, and the
    // padding sign is added again, before decoding.
    std::replace(key.begin(), key.end(), '-', '+');
    std::replace(key.begin(), key.end(), '_', '/');
    const auto secret = base64::decode(key + "=");
    ASSERT_TRUE(secret);

    const auto stored = rig.peer.shares();
    ASSERT_EQ(stored.size(), 1u);
    // The passcode was given with blanks and a line feed around it and must arrive trimmed. These
    // fields travel beside the sealed note, so the service can read them.
    EXPECT_EQ(stored[0]["passcode"], "s3cret");
    EXPECT_EQ(stored[0]["expiresInDays"], 7);
    EXPECT_EQ(stored[0]["actionItemCount"], 2);
    // Opening the stored bytes with the key cut from the link shows that the link alone is enough
    // to read the note.
    const std::string note =
        SyncCrypto::openShare(*base64::decode(stored[0]["sealed"].get<std::string>()), SecretBytes(*secret));
    // Compared byte for byte, with keys in alphabetical order. Parts left out are sent as an empty
    // list or string instead of being dropped. The template section is folded into the summary
    // under its own heading, without its blank item.
    const std::string expected =
        R"j({"actionItems":["Send deck (Sam, due Friday)","Book room"],)j"
        R"j("chatMessages":[{"sender":"You","text":"What did we decide?"},{"sender":"nembit","text":" "}],)j"
        R"j("durationSeconds":1234.5,"keyDecisions":[],"recordedAt":")j" +
        localDateTimeText(r.createdAt) +
        R"j(","summary":"We agreed the budget.\n\n## Risks\n- Late invoices","title":"Budget review",)j"
        R"j("transcript":"","v":1})j";
    EXPECT_EQ(note, expected);
    // Nothing the service received holds the key.
    for (const auto& received : rig.peer.received()) EXPECT_EQ(received.body.find(key.substr(0, 20)), std::string::npos);
    // The caches: the full link in the keyring, the title in the defaults.
    EXPECT_NE(rig.keychain.read(ShareService::linkCacheItem)->find(link->url), std::string::npos);
    EXPECT_NE(rig.defaults.data(ShareService::titleCacheKey)->find("Budget review"), std::string::npos);
}

TEST_F(ShareServiceTest, OptionalBodyKeysAreSentOnlyWhenTheyMeanSomething) {
    struct Case {
        std::optional<std::string> passcode;
        std::optional<int> days;
        bool sendsPasscode;
        bool sendsDays;
    };
    // A passcode of blanks counts as none, and zero or negative days mean no expiry. In those
    // cases the key is left out of the body altogether, not sent as an empty value.
    for (const Case& c : std::vector<Case>{{std::nullopt, std::nullopt, false, false},
                                           {" \n ", 0, false, false},
                                           {"x", 30, true, true},
                                           {std::nullopt, -3, false, false}}) {
        ASSERT_EQ(make(meeting(), {}, c.passcode, c.days).second, nullptr);
        const auto last = rig.peer.shares().back();
        EXPECT_EQ(last.contains("passcode"), c.sendsPasscode);
        EXPECT_EQ(last.contains("expiresInDays"), c.sendsDays);
    }
    // With every part off the note still carries the recording's own facts.
    const auto payload = ShareService::sharePayload(meeting(), chat(), {false, false, false, false, false});
    // The count travels outside the sealed note, so it must fall to zero too, or it would tell of
    // to-dos the user chose not to share.
    EXPECT_EQ(payload.actionItemCount, 0);
    EXPECT_NE(payload.bytes.find(R"("keyDecisions":[])"), std::string::npos);
    EXPECT_NE(payload.bytes.find(R"("summary":"","title":"Budget review","transcript":"","v":1)"), std::string::npos);
}

TEST_F(ShareServiceTest, ListedLinksTakeTheirTitleAndAddressFromThisComputerAndTurningOneOffForgetsIt) {
    auto [mine, error] = make(meeting());
    ASSERT_EQ(error, nullptr) << sentence(error);
    // A link made on another computer: this one never saw its title or key.
    UserDefaults otherDefaults{""};
    // Same account but its own keyring and defaults, as on a second computer: the service lists
    // both links, while the caches differ.
    KeychainStore otherKeychain{std::make_shared<MemorySecretBackend>(), nullptr};
    ShareService elsewhere{{*rig.account, otherKeychain, otherDefaults}};
    std::optional<CreatedShareLink> theirs;
    elsewhere.createLink(meeting(), {}, {}, std::nullopt, std::nullopt,
                         [&](std::optional<CreatedShareLink> l, std::exception_ptr) { theirs = l; });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return theirs.has_value(); }));

    auto records = list();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].title, "Budget review");
    EXPECT_EQ(records[0].link, mine->url);
    // With no cached title the list falls back to a general name, and with no cached link the
    // address stays empty.
    EXPECT_EQ(records[1].title, "Shared note");
    EXPECT_EQ(records[1].link, std::nullopt);

    // Turning a link off clears its address from the keyring, since that copy also holds the key.
    // The record itself stays in the list, now with the time it was revoked.
    ASSERT_EQ(revoke(mine->id), nullptr);
    EXPECT_EQ(rig.keychain.read(ShareService::linkCacheItem)->find(mine->url), std::string::npos);
    records = list();
    EXPECT_TRUE(records[0].revokedAt.has_value());
    EXPECT_EQ(records[0].link, std::nullopt);
    EXPECT_EQ(sentence(revoke("no-such-link")), "Not found.");
}

TEST_F(ShareServiceTest, RefusalsReadAsTheirSentences) {
    // answerNext sets the reply to the next matching request. An HTML page holds no message to
    // show, so the sentence is a general one with the status; the JSON error in the next case is
    // shown word for word.
    rig.peer.answerNext("POST", "/shares", 500, "<html>oops</html>", "text/html");
    EXPECT_EQ(sentence(make(meeting()).second), "The private link could not be made (HTTP 500).");
    rig.peer.answerNext("POST", "/shares", 403, R"({"error":"You have too many links."})");
    EXPECT_EQ(sentence(make(meeting()).second), "You have too many links.");
    rig.peer.answerNext("GET", "/shares", 502, "{}");
    auto [none, listError] = await<std::vector<SharedLinkRecord>>([&](auto done) { share.listLinks(done); });
    EXPECT_EQ(sentence(listError), "Your private links could not be loaded.");

    // The service made the link but named no token: only the title is kept.
    rig.peer.answerNext("POST", "/shares", 201,
                        R"({"id":"L9","url":"https://share.example.test/s/9","hasPasscode":false,)"
                        R"("createdAt":"2026-12-16T09:00:00Z"})");
    EXPECT_NE(make(meeting()).second, nullptr);
    EXPECT_NE(rig.defaults.data(ShareService::titleCacheKey)->find("L9"), std::string::npos);
    // The other attempts in this test were refused before a link came back, so the keyring item
    // must not exist at all.
    EXPECT_FALSE(rig.keychain.read(ShareService::linkCacheItem).has_value());

    bool out = false;
    // Signing out also answers later, so the test waits for it; otherwise the next call could
    // still find the account signed in.
    rig.account->signOut([&] { out = true; });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return out; }));
    EXPECT_EQ(sentence(make(meeting()).second),
              "Sign in to nembit in Settings, then Account, to make a private link or send the email through nembit.");
}

TEST_F(ShareServiceTest, AnEmailIsReportedSentOnlyWhenTheServiceSaysSo) {
    // Sends with an empty link and a padded note, so the request should have no shareUrl key and
    // the note trimmed.
    const auto send = [&](std::vector<std::string> to) {
        return await<std::optional<ShareService::EmailOutcome>>([&](auto done) {
            share.sendEmail(to, meeting(), chat(), {}, std::string(), std::string("  see you  "), done);
        });
    };
    auto [outcome, error] = send({"bo@example.test", "cy@example.test"});
    ASSERT_EQ(error, nullptr) << sentence(error);
    EXPECT_EQ(outcome->message(), "Email sent to bo@example.test, cy@example.test.");
    const auto body = json::parse(rig.peer.receivedAt("/shares/email").back().body);
    // The sender's name comes from the signed-in account and is not an argument of the call.
    EXPECT_EQ(body["senderName"], "Ann Lee");
    EXPECT_EQ(body["note"], "see you");
    EXPECT_FALSE(body.contains("shareUrl"));
    EXPECT_EQ(body["chatMessages"].size(), 2u);

    // The entry without a recipient is passed over, and the one named address still makes this an
    // outcome to report, not an error.
    rig.peer.answerNext("POST", "/shares/email", 200, R"({"sent":[],"failed":[{"recipient":"x@y.z"},{}]})");
    EXPECT_EQ(send({"x@y.z"}).first->message(), "The email was not sent to x@y.z. Check the address and try again.")
        << "reaching nobody does not begin by saying it was sent";
    // A reply that says nothing of who got it is not a sent e-mail.
    for (const char* reply : {"not json", "{}", R"({"sent":"bo@example.test"})"}) {
        // Text that is not JSON, a missing list and a string in place of the list all give the
        // same error and no outcome, so a garbled reply cannot pass for a delivery.
        rig.peer.answerNext("POST", "/shares/email", 200, reply);
        auto [nothing, failure] = send({"bo@example.test"});
        EXPECT_FALSE(nothing.has_value()) << reply;
        EXPECT_EQ(sentence(failure), "The nembit server sent back something it should not have. Try again.");
    }
    // Nor is one that names nobody as reached.
    for (const char* reply : {R"({"sent":[]})", R"({"sent":[],"failed":[{}]})"}) {
        // These replies are well formed but name no address, neither sent nor failed, so there is
        // nothing to tell the user except that it did not go out.
        rig.peer.answerNext("POST", "/shares/email", 200, reply);
        auto [nothing, failure] = send({"bo@example.test"});
        EXPECT_FALSE(nothing.has_value()) << reply;
        EXPECT_EQ(sentence(failure), "The email was not sent: nembit named nobody it reached. Try again.") << reply;
    }
    // The count is taken first to show that an empty recipient list is refused on this computer,
    // without a request.
    const auto before = rig.peer.receivedAt("/shares/email").size();
    EXPECT_EQ(sentence(send({}).second), "Enter at least one valid email address.");
    EXPECT_EQ(rig.peer.receivedAt("/shares/email").size(), before);
}

TEST_F(ShareServiceTest, ALinkIdThatNamesAFolderIsNeverSent) {
    // Folded by the transport, ".." would send the DELETE to the service's root.
    const std::size_t requestsBefore = rig.peer.received().size();
    // A single dot or an empty id also names no link, as either would leave the path at the shares
    // folder itself.
    for (const char* id : {".", "..", ""})
        EXPECT_EQ(sentence(revoke(id)), "The private link could not be turned off.") << id;
    EXPECT_EQ(rig.peer.received().size(), requestsBefore) << "nothing reached the service";
}

TEST(ShareText, TheMailSubjectStaysOneLineWhileTheBodyKeepsItsLines) {
    struct Case {
        std::string subject;
        std::string encoded;
    };
    // A line break in a subject could begin a new mail header. Each run of breaks, tabs and blanks
    // therefore becomes one blank and a trailing run is dropped, so the Bcc text stays an ordinary
    // part of the subject.
    for (const Case& c : std::vector<Case>{
             {"Notes: Budget\r\nBcc: eve@example.test", "Notes%3A%20Budget%20Bcc%3A%20eve%40example.test"},
             {"Notes: Stand-up\n", "Notes%3A%20Stand-up"},
             {"Notes: A \n\n B", "Notes%3A%20A%20B"},
             {"Notes: Tab\there", "Notes%3A%20Tab%20here"},
         }) {
        // In the body the line feed is kept and written as %0D%0A, the form a mailto address uses
        // for a line break.
        const auto url = ShareService::mailtoURL({"sam@example.test"}, c.subject, "one\ntwo");
        ASSERT_TRUE(url.has_value()) << c.subject;
        EXPECT_EQ(*url, "mailto:sam@example.test?subject=" + c.encoded + "&body=one%0D%0Atwo") << c.subject;
    }
}

TEST(ShareText, RecipientsAreSplitAtCommasSemicolonsLineFeedsAndSpaces) {
    struct Case {
        std::string typed;
        std::vector<std::string> addresses;
    };
    // An entry needs an @ and a dot in its domain, so plain names and sam@localhost fall away. A
    // tab does not split, a carriage return before a line feed is removed, and an address typed
    // twice is kept twice.
    for (const Case& c : std::vector<Case>{
             {"a@x.io; b@y.io\nc@z.io,", {"a@x.io", "b@y.io", "c@z.io"}},
             {"Sam Smith", {}},
             {"sam@localhost", {}},
             {"a@x.io\tb@y.io", {"a@x.io\tb@y.io"}},
             {"a@x.io\r\nb@y.io", {"a@x.io", "b@y.io"}},
             {"a@x.io a@x.io", {"a@x.io", "a@x.io"}},
         })
        EXPECT_EQ(ShareService::parseRecipients(c.typed), c.addresses) << c.typed;
}

TEST(ShareText, ThePlainTextShowsOnlyWhatIsChosenAndPresent) {
    const auto r = meeting();
    const std::string date = localDateTimeText(r.createdAt);
    // The personal note comes first, trimmed. To-dos carry tick boxes here, which the sealed note
    // does not have, and the question stands without its blank answer.
    EXPECT_EQ(ShareService::sharedText(r, chat(), {}, std::string("https://l"), std::string(" hi ")),
              "hi\n\nTitle: Budget review\nDate: " + date +
                  "\nPrivate link: https://l\n\nSummary\nWe agreed the budget.\n\n## Risks\n- Late invoices"
                  "\n\nDecisions\n- Ship in May\n\nTo-dos\n- [x] Send deck (Sam, due Friday)\n- [ ] Book room"
                  "\n\nQuestions asked\nYou: What did we decide?\n\nNotes from nembit (nembit.app)");
    // An empty link and a blank note leave no line behind, and parts switched off take their
    // headings with them.
    EXPECT_EQ(ShareService::sharedText(r, chat(), {false, false, false, false, false}, std::string(), std::string(" ")),
              "Title: Budget review\nDate: " + date + "\n\nNotes from nembit (nembit.app)");
}

TEST(ShareText, OutcomesLifetimesAndToDoLines) {
    EXPECT_EQ((ShareService::EmailOutcome{{"a", "b"}, {"c"}}).message(),
              "Email sent to a, b. It was not sent to c. Check the address and try again.");
    // A lifetime of 14 days is not among those offered and falls back to 0, which is labelled
    // Never; 30 is offered and stays.
    EXPECT_EQ(ShareLifetime::normalised(14), 0);
    EXPECT_EQ(ShareLifetime::normalised(30), 30);
    EXPECT_EQ(ShareLifetime::label(0), "Never");
    EXPECT_EQ(ShareLifetime::label(90), "90 days");
    // A blank assignee counts as absent, so the brackets hold the trimmed due date alone, without
    // a stray comma.
    EXPECT_EQ(ShareService::actionItemLine({.task = "Send deck", .assignee = "  ", .dueDate = " Fri "}),
              "Send deck (due Fri)");
}

} // namespace
} // namespace nembit
