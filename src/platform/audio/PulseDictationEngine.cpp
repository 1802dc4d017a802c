/*
 * Records 16 kHz mono 16-bit audio from a PulseAudio source on a main loop and context of its own,
 * both made on first use. start() connects, opens a stream and blocks until it is ready; the loop
 * thread then hands each fragment to the installed tap. A stream that fails, moves or is suspended
 * is reported through the owner's configurationChanged(), unless it is being closed on purpose.
 * stop() closes only the stream, so the loop, the context and the tap remain for the next start.
 */
#include "platform/audio/PulseDictationEngine.h"

#include "base/Error.h"
#include "base/Log.h"
#include "platform/audio/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <mutex>

namespace nembit {

namespace {

constexpr std::uint32_t kRate = 16000;
// At 16000 frames per second, 1024 frames are 64 ms of sound.
constexpr std::uint32_t kFragmentFrames = 1024;
constexpr const char* kCannotConnect = "The sound server is not reachable, so the microphone cannot be used.";

// Holds the threaded main loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

} // namespace

// The state shared between the callers' threads and the loop thread. PulseAudio's callbacks
// receive a pointer to it, so it must stay at one address and outlive the stream and the context.
struct PulseDictationEngine::Impl {
    PulseDictationEngine& owner;
    std::string sourceName;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    Tap tap;                 // guarded by the loop's lock
    bool stopping = false;   // guarded by the loop's lock

    Impl(PulseDictationEngine& o, std::string source) : owner(o), sourceName(std::move(source)) {}

    ~Impl() {
        // Without a loop, neither a context nor a stream was ever made.
        if (!loop) return;
        {
            LoopLock lock(loop);
            closeStream();
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
        }
        // Outside the lock's scope, because stopping joins the loop thread, which needs the lock
        // to finish.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Connects on first use; false when no server answers. Called with the lock held.
    bool connect() {
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) return true;
        // A context that failed or was cut off cannot be connected again, so it is dropped for a
        // new one. A failed attempt leaves its context in place, and the next call clears it here.
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "nembit dictation");
        if (!context) return false;
        pa_context_set_state_callback(
            context, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<Impl*>(self)->loop, 0); },
            this);
        // NOAUTOSPAWN keeps the library from launching a server when none is running; the attempt
        // fails instead.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(loop);
        }
    }

    // `loop` goes back to null when the thread does not start, so the next call tries again and
    // the destructor never stops a loop that did not run.
    bool ensureLoop() {
        if (loop) return true;
        loop = pa_threaded_mainloop_new();
        if (!loop) return false;
        if (!PulseConnection::startLoop(loop)) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
            return false;
        }
        return true;
    }

    // Called with the lock held. It sleeps between checks, so the callback of each query passed in
    // has to signal the loop.
    void waitFor(pa_operation* op) {
        if (!op) return;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
    }

    // The source's own rate, not the 16 kHz that the stream delivers; 0 when the server or the
    // source cannot be found. An empty source name is first resolved to the server's default,
    // since the second query looks up a name.
    double sampleRate() {
        if (!ensureLoop()) return 0;
        LoopLock lock(loop);
        if (!connect()) return 0;
        struct Query {
            Impl* self;
            std::string source;
            double rate = 0;
        } query{this, sourceName};
        if (query.source.empty()) {
            waitFor(pa_context_get_server_info(
                context,
                [](pa_context*, const pa_server_info* info, void* q) {
                    auto* query = static_cast<Query*>(q);
                    if (info && info->default_source_name) query->source = info->default_source_name;
                    pa_threaded_mainloop_signal(query->self->loop, 0);
                },
                &query));
        }
        if (query.source.empty()) return 0;
        waitFor(pa_context_get_source_info_by_name(
            context, query.source.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* q) {
                auto* query = static_cast<Query*>(q);
                // The callback runs once with the source and once more to mark the end; the second
                // call must leave the rate alone.
                if (info && !eol) query->rate = info->sample_spec.rate;
                pa_threaded_mainloop_signal(query->self->loop, 0);
            },
            &query));
        return query.rate;
    }

    // Runs on the loop thread with the lock held, so the tap delays all other work of the loop
    // while it runs. Each fragment is peeked, delivered and dropped, until the buffer is empty.
    // Null data with a size is a gap in the recording: the tap is skipped, but the gap must still
    // be dropped for reading to move on. A fragment of 2048 bytes reaches the tap as 1024 samples.
    static void onRead(pa_stream* s, size_t, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data && impl->tap) {
                impl->tap(std::span(static_cast<const std::int16_t*>(data), bytes / sizeof(std::int16_t)));
            }
            pa_stream_drop(s);
        }
    }

    // Signals on every change because open() sleeps until the stream is ready or has failed.
    static void onStreamState(pa_stream* s, void* self) {
        auto* impl = static_cast<Impl*>(self);
        const pa_stream_state_t state = pa_stream_get_state(s);
        pa_threaded_mainloop_signal(impl->loop, 0);
        if (!impl->stopping && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
            impl->owner.configurationChanged();
        }
    }

    static void onChanged(pa_stream*, void* self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->stopping) impl->owner.configurationChanged();
    }

    static void onSuspended(pa_stream* s, void* self) {
        // Only the start of a suspension counts; 0 means the source resumed, and a negative value
        // is an error.
        if (pa_stream_is_suspended(s) == 1) onChanged(s, self);
    }

    // Throws unless the stream became ready. An earlier stream is closed first, so starting twice
    // replaces the recording instead of adding a second one.
    void open() {
        if (!ensureLoop()) throw Error(kCannotConnect);
        LoopLock lock(loop);
        if (!connect()) throw Error(kCannotConnect);
        closeStream();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        stream = pa_stream_new(context, "Dictation", &spec, nullptr);
        if (!stream) throw Error(kCannotConnect);
        pa_stream_set_state_callback(stream, &Impl::onStreamState, this);
        pa_stream_set_read_callback(stream, &Impl::onRead, this);
        pa_stream_set_moved_callback(stream, &Impl::onChanged, this);
        pa_stream_set_suspended_callback(stream, &Impl::onSuspended, this);
        pa_buffer_attr attr;
        // All bits set makes every field the 32-bit value -1, which leaves the choice to the
        // server; only the fragment size, 2048 bytes, is then set.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = kFragmentFrames * sizeof(std::int16_t);
        // closeStream() may just have set this for the old stream; left true, it would silence the
        // change reports of the new one.
        stopping = false;
        // A null device asks the server for its default source.
        const char* device = sourceName.empty() ? nullptr : sourceName.c_str();
        if (pa_stream_connect_record(stream, device, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            closeStream();
            throw Error(std::string("The microphone could not be opened: ") + pa_strerror(pa_context_errno(context)));
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            if (state == PA_STREAM_READY) return;
            if (!PA_STREAM_IS_GOOD(state)) {
                const std::string reason = pa_strerror(pa_context_errno(context));
                closeStream();
                throw Error("The microphone could not be opened: " + reason);
            }
            pa_threaded_mainloop_wait(loop);
        }
    }

    // Called with the lock held.
    void closeStream() {
        if (!stream) return;
        // The flag and the cleared callbacks come before the disconnect, so a deliberate close is
        // not reported as a configuration change.
        stopping = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_set_suspended_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

PulseDictationEngine::PulseDictationEngine(std::string sourceName)
    : impl_(std::make_unique<Impl>(*this, std::move(sourceName))) {}

// Defaulted here, where Impl is a complete type, as unique_ptr needs for deleting it.
PulseDictationEngine::~PulseDictationEngine() = default;

double PulseDictationEngine::inputSampleRate() { return impl_->sampleRate(); }

// Starts the loop if need be, because the tap is guarded by its lock, but does not contact the
// server. The tap can be set before or during a recording.
void PulseDictationEngine::installTap(Tap tap) {
    if (!impl_->ensureLoop()) return;
    LoopLock lock(impl_->loop);
    impl_->tap = std::move(tap);
}

// The tap runs under the same lock, so when this returns on another thread no call to it is still
// in progress.
void PulseDictationEngine::removeTap() {
    if (!impl_->loop) return;
    LoopLock lock(impl_->loop);
    impl_->tap = nullptr;
}

void PulseDictationEngine::start() { impl_->open(); }

void PulseDictationEngine::stop() {
    if (!impl_->loop) return;
    LoopLock lock(impl_->loop);
    impl_->closeStream();
}

} // namespace nembit
