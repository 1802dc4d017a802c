/*
 * Collects the events of one capture stream and lets a test block until enough audio, or the end
 * of the stream, has come in. The stream delivers through the main executor, and each wait drains
 * that same executor, so events are recorded while a wait runs and the counters carry no lock.
 * Each wait condition also holds once the stream has ended, so a wait that stops early does not
 * prove that the audio arrived; check `samplesReceived` or `endError` as well.
 */
#include "support/CaptureRun.h"

#include "base/Executor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace nembit::test {

namespace {
constexpr auto kPatience = std::chrono::seconds(60);
}

CaptureRun::CaptureRun(std::shared_ptr<AudioCaptureEventStream> stream) : stream_(std::move(stream)) {
    // Both handlers capture `this`, so the object has to stay where it is while it listens; the
    // destructor cancels the stream for the same reason.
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

// The cast is unchecked: the test must have made a ManualExecutor the main executor before any
// wait is called.
static ManualExecutor& mainQueue() { return static_cast<ManualExecutor&>(Executor::main()); }

bool CaptureRun::waitForAudioSeconds(double seconds) {
    // Only bufferReceived events add to `samples_`, so levels alone do not advance this wait. Half
    // a second needs 8000 samples.
    return mainQueue().drainUntil([&] { return ended() || samples_ >= seconds * 16000; }, kPatience);
}

bool CaptureRun::waitForWrittenSeconds(const std::filesystem::path& folder, double seconds) {
    auto written = [&] {
        std::uintmax_t bytes = 0;
        std::error_code error;
        // With the error code, a folder that cannot be opened gives no entries and counts as
        // nothing written yet. The 44 bytes taken off each file are the WAV header, and the max
        // keeps a file still shorter than that from wrapping below zero. A file of 64044 bytes
        // leaves 64000, which is 2 seconds of 16-bit mono.
        for (const auto& e : std::filesystem::directory_iterator(folder, error))
            if (e.path().extension() == ".wav") bytes += std::max<std::uintmax_t>(e.file_size(error), 44) - 44;
        return static_cast<double>(bytes) / (2 * 16000);
    };
    return mainQueue().drainUntil([&] { return ended() || written() >= seconds; }, kPatience);
}

bool CaptureRun::waitForWrittenAudio(const std::filesystem::path& folder, double seconds,
                                     const std::function<bool(const std::vector<float>&)>& holds) {
    auto written = [&] {
        std::vector<float> samples;
        std::error_code error;
        for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
            if (e.path().extension() != ".wav") continue;
            std::ifstream in(e.path(), std::ios::binary);
            in.seekg(44);
            std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // A last odd byte, half of a sample still being written, is left out.
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // Samples are little-endian. The casts to uint8_t stop a negative char from
                // spreading its sign into the high byte: 00 80 becomes -32768 and then -1.0.
                const auto value = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                             (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
                samples.push_back(static_cast<float>(value) / 32768.0f);
            }
        }
        return samples;
    };
    // The file is read a few times a second, not on every drain.
    auto lastLook = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    return mainQueue().drainUntil(
        [&] {
            if (ended()) return true;
            // `lastLook` begins a second in the past, so the first check reads at once.
            if (std::chrono::steady_clock::now() - lastLook < std::chrono::milliseconds(200)) return false;
            lastLook = std::chrono::steady_clock::now();
            const std::vector<float> samples = written();
            // The length is tested first, so `holds` never sees fewer samples than asked for, but
            // it can be called many times with a growing list.
            return samples.size() >= seconds * 16000 && holds(samples);
        },
        kPatience);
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
