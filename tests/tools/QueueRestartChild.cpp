// A transcription queue over a real ledger file, for the tests that kill it
// mid-transcription and start it again. Usage:
//   nembit_queue_restart_child <defaults file> hang|die|quit|finish [recording id...]
// The ids are queued before restore. "hang" prints "transcribing <id>" and
// waits to be killed; "die" kills itself as the first transcription starts, as
// a recogniser that crashes the app does; "quit" prints "transcribing <id>"
// and quits as the app does, its main loop stopped and the settings written,
// then prints "quit"; "finish" completes every job, printing "finished <id>",
// then "empty" once the queue is. Nothing else flushes the settings: what
// survives a kill is what the queue made durable.

#include "base/Clock.h"
#include "base/Executor.h"
#include "base/QuitStop.h"
#include "base/UserDefaults.h"
#include "library/DefaultsTranscriptionQueueLedger.h"
#include "transcription/TranscriptionQueue.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

using namespace nembit;

namespace {

class GoAhead final : public NoteGenerator::ModelWait {
public:
    void wait(const std::string&, const std::string&, NoteGenerator::Progress,
              std::function<void(Answer)> done) override {
        done(Answer::ready);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    ManualExecutor main;
    Executor::setMain(&main);
    Executor::setMainThread(std::this_thread::get_id());
    UserDefaults defaults{std::filesystem::path(argv[1])};
    DefaultsTranscriptionQueueLedger ledger{defaults};
    const std::string mode = argv[2];
    const bool hang = mode == "hang" || mode == "quit";
    bool quitting = false;

    TranscriptionQueueWork work;
    work.transcribe = [hang, mode, &quitting](const TranscriptionQueueItem& item, auto, auto, auto,
                                              std::function<void(NoteGenerator::Transcription)> done) {
        if (mode == "die") std::raise(SIGKILL);
        std::printf("transcribing %s\n", item.recordingId.toString().c_str());
        std::fflush(stdout);
        quitting = mode == "quit";
        if (hang) return;
        Executor::main().post([done] { done(NoteGenerator::Transcription{"words", {}, {}, {}, {}, false}); });
    };
    work.writeNotes = [](const TranscriptionQueueItem&, NoteGenerator::Transcription, auto,
                         std::function<void(NoteGenerator::Outcome, TranscriptionQueueWork::Waveform)> done) {
        Executor::main().post([done] { done(NoteGenerator::Outcome{}, std::nullopt); });
    };
    work.finish = [](const TranscriptionQueueItem& item, const NoteGenerator::Outcome&,
                     const TranscriptionQueueWork::Waveform&) {
        std::printf("finished %s\n", item.recordingId.toString().c_str());
        std::fflush(stdout);
    };
    work.isReady = [](const Uuid&) { return true; };
    work.hasNotes = [](const Uuid&) { return false; };
    work.track = [](const Uuid&, const std::optional<std::string>&) {};
    work.limit = [] { return 1; };
    work.onDevice = [] { return true; };

    TranscriptionQueue queue{ledger, std::move(work), [](auto, auto) { return std::make_shared<GoAhead>(); },
                             Clock::system()};
    for (int i = 3; i < argc; ++i)
        if (auto id = Uuid::parse(argv[i])) queue.enqueue(*id, "Meeting");
    queue.restore();
    for (;;) {
        main.drain();
        if (quitting) {
            stopMainLoop();
            if (!defaults.flush()) return 1;
            std::printf("quit\n");
            std::fflush(stdout);
            return 0;
        }
        if (!hang && queue.items().empty()) {
            std::printf("empty\n");
            std::fflush(stdout);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
