// The card's import path against its floors:
// - choosing the pending files: 1,000 listed card files against a library of
//   5,000 recordings, beside one bare pass over the same record and folder;
// - importing a one-hour card recording through PocketImporter, beside
//   `ffmpeg -v error -i FILE -f null -` decoding the same file, and checking
//   the move kept the file's inode (a rename, no copy);
// - the sync run's progress texts during a one-hour Bluetooth copy: the tasks
//   it posts to the main executor, beside the 101 whole percents a copy can show.
#include "HourLongAudio.h"
#include "pocket/PocketCardSourceRig.h"
#include "pocket/transfer/PocketImporter.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace nembit::test {
namespace {

namespace fs = std::filesystem;

constexpr int kListed = 1000;
constexpr int kLibrary = 5000;
constexpr double kHour = 3600;

std::string cardName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "PH2501%02d%06d", 1 + i % 28, i);
    return name;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// ---- choosing the pending files

// The card source over a card listing 1,000 files, in a library of 5,000
// recordings: half the listed files in the imported record, the other half
// known only by their file names in the audio folder, so none is copied.
struct ThousandListedFiles : PocketCardSourceRig {
    void TestBody() override {}
    ThousandListedFiles() {
        SetUp();
        makeSource();
        auto c = card();
        std::vector<std::string> ids;
        fs::create_directories(paths.recordings());
        for (int i = 0; i < kLibrary; ++i) {
            const std::string name = cardName(i);
            if (i < kListed) c->files.push_back({"20250131", name, 60.5 + i, std::string()});
            if (i % 2 == 0 || i >= kListed) ids.push_back("20250131/" + name);
            const std::string stored = i < kListed && i % 2 == 1
                                           ? "Pocket_1738315800_20250131_" + name + ".mp3"
                                           : "Meeting " + std::to_string(i) + ".m4a";
            writeFile(paths.recordings() / stored, "");
        }
        defaults.setStringArray(PocketHardwareAudioProvider::importedStorageKey, ids);
        connectPaired();
        pump([&] { return source->cardFiles().size() == kListed && workers.busy() == 0; }, 600);
    }
    ~ThousandListedFiles() override { TearDown(); }
    PocketHardwareAudioProvider& pocket() { return *source; }
    UserDefaults& settings() { return defaults; }
    fs::path recordings() const { return paths.recordings(); }
    const fs::path& folder() const { return dir.path(); }
};

// Built once and never taken down; its folder is removed at exit.
ThousandListedFiles& listedRig() {
    static auto* r = new ThousandListedFiles;
    static const bench::RemovedAtExit folder(r->folder());
    return *r;
}

// Counts the times a folder is opened for listing.
class FolderOpens {
public:
    explicit FolderOpens(const fs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~FolderOpens() { ::close(fd_); }
    // Opens of the folder itself since the last call.
    int take() {
        int opens = 0;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const auto n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if ((event->mask & IN_ISDIR) && event->len == 0) ++opens;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

private:
    int fd_;
};

double floorSelectionSeconds = 0;
double floorRecordReadSeconds = 0;

// The least any selection must do: read the record once, list the folder
// once, and look each listed file up.
void BM_FloorChoosePending(benchmark::State& state) {
    auto& rig = listedRig();
    const auto& listed = rig.pocket().cardFiles();
    double total = 0, recordTotal = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto stored = rig.settings().stringArray(PocketHardwareAudioProvider::importedStorageKey).value_or(
            std::vector<std::string>{});
        const std::unordered_set<std::string> record(stored.begin(), stored.end());
        recordTotal += seconds(start);
        std::unordered_set<std::string> names;
        if (DIR* dir = ::opendir(rig.recordings().c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                // "Pocket_<seconds>_<date>_<name>.mp3" marks "date/name".
                const std::string_view name = entry->d_name;
                const auto second = name.find('_', name.find('_') + 1);
                const auto dot = name.rfind('.');
                if (name.starts_with("Pocket_") && second != name.npos && dot != name.npos && dot > second) {
                    std::string mark(name.substr(second + 1, dot - second - 1));
                    if (const auto under = mark.find('_'); under != mark.npos) mark[under] = '/';
                    names.insert(std::move(mark));
                }
            }
            ::closedir(dir);
        }
        std::size_t pending = 0;
        for (const auto& file : listed)
            if (!record.count(file.id()) && !names.count(file.id())) ++pending;
        benchmark::DoNotOptimize(pending);
        total += seconds(start);
    }
    floorSelectionSeconds = total / static_cast<double>(state.iterations());
    floorRecordReadSeconds = recordTotal / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FloorChoosePending)->Unit(benchmark::kMillisecond);

void BM_ChoosePendingFiles(benchmark::State& state) {
    auto& rig = listedRig();
    if (rig.pocket().cardFiles().size() != kListed) {
        state.SkipWithError("the listing did not arrive");
        return;
    }
    FolderOpens opens(rig.recordings());
    double total = 0;
    int folderOpens = 0;
    std::size_t pending = 0;
    for (auto _ : state) {
        opens.take();
        const auto start = std::chrono::steady_clock::now();
        pending = rig.pocket().notYetImportedCount();
        total += seconds(start);
        folderOpens = std::max(folderOpens, opens.take());
    }
    if (pending != 0) state.SkipWithError("the selection found files the library holds");
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["ms"] = mean * 1e3;
    state.counters["x floor"] = floorSelectionSeconds > 0 ? mean / floorSelectionSeconds : 0;
    state.counters["folder listings per run"] = folderOpens;
    // A bound, not a count: how many reads of the record the run's time could hold.
    state.counters["record reads at most"] = floorRecordReadSeconds > 0 ? std::floor(mean / floorRecordReadSeconds) : 0;
}
BENCHMARK(BM_ChoosePendingFiles)->Unit(benchmark::kMillisecond);

// ---- importing a one-hour card recording

double floorDecodeSeconds = 0;

void BM_FloorFfmpegDecode(benchmark::State& state) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + bench::hourOfCardAudio().string() + "' -f null -";
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg did not decode the file");
        total += seconds(start);
    }
    floorDecodeSeconds = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FloorFfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

void BM_ImportHourLongCardRecording(benchmark::State& state) {
    const fs::path copies = bench::workFolder() / "copies";
    const fs::path audio = bench::workFolder() / "Recordings";
    fs::create_directories(copies);
    const PocketFile file{"20250131", "PH250131101500", kHour};
    double total = 0;
    int renamed = 0, runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path copied = copies / "pocket-transfer.mp3";
        fs::copy_file(bench::hourOfCardAudio(), copied, fs::copy_options::overwrite_existing);
        struct stat before {};
        ::stat(copied.c_str(), &before);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto session = PocketImporter::importFile(copied, file, audio, Date::fromUnixSeconds(1738315800));
        total += seconds(start);
        state.PauseTiming();
        struct stat after {};
        ::stat(session.localAudioURL.c_str(), &after);
        if (after.st_ino == before.st_ino && after.st_dev == before.st_dev) ++renamed;
        if (std::abs(session.duration - kHour) > 1) state.SkipWithError("the import did not decode the whole hour");
        ++runs;
        fs::remove(session.localAudioURL);
        state.ResumeTiming();
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["x ffmpeg"] = floorDecodeSeconds > 0 ? mean / floorDecodeSeconds : 0;
    state.counters["moves that were renames"] = runs > 0 ? static_cast<double>(renamed) / runs : 0;
}
BENCHMARK(BM_ImportHourLongCardRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// ---- progress texts of a one-hour Bluetooth copy

// The card source over a card holding one hour-long recording, with the
// local network refused so the run copies it over Bluetooth; the run's
// main-thread tasks counted.
struct HourOverBluetooth : PocketCardSourceRig {
    void TestBody() override {}
    HourOverBluetooth() {
        SetUp();
        deleteAfterTransfer = false;
        localNetworkAllowed = [] { return false; };
        makeSource();
        auto c = card();
        addRecording(*c, "20250131", "PH250131101500", readFile(bench::hourOfCardAudio()));
    }
    ~HourOverBluetooth() override { TearDown(); }

    struct Outcome {
        std::size_t mainTasks = 0;     // the whole run, from the search on
        std::size_t copyMainTasks = 0; // while the Bluetooth copy was under way
        std::size_t progressTexts = 0;
        bool imported = false;
        bool overBluetooth = false;
    };
    // Connects and pumps until the run has imported the recording.
    Outcome run() {
        Outcome outcome;
        std::optional<std::string> lastStatus;
        bool copying = false;
        auto watch = source->changed.connect([&] {
            copying = source->copyRoute() == PocketCopyRoute::bluetooth;
            const auto& status = source->autoSyncStatus();
            if (status && status != lastStatus && status->starts_with("Copying over Bluetooth")) ++outcome.progressTexts;
            lastStatus = status;
        });
        auto drainMain = [&] {
            std::size_t ran = 0;
            for (bool before = copying; mainQueue.runOne(); before = copying) {
                ++ran;
                if (before || copying) ++outcome.copyMainTasks;
            }
            outcome.mainTasks += ran;
            return ran;
        };
        link->search(6);
        const auto wallLimit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        auto drain = [&] {
            const std::size_t main = drainMain();
            return linkQueue.drain() + main + background.drain();
        };
        for (;;) {
            if (drain() > 0) continue;
            if (log().find("installed ") != std::string::npos && workers.busy() == 0 && !source->isAutoSyncing()) {
                outcome.imported = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(workers.busy() > 0 ? 5 : 1));
            if (drain() > 0) continue;
            if (std::chrono::steady_clock::now() > wallLimit) break;
            clock.advance(Clock::Duration(0.25));
        }
        outcome.overBluetooth = log().find("falling back to Bluetooth") != std::string::npos;
        return outcome;
    }
};

void BM_BluetoothHourProgressPosts(benchmark::State& state) {
    HourOverBluetooth::Outcome outcome;
    for (auto _ : state) {
        HourOverBluetooth rig;
        outcome = rig.run();
    }
    if (!outcome.imported) state.SkipWithError("the run did not import the recording");
    if (!outcome.overBluetooth) state.SkipWithError("the run did not copy over Bluetooth");
    // Whole percents 0 to 100: the most texts a copy can show.
    constexpr double wholePercents = 101;
    state.counters["main tasks, whole run"] = static_cast<double>(outcome.mainTasks);
    state.counters["main tasks, copy"] = static_cast<double>(outcome.copyMainTasks);
    state.counters["progress texts"] = static_cast<double>(outcome.progressTexts);
    state.counters["x whole percents"] = static_cast<double>(outcome.copyMainTasks) / wholePercents;
}
BENCHMARK(BM_BluetoothHourProgressPosts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace nembit::test

BENCHMARK_MAIN();
