// The audio archive against its floors: a one-hour 16 kHz mono WAV encoded
// by AudioArchiveEncoder against the ffmpeg command line doing the same
// (`ffmpeg -i in.wav -ac 1 -c:a aac -b:a 32k out.m4a`); the payload hash of
// the own-bucket upload against `openssl dgst -sha256` on the same file; the
// copy sealed and uploaded to a local service stand-in with the peak memory it
// took; and an archiver run over 1,000 recordings with nothing to archive.

#include "HourLongAudio.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "library/RecordingStore.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/AudioArchiveEncoder.h"
#include "outputs/AudioArchiver.h"
#include "outputs/HttpCloudflareR2Uploader.h"
#include "outputs/OwnBucketSigner.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fstream>
#include <thread>

namespace nembit {
namespace {

namespace fs = std::filesystem;

const fs::path& hourLongWav() {
    // A static initialised by a lambda: the first call makes the file and later calls just return
    // its path. The audio is a tone mixed with pink noise; 3,600 s at 16,000 samples of 2 bytes
    // comes to 115,200,000 bytes before the header.
    static const fs::path file = [] {
        const fs::path path = bench::workFolder() / "hour-16k-mono.wav";
        bench::makeWithFfmpeg(path, "-f lavfi -i 'sine=frequency=440:sample_rate=16000:duration=3600' -f lavfi -i "
                                    "'anoisesrc=color=pink:amplitude=0.05:sample_rate=16000:duration=3600' "
                                    "-filter_complex amix=inputs=2 -ac 1 -c:a pcm_s16le");
        return path;
    }();
    return file;
}

const fs::path& hourLongCopy() {
    // The first call may make the WAV and then encodes it, so a benchmark must call this before
    // its timed loop.
    static const fs::path file = [] {
        const fs::path path = bench::workFolder() / "hour.m4a";
        AudioArchiveEncoder::encode(hourLongWav(), path);
        return path;
    }();
    return file;
}

void BM_FfmpegEncode(benchmark::State& state) {
    const fs::path out = bench::workFolder() / "ffmpeg.m4a";
    // Building the command also makes the WAV, outside the timing. The -y lets the second
    // iteration overwrite the first one's output instead of failing on it.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + hourLongWav().string() +
                                "' -ac 1 -c:a aac -b:a 32k '" + out.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
}
// The encoding runs in a child process, whose CPU time is not charged to this one, so only real
// time shows its cost.
BENCHMARK(BM_FfmpegEncode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ArchiveEncode(benchmark::State& state) {
    const fs::path out = bench::workFolder() / "ours.m4a";
    // Makes the WAV ahead of the loop; the call inside it then only looks up the path.
    hourLongWav();
    for (auto _ : state) AudioArchiveEncoder::encode(hourLongWav(), out);
}
BENCHMARK(BM_ArchiveEncode)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Writes a 1 MiB block 256 times, 256 MiB in all. The bytes repeat every 251 places (0, 131, 11,
// 142 and so on). The stream closes as the lambda returns, so the file is complete before a caller
// can hash or measure it.
const fs::path& hashInput() {
    static const fs::path file = [] {
        const fs::path path = bench::workFolder() / "payload.bin";
        std::ofstream out(path, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 % 251);
        for (int i = 0; i < 256; ++i) out.write(block.data(), std::streamsize(block.size()));
        return path;
    }();
    return file;
}

void BM_OpensslDgst(benchmark::State& state) {
    // Each iteration starts a shell and the openssl program as well, a cost that is spread over
    // the 256 MiB.
    const std::string command = "openssl dgst -sha256 '" + hashInput().string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl failed");
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(hashInput())));
}
BENCHMARK(BM_OpensslDgst)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PayloadHash(benchmark::State& state) {
    // Makes the file before timing starts, as this may be the first benchmark to ask for it.
    hashInput();
    for (auto _ : state) benchmark::DoNotOptimize(OwnBucketSigner::sha256HexOfFile(hashInput()));
    state.SetBytesProcessed(state.iterations() * std::int64_t(fs::file_size(hashInput())));
}
BENCHMARK(BM_PayloadHash)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A line of /proc/self/status in kilobytes: "VmHWM:" (the peak) or "VmRSS:" (now).
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The field must begin the line, and std::stol skips the blanks after it and stops at the
    // unit: "VmHWM:   52340 kB" gives 52340. A field that is not found gives 0.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return 0;
}

// The sealing and the upload of the hour's copy (a .m4a, so it is sealed as it
// is) to a local stand-in that counts the bytes and keeps none.
void BM_SealAndUpload(benchmark::State& state) {
    const fs::path copy = hourLongCopy();
    httplib::Server server;
    std::size_t received = 0;
    server.Put(R"(/recordings/([^/]+))",
               [&](const httplib::Request&, httplib::Response& out, const httplib::ContentReader& reader) {
                   // The body is taken piece by piece and dropped. The server shares this process,
                   // so a body kept here would count towards the peak memory measured below.
                   reader([&](const char*, std::size_t length) {
                       received += length;
                       return true;
                   });
                   out.set_content(std::string(R"({"key":"users/u/)") + "x.nsa\"}", "application/json");
               });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();

    HttpClient::Options options;
    options.allowLoopbackHttp = true;
    HttpClient http(options);
    SerialQueue work("bench.archive");
    FakeClock clock;
    HttpCloudflareR2Uploader uploader({http, work, clock, [] { return std::optional<SecretBytes>(); },
                                       [] { return false; }, {}, bench::workFolder() / "private"});
    const SecretBytes key(std::string(32, '\x11'));
    CloudflareR2Uploader::Request request{copy, Uuid::random(), "", "", "", "",
                                          "http://127.0.0.1:" + std::to_string(port), "token"};
    long peak = 0;
    for (auto _ : state) {
        // Writing 5 to clear_refs resets the kernel's peak figure to the present resident size.
        // Without it VmHWM would still hold an earlier high, such as one from encoding the copy.
        // The temporary stream is flushed and closed at the end of its statement, so the reset is
        // done before the upload begins.
        const long before = statusKilobytes("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5";
        bool toService = false;
        uploader.prepareAndRoute(request, false, key, toService);
        // Keeps the worst iteration's growth: 60,000 kB before and a peak of 66,144 kB make 6,144
        // kB, reported as 6 MB.
        peak = std::max(peak, statusKilobytes("VmHWM:") - before);
    }
    state.counters["peak_extra_MB"] = double(peak) / 1024.0;
    // The total is divided by the iterations, so three uploads of 45 MiB together report 15.
    state.counters["uploaded_MB"] = double(received) / state.iterations() / (1 << 20);
    // The server thread uses locals of this function by reference, so it has to be stopped and
    // joined before they go out of scope.
    server.stop();
    thread.join();
}
BENCHMARK(BM_SealAndUpload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Gives the archiver fixed answers about sync: a 32-byte key is stored, no question is open and no
// recording is excluded.
class NoSyncFacts final : public ArchiveSyncFacts {
public:
    std::optional<SecretBytes> storedLibraryKey() const override { return SecretBytes(std::string(32, 'k')); }
    bool libraryQuestionOpen() const override { return false; }
    std::set<std::string> excludedIds() const override { return {}; }
    void clearExpired(const Uuid&) override {}
};

// A library of 1,000 recordings, every one archived sealed or without audio here.
void BM_ArchiverWithNothingToDo(benchmark::State& state) {
    const fs::path root = bench::workFolder() / "library";
    AppPaths paths = AppPaths::underRoot(root);
    UserDefaults defaults{fs::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    FakeClock clock;
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, clock};
    // The token and the switch are both set, so the run measured is one with archiving turned on.
    settings.setApiToken("token");
    settings.setArchiveRecordings(true);
    AccountManager account{settings};
    RecordingStore store{paths, clock, defaults};
    // Recordings lie a minute apart going back, the last 59,940 s before the clock's time. Even
    // ones are marked as synced; odd ones are not, but no audio file is written here for them.
    // Adding to the store happens before the loop and is not timed.
    for (int i = 0; i < 1000; ++i) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = "Meeting " + std::to_string(i);
        r.createdAt = clock.now().adding(-60.0 * i);
        r.localAudioURL = paths.recordings() / (r.id.toString() + ".m4a");
        r.isSyncedToR2 = i % 2 == 0;
        r.r2RemotePath = "users/u/" + r.id.toString() + ".nsa";
        store.add(r);
    }
    NoSyncFacts sync;
    HttpClient http;
    SerialQueue work("bench.archiver");
    // The suppliers that BM_SealAndUpload fills with lambdas are left empty here, so this setup
    // suits only a run that uploads nothing.
    HttpCloudflareR2Uploader uploader({http, work, clock, {}, {}, {}, root / "private"});
    AudioArchiver archiver({store, settings, account, sync, uploader, "https://127.0.0.1:9"});
    for (auto _ : state) archiver.archivePending();
    // A run that took up a recording would measure something else, so the result is then marked as
    // an error.
    if (archiver.isArchiving()) state.SkipWithError("something was archived");
}
// With no fixed iteration count, the library may call the function several times to settle on one,
// and each call builds its 1,000 recordings anew.
BENCHMARK(BM_ArchiverWithNothingToDo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace nembit

// The input files are made on first use, so a filtered run prepares only those its chosen
// benchmarks need.
BENCHMARK_MAIN();
