/*
 * Exercises the probe that uploads a small file to the user's own R2 bucket, with a recording
 * uploader in place of the network. A test fills in the settings and calls probe; finish then
 * queues the answer on the main executor, and draining it leaves either text or error set in the
 * fixture. The probe works under the test's own temporary directory, so finding that directory
 * empty afterwards shows that it removed its folder.
 */
#include "app/AppSettings.h"
#include "outputs/DeveloperTools.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/UserDefaults.h"
#include "outputs/CloudflareR2Uploader.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

// Stands in for the archive uploader: records what it was given and answers
// when the test says so, on the main executor.
struct RecordingUploader : CloudflareR2Uploader {
    std::optional<Request> request;
    std::string fileContentSeen;
    unsigned folderMode = 0;
    Completion completion;
    void upload(Request r, Completion done) override {
        // Read during the call, because the probe deletes the file once the upload is answered and
        // a later look would find nothing.
        fileContentSeen = test::readFile(r.file);
        struct stat st {};
        ::stat(r.file.parent_path().c_str(), &st);
        // The mask drops the file type bits that st_mode also carries, leaving a value that
        // compares directly with 0700.
        folderMode = st.st_mode & 0777;
        request = std::move(r);
        completion = std::move(done);
    }
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
    void finish(std::string path, std::exception_ptr error = nullptr) {
        // Posted, not called directly, so a test sees no result until it drains the main executor,
        // and can change settings in between.
        Executor::main().post([c = completion, path, error] { c({path, ArchiveCopyKind::asRecorded}, error); });
    }
};

class DeveloperToolsTest : public ::testing::Test {
protected:
    test::ManualMain main;
    UserDefaults defaults{""};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    // Built from defaults, keychain and clock, so those members have to stay declared above it.
    AppSettings settings{defaults, keychain, {}, clock};
    test::TempDir tmp;
    RecordingUploader uploader;
    // One answer sets one of these two: text on success, error on failure. Both stay empty until
    // then.
    std::optional<std::string> text;
    std::exception_ptr error;

    void fillIn() {
        // The padding is deliberate: it lets a test see that the account reaches the uploader
        // untrimmed.
        settings.setR2AccountId(" acct ");
        settings.setR2AccessKeyId("AKID");
        settings.setR2SecretAccessKey("secret");
        settings.setR2BucketName("bucket-a");
    }
    void probe(const std::filesystem::path& root) {
        DeveloperTools::probeOwnBucket(
            settings, uploader,
            [this](std::string t, std::exception_ptr e) {
                if (e)
                    error = e;
                else
                    text = std::move(t);
            },
            root);
    }
    bool tempIsEmpty() { return std::filesystem::is_empty(tmp.path()); }
};

TEST_F(DeveloperToolsTest, CanProbeNeedsTheFourFieldsButNotTheSwitch) {
    struct Case {
        const char* account;
        const char* key;
        const char* secret;
        const char* bucket;
        bool expected;
    };
    // A field of only spaces, tabs or an em space (U+2003) counts as empty, while a lone line
    // break counts as filled in.
    const Case cases[] = {
        {"acct", "AKID", "secret", "bucket", true},
        {" \t ", "AKID", "secret", "bucket", false},
        {"\n", "AKID", "secret", "bucket", true}, // a line break is not trimmed
        {"acct", "", "secret", "bucket", false},
        {"acct", "AKID", "\u2003", "bucket", false},
        {"acct", "AKID", "secret", "  ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + "|" + c.key + "|" + c.secret + "|" + c.bucket);
        // The same settings object serves all the cases, so each pass sets all four fields and
        // nothing carries over from the case before.
        settings.setR2AccountId(c.account);
        settings.setR2AccessKeyId(c.key);
        settings.setR2SecretAccessKey(c.secret);
        settings.setR2BucketName(c.bucket);
        // Own-bucket archiving stays off throughout, so a true result below cannot depend on it.
        EXPECT_FALSE(settings.archiveToOwnBucket());
        EXPECT_EQ(DeveloperTools::canProbeOwnBucket(settings), c.expected);
    }
}

TEST_F(DeveloperToolsTest, SuccessfulProbeNamesTheBucketAsStoredAfterTheUpload) {
    fillIn();
    probe(tmp.path());
    ASSERT_TRUE(uploader.request);
    const auto& r = *uploader.request;
    EXPECT_EQ(r.file.filename(), "nembit-own-bucket-probe.wav");
    EXPECT_NE(r.file.parent_path(), tmp.path()) << "the file lives in a private folder of its own";
    EXPECT_EQ(uploader.folderMode, 0700u);
    EXPECT_EQ(uploader.fileContentSeen, "nembit connection probe");
    EXPECT_EQ(r.accountId, " acct ") << "values go as stored, not trimmed";
    EXPECT_EQ(r.bucketName, "bucket-a");
    EXPECT_EQ(r.serviceAddress, "");
    EXPECT_EQ(r.bearerToken, "");

    // Changed between the upload and its answer: the request went out with bucket-a, yet the
    // message says bucket-b, because the name is read from the settings when the answer arrives.
    settings.setR2BucketName("bucket-b");
    uploader.finish("archive/probe.bin");
    main.drain();
    EXPECT_EQ(text, "Wrote archive/probe.bin to bucket-b. Delete that probe object when you are done.");
    EXPECT_TRUE(tempIsEmpty());
}

TEST_F(DeveloperToolsTest, RefusedUploadPassesTheErrorAndLeavesNoFile) {
    fillIn();
    probe(tmp.path());
    uploader.finish("", std::make_exception_ptr(Error("The R2 credentials were rejected.")));
    main.drain();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The R2 credentials were rejected.");
    }
    EXPECT_TRUE(tempIsEmpty());
    EXPECT_FALSE(text);
}

TEST_F(DeveloperToolsTest, ProbeFileThatCannotBeWrittenIsReportedWithoutUploading) {
    fillIn();
    // The parent folder does not exist, so the file cannot be created. The error is already there
    // when probe returns, which is why nothing is drained.
    probe(tmp / "missing-folder");
    EXPECT_TRUE(error);
    EXPECT_FALSE(uploader.request);
    EXPECT_TRUE(tempIsEmpty());
}

} // namespace
} // namespace nembit
