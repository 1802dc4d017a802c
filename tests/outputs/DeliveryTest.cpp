/*
 * Sends recordings to Teams and to a webhook over https through the real dispatchers, with a
 * loopback server answering for both hosts, and checks the payloads, the judged replies and the
 * resulting sentences. A test sets the reply status and body first, then sends; the helper drains
 * the main executor until the callback brings an error or null. Card building, host checks, reply
 * judging and reminder toasts are tested directly, without a server. A second fixture at the end
 * adds a store and settings, to check how outcomes become toasts and marks on the recording.
 */
#include "outputs/CustomWebhookDispatcher.h"
#include "outputs/CustomWebhookError.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "outputs/TeamsDelivery.h"
#include "outputs/TeamsDispatchError.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "outputs/RecordingDelivery.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TempDir.h"
#include "platform/http/HttpError.h"
#include "support/ExportFixtures.h"
#include "support/LoopbackServer.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

namespace nembit {
namespace {

using test::LoopbackServer;
using test::TestCertificates;

// The two hosts play opposite parts: this one must pass the Microsoft host check, while the hook
// host must fail it, so each can serve as the foreign host for the other.
constexpr const char* kTeamsHost = "contoso.webhook.office.com";
constexpr const char* kHookHost = "hooks.automation.test";

// Teams and a webhook receiver on 127.0.0.1 behind their real host names
// (https with a test authority), keeping what they were sent.
class DeliveryTest : public ::testing::Test {
protected:
    // Both paths share one handler, so a request that reaches the wrong host or path is still
    // recorded. Paths without a route get the server's 404.
    void SetUp() override {
        for (const char* path : {"/webhookb2/abc", "/hook"}) {
            peer.server().Post(path, [this](const httplib::Request& in, httplib::Response& out) {
                // The handler runs on a server thread while the test thread may read the list
                // through sent().
                std::lock_guard lock(mutex);
                received.push_back({in.get_header_value("Host"), in.get_header_value("Content-Type"), in.body});
                out.status = replyStatus;
                out.set_content(replyBody, "text/plain");
            });
        }
    }

    // Turns a callback interface into a plain return value. Null means success; the drain is
    // needed because completion comes through the main executor.
    std::exception_ptr await(const std::function<void(std::function<void(std::exception_ptr)>)>& start) {
        bool finished = false;
        std::exception_ptr error;
        start([&](std::exception_ptr e) {
            finished = true;
            error = e;
        });
        EXPECT_TRUE(main.executor().drainUntil([&] { return finished; }));
        return error;
    }

    // Bypasses settings and toasts: the URL goes to the dispatcher exactly as given.
    std::exception_ptr deliver(const std::string& url, const AudioRecordingSession& r = test::exportFixture()) {
        return await([&](auto done) { teams.send(r, url, done); });
    }

    std::exception_ptr post(const std::string& url, const AudioRecordingSession& r = test::exportFixture()) {
        return await([&](auto done) { webhook.send(r, url, done); });
    }

    // Success gives an empty string, so a table can hold successes and failures in one column.
    static std::string message(std::exception_ptr error) {
        if (!error) return "";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // The kind of the HttpError the delivery ended with; none for success or another error.
    static std::optional<HttpErrorKind> httpErrorOf(std::exception_ptr error) {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& e) {
            return e.which();
        } catch (...) {
        }
        return std::nullopt;
    }

    // The Host header is kept because every connection ends at the loopback address, and only the
    // header shows which host was meant.
    struct Received {
        std::string host, contentType, body;
    };
    // Returns a copy made under the lock, so a caller can inspect it while the server thread adds
    // more.
    std::vector<Received> sent() {
        std::lock_guard lock(mutex);
        return received;
    }

    // Order matters below: the server needs the certificates, the client needs the server's
    // options, and the dispatchers need client, pool and clock.
    test::ManualMain main;
    // Must name both hosts, or the https connection to the one left out would fail verification.
    TestCertificates certificates{{kTeamsHost, kHookHost}};
    LoopbackServer peer{certificates};
    HttpClient http{peer.clientOptions()};
    ThreadPoolExecutor work{2, "delivery"};
    // This is 2026-03-04T09:30:00Z, the same moment the exported fixture carries as its creation
    // time.
    FakeClock clock{Date::fromUnixSeconds(1772616600)};
    HttpTeamsWebhookDispatcher teams{http, work, clock};
    CustomWebhookDispatcher webhook{http, work};
    std::mutex mutex;
    std::vector<Received> received;
    // Atomic because the test thread sets it and a server thread reads it.
    std::atomic<int> replyStatus{200};
    // With status 200, the body "1" is what counts as confirmation from Teams. Tests change it
    // only between sends.
    std::string replyBody = "1";
};

TEST_F(DeliveryTest, TeamsGetsTheAdaptiveCard) {
    // The spaces in front and the newline behind must be trimmed, as a pasted address often brings
    // them along.
    EXPECT_EQ(deliver(std::string("  https://") + kTeamsHost + "/webhookb2/abc\n"), nullptr);
    ASSERT_EQ(sent().size(), 1u);
    const Received r = sent()[0];
    EXPECT_EQ(r.host, kTeamsHost);
    EXPECT_EQ(r.contentType, "application/json");
    const auto message = nlohmann::json::parse(r.body);
    EXPECT_EQ(message["type"], "message");
    const auto& attachment = message["attachments"][0];
    EXPECT_EQ(attachment["contentType"], "application/vnd.microsoft.card.adaptive");
    EXPECT_TRUE(attachment["contentUrl"].is_null());
    const auto& card = attachment["content"];
    EXPECT_EQ(card["type"], "AdaptiveCard");
    EXPECT_EQ(card["version"], "1.5");
    const auto& body = card["body"];
    // Five blocks in fixed order: title, subtitle, summary, the to-do heading and the to-do facts.
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[0]["text"], "Q3 Planning: Budget/Review");
    EXPECT_EQ(body[0]["weight"], "Bolder");
    // rfind with position 0 means "starts with". Whatever follows the device name is left open.
    EXPECT_EQ(body[1]["text"].get<std::string>().rfind("Notes from nembit \u00B7 Pocket card \u00B7 ", 0), 0u);
    EXPECT_TRUE(body[1]["isSubtle"].get<bool>());
    EXPECT_EQ(body[2]["text"], "We agreed the budget.\nHiring waits for Q4.");
    EXPECT_EQ(body[3]["text"], "To-dos");
    EXPECT_EQ(body[4]["type"], "FactSet");
    // The assignee becomes the fact's title. The value joins task, due date in brackets and state;
    // a to-do with no due date has no brackets, and one with no assignee is listed as Unassigned.
    EXPECT_EQ(body[4]["facts"][0], nlohmann::json({{"title", "Dana"}, {"value", "Send the deck (due Friday), Open"}}));
    EXPECT_EQ(body[4]["facts"][1], nlohmann::json({{"title", "Unassigned"}, {"value", "Book the room, Done"}}));
}

TEST_F(DeliveryTest, CardDefaultsAndBrokenLinks) {
    AudioRecordingSession r = test::bareRecording();
    r.title = "";
    const auto card = nlohmann::json::parse(TeamsDelivery::card("", "", {}, "Mic", "now"));
    const auto& body = card["attachments"][0]["content"]["body"];
    // Without to-dos, both the heading and the facts are left out, so five blocks become three.
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0]["text"], "Notes from nembit");
    EXPECT_EQ(body[2]["text"], "This recording has no summary.");
    // Only an empty title is replaced by the default; one made of spaces is kept as it is.
    EXPECT_EQ(nlohmann::json::parse(TeamsDelivery::card("   ", "", {}, "Mic", "now"))["attachments"][0]["content"]
                                   ["body"][0]["text"],
              "   ");

    ActionItem item;
    item.task = "[Open me](https://evil.example)";
    item.assignee = "";
    const auto linked = nlohmann::json::parse(
        TeamsDelivery::card("[x](https://evil.example)", "See [here](https://evil.example/a)", {item}, "Mic", "now"));
    const std::string text = linked.dump();
    // Searching the whole card covers title, summary and task at once. Without the "](" pair,
    // Markdown cannot form a link, so text from a recording cannot hide an address behind other
    // words.
    EXPECT_EQ(text.find("]("), std::string::npos) << text;
    // An assignee set to an empty string stays empty and is not turned into Unassigned.
    EXPECT_EQ(linked["attachments"][0]["content"]["body"][4]["facts"][0]["title"], "");
}

// A send's toast says what it did: the plain sentence when it only added reminders.
TEST(RemindersToastTest, SaysWhatASendAddedAndBroughtUpToDate) {
    using Sent = CalendarManager::RemindersSent;
    // The toasts quote both the list's name and its folder, so the expected sentences below depend
    // on these two values.
    const CalendarManager::ReminderList list{"Reminders", "/home/ada/.local/share/nembit/Calendars/reminders"};
    // The numbers are added, updated and already up to date. {2, 0, 1} gives "Added 2 to-dos"
    // followed by "1 other was already up to date", while {0, 0, 1} has nothing else to report and
    // needs a sentence of its own. All zeros falls back to "Added 0 to-dos".
    const struct {
        Sent sent;
        const char* toast;
    } cases[] = {
        {{3, 0, 0}, "Added 3 to-dos to the list \u201CReminders\u201D, in /home/ada/.local/share/nembit/Calendars/reminders."},
        {{1, 0, 0}, "Added 1 to-do to the list \u201CReminders\u201D, in /home/ada/.local/share/nembit/Calendars/reminders."},
        {{0, 0, 0}, "Added 0 to-dos to the list \u201CReminders\u201D, in /home/ada/.local/share/nembit/Calendars/reminders."},
        {{1, 2, 0}, "Added 1 to-do and updated 2 in the list \u201CReminders\u201D, in "
                    "/home/ada/.local/share/nembit/Calendars/reminders."},
        {{0, 1, 0}, "Updated 1 to-do in the list \u201CReminders\u201D, in /home/ada/.local/share/nembit/Calendars/reminders."},
        {{0, 0, 3}, "The 3 to-dos are already in the list \u201CReminders\u201D, in "
                    "/home/ada/.local/share/nembit/Calendars/reminders; they are up to date."},
        {{0, 0, 1}, "The to-do is already in the list \u201CReminders\u201D, in "
                    "/home/ada/.local/share/nembit/Calendars/reminders; it is up to date."},
        {{2, 0, 1}, "Added 2 to-dos to the list \u201CReminders\u201D, in "
                    "/home/ada/.local/share/nembit/Calendars/reminders; 1 other was already up to date."},
        {{0, 2, 3}, "Updated 2 to-dos in the list \u201CReminders\u201D, in "
                    "/home/ada/.local/share/nembit/Calendars/reminders; 3 others were already up to date."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingDelivery::remindersAdded(c.sent, list), c.toast)
            << c.sent.added << " " << c.sent.updated << " " << c.sent.upToDate;
    // With no list known, the sentence names the calendar folder in general instead of a name and
    // path.
    EXPECT_EQ(RecordingDelivery::remindersAdded({2, 0, 0}, std::nullopt), "Added 2 to-dos to reminders in the calendar folder.");
    EXPECT_EQ(RecordingDelivery::remindersAdded({0, 0, 2}, std::nullopt),
              "The 2 to-dos are already in reminders in the calendar folder; they are up to date.");

    // A reminder a send could not write is named, and the toast stays until it is read.
    const std::string left = "\u201CBook the room\u201D could not be added: its file is read-only.";
    // The fourth value holds one sentence for each reminder that could not be written. At most
    // three are quoted: with five, the toast ends in "2 more", from 5 - 3. When nothing was added,
    // updated or up to date, the toast opens by saying so.
    const struct {
        Sent sent;
        const char* toast;
    } partly[] = {
        {{4, 0, 0, {left}}, "Added 4 to-dos to the list \u201CReminders\u201D, in "
                            "/home/ada/.local/share/nembit/Calendars/reminders. \u201CBook the room\u201D could not be "
                            "added: its file is read-only."},
        {{0, 0, 2, {left}}, "The 2 to-dos are already in the list \u201CReminders\u201D, in "
                            "/home/ada/.local/share/nembit/Calendars/reminders; they are up to date. \u201CBook the "
                            "room\u201D could not be added: its file is read-only."},
        {{0, 0, 0, {left, left, left, left, left}},
         "The to-dos were not added to reminders: \u201CBook the room\u201D could not be added: its file is read-only. "
         "\u201CBook the room\u201D could not be added: its file is read-only. \u201CBook the room\u201D could not be "
         "added: its file is read-only. 2 more could not be written either."},
    };
    for (const auto& c : partly) {
        const Toast toast = RecordingDelivery::remindersToast(c.sent, list);
        EXPECT_EQ(toast.message, c.toast);
        // One unwritten reminder is enough for a failure toast, even when four others were added.
        EXPECT_EQ(toast.kind, Toast::Kind::failure);
    }
    EXPECT_EQ(RecordingDelivery::remindersToast({1, 0, 0}, list).kind, Toast::Kind::success);
}

// The check works on the parsed host, not on the text of the URL. A suffix must begin at a dot, so
// evilwebhook.office.com fails, and so do a Microsoft name in the path, before an @ or in front of
// another domain. Case, surrounding blanks and a port do not matter, but https does.
TEST(TeamsDeliveryTest, HostsAreMicrosoftsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://contoso.webhook.office.com/webhookb2/x", true},
        {"HTTPS://CONTOSO.WEBHOOK.OFFICE.COM/x", true},
        {" https://outlook.office.com/webhook/x \n", true},
        {"https://prod-01.westus.logic.azure.com:443/workflows/x", true},
        {"https://prod-12.westeurope.azure-apihub.net/apim/teams/x", true},
        {"https://webhook.office365.com/x", true},
        {"http://contoso.webhook.office.com/x", false},
        {"https://evilwebhook.office.com/x", false},
        {"https://webhook.office.com.evil.example/x", false},
        {"https://evil.example/webhook.office.com", false},
        {"https://webhook.office.com@evil.example/x", false},
        {"webhook.office.com/x", false},
        {"", false},
    };
    for (const auto& [url, accepted] : cases) EXPECT_EQ(TeamsDelivery::isMicrosoftWebhookURL(url), accepted) << url;
}

// Status 202 is a delivery whatever the body says, but 200 is one only if the trimmed body is "1".
// Any other 200 is unconfirmed, and the 400 and 500 rows are failures.
TEST(TeamsDeliveryTest, RepliesAreJudged) {
    using Kind = TeamsDelivery::Outcome::Kind;
    // Longer than the 300 characters that are kept. The row that puts two spaces in front shows
    // that trimming comes before cutting: all 300 remaining characters are x.
    const std::string longBody(400, 'x');
    struct Case {
        int status;
        std::string body;
        // A delivery carries no status or detail, so its expected value is 0 and an empty string
        // even for a 202 with text.
        TeamsDelivery::Outcome expected;
    };
    // The accented row counts 299 x plus one accented e as 300 characters, though they take 302
    // bytes in UTF-8; a cut by bytes would split the text too early. A body that is not valid
    // UTF-8 is reported as empty.
    const Case cases[] = {
        {200, "1", {Kind::delivered, 0, ""}},
        {200, " 1\n", {Kind::delivered, 0, ""}},
        {202, "anything", {Kind::delivered, 0, ""}},
        {200, "", {Kind::unconfirmed, 200, "empty body"}},
        {200, "  " + longBody, {Kind::unconfirmed, 200, std::string(300, 'x')}},
        {400, "Bad payload ", {Kind::failed, 400, "Bad payload"}},
        {500, "", {Kind::failed, 500, ""}},
        {200, "\xff\xfe", {Kind::unconfirmed, 200, "empty body"}},
        // 300 characters as people count them: an accented letter is one.
        {500, std::string(299, 'x') + "e\u0301yy", {Kind::failed, 500, std::string(299, 'x') + "e\u0301"}},
        // Mended: the server's text loses the controls that could reorder or hide what is shown.
        {500, "Bad \u202Etxt.exe\u202C \u2066pay\u2069\x1b[31mload", {Kind::failed, 500, "Bad txt.exe pay[31mload"}},
    };
    for (const Case& c : cases) EXPECT_EQ(TeamsDelivery::outcome(c.status, c.body), c.expected) << c.status << c.body;
}

// Takes the same judgement through a real request and checks the sentence the user ends up with.
// The 202 row expects an empty string because a successful send returns no error.
TEST_F(DeliveryTest, TeamsRepliesBecomeSentences) {
    const std::string url = std::string("https://") + kTeamsHost + "/webhookb2/abc";
    struct Case {
        int status;
        std::string body;
        std::string sentence;
    };
    const Case cases[] = {
        {202, "", ""},
        {200, "", "Teams did not confirm delivery. " + std::string(kTeamsHost) +
                      " answered HTTP 200 with an empty body, which Microsoft returns for a webhook path that no longer "
                      "exists. Re-copy the full webhook URL from the Teams channel."},
        {200, "Microsoft Teams endpoint returned HTTP error 429",
         "Teams did not confirm delivery. " + std::string(kTeamsHost) +
             " answered HTTP 200 without confirming delivery: Microsoft Teams endpoint returned HTTP error 429"},
        {400, "Summary or Text is required.", "Teams did not take the notes: HTTP 400: Summary or Text is required."},
        {500, "", "Teams did not take the notes: HTTP 500"},
    };
    for (const Case& c : cases) {
        // Both halves of the reply must be in place before the send, since the server reads them
        // while answering.
        replyStatus = c.status;
        replyBody = c.body;
        EXPECT_EQ(message(deliver(url)), c.sentence) << c.status;
    }
}

// There are two refusals: a URL that is not valid https gets a general sentence, while a
// well-formed one for another host is told which host was refused.
TEST_F(DeliveryTest, TeamsRefusesBadAddressesBeforeSendingAndNeverLogsThem) {
    // Has to exist before the first send, so that its lines are captured as well.
    test::LogCapture log;
    EXPECT_EQ(message(deliver("")), "That is not a valid https Microsoft Teams webhook URL.");
    EXPECT_EQ(message(deliver(std::string("http://") + kTeamsHost + "/webhookb2/abc")),
              "That is not a valid https Microsoft Teams webhook URL.");
    EXPECT_EQ(message(deliver("not a url")), "That is not a valid https Microsoft Teams webhook URL.");
    const std::string refused = message(deliver(std::string("https://") + kHookHost + "/hook"));
    EXPECT_EQ(refused.rfind(std::string("Nothing was sent: ") + kHookHost + " is not a Microsoft webhook host.", 0), 0u)
        << refused;
    // The hook host does have a route that would have recorded a request, so an empty list proves
    // that none was made.
    EXPECT_TRUE(sent().empty());

    // The path and query of a webhook URL work like a password: whoever has them can post to the
    // channel. That is why the log may name the host alone.
    EXPECT_EQ(deliver(std::string("https://") + kTeamsHost + "/webhookb2/abc?secret=token123"), nullptr);
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("webhookb2"), std::string::npos) << line;
        EXPECT_EQ(line.find("token123"), std::string::npos) << line;
    }
    // Guards against a hollow pass: with an empty log, the loop above would check nothing.
    EXPECT_TRUE(log.contains(kTeamsHost));
}

TEST_F(DeliveryTest, TeamsDoesNotFollowARedirectAwayOrReadAnEndlessReply) {
    peer.server().Post("/webhookb2/moved", [](const httplib::Request&, httplib::Response& out) {
        // A 307 keeps the method and the body, so following it would hand the notes to the other
        // host.
        out.status = 307;
        out.set_header("Location", std::string("https://") + kHookHost + "/hook");
    });
    peer.server().Post("/webhookb2/big", [](const httplib::Request&, httplib::Response& out) {
        // Ten bytes above the limit, so the reply has to be cut off by size and not judged by its
        // content.
        out.set_content(std::string(HttpTeamsWebhookDispatcher::maxReplyBytes + 10, 'x'), "text/plain");
    });
    EXPECT_EQ(httpErrorOf(deliver(std::string("https://") + kTeamsHost + "/webhookb2/moved")),
              HttpErrorKind::redirectRefused);
    // The redirect target has a working route, so a followed redirect would show up here.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(httpErrorOf(deliver(std::string("https://") + kTeamsHost + "/webhookb2/big")),
              HttpErrorKind::replyTooLarge);
}

// The same two guards on the webhook side, with the redirect pointing the other way. Even a
// Microsoft address is refused as a target, because it is not the host the user entered.
TEST_F(DeliveryTest, WebhookDoesNotFollowARedirectToAnotherHostOrReadAnEndlessReply) {
    peer.server().Post("/moved", [](const httplib::Request&, httplib::Response& out) {
        out.status = 307;
        out.set_header("Location", std::string("https://") + kTeamsHost + "/webhookb2/abc");
    });
    peer.server().Post("/big", [](const httplib::Request&, httplib::Response& out) {
        // The limit here is 1 MiB: 1048576 + 10 = 1048586 bytes is too much.
        out.set_content(std::string(1024 * 1024 + 10, 'x'), "text/plain");
    });
    EXPECT_EQ(httpErrorOf(post(std::string("https://") + kHookHost + "/moved")), HttpErrorKind::redirectRefused);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(httpErrorOf(post(std::string("https://") + kHookHost + "/big")), HttpErrorKind::replyTooLarge);
}

TEST_F(DeliveryTest, WebhookGetsTheElevenKeys) {
    // An empty 204 counts as success for a webhook, which needs no confirming body as Teams does.
    replyStatus = 204;
    replyBody = "";
    // A blank in front and a scheme in capitals must both be accepted.
    EXPECT_EQ(post(std::string(" HTTPS://") + kHookHost + "/hook"), nullptr);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].contentType, "application/json");
    const auto j = nlohmann::json::parse(sent()[0].body);
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(j["createdAt"], "2026-03-04T09:30:00Z");
    // Fractions of a second are kept, not rounded to 3600.
    EXPECT_EQ(j["durationSeconds"].get<double>(), 3599.6);
    // A missing assignee or due date is sent as an empty string, not as null and not left out.
    EXPECT_EQ(j["actionItems"][1],
              nlohmann::json({{"task", "Book the room"}, {"assignee", ""}, {"dueDate", ""}, {"isCompleted", true}}));
    EXPECT_EQ(j["userNotes"], "private notes");
    EXPECT_EQ(j["highlights"], nlohmann::json::array());

    // Builds the body without sending it. A recording with no content still has all eleven keys,
    // with empty strings and arrays, so a receiver can rely on every key being there.
    const auto bare = nlohmann::json::parse(CustomWebhookDispatcher::body(test::bareRecording()));
    EXPECT_EQ(bare.size(), 11u);
    for (const char* key : {"summary", "userNotes", "transcript"}) EXPECT_EQ(bare[key], "") << key;
    for (const char* key : {"keyDecisions", "actionItems", "highlights"})
        EXPECT_EQ(bare[key], nlohmann::json::array()) << key;
}

TEST_F(DeliveryTest, WebhookErrors) {
    const std::string url = std::string("https://") + kHookHost + "/hook";
    replyStatus = 500;
    const auto failed = post(url);
    ASSERT_TRUE(failed);
    // Rethrown to get at the typed error, since the message alone would not prove the case and the
    // status. Any other exception type is reported as a failure.
    try {
        std::rethrow_exception(failed);
    } catch (const CustomWebhookError& e) {
        EXPECT_EQ(e.which(), CustomWebhookErrorCase::httpError);
        EXPECT_EQ(e.status(), 500);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    // No route exists for this path, so the 404 comes from the server itself and the handler
    // records nothing.
    EXPECT_EQ(message(post(std::string("https://") + kHookHost + "/missing")), "Webhook returned HTTP 404.");
    const std::string invalid =
        "Add a valid HTTPS webhook URL (Zapier, Make, n8n or Slack) under Settings \u203A Connections \u203A Your own "
        "webhook.";
    // The 500 above was recorded before it was answered, so the list is not empty here; comparing
    // counts shows that the refused addresses added nothing.
    const std::size_t before = sent().size();
    EXPECT_EQ(message(post(std::string("http://") + kHookHost + "/hook")), invalid);
    EXPECT_EQ(message(post("hooks.automation.test/hook")), invalid);
    EXPECT_EQ(sent().size(), before);
}

} // namespace
} // namespace nembit

namespace nembit {
namespace {

// Puts the layer above the dispatchers under test. The base fixture is built first and destroyed
// last, so the pointers to its dispatchers stay valid for as long as delivery exists.
class RecordingDeliveryTest : public DeliveryTest {
protected:
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    RecordingStore store{paths, clock, defaults};
    // The null entries are services that the two actions tested here, Teams and webhook, do not
    // need.
    RecordingDelivery delivery{{store, settings, clock, &teams, &webhook, nullptr, nullptr, nullptr, {}}};

    // Takes the action as a member pointer, so one helper serves both sends. If no toast arrives,
    // the check fails and a default toast is returned, which lets the test carry on.
    Toast run(void (RecordingDelivery::*action)(const Uuid&, std::function<void(Toast)>), const Uuid& id) {
        std::optional<Toast> toast;
        (delivery.*action)(id, [&](Toast t) { toast = t; });
        EXPECT_TRUE(main.executor().drainUntil([&] { return toast.has_value(); }));
        return toast.value_or(Toast{});
    }
};

TEST_F(RecordingDeliveryTest, AConfirmedTeamsDeliveryIsMarkedOnTheRecording) {
    const AudioRecordingSession r = test::exportFixture();
    ASSERT_TRUE(store.add(r));
    EXPECT_FALSE(delivery.canSendToTeams());
    // Saved with a blank at the end, which must not stop the send. The answer of canSendToTeams()
    // follows the setting at once, without a new delivery object.
    settings.setTeamsWebhookUrl(std::string("https://") + kTeamsHost + "/webhookb2/abc ");
    EXPECT_TRUE(delivery.canSendToTeams());

    // A 200 with an empty body is unconfirmed. The server did receive the notes, yet the recording
    // must not be marked as sent.
    replyBody = "";
    const Toast unconfirmed = run(&RecordingDelivery::sendToTeams, r.id);
    EXPECT_TRUE(unconfirmed.isFailure());
    EXPECT_FALSE(store.recordings()[0].isDispatchedToTeams);

    replyBody = "1";
    EXPECT_EQ(run(&RecordingDelivery::sendToTeams, r.id), (Toast{"Sent the notes to Microsoft Teams.", Toast::Kind::success}));
    EXPECT_TRUE(store.recordings()[0].isDispatchedToTeams);
    // Exact equality works because the fake clock stands still.
    EXPECT_EQ(store.recordings()[0].teamsDispatchedAt, clock.now());
    // Counts both sends: the unconfirmed one reached the server too.
    EXPECT_EQ(sent().size(), 2u);
}

TEST_F(RecordingDeliveryTest, WebhookSendsFromTheSettingAndReportsFailures) {
    const AudioRecordingSession r = test::exportFixture();
    ASSERT_TRUE(store.add(r));
    // No address has been set yet, so this fails before any request.
    EXPECT_TRUE(run(&RecordingDelivery::sendToWebhook, r.id).isFailure());
    settings.setCustomWebhookUrl(std::string(" https://") + kHookHost + "/hook");
    EXPECT_EQ(run(&RecordingDelivery::sendToWebhook, r.id), (Toast{"Sent to the webhook.", Toast::Kind::success}));
    replyStatus = 503;
    EXPECT_EQ(run(&RecordingDelivery::sendToWebhook, r.id), (Toast{"Webhook returned HTTP 503.", Toast::Kind::failure}));
    // An id the store does not hold gives its own message, even though the webhook is set up.
    EXPECT_EQ(run(&RecordingDelivery::sendToWebhook, Uuid::random()).message,
              "This recording is no longer in the library.");
    // One of the webhook sends succeeded, but the Teams mark belongs to Teams deliveries alone.
    EXPECT_FALSE(store.recordings()[0].isDispatchedToTeams);
}

} // namespace
} // namespace nembit
