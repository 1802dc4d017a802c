#include "account/AccountError.h"
#include "support/AccountRig.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using test::AccountRig;
using test::NembitServiceStandIn;
using Json = nlohmann::json;

// Rethrows the failure to look inside it, as an exception_ptr cannot be read directly. An empty
// pointer throws, so a test that expected a refusal fails when the action succeeded. Exceptions
// other than AccountError pass through and fail the test as well. The out parameters are written
// only for an AccountError.
AccountErrorKind kindOf(std::exception_ptr e, std::string* sentence = nullptr, int* status = nullptr) {
    if (!e) throw std::runtime_error("expected a failure");
    try {
        std::rethrow_exception(e);
    } catch (const AccountError& error) {
        if (sentence) *sentence = error.what();
        if (status) *status = error.status();
        return error.which();
    }
}

// GoogleTest builds a new fixture object for each test, so accounts, tokens and scripted replies
// do not carry over from one to the next.
class AccountManagerTest : public ::testing::Test {
protected:
    AccountRig rig;
    void SetUp() override {
        rig.peer.addAccount({.id = "u-1", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = "Ann Lee", .verified = true, .mfaCode = std::nullopt});
    }
};

TEST_F(AccountManagerTest, SignInKeepsTheTokenInTheKeyringAndTheProfileAndUsageInTheDefaults) {
    test::LogCapture logs;
    bool sawWorking = false;
    // The working state is over by the time signIn returns, so it is sampled at each change
    // signal; the or-assignment keeps a true once seen.
    auto watch = rig.account->changed.connect([&] { sawWorking |= rig.account->isWorking(); });
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    EXPECT_TRUE(sawWorking);
    EXPECT_FALSE(rig.account->isWorking());
    ASSERT_TRUE(rig.account->isSignedIn());
    EXPECT_EQ(rig.account->account()->fullName, "Ann Lee");
    ASSERT_TRUE(rig.account->usage()) << "the follow-up profile refresh brings the usage report";
    EXPECT_EQ(rig.account->usage()->shares.remaining, 18);

    const auto token = *rig.account->sessionToken();
    EXPECT_TRUE(rig.peer.tokenValid(token));
    // The token could be read from the manager above without this wait; the secret store is
    // compared only after pending keyring writes are through.
    rig.keyringWritten();
    EXPECT_EQ(rig.secrets->read("nembit.session.token"), token);
    EXPECT_EQ(rig.account->currentToken(), token);
    EXPECT_TRUE(rig.defaults.data("nembit_account_profile"));
    EXPECT_TRUE(rig.defaults.data("nembit_account_usage"));
    // The stored profile is turned into text and searched, so a token that slipped into it under
    // any field name would be found.
    const auto defaultsFile = json::dump(json::encode(std::string(*rig.defaults.data("nembit_account_profile"))));
    EXPECT_EQ(defaultsFile.find(token), std::string::npos);

    const auto login = rig.peer.receivedAt("/auth/login").at(0);
    EXPECT_EQ(login.authorization, "") << "sign-in never carries a bearer";
    // The whole object is compared, so an extra field, such as an empty mfaCode, would fail here
    // too.
    EXPECT_EQ(Json::parse(login.body), (Json{{"email", "ann@example.test"}, {"password", "Correct-horse-1"}}));
    EXPECT_EQ(rig.peer.receivedAt("/auth/me").at(0).authorization, "Bearer " + token);
    // The capture began before the sign-in, so its lines cover the whole exchange. Neither the
    // token nor the password may show up in them.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("Correct-horse-1"), std::string::npos) << line;
    }

    // The next launch is signed in from the keyring and the cache alone.
    auto relaunched = rig.make();
    // The test waits for nothing after making the second manager, so these answers must come from
    // what the first one stored.
    EXPECT_TRUE(relaunched->isSignedIn());
    EXPECT_EQ(relaunched->account(), rig.account->account());
    EXPECT_EQ(relaunched->usage(), rig.account->usage());
}

TEST_F(AccountManagerTest, TwoStepSignInAsksForTheCodeAndRefusesAWrongOne) {
    rig.peer.addAccount({.id = "u-2", .email = "bo@example.test", .password = "Second-pass-22",
                         .fullName = std::nullopt, .verified = true, .mfaCode = "123456"});
    EXPECT_EQ(kindOf(rig.signIn("bo@example.test", "Second-pass-22")), AccountErrorKind::mfaRequired);
    EXPECT_EQ(kindOf(rig.signIn("bo@example.test", "Second-pass-22", "")), AccountErrorKind::mfaRequired)
        << "an empty code is not sent";
    std::string sentence;
    // A wrong code gives the same kind as a missing one, so a caller can simply ask for the code
    // again. The sentence must not repeat what was typed.
    EXPECT_EQ(kindOf(rig.signIn("bo@example.test", "Second-pass-22", "654321"), &sentence),
              AccountErrorKind::mfaRequired);
    EXPECT_EQ(sentence.find("654321"), std::string::npos);
    EXPECT_FALSE(rig.account->isSignedIn());
    ASSERT_FALSE(rig.signIn("bo@example.test", "Second-pass-22", "123456"));
    EXPECT_TRUE(rig.account->isSignedIn());

    const auto logins = rig.peer.receivedAt("/auth/login");
    // All four attempts reach the service: without a code, with an empty one, with 654321 and with
    // 123456. The empty code at index 1 is dropped from the body, while the request itself is
    // still sent.
    ASSERT_EQ(logins.size(), 4u);
    EXPECT_FALSE(Json::parse(logins[1].body).contains("mfaCode"));
    EXPECT_EQ(Json::parse(logins[3].body)["mfaCode"], "123456");
    EXPECT_EQ(AccountManager::twoStepHint(true),
              "That code was not accepted. Codes change every 30 seconds, so enter the current one, or one of your "
              "recovery codes.");
}

TEST_F(AccountManagerTest, RefusedSignInsSayWhyAndStoreNothing) {
    rig.peer.addAccount({.id = "u-3", .email = "new@example.test", .password = "Not-yet-confirmed-1",
                         .fullName = std::nullopt, .verified = false, .mfaCode = std::nullopt});
    std::string sentence;
    int status = 0;
    // The refusals in this test share one rig, and the storage checks at the end hold for all of
    // them together.
    EXPECT_EQ(kindOf(rig.signIn("ann@example.test", "wrong-password"), &sentence, &status), AccountErrorKind::server);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(sentence, "Incorrect email or password.");
    EXPECT_EQ(sentence.find("wrong-password"), std::string::npos);

    EXPECT_EQ(kindOf(rig.signIn("new@example.test", "Not-yet-confirmed-1"), &sentence, &status),
              AccountErrorKind::server);
    EXPECT_EQ(status, 403);

    // With the policy at 2, this is the second wrong password for this address after the one at
    // the top of the test. The correct password that follows is then refused as locked and not
    // accepted.
    rig.peer.setLockPolicy(2, "2030-01-01T12:30:00Z");
    (void)rig.signIn("ann@example.test", "wrong-again");
    EXPECT_EQ(kindOf(rig.signIn("ann@example.test", "Correct-horse-1"), &sentence), AccountErrorKind::locked);
    // Searching backwards from position 0 is a starts-with test; the time that follows is left
    // unchecked.
    EXPECT_EQ(sentence.rfind("This account is locked until ", 0), 0u) << sentence;

    // A success status is not enough: this reply has a token but no user, so it counts as a server
    // failure that carries status 200, and its token must not be kept.
    rig.peer.answerNext("POST", "/auth/login", 200, R"({"token":"t-without-user"})");
    EXPECT_EQ(kindOf(rig.signIn("ann@example.test", "Correct-horse-1"), &sentence, &status),
              AccountErrorKind::server);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(sentence, "Request failed (HTTP 200)");
    EXPECT_FALSE(rig.account->isSignedIn());
    // Without this wait, a token still on its way to the keyring would go unnoticed by the next
    // check.
    rig.keyringWritten();
    EXPECT_FALSE(rig.secrets->contains("nembit.session.token"));
    EXPECT_FALSE(rig.defaults.contains("nembit_account_profile"));
}

TEST_F(AccountManagerTest, NoAddressOrNoServiceFailsBeforeAnythingIsStored) {
    // This executor is never drained. Draining the main one alone brings the answer, which shows
    // that the missing address is found without any background work.
    ManualExecutor unused;
    NembitService noHost("", rig.http, unused);
    AccountManager lost({noHost, rig.keychain, rig.defaults, rig.settings});
    std::exception_ptr failure;
    bool done = false;
    lost.signIn("ann@example.test", "Correct-horse-1", std::nullopt, [&](std::exception_ptr e) {
        failure = e;
        done = true;
    });
    rig.main.drain();
    ASSERT_TRUE(done);
    EXPECT_EQ(kindOf(failure), AccountErrorKind::noHost);
    EXPECT_FALSE(lost.isWorking());

    int closedPort = 0;
    {
        // The server picks a port and closes it at the end of the block, which leaves a number
        // that nothing listens on, so connecting fails.
        test::LoopbackServer gone;
        closedPort = gone.port();
    }
    NembitService offline("http://127.0.0.1:" + std::to_string(closedPort), rig.http, rig.background);
    AccountManager away({offline, rig.keychain, rig.defaults, rig.settings});
    // Reset before the second attempt, or the wait below would end at once on the first attempt's
    // answer.
    done = false;
    away.signIn("ann@example.test", "Correct-horse-1", std::nullopt, [&](std::exception_ptr e) {
        failure = e;
        done = true;
    });
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return done; }));
    std::string sentence;
    EXPECT_EQ(kindOf(failure, &sentence), AccountErrorKind::transport);
    EXPECT_EQ(sentence.rfind("Could not reach nembit: ", 0), 0u);
    EXPECT_EQ(sentence.find("Correct-horse-1"), std::string::npos);
}

TEST_F(AccountManagerTest, AnExpiredTokenEndsTheSessionEverywhereItWasKept) {
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    rig.peer.revokeAllTokens();
    bool usageDone = false;
    // The same dead token is tried on two calls. The usage report's 401 leaves the session and the
    // earlier report in place; the profile refresh further down ends the session and clears token,
    // profile and usage.
    rig.account->refreshUsage([&] { usageDone = true; });
    rig.main.executor().drainUntil([&] { return usageDone; });
    EXPECT_TRUE(rig.account->isSignedIn()) << "a 401 on the usage report does not sign out";
    EXPECT_TRUE(rig.account->usage());

    EXPECT_FALSE(rig.refresh());
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_FALSE(rig.account->usage());
    rig.keyringWritten();
    EXPECT_FALSE(rig.secrets->contains("nembit.session.token"));
    EXPECT_FALSE(rig.defaults.contains("nembit_account_profile"));
    EXPECT_FALSE(rig.defaults.contains("nembit_account_usage"));
    EXPECT_FALSE(rig.make()->isSignedIn());
}

TEST_F(AccountManagerTest, SignInWhoseFollowUpRefreshIsRefusedEndsSignedOutWithoutAnError) {
    // Scripts one reply only: the login itself succeeds and the profile refresh that follows it is
    // refused. The sign-in then reports no error although nobody is signed in, so callers have to
    // ask isSignedIn and not rely on an empty failure.
    rig.peer.answerNext("GET", "/auth/me", 401, R"({"error":"expired"})");
    EXPECT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    EXPECT_FALSE(rig.account->isSignedIn());
    rig.keyringWritten();
    EXPECT_FALSE(rig.secrets->contains("nembit.session.token"));
}

TEST_F(AccountManagerTest, ProfileRefreshKeepsTheEarlierUsageWhenTheNewOneDoesNotRead) {
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    const auto before = rig.account->usage();
    auto broken = NembitServiceStandIn::defaultUsage();
    // Storage is a required section, so the report does not read without it. The changed period
    // makes the new report differ from the old one, so the comparison below would notice if any of
    // it were taken over. The refresh still counts as successful, since the profile did read.
    broken.erase("storage");
    broken["periodYm"] = "2027-01";
    rig.peer.setUsage(broken);
    EXPECT_TRUE(rig.refresh());
    EXPECT_EQ(rig.account->usage(), before);
}

TEST_F(AccountManagerTest, LaunchWithAProfileButNoTokenIsSignedOutAndKeepsTheEntry) {
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    // The write has to land before the entry is removed, or it could put the token back
    // afterwards.
    rig.keyringWritten();
    rig.secrets->remove("nembit.session.token");
    auto relaunched = rig.make();
    EXPECT_FALSE(relaunched->isSignedIn());
    EXPECT_FALSE(relaunched->account());
    EXPECT_TRUE(rig.defaults.contains("nembit_account_profile"));
}

TEST_F(AccountManagerTest, SignOutEndsTheSessionEvenOffline) {
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    const auto token = *rig.account->sessionToken();
    bool done = false;
    rig.account->signOut([&] { done = true; });
    rig.main.executor().drainUntil([&] { return done; });
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_FALSE(rig.peer.tokenValid(token)) << "the service forgets the session too";

    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    int closedPort = 0;
    {
        test::LoopbackServer gone;
        closedPort = gone.port();
    }
    NembitService offline("http://127.0.0.1:" + std::to_string(closedPort), rig.http, rig.background);
    // Shares the keychain and defaults with the first manager and so starts out signed in, but its
    // service cannot be reached. Signing out must still clear the shared token.
    AccountManager away({offline, rig.keychain, rig.defaults, rig.settings});
    ASSERT_TRUE(away.isSignedIn());
    done = false;
    away.signOut([&] { done = true; });
    rig.main.executor().drainUntil([&] { return done; });
    EXPECT_FALSE(away.isSignedIn());
    rig.keyringWritten();
    EXPECT_FALSE(rig.secrets->contains("nembit.session.token"));
}

TEST_F(AccountManagerTest, SignOutEverywhereEndsEverySessionButKeepsThisOneWhenRefused) {
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    // Stands for a session of the same account on another device; only the accepted call may end
    // it.
    const auto elsewhere = rig.peer.issueToken("ann@example.test");
    rig.peer.answerNext("POST", "/auth/logout-everywhere", 401, R"({"error":"Sign in again first."})");
    std::string sentence;
    int status = 0;
    EXPECT_EQ(kindOf(rig.run([&](auto done) { rig.account->signOutEverywhere(done); }), &sentence, &status),
              AccountErrorKind::server);
    EXPECT_EQ(status, 401);
    EXPECT_TRUE(rig.account->isSignedIn());

    EXPECT_FALSE(rig.run([&](auto done) { rig.account->signOutEverywhere(done); }));
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_FALSE(rig.peer.tokenValid(elsewhere));
}

TEST_F(AccountManagerTest, DeletingAnAccountWithTwoStepSignInNeedsTheCode) {
    rig.peer.addAccount({.id = "u-4", .email = "cy@example.test", .password = "Delete-me-please-4",
                         .fullName = std::nullopt, .verified = true, .mfaCode = "111222"});
    ASSERT_FALSE(rig.signIn("cy@example.test", "Delete-me-please-4", "111222"));
    auto remove = [&](std::string password, std::optional<std::string> code) {
        return rig.run([&](auto done) { rig.account->deleteAccount(password, code, done); });
    };
    // The wrong password is sent without a code and still comes back as a server refusal; only the
    // right password leads to the question for the code. Neither refusal ends the session.
    EXPECT_EQ(kindOf(remove("wrong", std::nullopt)), AccountErrorKind::server);
    EXPECT_EQ(kindOf(remove("Delete-me-please-4", std::nullopt)), AccountErrorKind::mfaRequired);
    EXPECT_TRUE(rig.account->isSignedIn());
    EXPECT_FALSE(remove("Delete-me-please-4", "111222"));
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_FALSE(rig.peer.hasAccount("cy@example.test"));
    // Takes the last of several requests to this path, the one that was accepted. The deletion
    // carries its password and code in a JSON body.
    const auto last = rig.peer.receivedAt("/auth/account").back();
    EXPECT_EQ(last.method, "DELETE");
    EXPECT_EQ(last.contentType, "application/json");
}

TEST_F(AccountManagerTest, RegistrationSucceedsOnlyWith202AndDoesNotSignIn) {
    auto registerAs = [&](std::string email, std::optional<std::string> name) {
        return rig.run([&](auto done) { rig.account->registerAccount(email, "Long-enough-pass-1", name, done); });
    };
    // An empty name counts as no name: the field is left out of the request and not sent as an
    // empty string.
    EXPECT_FALSE(registerAs("dee@example.test", std::string("")));
    EXPECT_FALSE(rig.account->isSignedIn());
    EXPECT_TRUE(rig.peer.hasAccount("dee@example.test"));
    EXPECT_FALSE(Json::parse(rig.peer.receivedAt("/auth/register").back().body).contains("fullName"));

    // 201 is a success in HTTP terms, yet only 202 counts as a registration taken on, so this has
    // to come back as a failure with its status.
    rig.peer.answerNext("POST", "/auth/register", 201, "{}");
    int status = 0;
    EXPECT_EQ(kindOf(registerAs("eve@example.test", "Eve"), nullptr, &status), AccountErrorKind::server);
    EXPECT_EQ(status, 201);

    EXPECT_FALSE(rig.run([&](auto done) { rig.account->resendVerification("dee@example.test", done); }));
    EXPECT_EQ(kindOf(rig.run([&](auto done) { rig.account->resendVerification("no-at-sign", done); })),
              AccountErrorKind::server);
}

TEST_F(AccountManagerTest, ManagedAIIsOfferedOnlyWhenTheReportSaysSo) {
    struct Case {
        Json notes;
        bool offered;
    };
    // An offer needs a source other than none, something available and no stated reason against
    // it. One available from a plan is enough, five from no source are not, and three with a
    // reason are not either. The plain string does not read as a notes section, which leaves the
    // report without one.
    const Case cases[] = {
        {Json{{"source", "plan"}, {"available", 1}}, true},
        {Json{{"source", "none"}, {"available", 5}}, false},
        {Json{{"source", "plan"}, {"available", 0}}, false},
        {Json{{"source", "plan"}, {"available", 3}, {"unavailableReason", "Paused."}}, false},
        {Json("text"), false},
    };
    ASSERT_FALSE(rig.signIn("ann@example.test", "Correct-horse-1"));
    for (const auto& c : cases) {
        auto usage = NembitServiceStandIn::defaultUsage();
        usage["notes"] = c.notes;
        rig.peer.setUsage(usage);
        // Each round must really bring in the new report; otherwise the check below would judge
        // the one from the round before.
        ASSERT_TRUE(rig.refresh());
        EXPECT_EQ(rig.account->offersManagedAI(), c.offered) << c.notes.dump();
    }
}

TEST(AccountOverTls, SignsInToAnHttpsServiceWithVerification) {
    test::ManualMain main;
    // The certificate is made out to the host name used in the service address below; verification
    // would refuse a name that differs.
    test::TestCertificates certificates{{"api.nembit.test"}};
    NembitServiceStandIn peer(certificates);
    peer.addAccount({.id = "u-5", .email = "ann@example.test", .password = "Correct-horse-1",
                     .fullName = std::nullopt, .verified = true, .mfaCode = std::nullopt});
    HttpClient http(peer.clientOptions());
    // Locals are destroyed in reverse order, so the account goes before the service, and the
    // service before this pool and the HTTP client. Keep that order when adding parts.
    ThreadPoolExecutor background{1, "tls-test"};
    // This address ends in a slash, unlike the loopback ones above, and requests must still find
    // their paths.
    NembitService service("https://api.nembit.test/", http, background);
    FakeClock clock;
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, {}, clock};
    AccountManager account({service, keychain, defaults, settings});
    bool done = false;
    std::exception_ptr failure;
    account.signIn("ann@example.test", "Correct-horse-1", std::nullopt, [&](std::exception_ptr e) {
        failure = e;
        done = true;
    });
    ASSERT_TRUE(main.executor().drainUntil([&] { return done; }));
    EXPECT_FALSE(failure);
    EXPECT_TRUE(account.isSignedIn());
    // The report comes from the refresh that follows the login, so the callback must not run
    // before that is finished.
    EXPECT_TRUE(account.usage());
}

TEST(AccountRecords, ProfilesAndReportsDecodeLenientlyWhereTheServiceMayLeaveThingsOut) {
    // Lays the given fields over a minimal user with id and email, then sends the result through
    // the same text parsing and decoding as a reply.
    auto user = [](Json extra) {
        Json u{{"id", "1"}, {"email", "a@b.c"}};
        // An empty argument arrives as null, not as an object, and update would throw on it.
        if (extra.is_object()) u.update(extra);
        return AccountManager::accountFromReply(json::parse(Json{{"user", u}}.dump()));
    };
    // Numbers are accepted as flags, and text that is no flag reads as false without spoiling the
    // record.
    EXPECT_TRUE(user({{"emailVerified", 1}})->emailVerified);
    EXPECT_FALSE(user({{"emailVerified", 0}})->emailVerified);
    EXPECT_FALSE(user({{"emailVerified", "yes"}})->emailVerified);
    // A role that is missing or null falls back to member, but one of the wrong type, such as 3,
    // rejects the whole account. A numeric name does the same.
    EXPECT_EQ(user({})->role, "member");
    EXPECT_EQ(user({{"role", nullptr}})->role, "member");
    EXPECT_FALSE(user({{"role", 3}}));
    EXPECT_FALSE(user({{"fullName", 3}}));
    EXPECT_FALSE(AccountManager::accountFromReply(json::parse(R"({"user":"ann"})")));

    auto usage = [](Json report) {
        return AccountManager::usageFromReply(json::parse(Json{{"usage", report}}.dump()));
    };
    auto report = NembitServiceStandIn::defaultUsage();
    // Three optional sections are damaged in different ways. Notes that are not an object and a
    // backup with an unreadable number of days are dropped, while transcription survives with its
    // unreadable seconds taken as 0.
    report["notes"] = "text";
    report["backup"] = {{"retentionDays", "ninety"}};
    report["transcription"] = {{"source", "plan"}, {"availableSeconds", "lots"}};
    const auto read = usage(report);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->notes);
    EXPECT_FALSE(read->backup);
    ASSERT_TRUE(read->transcription);
    EXPECT_EQ(read->transcription->availableSeconds, 0);
    // Storage is not optional: without it there is no report at all, however well the rest reads.
    report.erase("storage");
    EXPECT_FALSE(usage(report));
}

} // namespace
} // namespace nembit
