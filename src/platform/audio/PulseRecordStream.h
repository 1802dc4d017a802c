#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct pa_stream;

namespace nembit {

class PulseConnection;

// One recording stream from a source of the sound server, delivering
// interleaved 32-bit float frames at the source's own rate and channel count
// on the connection's loop thread. With `monitoredSinkInput` it records only
// that playback stream of a program (the source is then the monitor of the
// sink it plays to).
class PulseRecordStream {
public:
    struct Request {
        std::string sourceName; // empty: the server's default source
        double sampleRate = 48000;
        int channels = 2;
        std::optional<std::uint32_t> monitoredSinkInput;
        std::size_t fragmentFrames = 4096;
        std::string streamName = "Recording";
    };
    struct Callbacks {
        // Loop thread; `frames` frames of `channels` floats each.
        std::function<void(const float* interleaved, std::size_t frames)> onData;
        // Loop thread; the server ended the stream or moved it to another device.
        std::function<void(const std::string& reason)> onEnded;
    };

    // Connects and waits until audio flows; throws CaseError<int> carrying the
    // server's error code and its description.
    PulseRecordStream(std::shared_ptr<PulseConnection> connection, Request request, Callbacks callbacks);
    // Disconnects; no callback runs once this returns. Never call from the loop thread.
    ~PulseRecordStream();
    PulseRecordStream(const PulseRecordStream&) = delete;
    PulseRecordStream& operator=(const PulseRecordStream&) = delete;

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    static void onMoved(pa_stream* stream, void* self);
    void ended(const std::string& reason);
    // Loop lock held.
    void release();

    std::shared_ptr<PulseConnection> connection_;
    Request request_;
    Callbacks callbacks_;
    pa_stream* stream_ = nullptr;
    bool closing_ = false;
    bool running_ = false;
    bool endReported_ = false;
};

} // namespace nembit
