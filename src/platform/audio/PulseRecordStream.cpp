/*
 * Records float audio from one source, or from a single playback stream, over a shared
 * PulseConnection. The constructor blocks until the stream is ready and reports failure by
 * throwing; after that the loop thread delivers data through onData and an unexpected end, at most
 * once, through onEnded. `running_` separates those two phases, and `closing_` silences callbacks
 * during teardown. Callbacks run with the loop's lock held, the same lock that construction and
 * destruction take.
 */
#include "platform/audio/PulseRecordStream.h"

#include "base/Error.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <cmath>

namespace nembit {

PulseRecordStream::PulseRecordStream(std::shared_ptr<PulseConnection> connection, Request request, Callbacks callbacks)
    : connection_(std::move(connection)), request_(std::move(request)), callbacks_(std::move(callbacks)) {
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<std::uint32_t>(std::lround(request_.sampleRate));
    spec.channels = static_cast<std::uint8_t>(request_.channels);
    // Checked before the stream exists, so there is nothing to release when this throws.
    if (!pa_sample_spec_valid(&spec)) throw Error("the audio format is not supported");

    PulseConnection::Lock lock(*connection_);
    stream_ = pa_stream_new(connection_->context(), request_.streamName.c_str(), &spec, nullptr);
    if (!stream_) throw CaseError<int>(pa_context_errno(connection_->context()), connection_->lastErrorText());
    pa_stream_set_state_callback(stream_, &PulseRecordStream::onState, this);
    pa_stream_set_read_callback(stream_, &PulseRecordStream::onRead, this);
    pa_stream_set_moved_callback(stream_, &PulseRecordStream::onMoved, this);
    // Narrows the recording to one playback stream; it has to be set before the stream connects.
    if (request_.monitoredSinkInput) pa_stream_set_monitor_stream(stream_, *request_.monitoredSinkInput);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // The size is in bytes: 480 frames of stereo float are 480 * 8 = 3840. The fields set to -1
    // are left to the server.
    attr.fragsize = static_cast<std::uint32_t>(request_.fragmentFrames * pa_frame_size(&spec));
    // DONT_MOVE asks the server to keep the stream on its device, in line with onMoved(), which
    // treats a move as the end of the recording.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    const char* device = request_.sourceName.empty() ? nullptr : request_.sourceName.c_str();
    std::string failure;
    int code = 0;
    if (pa_stream_connect_record(stream_, device, &attr, flags) < 0) {
        code = pa_context_errno(connection_->context());
        failure = connection_->lastErrorText();
    } else {
        for (;;) {
            const auto state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) {
                code = pa_context_errno(connection_->context());
                failure = connection_->lastErrorText();
                break;
            }
            pa_threaded_mainloop_wait(connection_->mainloop());
        }
    }
    if (failure.empty()) {
        // Set only once the stream is ready, so a failure while connecting reaches the caller as
        // the exception and not through onEnded as well.
        running_ = true;
        return;
    }
    // The destructor does not run when a constructor throws, so the stream has to be released
    // here.
    release();
    throw CaseError<int>(code, failure);
}

// Needs the lock held and a stream that exists. Callbacks go before the disconnect, so the
// stream's own termination is not reported as an unexpected end.
void PulseRecordStream::release() {
    closing_ = true;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

PulseRecordStream::~PulseRecordStream() {
    if (!stream_) return;
    // The lock is released at the end of this body, before the `connection_` member lets go of the
    // connection that owns the loop.
    PulseConnection::Lock lock(*connection_);
    release();
}

// Passes on whole frames: 3840 bytes of stereo float are 3840 / 8 = 480 frames. The data belongs
// to the stream and is valid only until the drop, so onData must copy what it wants to keep.
void PulseRecordStream::onRead(pa_stream* stream, std::size_t, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(me->request_.channels);
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0) return;
        if (bytes == 0) return; // nothing buffered after all
        // A hole (no data) is dropped without delivering anything.
        if (data && me->callbacks_.onData && !me->closing_)
            me->callbacks_.onData(static_cast<const float*>(data), bytes / frameBytes);
        pa_stream_drop(stream);
    }
}

void PulseRecordStream::onState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    const auto state = pa_stream_get_state(stream);
    // Comes before the early return, because the constructor waits for this signal while
    // `running_` is still false.
    pa_threaded_mainloop_signal(me->connection_->mainloop(), 0);
    if (me->closing_ || !me->running_) return;
    if (state == PA_STREAM_FAILED) me->ended(me->connection_->lastErrorText());
    else if (state == PA_STREAM_TERMINATED) me->ended("the sound server ended the recording");
}

void PulseRecordStream::onMoved(pa_stream*, void* self) {
    auto* me = static_cast<PulseRecordStream*>(self);
    if (!me->closing_ && me->running_) me->ended("the recording device changed");
}

// Several causes can follow one another, such as a move and then a failure; only the first reason
// is reported.
void PulseRecordStream::ended(const std::string& reason) {
    if (endReported_) return;
    endReported_ = true;
    if (callbacks_.onEnded) callbacks_.onEnded(reason);
}

} // namespace nembit
