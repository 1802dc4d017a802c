#include "outputs/AudioArchiver.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "outputs/ArchivePolicy.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/AudioDestinationWording.h"
#include "outputs/HttpCloudflareR2Uploader.h"
#include "outputs/LegacyArchiveCopy.h"
#include "outputs/OwnArchiveWording.h"
#include "outputs/R2UploadError.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"
#include "support/NembitServiceStandIn.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

// What sync would say, as each test sets it.
class SetSyncFacts final : public ArchiveSyncFacts {
public:
    // An empty optional means this computer has no library key. The archiver holds this object and
    // the uploader's callback reads the same one, so a reset() reaches both together.
    std::optional<SecretBytes> key = SecretBytes(std::string(32, '\x07'));
    bool question = false;
    std::set<std::string> excluded;
    std::optional<SecretBytes> storedLibraryKey() const override { return key; }
    bool libraryQuestionOpen() const override { return question; }
    std::set<std::string> excludedIds() const override { return excluded; }
    // Does nothing, so the exclusions stay exactly as the test set them throughout a run.
    void clearExpired(const Uuid&) override {}
};

// The switch comes first: off means no, even with a key. After that the destinations differ.
// Direct needs the key and unconfigured is refused even with one, but worker is let through
// without it, so that the run can report that sync is needed.
TEST(ArchivePolicy, DecidesFromTheSwitchTheDestinationAndTheKey) {
    using enum ArchiveDestination;
    // Rows are filled by position: {true, worker, false, true} reads as switch on, worker
    // destination, no key, archiving expected.
    const struct {
        bool on;
        ArchiveDestination destination;
        bool key, expected;
    } cases[] = {
        {false, worker, true, false}, {true, worker, false, true},  {true, worker, true, true},
        {true, direct, false, false}, {true, direct, true, true},   {true, unconfigured, true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(ArchivePolicy::decide(c.on, c.destination, c.key), c.expected);
}

// The key picks between a description and a notice, and the destination picks whose wording it is.
// Unconfigured with a key reads like the account route.
TEST(ArchiveWording, CaptionsFollowTheDestinationTheKeyAndTheEngine) {
    using enum ArchiveDestination;
    EXPECT_EQ(AudioDestinationWording::archiveCaption(direct, true),
              "Each new recording's audio is compressed, encrypted and copied to your own R2 bucket.");
    EXPECT_EQ(AudioDestinationWording::archiveCaption(unconfigured, true),
              "Each new recording's audio is compressed, encrypted and copied to your nembit account.");
    EXPECT_EQ(AudioDestinationWording::archiveCaption(direct, false), OwnArchiveWording::needsSyncNotice);
    EXPECT_EQ(AudioDestinationWording::archiveCaption(worker, false),
              "Archiving to nembit needs sync on this computer, because the audio is encrypted with your sync key "
              "before it leaves. Turn it on under Settings \u203A Account \u203A Sync.");
    // The upload error and the caption must give the same text, so a user reads one instruction
    // wherever the missing key shows up.
    EXPECT_EQ(R2UploadError::sentence(R2UploadFailure::syncNeeded), AudioDestinationWording::archiveNeedsSync());
    EXPECT_EQ(R2UploadError::sentence(R2UploadFailure::ownBucketNeedsSync), OwnArchiveWording::needsSyncNotice);

    // With archiving off, the notice still depends on the engine: a cloud engine sends audio away
    // to transcribe, so promising that it stays on this computer would be untrue there.
    EXPECT_EQ(AudioDestinationWording::archiveOffNotice(TranscriptionEngineMode::onDeviceWhisper),
              "Off. Audio stays on this computer unless you back up a recording yourself.");
    EXPECT_EQ(AudioDestinationWording::archiveOffNotice(TranscriptionEngineMode::openAI),
              "Off. Audio is backed up only when you back up a recording yourself. When a recording stops, the "
              "audio is sent to OpenAI to transcribe.");
    // The result is dereferenced unchecked, so this engine must have a route.
    EXPECT_EQ(*AudioDestinationWording::audioRoute(TranscriptionEngineMode::planElevenLabs),
              "the audio is sent through nembit to ElevenLabs to transcribe, if you say yes to it");
    EXPECT_NE(OwnArchiveWording::sectionFooter().find("kept in this computer's keyring."), std::string::npos);
}

// Members are built from top to bottom and each uses only earlier ones, so their order matters.
// Destruction runs the other way: the archiver goes first and the main executor last.
class ArchiverTest : public ::testing::Test {
protected:
    test::ManualMain main;
    test::TempDir dir;
    AppPaths paths = AppPaths::underRoot(dir.path());
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    // A fixed time makes the ages exact: add("x", 1) gives a creation time of 1781000000 - 60 =
    // 1780999940.
    FakeClock clock{Date::fromUnixSeconds(1781000000)};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    AccountManager account{settings};
    RecordingStore store{paths, clock, defaults};
    SetSyncFacts sync;
    test::NembitServiceStandIn service;
    HttpClient http{service.clientOptions()};
    SerialQueue work{"test.archiver"};
    // Key and destination are passed as callbacks, so a change a test makes to sync or settings
    // counts without rebuilding the uploader.
    HttpCloudflareR2Uploader uploader{{http, work, clock, [this] { return sync.storedLibraryKey(); },
                                       [this] { return settings.archiveToOwnBucket(); }, {}, dir / "private"}};
    AudioArchiver archiver{{store, settings, account, sync, uploader, service.baseUrl()}};
    // Kept because LegacyArchiveCopy::remove takes the token as an argument.
    std::string token;

    void SetUp() override {
        // The account must exist before a token is issued for its address. Its id, u-1, comes back
        // in the remote paths the tests expect.
        service.addAccount({.id = "u-1", .email = "a@b.test", .password = "pw", .fullName = std::nullopt,
                            .verified = true, .mfaCode = std::nullopt});
        token = service.issueToken("a@b.test");
        // Signed out with a development token: the service route counts as usable.
        settings.setApiToken(token);
        settings.setArchiveRecordings(true);
    }

    // Puts a recording in the store with an audio file named after its title, so titles must
    // differ within a test. Without audio the path is still set but no file is there.
    AudioRecordingSession add(const std::string& title, double minutesAgo, bool withAudio = true) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = clock.now().adding(-60 * minutesAgo);
        r.localAudioURL = paths.recordings() / (title + ".m4a");
        if (withAudio) test::writeFile(r.localAudioURL, "audio of " + title);
        EXPECT_TRUE(store.add(r));
        return r;
    }
    // The id must be in the store, since the lookup result is dereferenced unchecked. Tests change
    // a copy and hand it to update().
    const AudioRecordingSession& stored(const Uuid& id) { return *store.recording(id); }

    // Completion arrives through the main executor, so the wait has to pump it. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    void run() {
        bool done = false;
        archiver.archivePending([&] { done = true; });
        ASSERT_TRUE(main.executor().drainUntil([&] { return done; }));
    }
};

// Five recordings cover one case each: never archived, archived unencrypted, archived sealed, no
// audio file, and excluded by sync. Only the first two may be uploaded.
TEST_F(ArchiverTest, ArchivesEachPendingRecordingSealedAndMarksItWithItsKey) {
    const auto newest = add("newest", 1);
    const auto legacy = add("legacy", 2);
    {
        AudioRecordingSession copy = stored(legacy.id);
        // Already marked as synced, but the path does not end in .nsa, so it still counts as
        // pending.
        copy.isSyncedToR2 = true;
        copy.r2RemotePath = "users/u-1/legacy.m4a";
        store.update(copy);
    }
    const auto sealed = add("sealed", 3);
    {
        AudioRecordingSession copy = stored(sealed.id);
        copy.isSyncedToR2 = true;
        copy.r2RemotePath = "users/u-1/" + sealed.id.toString() + ".nsa";
        store.update(copy);
    }
    const auto away = add("away", 4, false);
    const auto excluded = add("excluded", 5);
    std::string lowered = excluded.id.toString();
    // The cast is needed because std::tolower is undefined for negative char values. The excluded
    // set holds the id in lower case, so the match must not depend on case.
    for (auto& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
    sync.excluded = {lowered};

    std::vector<bool> states;
    // Collects the state at each change notice. Only the first and last are checked, so extra
    // notices during the run do no harm.
    auto connection = archiver.changed.connect([&] { states.push_back(archiver.isArchiving()); });
    run();
    EXPECT_FALSE(archiver.isArchiving());
    EXPECT_FALSE(archiver.lastProblem());
    EXPECT_EQ(states.front(), true);
    EXPECT_EQ(states.back(), false);

    const auto puts = service.received();
    std::vector<std::string> order;
    for (const auto& r : puts)
        if (r.method == "PUT") order.push_back(r.path);
    EXPECT_EQ(order, (std::vector<std::string>{"/recordings/" + newest.id.toString(),
                                               "/recordings/" + legacy.id.toString()}))
        << "newest first; archived sealed, no audio here or kept out by sync: left alone";
    // The stored path is built from the user id and the recording id, not from the title or the
    // old path.
    EXPECT_EQ(stored(newest.id).r2RemotePath, "users/u-1/" + newest.id.toString() + ".nsa");
    EXPECT_TRUE(stored(newest.id).isSyncedToR2);
    EXPECT_EQ(stored(legacy.id).r2RemotePath, "users/u-1/" + legacy.id.toString() + ".nsa")
        << "the old unencrypted copy is replaced by a sealed one";
    EXPECT_FALSE(stored(away.id).isSyncedToR2);
    EXPECT_FALSE(stored(excluded.id).isSyncedToR2);
}

TEST_F(ArchiverTest, StopsAtTheFirstFailureAndSaysWhy) {
    // Added oldest first, as recordings arrive: the store holds them newest first.
    const auto third = add("third", 3);
    const auto second = add("second", 2);
    const auto first = add("first", 1);
    // Hits the middle of the run: the first recording uploads, this one gets 403, and the third
    // must not be requested at all.
    service.answerNext("PUT", "/recordings/" + second.id.toString(), 403, "no");
    run();
    EXPECT_TRUE(stored(first.id).isSyncedToR2);
    EXPECT_FALSE(stored(second.id).isSyncedToR2);
    EXPECT_FALSE(stored(third.id).isSyncedToR2);
    EXPECT_EQ(archiver.lastProblem(), std::string(AudioArchiver::uploadProblemPrefix) +
                                          "The upload did not finish: HTTP 403: credentials rejected: no");
    EXPECT_FALSE(archiver.isArchiving());
    EXPECT_EQ(service.receivedAt("/recordings/" + third.id.toString()).size(), 0u);
}

// The steps build on each other: the problem left by one is what the next must keep or clear.
TEST_F(ArchiverTest, WhenNothingMayBeArchived) {
    add("one", 1);
    settings.setArchiveRecordings(false);
    run();
    EXPECT_EQ(archiver.lastProblem(), std::string(AudioArchiver::archiveOffProblem));

    // Nothing set up at all: nothing changes, and the earlier problem stays on screen.
    settings.setApiToken("");
    // Back on, so that only the missing route can stop this run.
    settings.setArchiveRecordings(true);
    run();
    EXPECT_EQ(archiver.lastProblem(), std::string(AudioArchiver::archiveOffProblem));

    // The own bucket without the library key: no upload, the problem cleared.
    settings.setR2AccountId("0123456789abcdef0123456789abcdef");
    settings.setR2AccessKeyId("AKID");
    settings.setR2SecretAccessKey("secret");
    // These settings select the own bucket, which the policy refuses without a key before any
    // upload starts.
    sync.key.reset();
    run();
    EXPECT_FALSE(archiver.lastProblem());

    // An open library question stops everything.
    sync.key = SecretBytes(std::string(32, '\x07'));
    sync.question = true;
    run();
    EXPECT_TRUE(service.received().empty());
}

// Unlike the own bucket, this route lets the run begin and fail with a sentence. The key is
// checked before anything is sent.
TEST_F(ArchiverTest, TheServiceRouteWithoutTheKeyReportsThatSyncIsNeeded) {
    add("one", 1);
    sync.key.reset();
    run();
    EXPECT_EQ(archiver.lastProblem(),
              std::string(AudioArchiver::uploadProblemPrefix) + AudioDestinationWording::archiveNeedsSync());
    EXPECT_TRUE(service.received().empty());
}

// The run must look at the current records as it goes. Working from a snapshot, it would write the
// old title back or upload the deleted recording.
TEST_F(ArchiverTest, EditsAndDeletionsDuringARunSurviveIt) {
    const auto edited = add("edited", 1);
    const auto deleted = add("deleted", 2);
    const auto last = add("last", 3);
    bool done = false;
    archiver.archivePending([&] { done = true; });
    EXPECT_TRUE(archiver.isArchiving());
    bool secondDone = false;
    archiver.archivePending([&] { secondDone = true; });
    EXPECT_TRUE(secondDone) << "a call while a run uploads returns at once";

    // Nothing has been drained since the run began, so this edit lands before the completion of
    // the first upload is handled.
    AudioRecordingSession renamed = stored(edited.id);
    renamed.title = "renamed while it uploaded";
    store.update(renamed);
    ASSERT_TRUE(store.deleteRecording(deleted.id));
    ASSERT_TRUE(main.executor().drainUntil([&] { return done; }));

    EXPECT_EQ(stored(edited.id).title, "renamed while it uploaded");
    EXPECT_TRUE(stored(edited.id).isSyncedToR2);
    EXPECT_FALSE(store.recording(deleted.id));
    // The gap left by the deletion does not end the run.
    EXPECT_TRUE(stored(last.id).isSyncedToR2);
    EXPECT_EQ(service.receivedAt("/recordings/" + deleted.id.toString()).size(), 0u);
}

TEST_F(ArchiverTest, RemovingALegacyCopyUnmarksTheCurrentRecord) {
    auto r = add("old", 1);
    AudioRecordingSession copy = stored(r.id);
    copy.isSyncedToR2 = true;
    copy.r2RemotePath = "users/u-1/old.m4a";
    store.update(copy);

    // Two layers: an empty optional means the callback has not run yet, and a null pointer inside
    // it means success.
    std::optional<std::exception_ptr> outcome;
    LegacyArchiveCopy::remove(stored(r.id), store, uploader, service.baseUrl(), token,
                              [&](std::exception_ptr e) { outcome = e; });
    AudioRecordingSession renamed = stored(r.id);
    renamed.title = "renamed meanwhile";
    store.update(renamed);
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }));
    // Nothing was uploaded in this test, so the service has no copy to delete.
    EXPECT_FALSE(*outcome) << "a copy already gone counts as removed";
    EXPECT_FALSE(stored(r.id).isSyncedToR2);
    EXPECT_FALSE(stored(r.id).r2RemotePath);
    EXPECT_EQ(stored(r.id).title, "renamed meanwhile");

    // A failed removal leaves the record as it was and passes the error on.
    copy = stored(r.id);
    // Marked again, because the removal above cleared both fields.
    copy.isSyncedToR2 = true;
    copy.r2RemotePath = "users/u-1/old.m4a";
    store.update(copy);
    service.answerNext("DELETE", "/recordings/" + r.id.toString(), 500, "later");
    outcome.reset();
    LegacyArchiveCopy::remove(stored(r.id), store, uploader, service.baseUrl(), token,
                              [&](std::exception_ptr e) { outcome = e; });
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(*outcome);
    EXPECT_EQ(sentenceOf(*outcome), "The archived copy was not removed: HTTP 500: later");
    EXPECT_TRUE(stored(r.id).isSyncedToR2);

    // Deleted while the request ran: nothing more happens, and no failure.
    outcome.reset();
    LegacyArchiveCopy::remove(stored(r.id), store, uploader, service.baseUrl(), token,
                              [&](std::exception_ptr e) { outcome = e; });
    // Deleted before the executor is drained, so the result finds no record to unmark.
    ASSERT_TRUE(store.deleteRecording(r.id));
    ASSERT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(*outcome);
    EXPECT_FALSE(store.recording(r.id));
}

} // namespace
} // namespace nembit
