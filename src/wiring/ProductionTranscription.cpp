/*
 * Wires the speech engines to the app's consent, keys, account and temporary files. Transcription
 * jobs may run on any thread while those answers live on the main thread, so the access object
 * carries each question there and blocks for the reply. Installation sets up the on-device engine
 * at once and leaves a factory for the cloud engine. When that factory runs it clears old
 * temporary files, then builds the plan's service and the engine over the same access object.
 */
#include "wiring/ProductionTranscription.h"

#include "account/AccountManager.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "ai/AIConsentQuestion.h"
#include "ai/AIDestination.h"
#include "ai/AIProvider.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Log.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "platform/audio/AacFileEncoder.h"
#include "platform/http/HttpClient.h"
#include "transcription/CloudSTTEngine.h"
#include "transcription/CloudTranscriptionAccess.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "transcription/PlanTranscription.h"
#include "transcription/SpeechFileTranscriber.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// Runs `work` on the main thread and waits for its answer; at once when already there. Throws
// MainLoopStopped once the app has quit.
template <typename Work>
auto onMain(Work work) -> decltype(work()) {
    // Since the caller blocks, the main thread must not be waiting for that caller in turn, or
    // neither could go on.
    return answerFromMain<decltype(work())>(Executor::main(), std::move(work));
}

AIDestination destinationOf(TranscriptionEngineMode mode) {
    switch (mode) {
    case TranscriptionEngineMode::openAI: return AIDestination::openAIAudio;
    case TranscriptionEngineMode::elevenLabs: return AIDestination::elevenLabsAudio;
    case TranscriptionEngineMode::planElevenLabs:
    // The on-device mode shares the plan's answer only so that each mode returns something.
    // audioAllowed turns that mode away before asking. With no default label, a compiler that
    // checks switches can point out a newly added mode.
    case TranscriptionEngineMode::onDeviceWhisper: break;
    }
    return AIDestination::planElevenLabsAudio;
}

// The consent answers, the OpenAI key and the account, read on the main thread.
class LiveTranscriptionAccess final : public CloudTranscriptionAccess {
public:
    bool audioAllowed(TranscriptionEngineMode mode) override {
        if (!transcriptionEngineMode::isCloud(mode)) return false;
        return onMain([mode] { return AIConsent::shared().isAllowed(destinationOf(mode)); });
    }
    std::exception_ptr consentRequired(TranscriptionEngineMode mode) override {
        // The exception is made but not thrown, so the caller chooses when to raise it. It carries
        // the destination that still needs the user's consent.
        return std::make_exception_ptr(AIConsentRequired(destinationOf(mode)));
    }
    bool consumeUploadPermit(const fs::path& file) override {
        // The permit is looked up and used up in one visit to the main thread, so two uploads
        // cannot both interleave with the same check.
        return onMain([file] { return AIConsent::shared().consumeUploadPermit(AIDestination::planElevenLabsAudio, file); });
    }
    std::optional<std::string> openAIKey() override {
        // The key is copied into the answer on the main thread, so the caller holds a string of
        // its own that a later change of key does not touch.
        return onMain([] { return std::optional<std::string>(AIConnectionsManager::shared().key(AIProvider::openai)); });
    }
    bool isSignedIn() override { return onMain([] { return AccountManager::shared().isSignedIn(); }); }
    std::optional<Session> session() override {
        // Sign-in state, token and base address are read in one visit to the main thread. Separate
        // visits would let a sign-out fall between them and pair one state with another's token.
        return onMain([]() -> std::optional<Session> {
            auto& account = AccountManager::shared();
            const auto& token = account.sessionToken();
            if (!account.isSignedIn() || !token || token->empty()) return std::nullopt;
            try {
                return Session{account.baseURL(), *token};
            } catch (const std::exception&) {
                return std::nullopt; // no usable base address
            }
        });
    }
    void refreshUsage() override {
        // Shared by the waiting thread and the callback. The wait can end first, by time-out or
        // quit, and a late callback then still has a live mutex and flag to write to; locals on
        // the waiter's stack would be gone.
        struct Refresh {
            std::mutex mutex;
            std::condition_variable_any finished;
            bool done = false;
        };
        auto refresh = std::make_shared<Refresh>();
        auto start = [refresh] {
            AccountManager::shared().refreshUsage([refresh] {
                {
                    // The flag is set under the mutex so that it cannot change between the
                    // waiter's look at it and its going to sleep, which would lose the wake-up.
                    std::lock_guard lock(refresh->mutex);
                    refresh->done = true;
                }
                refresh->finished.notify_all();
            });
        };
        if (Executor::isMainThread()) return start(); // nothing to wait on here: the main thread answers it
        Executor::main().post(start);
        // The refresh has its own time-out; this only keeps a lost answer, or a quit, from holding the route.
        QuitStop quit;
        std::unique_lock lock(refresh->mutex);
        // Ends on the first of three: the refresh is done, the app quits, or 90 seconds pass. The
        // result is ignored, so the caller goes on with whatever usage is known. The stop token is
        // why the condition variable is the `_any` kind, the one whose waits accept it.
        refresh->finished.wait_for(lock, quit.token(), std::chrono::seconds(90), [&] { return refresh->done; });
    }
};

} // namespace

CloudTranscriptionAccess& productionTranscriptionAccess() {
    // One object for the whole process, made on first use. The plan's service and the cloud engine
    // are both given this same object.
    static LiveTranscriptionAccess access;
    return access;
}

fs::path transcriptionTemporaryFolder() {
    // The variable counts only when it is set, not empty and an absolute path. "/run/user/1000"
    // gives "/run/user/1000/nembit/transcription", while "run" falls through to the app's own
    // folder. Nothing is created here.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute())
        return fs::path(runtime) / "nembit" / "transcription";
    return AppPaths::shared().applicationSupport() / "Transcription temporary";
}

void removeLeftoverTranscriptionFiles(const fs::path& folder, double nowUnixSeconds) {
    // An upload gives up after ten minutes; a file an hour old belongs to no running one.
    constexpr double kOldSeconds = 3600;
    std::error_code ec;
    int removed = 0;
    // A folder that does not exist sets `ec` and gives an empty range, so a first run simply
    // removes nothing.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        // Only regular files with this prefix are touched, so whoever writes temporary files here
        // must keep the prefix or they will not be swept up.
        if (!entry.is_regular_file(ec) || !entry.path().filename().string().starts_with("nembit-transcribe-")) continue;
        const auto written = fs::last_write_time(entry.path(), ec);
        if (ec) continue;
        // File times count from the file clock's own epoch, so they are converted to system time
        // before the subtraction. With now at 10000 and a file written at 6000 the age is 4000 and
        // the file goes; written at 7000 it is 3000 and stays. A time in the future gives a
        // negative age and stays too.
        const double age = nowUnixSeconds - double(std::chrono::duration_cast<std::chrono::seconds>(
                                                       std::chrono::file_clock::to_sys(written).time_since_epoch())
                                                       .count());
        // fs::remove answers false for a file that is already gone, so the count holds only files
        // this call deleted.
        if (age > kOldSeconds && fs::remove(entry.path(), ec)) ++removed;
    }
    if (removed > 0)
        logLine("nembit", "removed " + std::to_string(removed) + " temporary transcription files left by an earlier run");
}

void installProductionTranscription() {
    // The on-device engine's last fallback: the system recogniser over the whole file.
    OnDeviceSpeechEngine::shared().setSystemSpeech(
        std::make_shared<SpeechFileTranscriber>(SpeechFileTranscriber::live()));
    // Before any download: what earlier failed downloads left with nothing in it.
    OnDeviceSpeechEngine::shared().removeEmptyPartialDownloads();
    CloudSTTEngine::installSharedFactory([] {
        const fs::path scratch = transcriptionTemporaryFolder();
        removeLeftoverTranscriptionFiles(scratch, Clock::system().now().unixSeconds());
        auto environment =
            PlanTranscription::Environment::live(productionTranscriptionAccess(), HttpClient::shared(), scratch);
        // The encoder has to be set before the next statement moves the environment into the
        // service.
        environment.encode = [](const fs::path& source, const fs::path& destination) {
            AacFileEncoder::encode(source, destination);
        };
        // Static because the engine is handed the service's address and needs it to stay valid. It
        // is built on the first run of this factory; a later run would reuse it and leave its own
        // environment unused.
        static PlanTranscription service(std::move(environment));
        return std::make_unique<CloudSTTEngine>(CloudSTTEngine::Dependencies{
            HttpClient::shared(), KeychainStore::shared(), UserDefaults::standard(), productionTranscriptionAccess(),
            &service, {}});
    });
}

} // namespace nembit
