// Sync sealing and documents at the sizes the app meets: 1 MiB in memory
// against raw AES-256-GCM (what `openssl speed -evp aes-256-gcm` measures),
// a 200 MB recording sealed file to file against copying it plus sealing it
// in memory, and a three-hour recording's document (2,000 speaker segments,
// about 1 MB) encoded, decoded and merged.

#include "base/Uuid.h"
#include "platform/crypto/AesGcm.h"
#include "platform/crypto/SecureRandom.h"
#include "sync/crypto/FileRewrite.h"
#include "library/sync/SyncCoding.h"
#include "sync/crypto/SyncCrypto.h"
#include "library/sync/SyncDocument.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The buffer size shared by the benchmarks and reports. Throughput figures are computed from it,
// so a changed size changes the data and the rates together.
constexpr std::size_t kMiB = 1 << 20;

// Made on first use and kept for the whole run, so data sealed in one call can be opened in
// another with the same key.
const SecretBytes& libraryKey() {
    static const SecretBytes key = SyncCrypto::newKeyData();
    return key;
}

// Random bytes drawn once, then handed out by reference. The reports in main call this before the
// benchmarks run, so drawing the bytes is not timed in a benchmark loop.
const std::string& mebibyte() {
    static const std::string bytes = SecureRandom::bytes(kMiB);
    return bytes;
}

const Uuid kId = Uuid::random();

// ---- In memory ----

void BM_RawAesGcm(benchmark::State& state) {
    const SecretBytes key = SecureRandom::secret(32);
    const std::string nonce(12, 'n');
    // The ciphertext is as long as the plaintext and GCM adds a 16-byte tag, hence the extra 16.
    // Allocated outside the loop, so the raw figure holds no allocation.
    std::string out(kMiB + 16, '\0');
    for (auto _ : state) {
        AesGcm::sealInto(key, nonce, "aad", mebibyte(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_RawAesGcm);

void BM_SealItem(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(SyncCrypto::sealItem(mebibyte(), SyncKind::recording, kId, libraryKey()));
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_SealItem);

void BM_OpenItem(benchmark::State& state) {
    // Sealed once before the loop, so only opening is timed. Key, kind and id match those passed
    // to openItem below.
    const std::string sealed = SyncCrypto::sealItem(mebibyte(), SyncKind::recording, kId, libraryKey());
    for (auto _ : state) benchmark::DoNotOptimize(SyncCrypto::openItem(sealed, SyncKind::recording, kId, libraryKey()));
    state.SetBytesProcessed(state.iterations() * kMiB);
}
BENCHMARK(BM_OpenItem);

void BM_SealAudioInMemory16MiB(benchmark::State& state) {
    std::string plain;
    for (int i = 0; i < 16; ++i) plain += mebibyte();
    for (auto _ : state) benchmark::DoNotOptimize(SyncCrypto::sealAudio(plain, libraryKey(), kId));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_SealAudioInMemory16MiB);

void BM_OpenAudioInMemory16MiB(benchmark::State& state) {
    std::string plain;
    for (int i = 0; i < 16; ++i) plain += mebibyte();
    const std::string sealed = SyncCrypto::sealAudio(plain, libraryKey(), kId);
    for (auto _ : state) benchmark::DoNotOptimize(SyncCrypto::openAudio(sealed, libraryKey(), kId));
    state.SetBytesProcessed(state.iterations() * plain.size());
}
BENCHMARK(BM_OpenAudioInMemory16MiB);

// 1,000 items of 50 KB, each with its own derived key.
void BM_Seal1000ItemsOf50KB(benchmark::State& state) {
    // The first 50,000 bytes of the shared buffer. One iteration seals this under all 1,000 ids,
    // so the reported time is for 50 MB in 1,000 calls, not for one item.
    const std::string item = mebibyte().substr(0, 50 * 1000);
    std::vector<Uuid> ids(1000);
    for (auto& id : ids) id = Uuid::random();
    for (auto _ : state)
        for (const auto& id : ids) benchmark::DoNotOptimize(SyncCrypto::sealItem(item, SyncKind::recording, id, libraryKey()));
}
BENCHMARK(BM_Seal1000ItemsOf50KB)->Unit(benchmark::kMillisecond);

// ---- Documents ----

SyncDocument threeHourDocument(std::uint64_t seed, const char* updated) {
    // The seed picks only the words. The same seed gives the same texts on each run, and another
    // seed gives other texts.
    std::mt19937_64 random(seed);
    static const char* kWords[] = {"we", "should", "ship", "the", "release", "before", "friday", "budget",
                                   "customer", "roadmap", "question", "design", "review", "numbers"};
    JSONValue::Array segments;
    // 2,000 segments, one every 5.4 s, make the 10,800 s given as the duration below. The last one
    // starts at 10,794.6 s and ends at 10,799.7 s.
    for (int i = 0; i < 2000; ++i) {
        std::string text;
        // Stops at the first length of 380 or more. The longest word with its space is 9
        // characters, so a text has 380 to 388.
        while (text.size() < 380) {
            // 14 is the number of entries in kWords and must change with that list.
            text += kWords[random() % 14];
            text += ' ';
        }
        // Seeded with the segment's index, not the document's seed, so segment 7 has the same id
        // in each document built here. The merge benchmark depends on this.
        std::mt19937_64 ids(static_cast<std::uint64_t>(i));
        std::array<std::uint8_t, 16> bytes{};
        for (auto& b : bytes) b = static_cast<std::uint8_t>(ids());
        segments.push_back(JSONValue::Object{
            {"id", Uuid(bytes).toLowerString()},
            {"speakerName", "Speaker " + std::to_string(i % 4 + 1)},
            {"speakerInitial", "S"},
            {"startTime", i * 5.4},
            {"endTime", i * 5.4 + 5.1},
            {"text", text},
            {"isImportant", i % 17 == 0},
            {"updatedAt", SyncCoding::dateString(*parseISO8601Date(updated))},
        });
    }
    SyncDocument d;
    // The parse result is dereferenced directly, so the argument must be a date that
    // parseISO8601Date accepts.
    d.updatedAt = *parseISO8601Date(updated);
    d.value = {{"title", "Quarterly planning"}, {"duration", 10800.0}, {"speakerSegments", std::move(segments)}};
    // Only the title and the segments carry a stamp of their own; the duration has none.
    d.stamps = {{"title", d.updatedAt}, {"speakerSegments", d.updatedAt}};
    return d;
}

void BM_DocumentEncode(benchmark::State& state) {
    const SyncDocument d = threeHourDocument(1, "2025-03-14T09:26:53.589Z");
    std::size_t size = 0;
    // The size is kept for the counter after the loop, which shows how large the encoded document
    // is.
    for (auto _ : state) size = d.encoded().size();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_DocumentEncode)->Unit(benchmark::kMillisecond);

void BM_DocumentDecode(benchmark::State& state) {
    const std::string bytes = threeHourDocument(1, "2025-03-14T09:26:53.589Z").encoded();
    for (auto _ : state) benchmark::DoNotOptimize(SyncDocument::decode(bytes));
}
BENCHMARK(BM_DocumentDecode)->Unit(benchmark::kMillisecond);

void BM_DocumentMerge(benchmark::State& state) {
    // Same segment ids, different texts; the remote copy is newer.
    const SyncDocument local = threeHourDocument(1, "2025-03-14T09:26:53.589Z");
    // Seed 2 gives other words under the same ids, and the date is about 33 minutes after the
    // local one.
    const SyncDocument remote = threeHourDocument(2, "2025-03-14T10:00:00.000Z");
    // Of the lists named here, only speakerSegments occurs in the two documents.
    const std::map<std::string, SyncListRule> rules{{"actionItems", {}},
                                                    {"chatMessages", {std::string("timestamp")}},
                                                    {"highlights", {std::string("timestamp")}},
                                                    {"speakerSegments", {std::string("startTime")}}};
    for (auto _ : state) benchmark::DoNotOptimize(SyncDocument::merge(local, remote, rules, {}));
}
BENCHMARK(BM_DocumentMerge)->Unit(benchmark::kMillisecond);

// ---- File to file, 200 MB ----

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// On Linux ru_maxrss is in KiB. It is a peak that never falls, so a difference of two readings
// shows growth only beyond the highest point reached so far.
long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Times three things over the same amount of data: sealing a file to a file, copying it, and
// sealing in memory. A ratio of 1.0 means that sealing the file costs as much as the other two
// together.
void fileToFileReport() {
    // The random part of the name keeps two runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("nembit-bench-" + Uuid::random().toLowerString());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const fs::path source = dir / "recording.m4a";
    constexpr std::size_t kSize = 200 * 1000 * 1000;
    {
        // The inner scope closes the stream, and so flushes it, before the file is read for
        // sealing. 190 full blocks and a last one of 770,560 bytes make 200,000,000.
        std::ofstream out(source, std::ios::binary);
        for (std::size_t written = 0; written < kSize; written += kMiB)
            out.write(mebibyte().data(), static_cast<std::streamsize>(std::min(kMiB, kSize - written)));
    }
    // Read after the source is written, so the shared buffer already counts in the peak and not in
    // the growth.
    const long rssBefore = maxRssKiB();
    auto start = Clock::now();
    SyncCrypto::sealAudioFile(source, dir / "recording.nsa", libraryKey(), kId);
    const double sealFile = seconds(start);
    const long rssGrowth = maxRssKiB() - rssBefore;

    start = Clock::now();
    rewriteFileThroughHandles(source, dir / "copy.m4a", [](const ByteReader& read, const ByteWriter& write) {
        std::string block;
        // An empty block marks the end of the file, so the first read comes before the test and
        // nothing empty is written.
        for (read(block, kMiB); !block.empty(); read(block, kMiB)) write(block);
    });
    const double copy = seconds(start);

    // Sealing the same bytes in memory, a chunk at a time, with no file in the way.
    start = Clock::now();
    // Whole buffers only: 191 rounds seal 200,278,016 bytes, about 0.14% more than the file holds.
    for (std::size_t done = 0; done < kSize; done += kMiB)
        benchmark::DoNotOptimize(SyncCrypto::sealItem(mebibyte(), SyncKind::recording, kId, libraryKey()));
    const double sealMemory = seconds(start);
    fs::remove_all(dir);

    std::printf("NSA1 200 MB file to file: %.0f ms; copy %.0f ms + in-memory sealing %.0f ms = %.0f ms; ratio %.2f "
                "(target <= 1.2); peak memory growth %ld KiB (two chunks = %zu KiB)\n",
                sealFile * 1e3, copy * 1e3, sealMemory * 1e3, (copy + sealMemory) * 1e3,
                sealFile / (copy + sealMemory), rssGrowth, 2 * (kMiB + 16) / 1024);
}

// One core, 1 MiB buffers: raw EVP against sealing and opening an item.
void inMemoryRatioReport() {
    // This thread's CPU time, so other work on a shared machine does not count.
    auto cpuSeconds = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    // Runs once untimed to warm up, then repeats until a second of CPU time has passed. The clock
    // is read again for the division, so the last run's overshoot counts: 2,000 runs in 1.0 s give
    // about 2.1 GB/s.
    auto rate = [&](const std::function<void()>& run) {
        run();
        int n = 0;
        const double start = cpuSeconds();
        while (cpuSeconds() - start < 1.0) {
            run();
            ++n;
        }
        return n * static_cast<double>(kMiB) / (cpuSeconds() - start);
    };
    const SecretBytes key = SecureRandom::secret(32);
    std::string out(kMiB + 16, '\0');
    const double raw = rate([&] { AesGcm::sealInto(key, std::string(12, 'n'), "aad", mebibyte(), out.data()); });
    const double seal = rate([&] { benchmark::DoNotOptimize(SyncCrypto::sealItem(mebibyte(), SyncKind::recording, kId, libraryKey())); });
    const std::string sealed = SyncCrypto::sealItem(mebibyte(), SyncKind::recording, kId, libraryKey());
    const double open = rate([&] { benchmark::DoNotOptimize(SyncCrypto::openItem(sealed, SyncKind::recording, kId, libraryKey())); });
    // These ratios compare rates, so higher is better, while in the file report lower is better.
    std::printf("In memory, 1 MiB: raw AES-256-GCM %.2f GB/s; sealItem %.2f GB/s (ratio %.2f); openItem %.2f GB/s "
                "(ratio %.2f); target >= 0.9\n",
                raw / 1e9, seal / 1e9, seal / raw, open / 1e9, open / raw);
}

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows. Anything left over ends the program here, before
    // the slow reports start.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The file figures first, while the process's peak memory is still small.
    nembit::fileToFileReport();
    // Both reports are plain calls, not registered benchmarks, so a benchmark filter does not skip
    // them.
    nembit::inMemoryRatioReport();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
