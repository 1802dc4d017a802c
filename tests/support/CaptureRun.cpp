#include "support/CaptureRun.h"

#include "base/Executor.h"

#include <algorithm>
#include <chrono>

namespace nembit::test {

namespace {
constexpr auto kPatience = std::chrono::seconds(20);
}

CaptureRun::CaptureRun(std::shared_ptr<AudioCaptureEventStream> stream) : stream_(std::move(stream)) {
    stream_->listen(
        Executor::main(),
        [this](const AudioCaptureEvent& e) {
            if (e.is(AudioCaptureEvent::Kind::bufferReceived)) {
                samples_ += e.buffer().samples.size();
                return; // not kept: the payloads are large
            }
            events_.push_back(e);
        },
        [this](const std::optional<std::string>& error) { end_ = error; });
}

CaptureRun::~CaptureRun() { stream_->cancel(); }

static ManualExecutor& mainQueue() { return static_cast<ManualExecutor&>(Executor::main()); }

bool CaptureRun::waitForAudioSeconds(double seconds) {
    return mainQueue().drainUntil([&] { return ended() || samples_ >= seconds * 16000; }, kPatience);
}

bool CaptureRun::waitForWrittenSeconds(const std::filesystem::path& folder, double seconds) {
    auto written = [&] {
        std::uintmax_t bytes = 0;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder, error))
            if (e.path().extension() == ".wav") bytes += std::max<std::uintmax_t>(e.file_size(error), 44) - 44;
        return static_cast<double>(bytes) / (2 * 16000);
    };
    return mainQueue().drainUntil([&] { return ended() || written() >= seconds; }, kPatience);
}

bool CaptureRun::waitForEnd() {
    return mainQueue().drainUntil([&] { return ended(); }, kPatience);
}

std::vector<AudioCaptureState> CaptureRun::states() const {
    std::vector<AudioCaptureState> out;
    for (const auto& e : events_)
        if (e.is(AudioCaptureEvent::Kind::stateChanged)) out.push_back(e.state());
    return out;
}

std::vector<float> CaptureRun::levels() const {
    std::vector<float> out;
    for (const auto& e : events_)
        if (e.is(AudioCaptureEvent::Kind::audioLevel)) out.push_back(e.level());
    return out;
}

} // namespace nembit::test
