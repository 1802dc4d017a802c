// The app's own program quit while it transcribes a long recording: the process ends soon after,
// and cleanly, instead of running on until the transcription is done.
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "app/TranscriptionQuality.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/UserDefaults.h"
#include "library/AudioRecordingSession.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "library/RecordingStore.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "support/AudioFixtures.h"
#include "support/SpeechFixture.h"
#include "support/TempDir.h"
#include "support/WhisperModelWriter.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// The app's program with an environment of the test's, its standard output read line by line with a bound.
class AppProcess {
public:
    explicit AppProcess(const std::vector<std::string>& environment) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::vector<std::string> variables = environment;
        std::vector<char*> env;
        for (auto& v : variables) env.push_back(v.data());
        env.push_back(nullptr);
        std::string program = NEMBIT_APP;
        char* argv[] = {program.data(), nullptr};
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, env.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~AppProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    bool started() const { return pid_ > 0 && out_ >= 0; }

    // The first line holding `fragment`, read within `bound`; empty when none came. Every line read is kept.
    std::string waitForLine(const std::string& fragment, std::chrono::milliseconds bound) {
        const auto until = Steady::now() + bound;
        for (;;) {
            for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                lines_.push_back(line);
                if (line.find(fragment) != std::string::npos) return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now());
            if (left.count() <= 0 || !readSome(left)) return {};
        }
    }
    std::string output() {
        waitForLine("\n", 0ms); // takes in what has arrived
        std::string all;
        for (const auto& line : lines_) all += line + "\n";
        return all + pending_;
    }

    void signal(int number) const { ::kill(pid_, number); }
    // The exit status once the process has ended within `bound`; none when it runs on.
    std::optional<int> waitForExit(std::chrono::milliseconds bound) {
        const auto until = Steady::now() + bound;
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            if (Steady::now() >= until) return std::nullopt;
            // Draining the pipe keeps a chatty process from blocking on a full one.
            readSome(10ms);
        }
    }

private:
    bool readSome(std::chrono::milliseconds bound) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, int(bound.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t got = ::read(out_, buffer, sizeof buffer);
        if (got <= 0) {
            // The other end is closed: no more lines, so a wait for one ends with its bound.
            std::this_thread::sleep_for(std::min(bound, std::chrono::milliseconds(10)));
            return false;
        }
        pending_.append(buffer, std::size_t(got));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

// A private home for the app: a long meeting in its library and in its transcription queue, as a quit
// in the middle of transcribing leaves them, the fast model on the disk, and the fast model chosen.
struct Home {
    test::TempDir root;
    const std::string dataHome = (root / "data").string(), configHome = (root / "config").string();
    AppPaths paths = AppPaths::fromEnvironment([this](const char* name) -> const char* {
        if (std::string_view(name) == "XDG_DATA_HOME") return dataHome.c_str();
        if (std::string_view(name) == "XDG_CONFIG_HOME") return configHome.c_str();
        return nullptr;
    });

    // The sentence with a pause after it, over and over, for `minutes`.
    void addMeeting(const Uuid& id, int minutes) {
        const auto sentence = test::readWavSamples(test::renderSpeech(root / "speech", test::kSpokenSentence));
        std::vector<std::int16_t> samples;
        while (samples.size() < std::size_t(16000) * 60 * std::size_t(minutes)) {
            samples.insert(samples.end(), sentence.begin(), sentence.end());
            samples.resize(samples.size() + 8000, 0);
        }
        AudioRecordingSession meeting;
        meeting.id = id;
        meeting.title = "Long meeting";
        meeting.createdAt = Clock::system().now();
        meeting.duration = double(samples.size()) / 16000.0;
        meeting.localAudioURL = paths.recordings() / "Long meeting.wav";
        test::writeWav(meeting.localAudioURL, samples, 16000, 1);
        meeting.fileSizeBytes = std::int64_t(fs::file_size(meeting.localAudioURL));

        paths.prepareAtStart(Clock::system().now().unixSeconds());
        UserDefaults defaults(paths.userDefaultsFile());
        KeychainStore keychain(std::make_shared<MemorySecretBackend>(), nullptr);
        AppSettings settings(defaults, keychain, [] { return std::vector<std::string>{}; }, Clock::system());
        settings.setTranscriptionQuality(std::string(transcriptionQuality::rawValue(TranscriptionQuality::fast)));
        RecordingStore store(paths, Clock::system(), defaults);
        ASSERT_TRUE(store.add(meeting));
        DefaultsTranscriptionQueueLedger(defaults).save({TranscriptionQueueItem{id, "Meeting", Clock::system().now(), 1}});
        ASSERT_TRUE(defaults.flush());
    }

    // A model of random weights, a few layers deep, in the fast model's place with the checksum a
    // download leaves.
    void addFastModel() {
        OnDeviceSpeechEngine engine({paths.documents(), "http://127.0.0.1:9", {}, {}, nullptr});
        const std::string name = "openai_whisper-base.en";
        const std::string file = OnDeviceSpeechEngine::hubFiles(name).front();
        const fs::path model = *engine.modelFolderURL(name) / file;
        test::writeFile(model, test::busyWhisperModel());
        test::writeFile(*engine.downloadMetadataFolderURL(name) / (file + ".metadata"),
                        "main\n" + WhisperModelDownloader::sha256Hex(model) + "\n1.0\n");
        ASSERT_TRUE(engine.isModelDownloaded(name));
    }

    // The home and the runtime folder are the test's (the sound server stays the one the tests share);
    // nothing leaves this computer: every request goes to a closed port on 127.0.0.1.
    std::vector<std::string> environment() const {
        const std::vector<std::string> proxies = {"https_proxy", "HTTPS_PROXY", "http_proxy",
                                                  "HTTP_PROXY",  "ALL_PROXY",   "all_proxy"};
        std::vector<std::string> replaced = {"HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                             "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "PULSE_SERVER",    "no_proxy",
                                             "NO_PROXY",       "NEMBIT_SIMULATED_CARD"};
        replaced.insert(replaced.end(), proxies.begin(), proxies.end());
        std::vector<std::string> env;
        for (char** v = environ; *v; ++v) {
            const std::string variable = *v;
            if (std::find(replaced.begin(), replaced.end(), variable.substr(0, variable.find('='))) == replaced.end())
                env.push_back(variable);
        }
        if (const char* shared = std::getenv("XDG_RUNTIME_DIR"))
            env.push_back("PULSE_SERVER=unix:" + (fs::path(shared) / "pulse" / "native").string());
        fs::create_directories(root / "runtime");
        fs::permissions(root / "runtime", fs::perms::owner_all);
        env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
        env.push_back("HOME=" + root.path().string());
        env.push_back("XDG_DATA_HOME=" + dataHome);
        env.push_back("XDG_CONFIG_HOME=" + configHome);
        env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
        env.push_back("XDG_STATE_HOME=" + (root / "state").string());
        for (const auto& proxy : proxies) env.push_back(proxy + "=http://127.0.0.1:9");
        return env;
    }
};

// Mended: the window went at once, but the process ran on until the transcription was done.
TEST(AppProcessQuitTest, QuittingWhileALongMeetingIsTranscribedEndsTheProcessSoonAndCleanly) {
    Home home;
    const Uuid id = Uuid::random();
    ASSERT_NO_FATAL_FAILURE(home.addMeeting(id, 10));
    ASSERT_NO_FATAL_FAILURE(home.addFastModel());

    AppProcess app(home.environment());
    ASSERT_TRUE(app.started());
    const std::string transcribing = app.waitForLine("[nembit] transcribing ", 120s);
    ASSERT_FALSE(transcribing.empty()) << "the queue never started on the meeting:\n" << app.output();
    EXPECT_NE(transcribing.find("with openai_whisper-base.en"), std::string::npos) << transcribing;

    // A logout or Ctrl+C quits as the menu's Quit does.
    const auto quitAt = Steady::now();
    app.signal(SIGTERM);
    const auto status = app.waitForExit(20s);
    const double seconds = std::chrono::duration<double>(Steady::now() - quitAt).count();
    ASSERT_TRUE(status) << "still running 20 s after the quit:\n" << app.output();
    EXPECT_LT(seconds, 10.0) << app.output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "ended with status " << *status << " after the quit:\n" << app.output();
    EXPECT_EQ(app.output().find("[nembit] transcribed "), std::string::npos) << "the quit came after the transcription";
    EXPECT_EQ(app.output().find("background work was still running"), std::string::npos) << app.output();
}

} // namespace
} // namespace nembit
