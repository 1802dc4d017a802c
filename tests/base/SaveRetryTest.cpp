#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/SaveProblems.h"
#include "base/SaveRetry.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;

const SaveWording kFolders{"Your client folders", "your client folders are kept", "them"};

SaveFailure otherFailure(std::string sentence = "Could not save a.json: writing failed (Input/output error).") {
    return {SaveFailure::Cause::other, std::move(sentence), "/data/Documents", 100};
}

// A save that fails until told otherwise; counts its tries and when they came.
struct FailingSave {
    FakeClock clock;
    std::vector<double> triedAt;
    bool fails = true;
    SaveFailure failure = otherFailure();
    SaveRetry retry{clock, kFolders, "Test", [this] { tryIt(); }};

    void tryIt() {
        triedAt.push_back(clock.monotonicSeconds());
        if (fails) retry.failed(failure);
        else retry.succeeded();
    }
    void advance(double seconds) {
        for (int i = 0; i < int(seconds); ++i) clock.advance(std::chrono::seconds(1));
    }
};

// Another failure is tried later and later, up to once a minute, and not once more after a save got through.
TEST(SaveRetry, AFailedSaveIsTriedLaterAndLaterUntilOneGetsThrough) {
    FailingSave save;
    save.retry.failed(save.failure);
    save.advance(200);
    EXPECT_EQ(save.triedAt, (std::vector<double>{5, 15, 35, 75, 135, 195}));

    save.fails = false;
    save.advance(60);
    ASSERT_EQ(save.triedAt.size(), 7u);
    EXPECT_FALSE(save.retry.problem());
    save.advance(600);
    EXPECT_EQ(save.triedAt.size(), 7u) << "nothing more to save";

    // A later failure starts again at the shortest wait.
    save.fails = true;
    save.retry.failed(save.failure);
    save.advance(5);
    EXPECT_EQ(save.triedAt.size(), 8u);
}

// Saves that fail again meanwhile, by other changes, do not put the next try off.
TEST(SaveRetry, FailuresMeanwhileDoNotPutTheNextTryOff) {
    FailingSave save;
    save.retry.failed(save.failure);
    for (int second = 0; second < 5; ++second) {
        save.retry.failed(save.failure);
        save.advance(1);
    }
    EXPECT_EQ(save.triedAt, std::vector<double>{5});
}

// On a full disk the save waits for room: it is looked at every two seconds, and tried once the write fits.
TEST(SaveRetry, AFullDiskIsTriedOnlyOnceItHasRoom) {
    test::TempDir dir;
    FailingSave save;
    save.failure = {SaveFailure::Cause::diskFull, "Could not save a.json: the disk is full.", dir.path(),
                    std::numeric_limits<std::uintmax_t>::max() / 2};
    save.retry.failed(save.failure);
    save.advance(120);
    EXPECT_TRUE(save.triedAt.empty()) << "a write larger than the disk's room waits";

    save.failure.bytes = 100;
    save.retry.failed(save.failure);
    save.advance(2);
    EXPECT_EQ(save.triedAt, std::vector<double>{122}) << "looked at again within two seconds";
}

TEST(SaveRetry, ATryAtOnceIsMadeOnlyWhileTheSaveFails) {
    FailingSave save;
    save.retry.retryNow();
    EXPECT_TRUE(save.triedAt.empty());
    save.retry.failed(save.failure);
    save.fails = false;
    save.retry.retryNow();
    EXPECT_EQ(save.triedAt.size(), 1u);
    EXPECT_FALSE(save.retry.problem());
}

// The screens' words: what could not be saved, why, what to do, and that nothing is lost.
TEST(SaveRetry, TheProblemSaysWhyAndWhatToDo) {
    struct Case {
        SaveFailure failure;
        std::string said;
    };
    const Case cases[] = {
        {{SaveFailure::Cause::diskFull, "Could not save client_folders_v1.json: the disk is full.", "/data/Documents", 10},
         "Your client folders could not be saved: the disk is full. Free some space on the disk that holds "
         "/data/Documents (empty the trash, or remove large files you no longer need). Nothing is lost: your client "
         "folders are kept while nembit is open, and saved as soon as there is room."},
        {{SaveFailure::Cause::folderNotWritable, "Could not save client_folders_v1.json: ...", "/data/Documents", 10},
         "Your client folders could not be saved: the folder /data/Documents cannot be written. Check that you may "
         "write to it and that its disk is not read-only. Nothing is lost: your client folders are kept while nembit "
         "is open, and nembit keeps trying to save them."},
        {otherFailure(), "Your client folders could not be saved. Could not save a.json: writing failed (Input/output "
                         "error). Nothing is lost: your client folders are kept while nembit is open, and nembit "
                         "keeps trying to save them."},
    };
    for (const auto& c : cases) {
        FailingSave save;
        save.retry.failed(c.failure);
        EXPECT_EQ(save.retry.problem(), c.said);
    }
}

// What a write throws tells the cause: a full disk, a folder that refuses the write, or anything else.
TEST(SaveRetry, TheCauseIsReadFromWhatTheWriteThrew) {
    test::TempDir dir;
    const fs::path locked = dir / "locked";
    fs::create_directories(locked);
    if (!test::canMakeFoldersReadOnly(locked)) GTEST_SKIP() << "no mount namespace here to make a read-only folder in";
    // The write is made in a child that sees the folder read-only; its exit status is the cause it read.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::readOnlyInChild(locked)();
        try {
            writeFileAtomically(locked / "a.json", "[]");
        } catch (const std::exception& e) {
            ::_exit(int(SaveFailure::of(e, locked, 2).cause));
        }
        ::_exit(100);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(SaveFailure::Cause::folderNotWritable));

    EXPECT_EQ(SaveFailure::of(SaveError("a.json", SaveError::kDiskFull), locked, 2).cause,
              SaveFailure::Cause::diskFull);
    EXPECT_EQ(SaveFailure::of(std::runtime_error("out of memory"), locked, 2).cause, SaveFailure::Cause::other);
}

// One list of what is not saved: each failing save in the order watched, one that goes away drops out,
// and the last try at quit leaves out what may wait on another process.
// A save whose failure does not concern the user now (changes waiting for a sync never set up) is left out of
// the list, and still tried again; it is listed once it concerns them.
TEST(SaveProblems, ASaveNotSaidNowIsLeftOutButStillTried) {
    FakeClock clock;
    int tried = 0;
    SaveRetry journal(clock, {"Your changes waiting to sync", "they are kept", "them"}, "Test", [&] { ++tried; });
    SaveRetry folders(clock, kFolders, "Test", [] {});
    bool syncSetUp = false;
    SaveProblems problems;
    problems.watch(journal, SaveProblems::LastTry::atQuit, [&] { return syncSetUp; });
    problems.watch(folders);
    journal.failed(otherFailure());
    folders.failed(otherFailure());
    const auto said = problems.sentences();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("Your client folders could not be saved.", 0), 0u);
    clock.advance(std::chrono::seconds(6));
    EXPECT_EQ(tried, 1) << "tried again by itself";
    problems.retryAll();
    EXPECT_EQ(tried, 2) << "and at quit";
    syncSetUp = true;
    ASSERT_EQ(problems.sentences().size(), 2u);
    EXPECT_EQ(problems.sentences()[0].rfind("Your changes waiting to sync could not be saved.", 0), 0u);
}

TEST(SaveProblems, ListsEachFailingSaveAndTriesThemAtQuit) {
    FakeClock clock;
    int foldersTried = 0, secretsTried = 0;
    SaveRetry folders(clock, kFolders, "Test", [&] { ++foldersTried; });
    SaveRetry secrets(clock, {"The R2 secret access key", "it is kept", "it"}, "Test", [&] { ++secretsTried; });
    auto chats = std::make_unique<SaveRetry>(clock, SaveWording{"Your Ask chats", "your chats are kept", "them"},
                                             "Test", [] {});
    SaveProblems problems;
    int told = 0;
    const Connection listening = problems.changed.connect([&] { ++told; });
    problems.watch(folders);
    problems.watch(secrets, SaveProblems::LastTry::none);
    problems.watch(*chats);
    problems.watch(folders);
    EXPECT_TRUE(problems.sentences().empty());

    chats->failed(otherFailure());
    folders.failed(otherFailure());
    secrets.failed(otherFailure("The keyring did not store the secret."));
    EXPECT_EQ(told, 3);
    const auto said = problems.sentences();
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0].rfind("Your client folders could not be saved.", 0), 0u);
    EXPECT_EQ(said[1].rfind("The R2 secret access key could not be saved. The keyring did not store the secret.", 0),
              0u);
    EXPECT_EQ(said[2].rfind("Your Ask chats could not be saved.", 0), 0u);

    chats.reset();
    EXPECT_EQ(problems.sentences().size(), 2u);
    problems.retryAll();
    EXPECT_EQ(foldersTried, 1);
    EXPECT_EQ(secretsTried, 0);

    folders.succeeded();
    EXPECT_EQ(told, 4);
    EXPECT_EQ(problems.sentences().size(), 1u);
}

} // namespace
} // namespace nembit
