/*
 * Records the computer's sound into one WAV file whose length is paced by one stream, the bed.
 * start() turns the chosen source into a Target, creates the file, then opens the streams; their
 * samples go through handleSamples, take and mixBed or the mixer to writeSamples on the sound
 * server's loop thread. When an application is followed, the bed counts as silence and the
 * application's streams are added onto it, while server events queue reconcile() to bring the
 * captures in line with what it plays now. A normal end runs through stopLocked(), which stops the
 * streams, drains what is buffered and closes the file. runMutex_ orders start, stop and
 * reconcile, fieldsMutex_ guards the settings and fileWriteLock_ the file.
 */
#include "capture/SystemAudioCaptureProvider.h"

#include "app/PlatformWording.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "capture/DualAudioStreamMixer.h"
#include "capture/LiveMicAudioProvider.h"
#include "platform/audio/MonoResampler.h"
#include "capture/RecordingFiles.h"
#include "capture/RootMeanSquare.h"
#include "capture/WavFileWriter.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/MeetingApplications.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseRecordStream.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace nembit {

namespace {
// Buffers of 20 ms: the bed and the microphone then arrive in small steps,
// well within the mixer's 100 ms of lead, and each stays in its own time.
constexpr double kFragmentSeconds = 0.02;
// The most frames handed to a resampler in one call. openCapture sizes `converted` from it, so
// handleSamples must not pass a longer slice.
constexpr std::size_t kSliceFrames = 8192;

// Folds case for sorting names. The lambda takes unsigned char because std::tolower is undefined
// for negative values, which a plain char can hold in non-ASCII text.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

struct SystemAudioCaptureProvider::Capture {
    // The bed paces the file: the output's monitor. An application's streams
    // wait in `pending` until the bed takes them; the microphone joins in the mixer.
    enum class Role { bed, application, microphone } role = Role::bed;
    // The server's index of the playback stream an application capture records; empty for the bed
    // and the microphone. reconcile() compares it to tell which streams are already held.
    std::optional<std::uint32_t> sinkInput;
    std::unique_ptr<MonoResampler> resampler;
    int channels = 1;
    // Scratch space for resampled audio, overwritten by the next slice, so take() has to use or
    // copy its samples before it returns.
    std::vector<float> converted;
    std::vector<float> pending;
    // Atomic because reconcile() reads it without the loop lock.
    std::atomic<bool> ended{false}; // set on the loop thread
    // Declared last so that it is destroyed first, while the resampler and buffers its callbacks
    // use still exist. In reconcile() a null stream marks a capture that is to leave the list.
    std::unique_ptr<PulseRecordStream> stream;
};

// What one start records: source names of the sound server, with their formats.
struct SystemAudioCaptureProvider::Target {
    struct Input {
        std::string sourceName;
        double sampleRate = 0;
        int channels = 0;
        std::optional<std::uint32_t> sinkInput;
        Capture::Role role = Capture::Role::bed;
    };
    // resolveTarget puts the bed first, then the application's streams, then the microphone.
    // start() attaches them in this order, and the draining in stopLocked() profits from the bed
    // being first.
    std::vector<Input> inputs;
};

namespace {
PulseRecordStream::Request captureRequest(const std::string& sourceName, double sampleRate, int channels,
                                          std::optional<std::uint32_t> sinkInput, bool microphone) {
    PulseRecordStream::Request request;
    request.sourceName = sourceName;
    request.sampleRate = sampleRate;
    request.channels = channels;
    request.monitoredSinkInput = sinkInput;
    // At 48000 Hz this gives 960 frames, at 44100 Hz 882.
    request.fragmentFrames = static_cast<std::size_t>(std::lround(sampleRate * kFragmentSeconds));
    request.streamName = microphone ? "Microphone for system audio recording" : "System audio recording";
    return request;
}
} // namespace

// Builds the error without touching the published state; fail() is the variant that also publishes
// it. `detail` appears in three of the sentences and is ignored by the other cases.
SystemAudioCaptureProvider::SystemAudioCaptureError SystemAudioCaptureProvider::makeError(ErrorCase which,
                                                                                          const std::string& detail) {
    switch (which) {
    case ErrorCase::failedToCreateOutputFile:
        return {which, "Could not create the recording file: " + detail};
    case ErrorCase::streamStartFailed:
        return {which, "System audio recording did not start: " + detail};
    case ErrorCase::alreadyCapturing:
        return {which, "System audio is already being recorded."};
    case ErrorCase::screenRecordingDenied:
        return {which, "nembit is not allowed to record system audio. Turn on nembit in " +
                           std::string(PlatformWording::screenRecordingPrivacyPath) + "."};
    case ErrorCase::microphoneDenied:
        return {which, "nembit is not allowed to use the microphone. Turn on nembit in " +
                           std::string(PlatformWording::microphonePrivacyPath) + "."};
    case ErrorCase::noDisplayAvailable:
        return {which, "No display was found, so system audio cannot be recorded."};
    case ErrorCase::applicationNotRunning:
        return {which, detail + " is no longer running, so its audio cannot be recorded. Open it again, or choose "
                                "All system audio."};
    }
    // Reached only by a value outside the enumeration, since each case returns. Without a default
    // label, compilers can warn when a new case is not handled.
    return {which, "System audio recording did not start."};
}

// An RMS of 0.1 reads as 0.45, and the meter is full from an RMS of about 0.22 (1 / 4.5).
float SystemAudioCaptureProvider::levelOf(std::span<const float> samples) {
    return std::min(std::max(rootMeanSquare(samples) * 4.5f, 0.0f), 1.0f);
}

SystemAudioCaptureProvider::SystemAudioCaptureProvider(std::filesystem::path recordingsFolder, const Clock& clock,
                                                       CapturePermissions& permissions, ConnectionFactory connect)
    : recordingsFolder_(std::move(recordingsFolder)), clock_(clock), permissions_(permissions),
      connect_(std::move(connect)), availableSources_{SystemAudioSource::allSystemAudio()},
      selectedSource_(SystemAudioSource::allSystemAudio()) {
    // Room set aside ahead, so that bedOut_ takes blocks of up to 16384 samples without allocating
    // on the loop thread.
    chunk_.reserve(16384);
    bedOut_.reserve(16384);
}

// The publisher is shut down before runMutex_ is taken, because its background jobs (reconcile,
// stopRun) take that mutex too; waiting for one of them with the mutex held would never end.
// Streams stop before their captures are released, since the callbacks point into them.
SystemAudioCaptureProvider::~SystemAudioCaptureProvider() {
    publisher_.shutdown();
    std::lock_guard run(runMutex_);
    stopStreams();
    captures_.clear();
    closeOutput();
}

// ---- published fields

void SystemAudioCaptureProvider::publishFields() { publisher_.onMain([this] { didChange.emit(); }); }

std::vector<SystemAudioSource> SystemAudioCaptureProvider::availableSources() const {
    std::lock_guard lock(fieldsMutex_);
    return availableSources_;
}

SystemAudioSource SystemAudioCaptureProvider::selectedSource() const {
    std::lock_guard lock(fieldsMutex_);
    return selectedSource_;
}

// Takes effect at the next start(): a run reads the selection once and then goes by followed_.
void SystemAudioCaptureProvider::setSelectedSource(const SystemAudioSource& source) {
    {
        std::lock_guard lock(fieldsMutex_);
        selectedSource_ = source;
    }
    // Published after the lock is released, so a listener that reads the fields back does not meet
    // a mutex still held here.
    publishFields();
}

// Set by writeSamples when storage fails after some audio was written. It outlasts the stop and is
// cleared by the next start() that gets past the permission checks.
std::optional<std::string> SystemAudioCaptureProvider::endedUnexpectedly() const {
    std::lock_guard lock(fieldsMutex_);
    return endedUnexpectedly_;
}

bool SystemAudioCaptureProvider::includeMicrophone() const {
    std::lock_guard lock(fieldsMutex_);
    return includeMicrophone_;
}

// start() reads this once, so a change during a recording counts from the next one.
void SystemAudioCaptureProvider::setIncludeMicrophone(bool include) {
    {
        std::lock_guard lock(fieldsMutex_);
        includeMicrophone_ = include;
    }
    publishFields();
}

// Builds the list in a local vector on a background job and swaps it in at the end, so
// fieldsMutex_ is not held while the server answers.
void SystemAudioCaptureProvider::refreshSources() {
    publisher_.onBackground([this] {
        std::vector<SystemAudioSource> applications;
        bool listed = false;
        try {
            auto connection = connect_();
            for (const auto& client : connection->clients()) {
                // Clients without a name, or whose name and binary map to no known bundle, are
                // left out. When several clients map to one bundle, the first one's name is shown.
                if (client.applicationName.empty()) continue;
                const auto bundle = MeetingApplications::bundleIdentifier(client.applicationName, client.processBinary);
                if (!bundle) continue;
                // One program may hold several connections; it is listed once.
                const bool seen = std::any_of(applications.begin(), applications.end(),
                                              [&](const SystemAudioSource& s) { return s.bundleIdentifier == bundle; });
                if (!seen) applications.push_back(SystemAudioSource::application(*bundle, client.applicationName));
            }
            // Set only once the whole list was walked, so an error halfway does not pass for a
            // complete list.
            listed = true;
        } catch (const Error& e) {
            logLine("Capture", std::string("Could not list the running applications: ") + e.what());
        }
        // Stable, so names that differ only in case keep the server's order.
        std::stable_sort(applications.begin(), applications.end(),
                         [](const SystemAudioSource& a, const SystemAudioSource& b) { return lower(a.name) < lower(b.name); });
        {
            std::lock_guard lock(fieldsMutex_);
            availableSources_ = {SystemAudioSource::allSystemAudio()};
            // After a failed listing only the system-wide entry is offered, but the selection
            // stays, since nothing shows that the application is gone. After a good listing, a
            // selection that is no longer in it falls back to all system audio.
            if (listed) {
                availableSources_.insert(availableSources_.end(), applications.begin(), applications.end());
                if (std::find(availableSources_.begin(), availableSources_.end(), selectedSource_) ==
                    availableSources_.end())
                    selectedSource_ = SystemAudioSource::allSystemAudio();
            }
        }
        publishFields();
    });
}

// ---- start

void SystemAudioCaptureProvider::fail(ErrorCase which, const std::string& detail) {
    // Publishes the failure before throwing, so the state and the caller carry the same sentence.
    // Not for refusals that must leave a running recording's state alone.
    auto error = makeError(which, detail);
    publisher_.set(AudioCaptureState::failed(error.what()));
    throw error;
}

namespace {
// About 400 ms of an application's sound may wait for the bed; beyond that
// the oldest goes, so two clocks that drift never hold the file back.
constexpr std::size_t kMaxPendingSamples = 6400;

// Compares through the same mapping refreshSources uses, so clients and streams with different
// names still match when they belong to one bundle. A program without a mapping yields an empty
// optional, which equals no bundle.
bool sameApplication(const std::string& name, const std::string& binary, const std::string& bundle) {
    return MeetingApplications::bundleIdentifier(name, binary) == bundle;
}
} // namespace

// Lists what to open without opening it. Every refusal goes through fail(), so it both publishes
// the state and throws.
SystemAudioCaptureProvider::Target SystemAudioCaptureProvider::resolveTarget(PulseConnection& connection,
                                                                           const SystemAudioSource& source,
                                                                           bool withMicrophone) {
    Target target;
    const auto server = connection.serverInfo();
    const auto sinks = connection.sinks();
    const auto sink = std::find_if(sinks.begin(), sinks.end(),
                                   [&](const PulseConnection::Sink& s) { return s.name == server.defaultSinkName; });
    if (sink == sinks.end()) fail(ErrorCase::streamStartFailed, "no sound output was found");
    // The bed is needed even when an application is followed: its sound is then discarded, but its
    // buffers still set how long the file gets.
    target.inputs.push_back({sink->monitorSourceName, sink->sampleRate, sink->channels, std::nullopt, Capture::Role::bed});
    if (!source.isSystemWide && source.bundleIdentifier) {
        // Never fall back to the whole system under the application's name.
        if (!applicationRuns(connection)) fail(ErrorCase::applicationNotRunning, source.name);
        // Finding no playback stream is no error: the target then holds the bed alone, and
        // reconcile() adds streams as they appear.
        for (const auto& input : connection.sinkInputs()) {
            if (!sameApplication(input.applicationName, input.processBinary, *source.bundleIdentifier)) continue;
            // The application may play on an output other than the default one, so its stream is
            // read from the monitor of the output it really uses.
            const auto played = std::find_if(sinks.begin(), sinks.end(),
                                             [&](const PulseConnection::Sink& s) { return s.index == input.sink; });
            // The outputs were listed earlier, so a stream may point to one that is not in the
            // list. It is skipped here, and the reconcile queued at the end of start() looks
            // again.
            if (played == sinks.end()) continue;
            target.inputs.push_back({played->monitorSourceName, played->sampleRate, played->channels, input.index,
                                     Capture::Role::application});
        }
    }
    if (withMicrophone) {
        const auto mic = connection.source(server.defaultSourceName);
        // Written as a negated comparison so that a NaN rate is refused as well as zero or a
        // negative one.
        if (!mic || !(mic->sampleRate > 0)) fail(ErrorCase::streamStartFailed, "no microphone was found");
        target.inputs.push_back({mic->name, mic->sampleRate, mic->channels, std::nullopt, Capture::Role::microphone});
    }
    return target;
}

// Judges by the application's connections, not by its playback streams, so one that is merely
// paused or silent still counts as running. False when nothing is followed.
bool SystemAudioCaptureProvider::applicationRuns(PulseConnection& connection) const {
    if (!followed_) return false;
    const auto clients = connection.clients();
    return std::any_of(clients.begin(), clients.end(), [&](const PulseConnection::Client& c) {
        return sameApplication(c.applicationName, c.processBinary, *followed_);
    });
}

std::shared_ptr<AudioCaptureEventStream> SystemAudioCaptureProvider::start() {
    std::lock_guard run(runMutex_);
    // Thrown directly instead of through fail(), which would overwrite the state of the recording
    // that is under way.
    if (!publisher_.state().allowsStart()) throw makeError(ErrorCase::alreadyCapturing);
    const auto source = selectedSource();
    const bool withMicrophone = includeMicrophone();

    if (!permissions_.screenCaptureAllowed()) {
        // The request's answer is not used; the permission itself is read again right after it.
        permissions_.requestScreenCaptureAccess();
        if (!permissions_.screenCaptureAllowed()) fail(ErrorCase::screenRecordingDenied);
    }
    if (withMicrophone && !permissions_.requestMicrophoneAccess()) fail(ErrorCase::microphoneDenied);
    {
        std::lock_guard lock(fieldsMutex_);
        endedUnexpectedly_.reset();
    }
    publisher_.set(AudioCaptureState::connecting());

    std::shared_ptr<PulseConnection> connection;
    try {
        connection = connect_();
    } catch (const Error& e) {
        fail(ErrorCase::streamStartFailed, e.what());
    }
    // Must be set before resolveTarget, whose check that the application runs reads followed_.
    followed_ = source.isSystemWide ? std::nullopt : source.bundleIdentifier;
    const Target target = resolveTarget(*connection, source, withMicrophone);

    std::unique_ptr<WavFileWriter> file;
    try {
        // Read once, so that repeated attempts at a free name share one time stamp and differ only
        // in the attempt number.
        const Date now = clock_.now();
        file = RecordingFiles::create(recordingsFolder_,
                                      [now](int attempt) { return RecordingFiles::systemAudioFileName(now, attempt); });
    } catch (const RecordingFiles::DiskFullError& e) {
        // Said as the other full-disk cases say it, not as a file that could not be made.
        publisher_.set(AudioCaptureState::failed(e.what()));
        throw;
    } catch (const Error& e) {
        fail(ErrorCase::failedToCreateOutputFile, e.what());
    }
    // Taken before `file` is moved away; the failure path below needs it to remove the file.
    const auto path = file->path();
    {
        std::lock_guard lock(fileWriteLock_);
        outputFile_ = std::move(file);
        writeFailed_ = false;
    }
    // Must exist before a stream opens, because handleSamples drops whatever arrives without a
    // mixer.
    mixer_ = std::make_unique<DualAudioStreamMixer>(withMicrophone);
    firstAudioAt_.store(-1);
    // Set before the loop below, since attach() locks the loop through connection_.
    connection_ = connection;
    try {
        // Listening first: a stream the application opens meanwhile is not missed.
        if (followed_) subscription_ = connection->subscribe([this](const PulseConnection::Event& event) {
            if (event.facility == PulseConnection::Event::Facility::sinkInput ||
                event.change == PulseConnection::Event::Change::removed)
                queueReconcile();
        });
        for (std::size_t i = 0; i < target.inputs.size(); ++i) attach(openCapture(connection, target, i));
    } catch (const Error& e) {
        // Nothing records: every stream stops before any is released, and no empty file is left for later.
        stopStreams();
        captures_.clear();
        connection_.reset();
        // The file is closed before it is removed. The removal uses the error_code overload, so a
        // failure there cannot replace the error being reported.
        closeOutput();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        fail(ErrorCase::streamStartFailed, e.what());
    }
    outputFileURL_ = path;
    // Opened once the streams run; samples that arrive earlier are written but yield no level
    // event. The callback carries the run's number, so closing an old event stream cannot stop a
    // newer recording.
    auto stream = publisher_.openStream([this](std::uint64_t run) { stopRun(run); });
    publisher_.set(AudioCaptureState::streaming(0));
    // Looks once more, for a stream opened after resolveTarget listed them but before the
    // subscription began, which raised no event here.
    if (followed_) queueReconcile();
    return stream;
}

// A failure is only logged, since start() connects again and reports it then.
void SystemAudioCaptureProvider::prepare() {
    try {
        connect_();
    } catch (const Error& e) {
        logLine("Capture", std::string("The sound server could not be reached yet: ") + e.what());
    }
}

// Empty until the first samples of a run. Only start() resets the mark, so the count goes on after
// a stop.
std::optional<double> SystemAudioCaptureProvider::secondsSinceFirstAudio() const {
    const double at = firstAudioAt_.load();
    if (at < 0) return std::nullopt;
    return std::max(0.0, clock_.monotonicSeconds() - at);
}

// Makes a running capture that is not yet in captures_. An error thrown here ends the whole
// start(), but in reconcile() costs just the one stream.
std::unique_ptr<SystemAudioCaptureProvider::Capture> SystemAudioCaptureProvider::openCapture(
    const std::shared_ptr<PulseConnection>& connection, const Target& target, std::size_t inputIndex) {
    const auto& input = target.inputs[inputIndex];
    auto capture = std::make_unique<Capture>();
    capture->role = input.role;
    capture->sinkInput = input.sinkInput;
    capture->channels = input.channels;
    capture->resampler = MonoResampler::make(input.sampleRate, input.channels);
    if (!capture->resampler) throw Error("the audio format of " + input.sourceName + " is not supported");
    capture->converted.assign(capture->resampler->maxOutputFrames(kSliceFrames), 0.0f);
    // take() appends a converted block before trimming, so room for the limit plus one full block
    // keeps the loop thread from reallocating.
    capture->pending.reserve(kMaxPendingSamples + capture->converted.size());

    const auto request = captureRequest(input.sourceName, input.sampleRate, input.channels, input.sinkInput,
                                        input.role == Capture::Role::microphone);
    // The stream may deliver before the capture joins the list; the capture alone is touched then.
    Capture* raw = capture.get();
    // Created last, because its callbacks may run at once and use the resampler and buffers above.
    // The raw pointer stays valid when the capture moves into the list: the unique_ptr moves, the
    // object does not.
    capture->stream = std::make_unique<PulseRecordStream>(
        connection, request,
        PulseRecordStream::Callbacks{
            [this, raw](const float* data, std::size_t frames) { handleSamples(*raw, data, frames); },
            [this, raw](const std::string& reason) { handleStreamStop(*raw, reason); }});
    return capture;
}

void SystemAudioCaptureProvider::attach(std::unique_ptr<Capture> capture) {
    // mixBed walks captures_ on the loop thread, and push_back may move the list's storage under
    // it, so the loop is held meanwhile.
    PulseConnection::Lock lock(*connection_);
    captures_.push_back(std::move(capture));
}

// ---- the sample path (the sound server's loop thread)

void SystemAudioCaptureProvider::handleSamples(Capture& capture, const float* interleaved, std::size_t frames) {
    if (!mixer_) return;
    if (frames > 0 && firstAudioAt_.load(std::memory_order_relaxed) < 0) firstAudioAt_.store(clock_.monotonicSeconds());
    while (frames > 0) {
        // 20000 frames are converted as 8192, 8192 and 3616. The read position moves by frames
        // times channels, so a full stereo slice advances it by 16384 floats.
        const std::size_t n = std::min(frames, kSliceFrames);
        const long produced = capture.resampler->convert(interleaved, n, capture.converted);
        interleaved += n * static_cast<std::size_t>(capture.channels);
        frames -= n;
        if (produced <= 0) continue; // a buffer that cannot be converted is dropped
        take(capture, std::span<const float>(capture.converted.data(), static_cast<std::size_t>(produced)));
    }
}

// Only the microphone and the bed push audio towards the file; an application's samples just wait
// for the next bed block. Also used by stopLocked() for the resamplers' tails.
void SystemAudioCaptureProvider::take(Capture& capture, std::span<const float> samples) {
    if (samples.empty()) return;
    switch (capture.role) {
    case Capture::Role::microphone:
        // The mixer puts whatever is ready into chunk_; when that is nothing, writeSamples returns
        // at once.
        mixer_->addMicrophoneSamples(samples, chunk_);
        writeSamples(chunk_);
        return;
    case Capture::Role::application: {
        auto& pending = capture.pending;
        pending.insert(pending.end(), samples.begin(), samples.end());
        // With 6300 samples waiting and 320 arriving, the total of 6620 loses its oldest 220.
        if (pending.size() > kMaxPendingSamples)
            pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(kMaxPendingSamples));
        return;
    }
    case Capture::Role::bed:
        mixBed(samples);
        return;
    }
}

void SystemAudioCaptureProvider::mixBed(std::span<const float> bed) {
    // Silence of the bed's length keeps its pace while other programs' sound stays out of the
    // file.
    if (followed_) bedOut_.assign(bed.size(), 0.0f);
    else bedOut_.assign(bed.begin(), bed.end());
    for (auto& capture : captures_) {
        if (capture->role != Capture::Role::application) continue;
        auto& pending = capture->pending;
        // For a bed block of 320 samples, a stream with 200 waiting fills the first 200 and leaves
        // the rest of the block as it was; one with 500 waiting gives 320 and keeps 180 for the
        // next block.
        const std::size_t n = std::min(pending.size(), bedOut_.size());
        // Clamped after each stream, not once at the end, so the order can matter: 0.8 + 0.5 is
        // held at 1.0, and a further -0.3 then gives 0.7.
        for (std::size_t i = 0; i < n; ++i) bedOut_[i] = std::clamp(bedOut_[i] + pending[i], -1.0f, 1.0f);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    }
    mixer_->addSystemSamples(bedOut_, chunk_);
    writeSamples(chunk_);
}

void SystemAudioCaptureProvider::writeSamples(std::span<const float> chunk) {
    if (chunk.empty()) return;
    const float level = levelOf(chunk);
    std::optional<std::string> failure;
    bool kept = false;
    {
        std::lock_guard lock(fileWriteLock_);
        // writeFailed_ latches the first failure: later blocks are not written and the end of the
        // run is not queued again, though levels still go out.
        if (outputFile_ && !writeFailed_ && !outputFile_->write(chunk)) {
            writeFailed_ = true;
            // Decides how the end is told: with frames in the file it is an early end with a
            // reason, without them a failed recording.
            kept = outputFile_->framesWritten() > 0;
            const bool full = isDiskFull(recordingsFolder_, outputFile_->lastErrorNumber());
            if (full && kept) failure = std::string(RecordingFiles::diskFullWhileRecording);
            else
                failure = LiveMicAudioProvider::sentence(full ? LiveMicAudioProvider::CaptureDrop::diskFull
                                                              : LiveMicAudioProvider::CaptureDrop::writeFailed,
                                                         outputFile_->lastError());
        }
    }
    if (failure) {
        // Storage stopped taking audio: end the recording, keeping what was written, and say why, as its end
        // when something was recorded, else as a failure.
        if (kept) {
            std::lock_guard lock(fieldsMutex_);
            endedUnexpectedly_ = *failure;
        } else {
            publisher_.set(AudioCaptureState::failed(*failure));
        }
        // Queued, not called: stopping takes runMutex_, which stopLocked() already holds when it
        // writes the tail, and which another thread may hold while it waits for the loop. The run
        // number is taken now, so a late job cannot end a newer recording.
        publisher_.onBackground([this, run = publisher_.currentRun()] { stopRun(run); });
    }
    if (auto stream = publisher_.stream()) stream->yield(AudioCaptureEvent::audioLevel(level));
    publishLevel(level);
}

void SystemAudioCaptureProvider::publishLevel(float level) {
    currentLevel_.store(level);
    // One queued publication at a time carries the newest level.
    if (levelPublicationQueued_.exchange(true)) return;
    publisher_.onMain([this] {
        // Lowered before the level is read, so a level stored after the read queues a new
        // publication and the last one is not lost. If 0.2 queues this and 0.5 arrives before it
        // runs, 0.5 is emitted once.
        levelPublicationQueued_.store(false);
        currentLevelDidChange.emit(currentLevel_.load());
    });
}

// Runs on the loop thread, so it only marks the capture and leaves its removal to reconcile() or
// the stop.
void SystemAudioCaptureProvider::handleStreamStop(Capture& capture, const std::string& reason) {
    capture.ended.store(true);
    // The microphone, or one of an application's streams, may end on its own;
    // the recording goes on while what paces it still runs.
    if (capture.role != Capture::Role::bed) {
        logLine("Capture", "A stream of the system audio recording ended: " + reason);
        if (capture.role == Capture::Role::application) queueReconcile();
        return;
    }
    if (!publisher_.stream()) return;
    const std::string sentence = "System audio recording stopped: " + reason;
    publisher_.set(AudioCaptureState::failed(sentence));
    // Ending the event stream runs stop, which completes the file.
    publisher_.failStream(sentence);
}

// ---- following an application

void SystemAudioCaptureProvider::queueReconcile() {
    // A burst of events becomes one pass. The flag is lowered before that pass begins, so a change
    // that arrives during it queues another.
    if (reconcileQueued_.exchange(true)) return;
    publisher_.onBackground([this] {
        reconcileQueued_.store(false);
        reconcile();
    });
}

void SystemAudioCaptureProvider::reconcile() {
    // Whatever run is current by then: looking again is harmless, and a run
    // that has ended has no connection left.
    std::lock_guard lock(runMutex_);
    if (!publisher_.stream() || !connection_ || !followed_) return;
    try {
        if (!applicationRuns(*connection_)) {
            logLine("Capture", "The recorded application has quit; the recording ends with what it holds.");
            // runMutex_ is already held here, so stop() would block on it forever.
            stopLocked();
            return;
        }
        // Streams that ended stop fully before they leave the list.
        std::vector<std::unique_ptr<Capture>> gone;
        // The streams are stopped before the loop lock is taken; the lock below covers just the
        // change to the list.
        for (auto& capture : captures_)
            if (capture->ended && capture->role == Capture::Role::application) capture->stream.reset();
        {
            PulseConnection::Lock loop(*connection_);
            for (auto it = captures_.begin(); it != captures_.end();) {
                if (!(*it)->stream) {
                    // Moved out instead of erased in place, so the captures are destroyed after
                    // the loop lock is released.
                    gone.push_back(std::move(*it));
                    it = captures_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        Target added;
        const auto sinks = connection_->sinks();
        for (const auto& input : connection_->sinkInputs()) {
            if (!sameApplication(input.applicationName, input.processBinary, *followed_)) continue;
            // The bed and the microphone have an empty sinkInput, which equals no index, so they
            // cannot pass for a held stream.
            const bool held = std::any_of(captures_.begin(), captures_.end(),
                                          [&](const auto& c) { return c->sinkInput == input.index; });
            const auto played = std::find_if(sinks.begin(), sinks.end(),
                                             [&](const PulseConnection::Sink& s) { return s.index == input.sink; });
            if (held || played == sinks.end()) continue;
            added.inputs.push_back({played->monitorSourceName, played->sampleRate, played->channels, input.index,
                                    Capture::Role::application});
        }
        for (std::size_t i = 0; i < added.inputs.size(); ++i) {
            // Caught per stream, so one that cannot be opened does not keep the others from being
            // recorded.
            try {
                attach(openCapture(connection_, added, i));
                logLine("Capture", "Now also recording a new playback stream of the application.");
            } catch (const Error& e) {
                // It may have ended before it could be opened; the next change looks again.
                logLine("Capture", std::string("A playback stream of the application could not be recorded: ") + e.what());
            }
        }
    } catch (const Error& e) {
        logLine("Capture", std::string("Could not follow the recorded application: ") + e.what());
    }
}

// ---- stop

std::optional<std::filesystem::path> SystemAudioCaptureProvider::stop() {
    std::lock_guard run(runMutex_);
    return stopLocked();
}

void SystemAudioCaptureProvider::stopRun(std::uint64_t run) {
    std::lock_guard lock(runMutex_);
    // Compared under runMutex_, which start() also holds, so no new run can begin between the
    // check and the stop.
    if (publisher_.currentRun() == run) stopLocked();
}

// Events end first, then the streams. The captures stay in the list, because stopLocked() still
// needs their resamplers and waiting samples.
void SystemAudioCaptureProvider::stopStreams() {
    subscription_.reset();
    for (auto& capture : captures_) capture->stream.reset();
}

std::optional<std::filesystem::path> SystemAudioCaptureProvider::stopLocked() {
    stopStreams(); // no sample arrives after this
    if (mixer_) {
        // What the filters still hold, then what the applications played past the bed's end.
        std::size_t rest = 0;
        // The bed comes first, so its tail takes waiting sound before the remainder is measured.
        // With 500 samples waiting, a bed tail of 50 leaves 450; the application's own tail of 30
        // makes `rest` 480.
        for (auto& capture : captures_) {
            const long tail = capture->resampler->drain(capture->converted);
            if (tail > 0) take(*capture, std::span<const float>(capture->converted.data(), static_cast<std::size_t>(tail)));
            rest = std::max(rest, capture->pending.size());
        }
        // A silent bed as long as the longest queue empties them all. As queues are trimmed to
        // 6400 samples, this adds at most 0.4 s at 16 kHz.
        if (rest > 0) mixBed(std::vector<float>(rest, 0.0f));
        mixer_->flush(chunk_);
        writeSamples(chunk_);
    }
    captures_.clear();
    connection_.reset();
    followed_.reset();
    const auto result = outputFileURL_;
    closeOutput();
    // Comes after closeOutput(), so the completed state names a file that is already closed.
    publisher_.finishRun(result ? AudioCaptureState::completed(*result) : AudioCaptureState::idle());
    return result;
}

// Shared by the stop, a failed start and the destructor, and harmless when no file is open. The
// streams must have stopped before it, because the loop thread uses mixer_ without a lock.
void SystemAudioCaptureProvider::closeOutput() {
    {
        std::lock_guard lock(fileWriteLock_);
        if (outputFile_ && !outputFile_->close())
            logLine("Capture", "The recording file could not be completed: " + outputFile_->lastError());
        outputFile_.reset();
    }
    mixer_.reset();
    // Brings the level back to zero, so meters do not stay at the last block's value.
    currentLevel_.store(0);
    publisher_.onMain([this] { currentLevelDidChange.emit(0); });
}

} // namespace nembit
