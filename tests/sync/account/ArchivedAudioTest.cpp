#include "sync/account/ArchivedAudio.h"

#include "base/AppPaths.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "sync/account/BackupExpiryStore.h"
#include "sync/account/SyncAccount.h"
#include "sync/crypto/SyncCrypto.h"
#include "sync/crypto/SyncTransportError.h"
#include "support/SyncAccountRig.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using E = SyncTransportError;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
// A path that cannot be read gives 0, so a missing file fails the checks for 0600 and 0700. The
// mask drops the file type bits: a regular file whose st_mode is 0100600 gives 0600.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}
// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before the caller's next step.
void writeAll(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// An MPEG-4 body: the archive keeps audio as AAC in an M4A container.
const std::string kM4a = std::string("\0\0\0\x18" "ftypM4A ", 12) + std::string(3000, 'a');
// The installed name follows the body, not the name the recording had: this body stays under .wav,
// while kM4a under a .wav name is installed as .m4a.
const std::string kWav = "RIFF" + std::string(2000, 'w');

class ArchivedAudioTest : public ::testing::Test {
protected:
    ArchivedAudioTest()
        : paths(AppPaths::underRoot(rig.dir / "library")), defaults(""), store(paths, clock, defaults) {
        ArchivedAudio::Dependencies deps;
        deps.store = &store;
        deps.client = [this]() -> std::optional<SyncClient> {
            if (!signedIn) return std::nullopt;
            return *rig.client;
        };
        deps.isSignedIn = [this] { return signedIn; };
        // Read from the member on each call, which lets the failure cases take the key away and
        // give it back.
        deps.libraryKey = [this]() -> std::optional<SecretBytes> { return key; };
        deps.defaults = &defaults;
        audio = std::make_unique<ArchivedAudio>(std::move(deps));
    }

    // Adds a recording that counts as archived but writes no file at its local path, which is what
    // makes its audio missing. An empty string passed as `remote` still counts as given and is
    // kept; without one the path ends in .nsa, the form the tests use for sealed bodies.
    AudioRecordingSession archived(std::string fileName = "talk.wav", std::optional<std::string> remote = {}) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Talk";
        r.localAudioURL = paths.recordings() / fileName;
        r.isSyncedToR2 = true;
        r.r2RemotePath = remote ? remote : "users/u1/" + r.id.toLowerString() + ".nsa";
        store.add(r);
        return r;
    }
    // Runs a fetch to its end; the failure, or nothing.
    std::exception_ptr open(const AudioRecordingSession& r, const std::function<void()>& meanwhile = {}) {
        bool done = false;
        std::exception_ptr failure;
        audio->open(r, [&](std::exception_ptr f) {
            failure = f;
            done = true;
        });
        // Runs after the fetch has been started and before the wait for its end, so a test can
        // look at the state in between or change it, for instance by deleting the recording.
        if (meanwhile) meanwhile();
        EXPECT_TRUE(rig.until([&] { return done; }));
        return failure;
    }
    // The error code overload turns a downloads folder that does not exist into an empty list
    // instead of an exception.
    std::vector<fs::path> downloadsLeft() const {
        std::vector<fs::path> left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(rig.dir / "downloads", ec)) left.push_back(e.path());
        return left;
    }

    // The order of these members matters. `paths` is built from `rig.dir`, and `store` from
    // `paths`, `clock` and `defaults`; `audio` comes last, so it is destroyed first, while all
    // that its callbacks read still exists.
    test::SyncEngineRig rig;
    FakeClock clock;
    AppPaths paths;
    UserDefaults defaults;
    RecordingStore store;
    bool signedIn = true;
    std::optional<SecretBytes> key = rig.key;
    std::unique_ptr<ArchivedAudio> audio;
};

// Rethrows the failure to learn its type. No failure and a failure of another type both give
// nothing, so comparing the result with an expected case checks the type as well.
template <class Error>
std::optional<typename std::decay_t<decltype(std::declval<Error>().which())>> caseOf(const std::exception_ptr& e) {
    try {
        if (e) std::rethrow_exception(e);
    } catch (const Error& error) {
        return error.which();
    } catch (...) {
    }
    return std::nullopt;
}

TEST_F(ArchivedAudioTest, OnlyMissingAudioInTheServicesArchiveCanBeFetched) {
    const auto r = archived();
    // Each variant keeps the id of `r`, so it still counts as in the library and differs in one
    // field alone; `stranger` is the reverse, with the same fields under an unknown id.
    auto with = [&](const std::function<void(AudioRecordingSession&)>& change) {
        auto copy = r;
        change(copy);
        return copy;
    };
    // The file has to exist: `r` names a local path too, yet is available because nothing lies
    // there.
    writeAll(paths.recordings() / "here.wav", kWav);
    AudioRecordingSession stranger = r;
    stranger.id = Uuid::random();
    const std::vector<std::tuple<std::string, AudioRecordingSession, bool>> cases = {
        {"archived to the service, missing here", r, true},
        {"no remote path", with([](auto& x) { x.r2RemotePath.reset(); }), true},
        {"empty remote path", with([](auto& x) { x.r2RemotePath = ""; }), true},
        {"own bucket", with([](auto& x) { x.r2RemotePath = "recordings/abc.nsa"; }), false},
        {"never archived", with([](auto& x) { x.isSyncedToR2 = false; }), false},
        {"audio on this computer", with([&](auto& x) { x.localAudioURL = paths.recordings() / "here.wav"; }), false},
        {"not in the library", stranger, false},
    };
    for (const auto& [name, recording, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(audio->isAvailable(recording), expected);
    }
    signedIn = false;
    EXPECT_FALSE(audio->isAvailable(r)) << "signed out";
    // A fetch that cannot start still reports its end, and the recording must not stay among the
    // downloading ones.
    const auto failure = open(r);
    EXPECT_EQ(caseOf<E>(failure), SyncTransportFailure::unauthorised);
    EXPECT_TRUE(audio->downloading().empty());
}

TEST_F(ArchivedAudioTest, AnExpiredBackupIsListedUntilItIsUploadedAgain) {
    const auto r = archived();
    const auto other = archived("other.wav");
    // A 404 carrying this code ends as noLongerBackedUp, unlike the plain notFound of an archive
    // without the recording, and the id is remembered as expired.
    rig.service.answerNext("GET", "/recordings/" + r.id.toLowerString(), 404, R"({"code":"EXPIRED"})");
    EXPECT_EQ(caseOf<ArchivedAudioError>(open(r)), ArchivedAudioFailure::noLongerBackedUp);
    EXPECT_FALSE(audio->isAvailable(r));
    BackupExpiryStore::markExpired(defaults, other.id);
    BackupExpiryStore::markExpired(defaults, other.id);
    // `r` is on the list through the failed fetch alone, `other` through the two marks. The ids
    // are random, so the expected list must be sorted before it is compared.
    auto listed = std::vector<std::string>{r.id.toLowerString(), other.id.toLowerString()};
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(defaults.stringArray(BackupExpiryStore::defaultsKey), listed) << "sorted, once each";

    // The account joins the list with the engine's own knowledge.
    test::SyncAccountComputer computer(rig, "c", rig.accountId, rig.service.issueToken("sync@example.com"));
    // The account is asked through its own computer's defaults, so the mark is made and taken back
    // there, not in the fixture's.
    BackupExpiryStore::markExpired(computer.defaults, r.id);
    EXPECT_TRUE(computer.account->isBackupExpired(r.id));
    BackupExpiryStore::forget(computer.defaults, r.id);
    EXPECT_FALSE(computer.account->isBackupExpired(r.id));

    BackupExpiryStore::forget(defaults, r.id);
    EXPECT_TRUE(audio->isAvailable(r));
    BackupExpiryStore::forget(defaults, other.id);
    // Taking the last id off leaves an empty list stored, whereas defaults that never held the
    // list do not gain one below.
    EXPECT_EQ(defaults.stringArray(BackupExpiryStore::defaultsKey), std::vector<std::string>{});
    UserDefaults fresh("");
    BackupExpiryStore::forget(fresh, r.id);
    EXPECT_FALSE(fresh.contains(BackupExpiryStore::defaultsKey)) << "forgetting an unlisted id writes nothing";
}

TEST_F(ArchivedAudioTest, ArchivedAudioIsFetchedOpenedAndInstalledWhereTheRecordingExpectsIt) {
    struct Case {
        std::string name;
        std::string fileName;
        std::string plain;
        bool sealed;
        std::string installedName;
    };
    const std::vector<Case> cases = {
        {"sealed MPEG-4 under a .wav name", "a.wav", kM4a, true, "a.m4a"},
        {"sealed MPEG-4 under a .m4a name", "b.m4a", kM4a, true, "b.m4a"},
        {"plain WAV body", "c.wav", kWav, false, "c.wav"},
        {"into a folder not made yet", "Later/d.wav", kWav, false, "Later/d.wav"},
    };
    // The umask a desktop session usually has: the audio stays this user's alone all the same.
    const mode_t umaskBefore = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The remote path decides how the body is read. The default path announces a sealed body,
        // and a plain one under it is refused, as the failure cases show; the plain bodies here
        // therefore need the empty path.
        const auto r = archived(c.fileName, c.sealed ? std::nullopt : std::optional<std::string>(""));
        rig.service.setArchived(r.id.toLowerString(), c.sealed ? SyncCrypto::sealAudio(c.plain, *key, r.id) : c.plain);
        ASSERT_TRUE(audio->isAvailable(r));
        bool sawDownloading = false;
        const auto failure = open(r, [&] { sawDownloading = audio->downloading().count(r.id) > 0; });
        ASSERT_FALSE(failure) << sentenceOf(failure);
        EXPECT_TRUE(sawDownloading);
        const auto* stored = store.recording(r.id);
        EXPECT_EQ(stored->localAudioURL, paths.recordings() / c.installedName);
        EXPECT_EQ(readAll(stored->localAudioURL), c.plain);
        // Under umask 022 a file created with 0666 would read 0644 and a folder created with 0777
        // would read 0755, so these checks fail if the modes are left to the defaults.
        EXPECT_EQ(modeOf(stored->localAudioURL), 0600u);
        EXPECT_EQ(modeOf(stored->localAudioURL.parent_path()), 0700u);
        EXPECT_EQ(stored->fileSizeBytes, static_cast<std::int64_t>(c.plain.size()));
        // The stored copy now points at a file that exists, so there is nothing left to fetch.
        EXPECT_FALSE(audio->isAvailable(*stored));
        EXPECT_TRUE(audio->downloading().empty());
        EXPECT_TRUE(downloadsLeft().empty());
    }
    ::umask(umaskBefore);
}

TEST_F(ArchivedAudioTest, ASecondPressWhileTheAudioIsOnItsWayWaitsForTheSameFetch) {
    const auto r = archived("twice.wav", "");
    rig.service.setArchived(r.id.toLowerString(), kM4a);
    int ended = 0;
    std::exception_ptr second;
    // Both calls are made before the rig gets to run, so the second comes while the first is still
    // under way. Each caller must get its own callback, though one request serves both.
    audio->open(r, [&](std::exception_ptr) { ++ended; });
    audio->open(r, [&](std::exception_ptr f) {
        second = f;
        ++ended;
    });
    ASSERT_TRUE(rig.until([&] { return ended == 2; }));
    EXPECT_FALSE(second) << sentenceOf(second);
    EXPECT_EQ(rig.service.receivedAt("/recordings/" + r.id.toLowerString()).size(), 1u) << "one download";
    EXPECT_EQ(readAll(store.recording(r.id)->localAudioURL), kM4a);
    EXPECT_TRUE(audio->downloading().empty());
}

TEST_F(ArchivedAudioTest, AFailedFetchKeepsTheRecordingAsItWasAndLeavesNoFile) {
    const SecretBytes otherKey = SyncCrypto::newKeyData();
    struct Case {
        std::string name;
        bool withKey;
        // Sealing takes the recording's id, which is known once archived() has made it, so each
        // case gives a function rather than finished bytes. A null function leaves the archive
        // without a body.
        std::function<std::string(const Uuid&)> body;
        std::optional<std::string> remote;
        std::optional<ArchivedAudioFailure> expected;
        std::optional<SyncTransportFailure> transport;
    };
    const std::vector<Case> cases = {
        {"sealed, no key here", false, [&](const Uuid& id) { return SyncCrypto::sealAudio(kM4a, *key, id); },
         std::nullopt, ArchivedAudioFailure::needsKey, std::nullopt},
        {"sealed under another key", true, [&](const Uuid& id) { return SyncCrypto::sealAudio(kM4a, otherKey, id); },
         std::nullopt, ArchivedAudioFailure::unreadable, std::nullopt},
        {"sealed path, plain body, key here", true, [](const Uuid&) { return kM4a; }, std::nullopt,
         ArchivedAudioFailure::unreadable, std::nullopt},
        {"sealed path, plain body, no key", false, [](const Uuid&) { return kM4a; }, std::nullopt,
         ArchivedAudioFailure::needsKey, std::nullopt},
        // The key opens the copy, which ends early: not blamed on the key.
        {"sealed, cut short", true,
         [&](const Uuid& id) {
             // The audio is 3,145,728 bytes long and the cut takes 1,048,584 bytes off the sealed
             // end. The beginning stays whole, so the key proves itself before the copy runs out.
             const std::string whole = SyncCrypto::sealAudio(std::string(3 << 20, 'a'), rig.key, id);
             return whole.substr(0, whole.size() - (1 << 20) - 8);
         },
         std::nullopt, ArchivedAudioFailure::damaged, std::nullopt},
        {"nothing archived", true, nullptr, std::nullopt, std::nullopt, SyncTransportFailure::notFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = archived(c.name + ".wav", c.remote);
        // Must come before `key` is changed: the first case seals under `*key` and then runs
        // without one, so the other order would read an empty optional.
        if (c.body) rig.service.setArchived(r.id.toLowerString(), c.body(r.id));
        key = c.withKey ? std::optional<SecretBytes>(rig.key) : std::nullopt;
        const auto failure = open(r);
        ASSERT_TRUE(failure);
        if (c.expected) {
            EXPECT_EQ(caseOf<ArchivedAudioError>(failure), c.expected) << sentenceOf(failure);
        } else {
            EXPECT_EQ(caseOf<E>(failure), c.transport) << sentenceOf(failure);
        }
        EXPECT_EQ(store.recording(r.id)->localAudioURL, r.localAudioURL);
        EXPECT_FALSE(fs::exists(r.localAudioURL));
        EXPECT_TRUE(audio->downloading().empty());
        EXPECT_TRUE(downloadsLeft().empty());
    }

    // Deleted while its audio downloads: the download is thrown away.
    const auto gone = archived("gone.wav");
    rig.service.setArchived(gone.id.toLowerString(), kM4a);
    // A plain body under the sealed path would end as unreadable, as in the cases above, so
    // notFound shows that the deletion is what ended this fetch.
    EXPECT_EQ(caseOf<E>(open(gone, [&] { store.deleteRecording(gone.id); })), SyncTransportFailure::notFound);
    EXPECT_TRUE(downloadsLeft().empty());
    EXPECT_TRUE(audio->downloading().empty());
}

TEST_F(ArchivedAudioTest, InstallingNeverReplacesAnotherRecordingsFile) {
    // "x.wav" becomes "x.m4a", where another recording's audio already lies.
    const auto fetched = archived("x.wav", "");
    auto neighbour = archived("x.m4a");
    // The name counts as taken because a recording in the store points at this file; "y.m4a" below
    // has a file but no recording and is overwritten.
    writeAll(neighbour.localAudioURL, "the neighbour's audio");
    rig.service.setArchived(fetched.id.toLowerString(), kM4a);
    ASSERT_FALSE(open(fetched));
    EXPECT_EQ(readAll(neighbour.localAudioURL), "the neighbour's audio");
    EXPECT_EQ(store.recording(fetched.id)->localAudioURL, paths.recordings() / "x 2.m4a");
    EXPECT_EQ(readAll(paths.recordings() / "x 2.m4a"), kM4a);

    // A stray file that no recording uses is replaced.
    const auto second = archived("y.wav", "");
    writeAll(paths.recordings() / "y.m4a", "stale");
    rig.service.setArchived(second.id.toLowerString(), kM4a);
    ASSERT_FALSE(open(second));
    EXPECT_EQ(store.recording(second.id)->localAudioURL, paths.recordings() / "y.m4a");
    EXPECT_EQ(readAll(paths.recordings() / "y.m4a"), kM4a);
}

} // namespace
} // namespace nembit
