/*
 * Records one microphone into a WAV file while streaming its level and converted samples. start
 * makes the file and opens the record stream, whose callback feeds processTapBuffer: convert,
 * write, then publish. A buffer that cannot be used goes to the ledger, which decides between a
 * published failure and a background stop that keeps the audio. Stops of either kind, asked for or
 * forced, end in stopLocked, which tears the run down before publishing its result. runMutex_
 * keeps starts and stops apart; fieldsMutex_ guards only the published fields, so reading those
 * never waits for a run to open or close.
 */
#include "capture/LiveMicAudioProvider.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "platform/audio/MonoResampler.h"
#include "capture/RecordingFiles.h"
#include "capture/RootMeanSquare.h"
#include "capture/WavFileWriter.h"
#include "platform/audio/AudioInputs.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseRecordStream.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {
// Requested as the fragment size; at 48 kHz it is about 85 ms of sound.
constexpr std::size_t kTapFrames = 4096;
// Input frames converted at a time; the output buffer is sized for it once.
constexpr std::size_t kSliceFrames = 8192;

const char* const kNoLongerConnected =
    "That microphone is no longer connected, so this recording uses the computer's default input.";

// Asks for the source's own rate and channel count, which leaves the conversion to
// formatConverter_.
PulseRecordStream::Request tapRequest(const PulseConnection::Source& source) {
    PulseRecordStream::Request request;
    request.sourceName = source.name;
    request.sampleRate = source.sampleRate;
    request.channels = source.channels;
    request.fragmentFrames = kTapFrames;
    request.streamName = "Microphone recording";
    return request;
}
} // namespace

// ---- drops and stops

std::string LiveMicAudioProvider::sentence(CaptureDrop drop, const std::optional<std::string>& detail) {
    std::string text;
    switch (drop) {
    case CaptureDrop::converterUnavailable:
        text = "This microphone's audio format cannot be recorded. Try another microphone, or disconnect and "
               "reconnect this one.";
        break;
    case CaptureDrop::outputBufferUnavailable:
        text = "There was not enough memory to process the audio, so nothing was recorded. Close some apps and try "
               "again.";
        break;
    case CaptureDrop::conversionFailed:
        text = "This microphone's audio could not be processed, so nothing was recorded. Try another microphone, or "
               "disconnect and reconnect this one.";
        break;
    case CaptureDrop::writeFailed:
        text = "The recording could not be written to storage. Check there is free space on this computer and try "
               "again.";
        break;
    case CaptureDrop::diskFull:
        // Said as the other full-disk cases say it; the system's words add nothing.
        return std::string(RecordingFiles::diskFullAtStart);
    }
    if (detail && !detail->empty()) text += " (" + *detail + ")";
    return text;
}

std::string LiveMicAudioProvider::message(SystemStop) {
    return "The microphone changed while recording, so the recording stopped there and has been saved. This "
           "computer stops recording when the microphone changes, so nothing after that moment was recorded.";
}

LiveMicAudioProvider::DropResponse LiveMicAudioProvider::DropLedger::record(CaptureDrop drop,
                                                                           const std::optional<std::string>& detail) {
    // Indexed by the enumerator's value: a sixth CaptureDrop needs a larger counts array.
    ++counts[static_cast<std::size_t>(drop)];
    if (hasReported) return {DropResponse::Kind::alreadyReported, {}};
    hasReported = true;
    // Once converted audio has reached the file it is worth keeping, so the run is stopped rather
    // than declared failed.
    if (framesWritten != 0) return {DropResponse::Kind::stopAndKeepAudio, {}};
    return {DropResponse::Kind::reportFailure, sentence(drop, detail)};
}

LiveMicAudioProvider::LiveMicError LiveMicAudioProvider::alreadyCapturingError() {
    return LiveMicError(LiveMicErrorCase::alreadyCapturing, "A recording is already running.");
}

LiveMicAudioProvider::LiveMicError LiveMicAudioProvider::invalidHardwareFormatError() {
    return LiveMicError(LiveMicErrorCase::invalidHardwareFormat, "Could not read the microphone's audio format.");
}

float LiveMicAudioProvider::measureLevel(std::span<const float> samples) {
    if (samples.empty()) return 0;
    const float rms = rootMeanSquare(samples);
    // An RMS of 0.1 is -20 dB and reads (-20 + 60) / 60, about 0.67. The floor of 0.00001 keeps
    // silence away from log10(0); it gives -100 dB, which the clamp turns into 0.
    const float level = (20.0f * std::log10(std::max(rms, 0.00001f)) + 60.0f) / 60.0f;
    return std::clamp(level, 0.0f, 1.0f);
}

// ---- life

LiveMicAudioProvider::LiveMicAudioProvider(std::filesystem::path recordingsFolder, const Clock& clock,
                                           ConnectionFactory connect)
    : recordingsFolder_(std::move(recordingsFolder)), clock_(clock), connect_(std::move(connect)) {
    updateActiveInputName();
}

LiveMicAudioProvider::~LiveMicAudioProvider() {
    // Comes before runMutex_ is taken: background jobs call stopRun, which needs that mutex, so a
    // shutdown that waited for them with it held would never finish.
    publisher_.shutdown();
    std::lock_guard run(runMutex_);
    tearDown();
}

// ---- published fields

void LiveMicAudioProvider::updateFields(const std::function<void(Fields&)>& change) {
    {
        std::lock_guard lock(fieldsMutex_);
        // Runs with the lock held, so a change must use the Fields it is given; calling one of the
        // getters here would lock the same mutex twice.
        change(fields_);
    }
    // Emitted after the lock is released, so a listener can read the getters.
    publisher_.onMain([this] { didChange.emit(); });
}

// This and the getters below return copies made under the lock, which a caller can keep while
// other threads change the fields.
std::optional<std::string> LiveMicAudioProvider::endedUnexpectedly() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.endedUnexpectedly;
}

std::string LiveMicAudioProvider::activeInputName() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.activeInputName;
}

std::vector<MicInput> LiveMicAudioProvider::inputs() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.inputs;
}

bool LiveMicAudioProvider::soundServerUnreachable() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.soundServerUnreachable;
}

std::optional<std::string> LiveMicAudioProvider::selectedInputID() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.selectedInputID;
}

std::optional<std::string> LiveMicAudioProvider::inputSelectionProblem() const {
    std::lock_guard lock(fieldsMutex_);
    return fields_.inputSelectionProblem;
}

// ---- input choice

void LiveMicAudioProvider::refreshInputs() {
    std::vector<MicInput> listed;
    bool unreachable = false;
    std::shared_ptr<PulseConnection> connection;
    try {
        // Only a failure to connect counts as an unreachable server. A failure while listing,
        // below, is logged and leaves that flag false.
        connection = connect_();
    } catch (const Error& e) {
        unreachable = true;
        logLine("Capture", std::string("Could not list the microphones: ") + e.what());
    }
    try {
        if (connection)
            for (const auto& d : AudioInputs::inputDevices(*connection)) listed.push_back({d.uid, d.name, d.isBuiltIn});
    } catch (const Error& e) {
        logLine("Capture", std::string("Could not list the microphones: ") + e.what());
    }
    // The list, the flag and the selection change in one update, so no reader sees the new list
    // beside a selection that is missing from it.
    updateFields([&](Fields& f) {
        f.inputs = std::move(listed);
        f.soundServerUnreachable = unreachable;
        if (f.selectedInputID &&
            std::none_of(f.inputs.begin(), f.inputs.end(), [&](const MicInput& i) { return i.id == *f.selectedInputID; })) {
            f.selectedInputID.reset();
            f.inputSelectionProblem.reset();
        }
    });
}

// The choice is read when a recording starts; one already running stays on its input.
void LiveMicAudioProvider::selectInput(const MicInput& input) {
    updateFields([&](Fields& f) {
        f.selectedInputID = input.id;
        f.inputSelectionProblem.reset();
    });
    updateActiveInputName();
}

void LiveMicAudioProvider::useDefaultInput() {
    updateFields([](Fields& f) {
        f.selectedInputID.reset();
        f.inputSelectionProblem.reset();
    });
    updateActiveInputName();
}

void LiveMicAudioProvider::updateActiveInputName() {
    const auto preferred = selectedInputID();
    // Numbered on the caller's thread, before the job is queued, so the numbers follow the order
    // of the choices and not the order in which lookups finish. If lookup 1 ends after lookup 2
    // was requested, its name is dropped.
    const auto request = ++nameRequests_;
    publisher_.onBackground([this, preferred, request] {
        std::optional<std::string> name;
        try {
            auto connection = connect_();
            if (preferred)
                if (auto d = AudioInputs::device(*connection, *preferred)) name = d->name;
            // A chosen input that is not found shows the default's name, matching the fallback a
            // recording makes in applyInputSelection.
            if (!name) name = AudioInputs::defaultInputName(*connection);
        } catch (const Error&) {
            // No sound server: no default input either.
        }
        // Only the newest lookup may set the name: an older one that ends late is stale.
        if (request != nameRequests_.load()) return;
        updateFields([&](Fields& f) { f.activeInputName = name.value_or("Default microphone"); });
    });
}

// An empty result means no default device was found; startEngine then asks the server for its
// default source by name. `chosen` tells startEngine whether a fallback is still open to it.
std::string LiveMicAudioProvider::applyInputSelection(PulseConnection& connection, bool& chosen) {
    chosen = false;
    if (const auto preferred = selectedInputID()) {
        if (auto d = AudioInputs::device(connection, *preferred)) {
            chosen = true;
            return d->uid;
        }
        // The selection itself is kept, so the next start tries the same microphone again.
        updateFields([](Fields& f) { f.inputSelectionProblem = kNoLongerConnected; });
    }
    if (auto d = AudioInputs::defaultInputDevice(connection)) return d->uid;
    return {};
}

// ---- running

std::shared_ptr<AudioCaptureEventStream> LiveMicAudioProvider::start() {
    std::lock_guard run(runMutex_);
    // Checked with runMutex_ held, so two starts at once cannot both pass.
    if (!publisher_.state().allowsStart()) throw alreadyCapturingError();

    // When the folder or the file cannot be made, nothing else changes.
    auto file = RecordingFiles::create(recordingsFolder_,
                                       [this](int) { return RecordingFiles::liveMicFileName(clock_.now()); });
    const auto path = file->path();
    // The fields, ledger, first-audio time and file are all set before the engine starts, because
    // buffers may arrive as soon as the record stream exists.
    updateFields([](Fields& f) { f.endedUnexpectedly.reset(); });
    ledger_ = DropLedger{};
    firstAudioAt_.store(-1);
    audioFile_ = std::move(file);
    try {
        startEngine(connect_());
    } catch (const Error& e) {
        // Nothing records: leave no empty file behind and say why.
        tearDown();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        // Forgets the path of an earlier run too; otherwise a stop after this failure would report
        // that old recording as completed.
        outputFileRecordURL_.reset();
        publisher_.set(AudioCaptureState::failed(e.what()));
        throw;
    }
    outputFileRecordURL_ = path;
    // Opened once the input runs. Buffers that came in before this are still written to the file.
    auto stream = publisher_.openStream([this](std::uint64_t run) { stopRun(run); });
    publisher_.set(AudioCaptureState::streaming(0));
    return stream;
}

void LiveMicAudioProvider::startEngine(const std::shared_ptr<PulseConnection>& connection) {
    bool chosen = false;
    std::string target = applyInputSelection(*connection, chosen);
    auto openOn = [&](const std::string& sourceName) {
        const auto source =
            connection->source(sourceName.empty() ? connection->serverInfo().defaultSourceName : sourceName);
        if (!source || !(source->sampleRate > 0) || source->channels < 1) throw invalidHardwareFormatError();
        // The converter, channel count and output buffer must be ready before the record stream is
        // made, since its callback uses them. A missing converter does not fail the start: the
        // first buffer reports it as a drop.
        formatConverter_ = MonoResampler::make(source->sampleRate, source->channels);
        inputChannels_ = source->channels;
        converted_.assign(formatConverter_ ? formatConverter_->maxOutputFrames(kSliceFrames) : 0, 0.0f);
        recordStream_ = std::make_unique<PulseRecordStream>(
            connection, tapRequest(*source),
            PulseRecordStream::Callbacks{
                [this](const float* data, std::size_t frames) { processTapBuffer(data, frames); },
                [this](const std::string&) {
                    // Handed on instead of handled here: ending the run destroys the record
                    // stream, which must not happen inside its own callback.
                    publisher_.onMain([this] { endForSystemStop(SystemStop::inputDeviceChanged); });
                }});
    };
    // Already on the default input, so there is nothing to fall back to and an error goes up to
    // start.
    if (!chosen) {
        openOn(target);
        return;
    }
    try {
        openOn(target);
        updateFields([](Fields& f) { f.inputSelectionProblem.reset(); });
    } catch (const CaseError<int>& refused) {
        updateFields([&](Fields& f) {
            f.inputSelectionProblem = "The computer would not switch to that microphone (error " +
                                      std::to_string(refused.which()) + "), so this recording uses the default input.";
        });
        // The empty name selects the server's default source. This second call replaces whatever
        // converter and buffer the first attempt left.
        openOn({});
    }
}

// A failure here is only logged, because start connects for itself and reports its own error.
void LiveMicAudioProvider::prepare() {
    try {
        connect_();
    } catch (const Error& e) {
        logLine("Capture", std::string("The sound server could not be reached yet: ") + e.what());
    }
}

std::optional<double> LiveMicAudioProvider::secondsSinceFirstAudio() const {
    // Read once, so the test and the subtraction use the same value. It is reset only by start, so
    // the seconds go on counting after a stop.
    const double at = firstAudioAt_.load();
    if (at < 0) return std::nullopt;
    return std::max(0.0, clock_.monotonicSeconds() - at);
}

void LiveMicAudioProvider::processTapBuffer(const float* interleaved, std::size_t frames) {
    if (frames == 0) return;
    // Set even when the buffer is dropped later: it marks the arrival of sound, not a successful
    // write.
    if (firstAudioAt_.load(std::memory_order_relaxed) < 0) firstAudioAt_.store(clock_.monotonicSeconds());
    if (!formatConverter_) {
        recordDrop(CaptureDrop::converterUnavailable, std::nullopt);
        return;
    }
    // A buffer of 20000 frames goes through as 8192, 8192 and 3616, so converted_ never has to
    // grow on this thread.
    while (frames > 0) {
        const std::size_t n = std::min(frames, kSliceFrames);
        const long produced = formatConverter_->convert(interleaved, n, converted_);
        if (produced < 0) {
            recordDrop(CaptureDrop::conversionFailed, formatConverter_->lastError());
            return;
        }
        // The pointer moves by samples, not frames: 8192 stereo frames are 16384 floats.
        interleaved += n * static_cast<std::size_t>(inputChannels_);
        frames -= n;
        // The converter may take input without giving output yet; what it still holds at the end
        // is drained by tearDown.
        if (produced == 0) continue;
        const std::span<const float> out(converted_.data(), static_cast<std::size_t>(produced));
        if (audioFile_) {
            // The file comes before the stream, so samples whose write failed are not passed to
            // listeners.
            if (!audioFile_->write(out)) {
                recordDrop(isDiskFull(recordingsFolder_, audioFile_->lastErrorNumber()) ? CaptureDrop::diskFull
                                                                                        : CaptureDrop::writeFailed,
                           audioFile_->lastError());
                return;
            }
            // The ledger reads this count to choose between failing the run and keeping its audio.
            ledger_.framesWritten += produced;
        }
        const float level = measureLevel(out);
        if (auto stream = publisher_.stream()) {
            stream->yield(AudioCaptureEvent::audioLevel(level));
            stream->yieldBuffer(out, MonoResampler::kOutputRate);
        }
    }
}

void LiveMicAudioProvider::recordDrop(CaptureDrop drop, const std::optional<std::string>& detail) {
    const auto response = ledger_.record(drop, detail);
    switch (response.kind) {
    case DropResponse::Kind::alreadyReported:
        break;
    case DropResponse::Kind::reportFailure:
        publisher_.set(AudioCaptureState::failed(response.reason));
        break;
    case DropResponse::Kind::stopAndKeepAudio:
        // Storage that stops taking audio ends the recording; say why.
        if (drop == CaptureDrop::writeFailed)
            updateFields([&](Fields& f) { f.endedUnexpectedly = sentence(drop, detail); });
        else if (drop == CaptureDrop::diskFull)
            updateFields([](Fields& f) { f.endedUnexpectedly = std::string(RecordingFiles::diskFullWhileRecording); });
        // This runs inside the record stream's callback, and stopRun destroys that stream, so the
        // stop moves to the background. The run number is taken now, so a delayed job still names
        // the run that had the drop.
        publisher_.onBackground([this, run = publisher_.currentRun()] { stopRun(run); });
        break;
    }
}

void LiveMicAudioProvider::endForSystemStop(SystemStop stop) {
    // Three cases: a streaming run gets the message and is stopped; a run in another state whose
    // stream is still open is stopped without it; with neither, nothing happens.
    if (publisher_.state().is(AudioCaptureState::Kind::streaming)) {
        updateFields([&](Fields& f) { f.endedUnexpectedly = message(stop); });
    } else if (!publisher_.stream()) {
        return; // nothing running
    }
    // The input is gone: nothing more can arrive, so end the run and keep its audio.
    publisher_.onBackground([this, run = publisher_.currentRun()] { stopRun(run); });
}

// The order matters: the callback must be gone before the converter is drained, and the tail must
// be written before the file closes. Members that are not set are skipped, so this also cleans up
// a start that failed halfway.
void LiveMicAudioProvider::tearDown() {
    recordStream_.reset(); // no callback runs after this
    if (audioFile_ && formatConverter_) {
        const long tail = formatConverter_->drain(converted_);
        // These last samples reach the file only; they are neither streamed nor counted in the
        // ledger.
        if (tail > 0) audioFile_->write(std::span<const float>(converted_.data(), static_cast<std::size_t>(tail)));
    }
    // A failed close is logged and nothing more; stopLocked still returns the path.
    if (audioFile_ && !audioFile_->close())
        logLine("Capture", "The recording file could not be completed: " + audioFile_->lastError());
    audioFile_.reset();
    formatConverter_.reset();
}

std::optional<std::filesystem::path> LiveMicAudioProvider::stop() {
    std::lock_guard run(runMutex_);
    return stopLocked();
}

void LiveMicAudioProvider::stopRun(std::uint64_t run) {
    std::lock_guard lock(runMutex_);
    // Compared under runMutex_, so no new run can begin between the check and the stop.
    if (publisher_.currentRun() == run) stopLocked();
}

std::optional<std::filesystem::path> LiveMicAudioProvider::stopLocked() {
    // Comes before finishRun, so the file is closed by the time listeners hear that the recording
    // is completed.
    tearDown();
    // No path means that no recording has started yet or that the last attempt to open an input
    // failed.
    if (!outputFileRecordURL_) {
        publisher_.finishRun(AudioCaptureState::idle());
        return std::nullopt;
    }
    publisher_.finishRun(AudioCaptureState::completed(*outputFileRecordURL_));
    // The path is kept, so another stop before the next start returns it again.
    return outputFileRecordURL_;
}

} // namespace nembit
