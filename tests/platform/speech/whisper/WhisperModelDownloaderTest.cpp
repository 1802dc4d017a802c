/*
 * Runs the model downloader against a small HTTP server on the loopback address, so that broken,
 * slow and wrong answers can be produced at will. Each test makes a temporary folder and a 3 MiB
 * body, starts the server with a checksum to announce, and points a downloader at its base URL.
 * The tests then judge the outcome by what is on disk: the finished model, the ".incomplete"
 * partial and the ".metadata" record, along with the progress values and the Range headers the
 * server saw. The server's failure modes are set before the first request, because its handler
 * reads them on another thread.
 */
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace nembit {
namespace {

using ::testing::HasSubstr;

// The model hub on 127.0.0.1: serves one file with the hub's checksum header, honours ranges, and
// can cut the connection after some bytes of its first answer.
class HubStandIn {
public:
    HubStandIn(std::string body, std::string sha256) : body_(std::move(body)), sha256_(std::move(sha256)) {
        server_.Get("/repo/resolve/main/ggml-tiny.bin", [this](const httplib::Request& req, httplib::Response& res) {
            // Requests are handled on the server's threads while the test may call ranges(), so
            // both take this lock. It covers only the handler: the content providers below run
            // after it has returned.
            std::lock_guard lock(mutex_);
            // A request without a Range header is recorded as an empty string, so the list has one
            // entry per request for this file.
            ranges_.push_back(req.get_header_value("Range"));
            res.set_header("X-Linked-Etag", "\"" + sha256_ + "\"");
            // The resume test expects this same value as the first line of the metadata file.
            res.set_header("X-Repo-Commit", "5359861c739e955e79d9a303bcbc70fb988958b1");
            // Checked before the cut, so a hub set to do both only trickles.
            if (trickle_) {
                // A slow hub: a little now and then, for as long as the client stays.
                res.set_content_provider(body_.size(), "application/octet-stream",
                                         [this](size_t offset, size_t, httplib::DataSink& sink) {
                                             // Without this the provider would go on for as long
                                             // as the client stayed, and the join in the
                                             // destructor would wait for it.
                                             if (stopping_) return false;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                             // The minimum keeps the last write inside the body
                                             // when fewer than 1024 bytes are left, as can happen
                                             // after a resume at an uneven offset.
                                             sink.write(body_.data() + offset, std::min<size_t>(1024, body_.size() - offset));
                                             return true;
                                         });
                return;
            }
            if (cutAfter_ > 0) {
                // Copied and then cleared: the provider outlives this call and needs its own
                // value, and the next request must get the full answer.
                size_t cut = cutAfter_;
                cutAfter_ = 0;
                res.set_content_provider(body_.size(), "application/octet-stream",
                                         [this, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                             // With a cut of 1048576, the first call writes bytes
                                             // 0 to 1048575 and the second arrives at offset
                                             // 1048576 and ends the answer, although the header
                                             // promised 3145728 bytes.
                                             if (offset >= cut)
                                                 return false; // the connection drops
                                             sink.write(body_.data() + offset, cut - offset);
                                             return true;
                                         });
                return;
            }
            // The whole body is handed over even for a resumed request; httplib cuts it down to
            // the requested range itself.
            res.set_content(body_, "application/octet-stream");
        });
        // Binding happens before the thread starts, so baseUrl() has the real port as soon as the
        // constructor returns, and an early client waits in the socket's queue.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~HubStandIn() {
        // The flag goes up before stop() and join(), since the listening thread finishes only once
        // the answers under way have ended.
        stopping_ = true;
        server_.stop();
        thread_.join();
    }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/repo/resolve/main"; }
    void cutFirstAnswerAfter(size_t bytes) { cutAfter_ = bytes; }
    void trickle() { trickle_ = true; }
    // Returns a copy made under the lock, which stays valid while further requests are recorded.
    std::vector<std::string> ranges() {
        std::lock_guard lock(mutex_);
        return ranges_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::string body_, sha256_;
    size_t cutAfter_ = 0;
    std::atomic<bool> trickle_{false}, stopping_{false};
    std::mutex mutex_;
    std::vector<std::string> ranges_;
};

// Gives the same bytes on each call, varying with the index: byte 0 is 0 and byte 1 is 187. The
// pattern repeats after 2 MiB, and a shift of 1 MiB flips the top bit of each byte, so a resumed
// part put in the wrong place shows in a comparison.
std::string modelBytes() {
    std::string body(3 << 20, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char((i * 2654435761u) >> 13);
    return body;
}

// Hashes through a scratch file because the downloader's hash function takes a path. The file lies
// directly in the test's folder, apart from the model and bookkeeping folders being checked.
std::string shaOf(const std::string& bytes, const test::TempDir& dir) {
    test::writeFile(dir / "for-hash", bytes);
    return WhisperModelDownloader::sha256Hex(dir / "for-hash");
}

TEST(WhisperModelDownloaderTest, ResumesAfterACutAndRecordsTheHubsChecksum) {
    test::TempDir dir;
    const std::string body = modelBytes();
    const std::string sha = shaOf(body, dir);
    HubStandIn hub(body, sha);
    hub.cutFirstAnswerAfter(1 << 20);
    WhisperModelDownloader downloader(hub.baseUrl());
    const auto models = dir / "models", bookkeeping = dir / "models" / ".cache" / "download";

    std::vector<double> fractions;
    auto progress = [&](double f) { fractions.push_back(f); };
    EXPECT_THROW(downloader.download("ggml-tiny.bin", models, bookkeeping, progress), WhisperDownloadError);
    EXPECT_FALSE(std::filesystem::exists(models / "ggml-tiny.bin"));
    ASSERT_TRUE(std::filesystem::exists(bookkeeping / "ggml-tiny.bin.incomplete"));
    // How much reached the disk before the drop isn't fixed, so the test measures it and builds
    // the expected Range header from it.
    const auto kept = std::filesystem::file_size(bookkeeping / "ggml-tiny.bin.incomplete");
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());
    ASSERT_FALSE(fractions.empty());
    EXPECT_LT(fractions.back(), 1.0);

    // Cleared so that the order check below covers the resumed run alone, which has to start at
    // the kept share: about 0.333 if the full 1 MiB was kept.
    fractions.clear();
    auto path = downloader.download("ggml-tiny.bin", models, bookkeeping, progress);
    EXPECT_EQ(path, models / "ggml-tiny.bin");
    EXPECT_EQ(test::readFile(path), body);
    EXPECT_EQ(hub.ranges().back(), "bytes=" + std::to_string(kept) + "-") << "the second request resumed";
    EXPECT_FALSE(std::filesystem::exists(bookkeeping / "ggml-tiny.bin.incomplete"));
    ASSERT_FALSE(fractions.empty());
    EXPECT_GT(fractions.front(), double(kept) / double(body.size()) - 1e-9) << "progress counts the kept part";
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    const std::string meta = test::readFile(bookkeeping / "ggml-tiny.bin.metadata");
    EXPECT_THAT(meta, ::testing::StartsWith("5359861c739e955e79d9a303bcbc70fb988958b1\n" + sha + "\n"));
}

TEST(WhisperModelDownloaderTest, RefusesAFileWhoseChecksumDiffersAndKeepsNothingOfIt) {
    test::TempDir dir;
    const std::string body = modelBytes();
    // The body arrives whole but the announced checksum belongs to a body one byte longer, so only
    // the comparison of checksums can reject it. A partial left behind would make the next attempt
    // resume from rejected bytes.
    HubStandIn hub(body, shaOf(body + "x", dir));
    WhisperModelDownloader downloader(hub.baseUrl());
    try {
        downloader.download("ggml-tiny.bin", dir / "models", dir / "book");
        FAIL() << "a file with another checksum was accepted";
    } catch (const WhisperDownloadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("did not download correctly"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "models" / "ggml-tiny.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "book" / "ggml-tiny.bin.incomplete"));
    EXPECT_FALSE(std::filesystem::exists(dir / "book" / "ggml-tiny.bin.metadata"));

    EXPECT_THROW(downloader.download("../escape.bin", dir / "models", dir / "book"), WhisperDownloadError)
        << "a name that is not a plain file name";
}

TEST(WhisperModelDownloaderTest, ADownloadThatReceivedNothingLeavesNoEmptyPartialBehind) {
    test::TempDir dir;
    const std::string body = modelBytes();
    HubStandIn hub(body, shaOf(body, dir));
    const auto book = dir / "book";
    // The hub has no such file, and a hub that is not there at all.
    for (const std::string& base : {hub.baseUrl(), std::string("http://127.0.0.1:9/repo/resolve/main")}) {
        SCOPED_TRACE(base);
        // The hub serves only ggml-tiny.bin, so the first base answers the request below with an
        // error status, while the second fails to connect.
        WhisperModelDownloader downloader(base);
        EXPECT_THROW(downloader.download("ggml-base.bin", dir / "models", book), WhisperDownloadError);
        EXPECT_FALSE(std::filesystem::exists(book / "ggml-base.bin.incomplete"));
    }
}

TEST(WhisperModelDownloaderTest, EmptyPartialsLeftByEarlierRunsGoAndPartlyDownloadedFilesStay) {
    test::TempDir dir;
    const auto book = dir / "download";
    test::writeFile(book / "base" / "ggml-base.bin.incomplete", "");
    test::writeFile(book / "ggml-tiny.bin.incomplete", "");
    test::writeFile(book / "turbo" / "ggml-large.bin.incomplete", "first megabyte");
    // An empty file with another suffix: being empty is not enough to be removed.
    test::writeFile(book / "turbo" / "ggml-large.bin.metadata", "");
    WhisperModelDownloader::removeEmptyPartials(book);
    EXPECT_FALSE(std::filesystem::exists(book / "base" / "ggml-base.bin.incomplete"));
    EXPECT_FALSE(std::filesystem::exists(book / "ggml-tiny.bin.incomplete"));
    EXPECT_EQ(test::readFile(book / "turbo" / "ggml-large.bin.incomplete"), "first megabyte") << "resumed later";
    EXPECT_TRUE(std::filesystem::exists(book / "turbo" / "ggml-large.bin.metadata"));
    // A missing folder must be accepted quietly; an exception here would fail the test.
    WhisperModelDownloader::removeEmptyPartials(dir / "no such folder");
}

TEST(WhisperModelDownloaderTest, AStopEndsADownloadUnderWayAndKeepsWhatArrived) {
    test::TempDir dir;
    const std::string body = modelBytes();
    HubStandIn hub(body, shaOf(body, dir));
    hub.trickle();
    WhisperModelDownloader downloader(hub.baseUrl());
    std::stop_source stop;
    // Atomic because the progress callback sets it on the download's thread while the test polls
    // it.
    std::atomic<bool> arriving{false};
    auto download = std::async(std::launch::async, [&] {
        downloader.download("ggml-tiny.bin", dir / "models", dir / "book", [&](double) { arriving = true; },
                            stop.get_token());
    });
    // Waits for the first progress call so that the stop lands in the middle of the transfer. The
    // second condition ends the loop if the download fails before reporting any progress.
    while (!arriving && download.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    }
    stop.request_stop();
    // The whole file would take about a minute at this pace.
    ASSERT_EQ(download.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    try {
        // Rethrows on this thread whatever ended the download, which lets the message be checked.
        download.get();
        FAIL() << "a stopped download finished";
    } catch (const WhisperDownloadError& e) {
        EXPECT_THAT(e.what(), HasSubstr("it was cancelled"));
    }
    EXPECT_GT(std::filesystem::file_size(dir / "book" / "ggml-tiny.bin.incomplete"), 0u);
}

} // namespace
} // namespace nembit
