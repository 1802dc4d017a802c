/*
 * Generates test tones through PulseAudio's threaded main loop and looks up the state of the sound
 * server. The constructors all end in the private one, which connects a stream and blocks until it
 * is ready; the loop's thread calls onWrite whenever the server wants samples. That thread uses
 * the same Impl as the owner, so the stream is set up and torn down under the connection's lock.
 * The two free functions work without a player: one probes for a server, the other counts streams
 * through pactl.
 */
#include "support/TonePlayer.h"

#include "base/Error.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <unistd.h>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace nembit::test {

struct TonePlayer::Impl {
    std::shared_ptr<PulseConnection> connection;
    pa_stream* stream = nullptr;
    double frequency = 440;
    double sampleRate = 48000;
    int channels = 2;
    Marks marks;
    // Counts frames across onWrite calls, so the wave and the marks carry on unbroken from one
    // buffer to the next.
    std::uint64_t frame = 0;
    std::vector<float> scratch;

    static void onWrite(pa_stream* s, std::size_t bytes, void* data) {
        auto* me = static_cast<Impl*>(data);
        const std::size_t frames = bytes / (sizeof(float) * me->channels);
        me->scratch.resize(frames * me->channels);
        for (std::size_t i = 0; i < frames; ++i, ++me->frame) {
            const double t = static_cast<double>(me->frame) / me->sampleRate;
            // With a period of 1 s and a burst of 0.1 s, t = 2.05 leaves 0.05 and sounds, while t
            // = 2.3 leaves 0.3 and is silent. A period of 0 means a steady tone.
            const bool silent =
                me->marks.periodSeconds > 0 && std::fmod(t, me->marks.periodSeconds) >= me->marks.burstSeconds;
            const auto v = silent ? 0.0f : static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * me->frequency * t));
            for (int c = 0; c < me->channels; ++c) me->scratch[i * me->channels + c] = v;
        }
        // Without a free callback PulseAudio copies the samples, so scratch can be reused at once.
        pa_stream_write(s, me->scratch.data(), frames * sizeof(float) * me->channels, nullptr, 0, PA_SEEK_RELATIVE);
    }
    static void onState(pa_stream*, void* data) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(data)->connection->mainloop(), 0);
    }
};

TonePlayer::TonePlayer(const std::string& sinkName, double frequency, double sampleRate, Marks marks)
    : TonePlayer(sinkName, frequency, "Nembit test marks", sampleRate, 2, marks) {}

TonePlayer::TonePlayer(const std::string& sinkName, double frequency, const std::string& applicationName,
                       double sampleRate, int channels)
    : TonePlayer(sinkName, frequency, applicationName, sampleRate, channels, Marks{}) {}

TonePlayer::TonePlayer(const std::string& sinkName, double frequency, const std::string& applicationName,
                       double sampleRate, int channels, Marks marks)
    : impl_(std::make_unique<Impl>()) {
    impl_->marks = marks;
    impl_->connection = std::make_shared<PulseConnection>(applicationName);
    impl_->frequency = frequency;
    impl_->sampleRate = sampleRate;
    impl_->channels = channels;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(sampleRate), static_cast<std::uint8_t>(channels)};
    PulseConnection::Lock lock(*impl_->connection);
    impl_->stream = pa_stream_new(impl_->connection->context(), "Tone", &spec, nullptr);
    pa_stream_set_state_callback(impl_->stream, &Impl::onState, impl_.get());
    pa_stream_set_write_callback(impl_->stream, &Impl::onWrite, impl_.get());
    if (pa_stream_connect_playback(impl_->stream, sinkName.c_str(), nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
        throw std::runtime_error("tone playback did not connect: " + impl_->connection->lastErrorText());
    for (;;) {
        const auto state = pa_stream_get_state(impl_->stream);
        if (state == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(state))
            throw std::runtime_error("tone playback failed: " + impl_->connection->lastErrorText());
        // The wait releases the loop's lock while asleep, so callbacks can run. The signal from
        // onState ends it, and the state is then looked at again.
        pa_threaded_mainloop_wait(impl_->connection->mainloop());
    }
}

TonePlayer::~TonePlayer() {
    PulseConnection::Lock lock(*impl_->connection);
    // The callbacks go first, so disconnecting cannot call into an Impl that is about to be
    // destroyed.
    pa_stream_set_state_callback(impl_->stream, nullptr, nullptr);
    pa_stream_set_write_callback(impl_->stream, nullptr, nullptr);
    pa_stream_disconnect(impl_->stream);
    pa_stream_unref(impl_->stream);
}

std::string soundServerProblem() {
    try {
        PulseConnection probe("Nembit test probe");
        return {};
    } catch (const Error& e) {
        return std::string(e.what()) + " (run the tests under scripts/with-services.sh)";
    }
}

int recordingStreamsOfThisProgram(int expected) {
    // The closing quote keeps process 12 from matching 123.
    const std::string mine = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = -1;
    // Up to 250 looks with 20 ms pauses take about 5 s plus pactl's own time; after that the last
    // count is returned even if it never matched.
    for (int look = 0; look < 250 && count != expected; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FILE* pactl = ::popen("pactl list source-outputs", "r");
        if (!pactl) return -1;
        count = 0;
        char line[4096];
        while (std::fgets(line, sizeof line, pactl))
            if (std::string(line).find(mine) != std::string::npos) ++count;
        ::pclose(pactl);
    }
    return count;
}

} // namespace nembit::test
