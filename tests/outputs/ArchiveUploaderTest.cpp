#include "outputs/HttpCloudflareR2Uploader.h"

#include "base/Clock.h"
#include "base/Executor.h"
#include "outputs/R2UploadError.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/http/HttpClient.h"
#include "support/AudioFixtures.h"
#include "support/NembitServiceStandIn.h"
#include "support/R2StandIn.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "sync/crypto/SyncCrypto.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Uploaded = CloudflareR2Uploader::Uploaded;

// Has the shape isValidAccountId() asks for: 32 hexadecimal digits in lower case.
constexpr const char* kAccountId = "0123456789abcdef0123456789abcdef";
// The space is useful: it has to be percent-encoded in a URL, so a signed upload to this bucket
// covers encoding as well.
constexpr const char* kBucket = "meeting audio";
constexpr const char* kKeyId = "AKIDEXAMPLE";
// Distinctive text, so that searching error sentences and log lines for it gives a clear answer.
constexpr const char* kSecret = "r2-secret-never-shown";
constexpr const char* kServiceHost = "api.nembit.test";

// A folder that does not exist counts as 0: the constructor reports the error through ec, and the
// loop tests ec before it touches the iterator. Callers can therefore ask before the uploader has
// created its folder.
std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// The result of one upload. A null error means success, and sentence() is then empty; uploaded has
// meaning only in that case.
struct Outcome {
    Uploaded uploaded;
    std::exception_ptr error;
    std::string sentence() const { return error ? sentenceOf(error) : std::string(); }
    // An exception_ptr cannot be inspected directly, so it is rethrown to reach the type. Success
    // and errors of other types both give nullopt; sentence() tells them apart.
    std::optional<R2UploadFailure> failure() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const R2UploadError& e) {
            return e.which();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// The uploader over a given HTTP client, with a library key, the choice of
// bucket and the expiry list as the test sets them.
class UploaderRig {
public:
    explicit UploaderRig(HttpClient::Options options = {}) : http(std::move(options)) {}

    // Members are built in this order and destroyed in reverse. The uploader receives http, work,
    // clock and callbacks that use this object, so it has to stay last: built after them and gone
    // before them.
    test::ManualMain main;
    test::TempDir dir;
    HttpClient http;
    SerialQueue work{"test.archive"};
    // The year matters to the tests, because own-bucket keys start with "recordings/2026/".
    FakeClock clock{Date::fromUnixSeconds(1781000000)}; // June 2026
    // Read through a callback, so a test can reset or restore it after the uploader is built. An
    // empty optional stands for having no library key.
    std::optional<SecretBytes> key = SecretBytes(std::string(32, '\x42'));
    bool prefersOwnBucket = false;
    std::vector<Uuid> cleared;
    // The callbacks capture this, which ties the uploader to the rig's address; the rig must not
    // be moved or copied.
    HttpCloudflareR2Uploader uploader{{http, work, clock, [this] { return key; }, [this] { return prefersOwnBucket; },
                                       [this](const Uuid& id) { cleared.push_back(id); }, dir / "private"}};

    fs::path scratch() const { return dir / "private"; }

    // Each request gets a new random recording id, so uploads in one test do not share a storage
    // path. Destinations left out keep empty strings, which the uploader treats as not set up.
    CloudflareR2Uploader::Request request(const fs::path& file, std::string service = "", std::string token = "",
                                          bool ownBucket = false) const {
        CloudflareR2Uploader::Request r;
        r.file = file;
        r.recordingId = Uuid::random();
        r.serviceAddress = std::move(service);
        r.bearerToken = std::move(token);
        if (ownBucket) {
            r.accountId = kAccountId;
            r.bucketName = kBucket;
            r.accessKeyId = kKeyId;
            r.secretAccessKey = kSecret;
        }
        return r;
    }

    Outcome upload(CloudflareR2Uploader::Request r) {
        // The optional tells "no answer yet" from an answer. If 60 seconds pass without one, the
        // EXPECT_TRUE below records the failure and the default Outcome just lets the test carry
        // on.
        std::optional<Outcome> outcome;
        uploader.upload(std::move(r), [&](Uploaded u, std::exception_ptr e) { outcome = Outcome{u, e}; });
        EXPECT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }, std::chrono::seconds(60)));
        return outcome.value_or(Outcome{});
    }

    std::exception_ptr remove(const Uuid& id, std::string service, std::string token) {
        // Two layers are needed here, because a null exception_ptr is itself an answer: it means
        // the deletion succeeded.
        std::optional<std::exception_ptr> outcome;
        uploader.deleteFromService(id, std::move(service), std::move(token),
                                   [&](std::exception_ptr e) { outcome = e; });
        EXPECT_TRUE(main.executor().drainUntil([&] { return outcome.has_value(); }));
        return outcome.value_or(nullptr);
    }

    // Opens a sealed copy and answers the seconds of audio inside.
    double openedSeconds(const std::string& sealed, const Uuid& id) {
        test::writeFile(dir / "received.nsa", sealed);
        // Opening takes the library key and the recording's id, so callers pass the id the copy
        // was sealed under. The key must be set, since it is dereferenced here.
        SyncCrypto::openAudioFile(dir / "received.nsa", dir / "opened.m4a", *key, id);
        const auto info = AudioFileReader::probe(dir / "opened.m4a");
        // An unreadable file gives -1, while secondsOf() gives 0. With tolerances of at most 0.064
        // seconds, two unreadable files cannot pass as equal lengths.
        return info ? double(info->frameCount) / info->sampleRate : -1;
    }
};

double secondsOf(const fs::path& file) {
    const auto info = AudioFileReader::probe(file);
    return info ? double(info->frameCount) / info->sampleRate : 0;
}

// The expected failures show the order of the checks: the file first, then the library key, then
// the destination, then the account id. With nothing set up and no key, for example, the answer is
// ownBucketNeedsSync rather than notConfigured.
TEST(ArchiveUploader, ChecksInOrderBeforeAnythingLeaves) {
    UploaderRig rig;
    test::writeFile(rig.dir / "empty.wav", "");
    test::writeWav(rig.dir / "tone.wav", test::sineSamples(16000, 16000, 1, 0.5), 16000, 1);
    const fs::path tone = rig.dir / "tone.wav";
    const struct {
        const char* what;
        fs::path file;
        bool service, ownBucket, key;
        std::string badAccount;
        R2UploadFailure expected;
    } cases[] = {
        {"missing file", rig.dir / "gone.wav", true, true, true, "", R2UploadFailure::fileNotFound},
        {"empty file", rig.dir / "empty.wav", true, true, true, "", R2UploadFailure::emptyFile},
        {"service only, no key", tone, true, false, false, "", R2UploadFailure::syncNeeded},
        {"own bucket only, no key", tone, false, true, false, "", R2UploadFailure::ownBucketNeedsSync},
        {"nothing set up, no key", tone, false, false, false, "", R2UploadFailure::ownBucketNeedsSync},
        {"nothing set up", tone, false, false, true, "", R2UploadFailure::notConfigured},
        {"upper-case account id", tone, false, true, true, "0123456789ABCDEF0123456789ABCDEF",
         R2UploadFailure::invalidEndpoint},
        {"short account id", tone, false, true, true, "abc", R2UploadFailure::invalidEndpoint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = rig.request(c.file, c.service ? "https://127.0.0.1:9/" : "", c.service ? "token" : "", c.ownBucket);
        if (!c.badAccount.empty()) r.accountId = c.badAccount;
        // One rig serves all the rows, so a key removed for one row has to be put back for the
        // next that needs it.
        if (!c.key) rig.key.reset();
        else if (!rig.key) rig.key = SecretBytes(std::string(32, '\x42'));
        const Outcome outcome = rig.upload(r);
        EXPECT_EQ(outcome.failure(), c.expected) << outcome.sentence();
        EXPECT_EQ(rig.scratch().empty() ? 0u : filesIn(rig.scratch()), 0u) << "no temporary file is left behind";
        // The sentence must quote the host built from the mistyped account id, so the user can
        // spot the mistake, and must not contain the secret.
        if (c.expected == R2UploadFailure::invalidEndpoint) {
            EXPECT_NE(outcome.sentence().find(c.badAccount + ".r2.cloudflarestorage.com"), std::string::npos);
            EXPECT_EQ(outcome.sentence().find(kSecret), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::exists(tone)) << "the recording's own file is never removed";
}

class ServiceArchive : public ::testing::Test {
protected:
    test::TestCertificates certificates{{kServiceHost}};
    test::NembitServiceStandIn service{certificates};
    UploaderRig rig{service.clientOptions()};
    // The comma operator adds the account first, discards that result and passes the address on to
    // issueToken(), which keeps both steps inside one initializer.
    std::string token = service.issueToken((service.addAccount({.id = "u-7", .email = "ann@example.test",
                                                                 .password = "pw", .fullName = std::nullopt,
                                                                 .verified = true, .mfaCode = std::nullopt}),
                                            "ann@example.test"));
};

// Follows one copy all the way: the key the service reports, the expiry entry cleared for this
// recording, an empty scratch folder, the headers sent, and finally the audio inside the sealed
// file.
TEST_F(ServiceArchive, StoresASealedCompressedCopyThatOpensToTheSameAudio) {
    const fs::path speech = test::renderSpeech(rig.dir.path(), test::kSpokenSentence, "slt");
    // Spaces around the address and a trailing slash change nothing.
    auto r = rig.request(speech, "  https://" + std::string(kServiceHost) + "/  ", token);
    const Outcome outcome = rig.upload(r);
    ASSERT_FALSE(outcome.error) << outcome.sentence();
    EXPECT_EQ(outcome.uploaded, (Uploaded{"users/u-7/" + r.recordingId.toString() + ".nsa",
                                          ArchiveCopyKind::compressed}));
    EXPECT_EQ(rig.cleared, std::vector<Uuid>{r.recordingId});
    EXPECT_EQ(filesIn(rig.scratch()), 0u);
    struct stat folder {};
    ASSERT_EQ(::stat(rig.scratch().c_str(), &folder), 0);
    // Mode 0700 gives the owner full access and group and others none.
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the copies wait where only this user can enter";

    const auto put = service.receivedAt("/recordings/" + r.recordingId.toString());
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].contentType, "application/vnd.nembit.sealed-audio");
    EXPECT_EQ(put[0].authorization, "Bearer " + token);
    const auto stored = service.archived(r.recordingId.toString());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->substr(0, 4), "NSA1");
    // The length may differ by one AAC frame: 1024 samples at 16000 Hz, or 0.064 seconds.
    EXPECT_NEAR(rig.openedSeconds(*stored, r.recordingId), secondsOf(speech), 1024.0 / 16000);
}

// A success status is not enough. The reply must be JSON with a text key that starts with "users/"
// and ends in ".nsa" in either case; otherwise the upload counts as unfinished and the expiry
// entry stays.
TEST_F(ServiceArchive, AcceptsOnlyTheServicesWordThatItStoredTheCopySealed) {
    test::writeToneWithFfmpeg(rig.dir / "talk.m4a", 16000, 1, 1.0, "-c:a aac");
    const std::string notSealed = "The upload did not finish: " + std::string(HttpCloudflareR2Uploader::notSealedSentence);
    const struct {
        const char* what;
        int status;
        std::string body;
        // For error statuses the body is trimmed and cut to 200 characters, so "  denied  "
        // becomes "denied" and 300 x's become 200.
        std::string sentence; // empty: accepted
    } cases[] = {
        {"sealed key in upper case", 200, R"({"key":"users/u-7/x.NSA"})", ""},
        {"no key", 200, R"({"stored":true})", notSealed},
        {"key outside users/", 200, R"({"key":"recordings/x.nsa"})", notSealed},
        {"unsealed key", 201, R"({"key":"users/u-7/x.m4a"})", notSealed},
        {"not JSON", 200, "stored", notSealed},
        {"key not text", 200, R"({"key":7})", notSealed},
        {"credentials", 403, "  denied  ", "The upload did not finish: HTTP 403: credentials rejected: denied"},
        {"long body", 500, std::string(300, 'x'), "The upload did not finish: HTTP 500: " + std::string(200, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = rig.request(rig.dir / "talk.m4a", "https://" + std::string(kServiceHost), token);
        // The path contains the recording id, so the prepared answer has to be set after the
        // request is made and before it is uploaded.
        service.answerNext("PUT", "/recordings/" + r.recordingId.toString(), c.status, c.body);
        // The rig is shared between rows, so an id cleared by the accepted row would otherwise
        // make the later checks fail.
        rig.cleared.clear();
        const Outcome outcome = rig.upload(r);
        if (c.sentence.empty()) {
            EXPECT_FALSE(outcome.error) << outcome.sentence();
            // An .m4a is already compressed, so the copy is reported as asRecorded. The key is the
            // one from the reply, upper-case ending included, not one worked out locally.
            EXPECT_EQ(outcome.uploaded, (Uploaded{"users/u-7/x.NSA", ArchiveCopyKind::asRecorded}));
        } else {
            EXPECT_EQ(outcome.sentence(), c.sentence);
            EXPECT_TRUE(rig.cleared.empty()) << "the expiry list is left alone";
        }
        EXPECT_EQ(filesIn(rig.scratch()), 0u);
    }
}

TEST_F(ServiceArchive, ARecordingThatWillNotCompressGoesAsItIs) {
    // A header that promises more audio than the file holds: the copy would come out short.
    test::writeToneWithFfmpeg(rig.dir / "cut.aiff", 16000, 1, 4.0, "-c:a pcm_s16be -f aiff");
    // The header still promises 4 seconds while about 2 remain, so the encoder can read audio but
    // not as much as was announced.
    fs::resize_file(rig.dir / "cut.aiff", fs::file_size(rig.dir / "cut.aiff") / 2);
    const std::string original = test::readFile(rig.dir / "cut.aiff");
    test::LogCapture log;
    auto r = rig.request(rig.dir / "cut.aiff", "https://" + std::string(kServiceHost), token);
    const Outcome outcome = rig.upload(r);
    ASSERT_FALSE(outcome.error) << outcome.sentence();
    EXPECT_EQ(outcome.uploaded.copy, ArchiveCopyKind::uncompressedFallback);
    EXPECT_TRUE(log.contains("archive copy of cut.aiff would not compress; backing up the file as it is"));
    // Opening the sealed copy and comparing bytes shows that the fallback kept the damaged file
    // exactly, rather than a shortened version of it.
    test::writeFile(rig.dir / "sealed.nsa", *service.archived(r.recordingId.toString()));
    SyncCrypto::openAudioFile(rig.dir / "sealed.nsa", rig.dir / "back.aiff", *rig.key, r.recordingId);
    EXPECT_EQ(test::readFile(rig.dir / "back.aiff"), original);
    EXPECT_EQ(test::readFile(rig.dir / "cut.aiff"), original);
    EXPECT_EQ(filesIn(rig.scratch()), 0u);
}

TEST_F(ServiceArchive, DeletesTheServicesCopyAndCountsOneAlreadyGoneAsRemoved) {
    const std::string base = "https://" + std::string(kServiceHost) + "/";
    test::writeToneWithFfmpeg(rig.dir / "talk.m4a", 16000, 1, 1.0, "-c:a aac");
    auto r = rig.request(rig.dir / "talk.m4a", base, token);
    ASSERT_FALSE(rig.upload(r).error);
    // remove() returns a null pointer on success, so EXPECT_FALSE means that the deletion worked.
    EXPECT_FALSE(rig.remove(r.recordingId, base, token));
    EXPECT_FALSE(service.archived(r.recordingId.toString()));
    EXPECT_FALSE(rig.remove(r.recordingId, base, token)) << "404: already gone";

    // Unlike 404, a 500 says nothing about the copy being gone, so it has to reach the caller as
    // an error.
    service.answerNext("DELETE", "/recordings/" + r.recordingId.toString(), 500, "busy");
    EXPECT_EQ(sentenceOf(rig.remove(r.recordingId, base, token)),
              "The archived copy was not removed: HTTP 500: busy");
    // A token of spaces is treated like an empty one: the request is refused as not configured.
    for (const std::string blank : {"", "   "}) {
        const auto error = rig.remove(r.recordingId, base, blank);
        ASSERT_TRUE(error);
        EXPECT_EQ(sentenceOf(error), R2UploadError::sentence(R2UploadFailure::notConfigured));
    }
}

class OwnBucket : public ::testing::Test {
protected:
    test::R2StandIn r2{kAccountId, kBucket, kKeyId, kSecret};
    UploaderRig rig{r2.clientOptions()};
};

TEST_F(OwnBucket, WritesASignedSealedCopyThatOpensToTheSameAudio) {
    test::writeToneWithFfmpeg(rig.dir / "call.wav", 44100, 2, 5.0, "-c:a pcm_s16le");
    test::LogCapture log;
    // With the service configured too, the user's choice of the own bucket wins.
    rig.prefersOwnBucket = true;
    auto r = rig.request(rig.dir / "call.wav", "https://" + std::string(kServiceHost), "token", true);
    // The padding makes the id 35 characters long, which would fail validation unless it were
    // trimmed first.
    r.accountId = "  " + r.accountId + "\n";
    const Outcome outcome = rig.upload(r);
    ASSERT_FALSE(outcome.error) << outcome.sentence();
    const std::string key = "recordings/2026/" + r.recordingId.toString() + ".nsa";
    EXPECT_EQ(outcome.uploaded, (Uploaded{key, ArchiveCopyKind::compressed}));
    EXPECT_TRUE(rig.cleared.empty()) << "the service's expiry list is about the service's copies";
    const auto seen = r2.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, 200);
    EXPECT_EQ(seen[0].host, r2.host());
    EXPECT_EQ(seen[0].contentType, "application/vnd.nembit.sealed-audio");
    const auto stored = r2.object(key);
    ASSERT_TRUE(stored);
    // One AAC frame at 44100 Hz is 1024 / 44100, about 0.023 seconds.
    EXPECT_NEAR(rig.openedSeconds(*stored, r.recordingId), 5.0, 1024.0 / 44100);
    EXPECT_EQ(filesIn(rig.scratch()), 0u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(kSecret), std::string::npos);
}

// Each row spoils one value and leaves the others correct, so the answer can be traced to that
// value.
TEST_F(OwnBucket, RejectedRequestsSayWhy) {
    test::writeToneWithFfmpeg(rig.dir / "talk.m4a", 16000, 1, 1.0, "-c:a aac");
    const struct {
        const char* what;
        std::string keyId, secret, bucket;
        std::string sentenceStart;
    } cases[] = {
        {"wrong secret", kKeyId, "not-the-secret", kBucket,
         "The upload did not finish: HTTP 403: credentials rejected: "},
        {"unknown key id", "AKIDOTHER", kSecret, kBucket, "The upload did not finish: HTTP 403: credentials rejected: "},
        {"unknown bucket", kKeyId, kSecret, "other", "The upload did not finish: HTTP 404: bucket or address not found: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = rig.request(rig.dir / "talk.m4a", "", "", true);
        r.accessKeyId = c.keyId;
        r.secretAccessKey = c.secret;
        r.bucketName = c.bucket;
        const Outcome outcome = rig.upload(r);
        // Just the start is compared, because the text after it comes from the server's reply.
        EXPECT_TRUE(outcome.sentence().starts_with(c.sentenceStart)) << outcome.sentence();
        EXPECT_EQ(outcome.sentence().find(c.secret), std::string::npos);
        EXPECT_EQ(filesIn(rig.scratch()), 0u);
    }
    // Checked after all the rows: none of the refused requests left an object in the bucket.
    EXPECT_TRUE(r2.keys().empty());
}

TEST(ArchiveUploaderRules, SmallOperations) {
    EXPECT_TRUE(CloudflareR2Uploader::isValidAccountId("0123456789abcdef0123456789abcdef"));
    // The last digit is upper case here, and the id below is one digit short at 31.
    EXPECT_FALSE(CloudflareR2Uploader::isValidAccountId("0123456789abcdef0123456789abcdeF"));
    EXPECT_FALSE(CloudflareR2Uploader::isValidAccountId("0123456789abcdef0123456789abcde"));
    // A line break counts as blank in this check, unlike in archiveDestination::resolve(), where a
    // "\n" token is content.
    EXPECT_FALSE(CloudflareR2Uploader::serviceConfigured("https://x", " \t\n"));
    EXPECT_TRUE(CloudflareR2Uploader::serviceConfigured(" https://x ", "t"));

    const Uuid id = *Uuid::parse("12345678-9ABC-DEF0-1234-56789ABCDEF0");
    // The folder is the year of the given date, and the ending is put in lower case. Without an
    // ending the key gets ".bin", so it does not finish in a bare dot.
    EXPECT_EQ(CloudflareR2Uploader::objectKey(id, "NSA", Date::fromUnixSeconds(1781000000)),
              "recordings/2026/12345678-9ABC-DEF0-1234-56789ABCDEF0.nsa");
    EXPECT_EQ(CloudflareR2Uploader::objectKey(id, "", Date::fromUnixSeconds(1781000000)),
              "recordings/2026/12345678-9ABC-DEF0-1234-56789ABCDEF0.bin");

    // The body is added after a colon when something readable is left of it. An empty body and
    // bytes that are not UTF-8 leave just the status text, and 250 characters are cut to 200.
    const struct {
        int status;
        std::string body, message;
    } cases[] = {
        {401, "", "HTTP 401: credentials rejected"},
        {404, " nope\n", "HTTP 404: bucket or address not found: nope"},
        {500, "\xFF\xFE", "HTTP 500"},
        {502, std::string(250, 'y'), "HTTP 502: " + std::string(200, 'y')},
    };
    for (const auto& c : cases) EXPECT_EQ(CloudflareR2Uploader::statusMessage(c.status, c.body), c.message);
}

} // namespace
} // namespace nembit
