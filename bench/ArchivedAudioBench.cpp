// Archived audio and the Sync section's refresh: a 100 MB sealed archive copy
// opened into the recording's place as a fetch does it, against copying the
// file, with the peak memory it adds; and the main-thread part of one pass of
// the section's refresh (a device list of five judged, a removed-by-sync
// list of 200 entries read, the rows built), the request itself left out.

#include "app/KeychainStore.h"
#include "base/AtomicFile.h"
#include "base/Base64.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "base/Uuid.h"
#include "library/sync/SyncRemovedStore.h"
#include "platform/crypto/SecureRandom.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "sync/account/SyncAccount.h"
#include "sync/account/SyncSettingsModel.h"
#include "sync/crypto/FileRewrite.h"
#include "sync/crypto/SyncCrypto.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1 << 20;

double seconds(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

long maxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

fs::path privateFolder() {
    const fs::path dir = fs::temp_directory_path() / ("nembit-bench-" + Uuid::random().toLowerString());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
}

void openingReport() {
    const fs::path dir = privateFolder();
    const SecretBytes key = SyncCrypto::newKeyData();
    const Uuid id = Uuid::random();
    constexpr std::size_t kSize = 100 * 1000 * 1000;
    const std::string block = SecureRandom::bytes(kMiB);
    const fs::path plain = dir / "plain.m4a";
    {
        std::ofstream out(plain, std::ios::binary);
        for (std::size_t written = 0; written < kSize; written += kMiB)
            out.write(block.data(), static_cast<std::streamsize>(std::min(kMiB, kSize - written)));
    }
    const fs::path downloads = dir / "Downloads";
    const fs::path recordings = dir / "Recordings";
    fs::create_directories(downloads);
    fs::create_directories(recordings);
    const fs::path download = downloads / "archive.download";
    SyncCrypto::sealAudioFile(plain, download, key, id);

    // Rounds of one opening and one copy each, as the machine is shared: the ratio of each round,
    // taken over the same seconds, and its least, middle and most.
    constexpr int kRounds = 7;
    const long rssBefore = maxRssKiB();
    std::vector<double> opens, copies, ratios;
    for (int round = 0; round < kRounds; ++round) {
        // As a fetch does it: opened beside the download, then moved into place.
        auto start = Steady::now();
        const fs::path opened = downloads / ("nembit-opened-" + Uuid::random().toString());
        const fs::path placed = recordings / "talk.m4a";
        SyncCrypto::openAudioFile(download, opened, key, id);
        moveWithoutReplacing(opened, placed);
        opens.push_back(seconds(start));
        fs::remove(placed);

        // Outside the timing, as the opened file's removal is: freeing 100 MB is no part of a copy.
        fs::remove(dir / "copy.nsa");
        start = Steady::now();
        rewriteFileThroughHandles(download, dir / "copy.nsa", [](const ByteReader& read, const ByteWriter& write) {
            std::string chunk;
            for (read(chunk, kMiB); !chunk.empty(); read(chunk, kMiB)) write(chunk);
        });
        copies.push_back(seconds(start));
        ratios.push_back(opens.back() / copies.back());
    }
    const long rssGrowth = maxRssKiB() - rssBefore;
    fs::remove_all(dir);
    auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("Archived audio, 100 MB sealed copy opened into place: %.0f ms; copying the file %.0f ms (medians of "
                "%d rounds); ratio %.2f/%.2f/%.2f (min/median/max, target <= 1.3); peak memory growth %ld KiB (the "
                "chunks held at once = %zu KiB)\n",
                middle(opens) * 1e3, middle(copies) * 1e3, kRounds, *std::min_element(ratios.begin(), ratios.end()),
                middle(ratios), *std::max_element(ratios.begin(), ratios.end()), rssGrowth,
                SyncCrypto::kAudioChunksHeldWhileOpening * (kMiB + 16) / 1024);
}

// One computer with sync on: its keys in an in-memory keyring, 200 entries set aside.
struct RefreshRig {
    RefreshRig()
        : dir(privateFolder()), keychain(std::make_shared<MemorySecretBackend>(), nullptr), defaults(""),
          removed(dir / "removed-by-sync.json", dir / "Removed by sync") {
        keychain.write(base64::encode(SyncCrypto::newKeyData().view()), std::string(SyncAccount::keyItemPrefix) + "u1");
        keychain.write(self.toString(), std::string(SyncAccount::deviceIdItemPrefix) + "u1");
        for (int i = 0; i < 200; ++i)
            removed.keepPayload(i % 3 == 0 ? SyncKind::conversation : SyncKind::recording, Uuid::random(),
                                "Weekly planning " + std::to_string(i), R"({"title":"Weekly planning"})",
                                Date{800000000.0 + i * 60});
        for (int i = 0; i < 5; ++i) {
            SyncDevice d;
            d.deviceId = i == 0 ? self : Uuid::random();
            d.name = "Computer " + std::to_string(i);
            d.status = i == 4 ? "pending" : "trusted";
            d.createdAt = "2026-03-03T12:00:00.000Z";
            devices.push_back(d);
        }
        SyncAccount::Dependencies deps;
        deps.userId = [] { return std::optional<std::string>("u1"); };
        deps.keychain = &keychain;
        deps.defaults = &defaults;
        deps.clock = &clock;
        deps.removedItems.removed = [this] { return removed; };
        account = std::make_unique<SyncAccount>(std::move(deps));
        model = std::make_unique<SyncSettingsModel>(*account, clock);
    }
    ~RefreshRig() {
        model.reset();
        account.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A list that differs from the last, as a changed device list would, five seconds on.
    void judgeDevices(benchmark::IterationCount pass) {
        auto list = devices;
        list.back().name = std::to_string(pass);
        clock.advance(std::chrono::seconds(5));
        account->applyDeviceList(std::move(list), {std::string("u1"), self, clock.now()});
    }

    fs::path dir;
    FakeClock clock;
    KeychainStore keychain;
    UserDefaults defaults;
    SyncRemovedStore removed;
    Uuid self = Uuid::random();
    std::vector<SyncDevice> devices;
    std::unique_ptr<SyncAccount> account;
    std::unique_ptr<SyncSettingsModel> model;
};

void BM_SectionRefreshPass(benchmark::State& state) {
    RefreshRig rig;
    for (auto _ : state) {
        rig.judgeDevices(state.iterations());
        rig.account->refreshRemoved();
        benchmark::DoNotOptimize(rig.model->deviceRows());
        benchmark::DoNotOptimize(rig.model->pendingDevices());
        benchmark::DoNotOptimize(rig.model->removedRows());
        benchmark::DoNotOptimize(rig.model->looseAudioRow());
    }
    state.counters["entries"] = static_cast<double>(rig.account->removed().size());
}
BENCHMARK(BM_SectionRefreshPass)->Unit(benchmark::kMillisecond);

// The pass in its three parts.
void BM_RefreshPassDeviceList(benchmark::State& state) {
    RefreshRig rig;
    for (auto _ : state) rig.judgeDevices(state.iterations());
}
BENCHMARK(BM_RefreshPassDeviceList)->Unit(benchmark::kMillisecond);

void BM_RefreshPassRemovedList(benchmark::State& state) {
    RefreshRig rig;
    for (auto _ : state) rig.account->refreshRemoved();
}
BENCHMARK(BM_RefreshPassRemovedList)->Unit(benchmark::kMillisecond);

void BM_RefreshPassRows(benchmark::State& state) {
    RefreshRig rig;
    rig.account->refreshRemoved();
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.model->deviceRows());
        benchmark::DoNotOptimize(rig.model->removedRows());
    }
}
BENCHMARK(BM_RefreshPassRows)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace nembit

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The file figures first, while the process's peak memory is still small.
    nembit::openingReport();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
