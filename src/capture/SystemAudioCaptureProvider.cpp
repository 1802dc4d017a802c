#include "capture/SystemAudioCaptureProvider.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "capture/DualAudioStreamMixer.h"
#include "capture/LiveMicAudioProvider.h"
#include "capture/MonoResampler.h"
#include "capture/RecordingFiles.h"
#include "capture/RootMeanSquare.h"
#include "capture/WavFileWriter.h"
#include "platform/audio/CapturePermissions.h"
#include "platform/audio/MeetingApplications.h"
#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseRecordStream.h"

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {
// About 100 ms at 48 kHz, like the buffers of a capture stream.
constexpr std::size_t kFragmentFrames = 4800;
constexpr std::size_t kSliceFrames = 8192;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
} // namespace

struct SystemAudioCaptureProvider::Capture {
    bool isMicrophone = false;
    std::unique_ptr<MonoResampler> resampler;
    int channels = 1;
    std::vector<float> converted;
    std::unique_ptr<PulseRecordStream> stream;
};

// What one start records: source names of the sound server, with their formats.
struct SystemAudioCaptureProvider::Target {
    struct Input {
        std::string sourceName;
        double sampleRate = 0;
        int channels = 0;
        std::optional<std::uint32_t> sinkInput;
        bool isMicrophone = false;
    };
    std::vector<Input> inputs;
};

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
        return {which, "nembit is not allowed to record system audio. Turn on nembit in system settings › Privacy & "
                       "Security › Screen & System Audio Recording."};
    case ErrorCase::microphoneDenied:
        return {which, "nembit is not allowed to use the microphone. Turn on nembit in system settings › Privacy & "
                       "Security › Microphone."};
    case ErrorCase::noDisplayAvailable:
        return {which, "No display was found, so system audio cannot be recorded."};
    case ErrorCase::applicationNotRunning:
        return {which, detail + " is no longer running, so its audio cannot be recorded. Open it again, or choose "
                                "All system audio."};
    case ErrorCase::applicationSilent:
        return {which, detail + " is not playing any sound, so there is nothing of it to record yet. Start its call "
                                "or playback first, or choose All system audio."};
    }
    return {which, "System audio recording did not start."};
}

float SystemAudioCaptureProvider::levelOf(std::span<const float> samples) {
    return std::min(std::max(rootMeanSquare(samples) * 4.5f, 0.0f), 1.0f);
}

SystemAudioCaptureProvider::SystemAudioCaptureProvider(std::filesystem::path recordingsFolder, const Clock& clock,
                                                       CapturePermissions& permissions, ConnectionFactory connect)
    : recordingsFolder_(std::move(recordingsFolder)), clock_(clock), permissions_(permissions),
      connect_(std::move(connect)), availableSources_{SystemAudioSource::allSystemAudio()},
      selectedSource_(SystemAudioSource::allSystemAudio()) {
    chunk_.reserve(16384);
}

SystemAudioCaptureProvider::~SystemAudioCaptureProvider() {
    publisher_.shutdown();
    std::lock_guard run(runMutex_);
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

void SystemAudioCaptureProvider::setSelectedSource(const SystemAudioSource& source) {
    {
        std::lock_guard lock(fieldsMutex_);
        selectedSource_ = source;
    }
    publishFields();
}

bool SystemAudioCaptureProvider::includeMicrophone() const {
    std::lock_guard lock(fieldsMutex_);
    return includeMicrophone_;
}

void SystemAudioCaptureProvider::setIncludeMicrophone(bool include) {
    {
        std::lock_guard lock(fieldsMutex_);
        includeMicrophone_ = include;
    }
    publishFields();
}

void SystemAudioCaptureProvider::refreshSources() {
    publisher_.onBackground([this] {
        std::vector<SystemAudioSource> applications;
        bool listed = false;
        try {
            auto connection = connect_();
            for (const auto& client : connection->clients()) {
                if (client.applicationName.empty()) continue;
                const auto bundle = MeetingApplications::bundleIdentifier(client.applicationName, client.processBinary);
                if (!bundle) continue;
                // One program may hold several connections; it is listed once.
                const bool seen = std::any_of(applications.begin(), applications.end(),
                                              [&](const SystemAudioSource& s) { return s.bundleIdentifier == bundle; });
                if (!seen) applications.push_back(SystemAudioSource::application(*bundle, client.applicationName));
            }
            listed = true;
        } catch (const Error& e) {
            logLine("Capture", std::string("Could not list the running applications: ") + e.what());
        }
        std::stable_sort(applications.begin(), applications.end(),
                         [](const SystemAudioSource& a, const SystemAudioSource& b) { return lower(a.name) < lower(b.name); });
        {
            std::lock_guard lock(fieldsMutex_);
            availableSources_ = {SystemAudioSource::allSystemAudio()};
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
    auto error = makeError(which, detail);
    publisher_.set(AudioCaptureState::failed(error.what()));
    throw error;
}

SystemAudioCaptureProvider::Target SystemAudioCaptureProvider::resolveTarget(PulseConnection& connection,
                                                                           const SystemAudioSource& source,
                                                                           bool withMicrophone) {
    Target target;
    const auto server = connection.serverInfo();
    const auto sinks = connection.sinks();
    if (source.isSystemWide || !source.bundleIdentifier) {
        const auto sink = std::find_if(sinks.begin(), sinks.end(), [&](const PulseConnection::Sink& s) {
            return s.name == server.defaultSinkName;
        });
        if (sink == sinks.end()) fail(ErrorCase::streamStartFailed, "no sound output was found");
        target.inputs.push_back({sink->monitorSourceName, sink->sampleRate, sink->channels, std::nullopt, false});
    } else {
        for (const auto& input : connection.sinkInputs()) {
            if (MeetingApplications::bundleIdentifier(input.applicationName, input.processBinary) !=
                source.bundleIdentifier)
                continue;
            const auto sink = std::find_if(sinks.begin(), sinks.end(),
                                           [&](const PulseConnection::Sink& s) { return s.index == input.sink; });
            if (sink == sinks.end()) continue;
            target.inputs.push_back({sink->monitorSourceName, sink->sampleRate, sink->channels, input.index, false});
        }
        if (target.inputs.empty()) {
            // Never fall back to the whole system under the application's name.
            const auto clients = connection.clients();
            const bool running = std::any_of(clients.begin(), clients.end(), [&](const PulseConnection::Client& c) {
                return MeetingApplications::bundleIdentifier(c.applicationName, c.processBinary) == source.bundleIdentifier;
            });
            fail(running ? ErrorCase::applicationSilent : ErrorCase::applicationNotRunning, source.name);
        }
    }
    if (withMicrophone) {
        const auto mic = connection.source(server.defaultSourceName);
        if (!mic || !(mic->sampleRate > 0)) fail(ErrorCase::streamStartFailed, "no microphone was found");
        target.inputs.push_back({mic->name, mic->sampleRate, mic->channels, std::nullopt, true});
    }
    return target;
}

std::shared_ptr<AudioCaptureEventStream> SystemAudioCaptureProvider::start() {
    std::lock_guard run(runMutex_);
    if (!publisher_.state().allowsStart()) throw makeError(ErrorCase::alreadyCapturing);
    const auto source = selectedSource();
    const bool withMicrophone = includeMicrophone();

    if (!permissions_.screenCaptureAllowed()) {
        permissions_.requestScreenCaptureAccess();
        if (!permissions_.screenCaptureAllowed()) fail(ErrorCase::screenRecordingDenied);
    }
    if (withMicrophone && !permissions_.requestMicrophoneAccess()) fail(ErrorCase::microphoneDenied);
    publisher_.set(AudioCaptureState::connecting());

    std::shared_ptr<PulseConnection> connection;
    try {
        connection = connect_();
    } catch (const Error& e) {
        fail(ErrorCase::streamStartFailed, e.what());
    }
    const Target target = resolveTarget(*connection, source, withMicrophone);

    std::unique_ptr<WavFileWriter> file;
    try {
        const Date now = clock_.now();
        file = RecordingFiles::create(recordingsFolder_,
                                      [now](int attempt) { return RecordingFiles::systemAudioFileName(now, attempt); });
    } catch (const Error& e) {
        fail(ErrorCase::failedToCreateOutputFile, e.what());
    }
    const auto path = file->path();
    {
        std::lock_guard lock(fileWriteLock_);
        outputFile_ = std::move(file);
        writeFailed_ = false;
    }
    mixer_ = std::make_unique<DualAudioStreamMixer>(withMicrophone);
    try {
        openCaptures(connection, target);
    } catch (const Error& e) {
        // Nothing records: no stream, and no empty file left for later.
        captures_.clear();
        closeOutput();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        fail(ErrorCase::streamStartFailed, e.what());
    }
    outputFileURL_ = path;
    auto stream = publisher_.openStream([this](std::uint64_t run) { stopRun(run); });
    publisher_.set(AudioCaptureState::streaming(0));
    return stream;
}

void SystemAudioCaptureProvider::openCaptures(const std::shared_ptr<PulseConnection>& connection, const Target& target) {
    std::size_t applicationStreams = 0;
    for (const auto& input : target.inputs) applicationStreams += input.isMicrophone ? 0 : 1;
    // Several playback streams of one application are summed pairwise before the microphone joins.
    applicationChain_.clear();
    chainOut_.clear();
    for (std::size_t i = 1; i < applicationStreams; ++i) {
        applicationChain_.push_back(std::make_unique<DualAudioStreamMixer>(true));
        chainOut_.emplace_back().reserve(16384);
    }
    liveSystemStreams_ = applicationStreams;
    // Every capture is set up before any stream runs, so the sample path never sees a half-built list.
    for (const auto& input : target.inputs) {
        auto capture = std::make_unique<Capture>();
        capture->isMicrophone = input.isMicrophone;
        capture->channels = input.channels;
        capture->resampler = MonoResampler::make(input.sampleRate, input.channels);
        if (!capture->resampler) throw Error("the audio format of " + input.sourceName + " is not supported");
        capture->converted.assign(capture->resampler->maxOutputFrames(kSliceFrames), 0.0f);
        captures_.push_back(std::move(capture));
    }
    for (std::size_t i = 0; i < target.inputs.size(); ++i) {
        const auto& input = target.inputs[i];
        PulseRecordStream::Request request;
        request.sourceName = input.sourceName;
        request.sampleRate = input.sampleRate;
        request.channels = input.channels;
        request.monitoredSinkInput = input.sinkInput;
        request.fragmentFrames = kFragmentFrames;
        request.streamName = input.isMicrophone ? "Microphone for system audio recording" : "System audio recording";
        captures_[i]->stream = std::make_unique<PulseRecordStream>(
            connection, request,
            PulseRecordStream::Callbacks{
                [this, i](const float* data, std::size_t frames) { handleSamples(i, data, frames); },
                [this, i](const std::string& reason) { handleStreamStop(i, reason); }});
    }
}

// ---- the sample path (the sound server's loop thread)

void SystemAudioCaptureProvider::handleSamples(std::size_t captureIndex, const float* interleaved, std::size_t frames) {
    if (!mixer_ || captureIndex >= captures_.size()) return;
    Capture& capture = *captures_[captureIndex];
    while (frames > 0) {
        const std::size_t n = std::min(frames, kSliceFrames);
        const long produced = capture.resampler->convert(interleaved, n, capture.converted);
        interleaved += n * static_cast<std::size_t>(capture.channels);
        frames -= n;
        if (produced <= 0) continue; // a buffer that cannot be converted is dropped
        route(captureIndex, std::span<const float>(capture.converted.data(), static_cast<std::size_t>(produced)));
    }
}

void SystemAudioCaptureProvider::route(std::size_t captureIndex, std::span<const float> samples) {
    if (samples.empty()) return;
    if (captures_[captureIndex]->isMicrophone) {
        mixer_->addMicrophoneSamples(samples, chunk_);
        writeSamples(chunk_);
    } else if (applicationChain_.empty()) {
        mixer_->addSystemSamples(samples, chunk_);
        writeSamples(chunk_);
    } else if (captureIndex == 0) {
        applicationChain_[0]->addSystemSamples(samples, chainOut_[0]);
        forward(0);
    } else {
        applicationChain_[captureIndex - 1]->addMicrophoneSamples(samples, chainOut_[captureIndex - 1]);
        forward(captureIndex - 1);
    }
}

void SystemAudioCaptureProvider::forward(std::size_t chainIndex) {
    for (std::size_t k = chainIndex; !chainOut_[k].empty(); ++k) {
        if (k + 1 == applicationChain_.size()) {
            mixer_->addSystemSamples(chainOut_[k], chunk_);
            writeSamples(chunk_);
            return;
        }
        applicationChain_[k + 1]->addSystemSamples(chainOut_[k], chainOut_[k + 1]);
    }
}

void SystemAudioCaptureProvider::writeSamples(std::span<const float> chunk) {
    if (chunk.empty()) return;
    const float level = levelOf(chunk);
    std::optional<std::string> failure;
    {
        std::lock_guard lock(fileWriteLock_);
        if (outputFile_ && !writeFailed_ && !outputFile_->write(chunk)) {
            writeFailed_ = true;
            failure = LiveMicAudioProvider::sentence(LiveMicAudioProvider::CaptureDrop::writeFailed,
                                                     outputFile_->lastError());
        }
    }
    if (failure) {
        // Storage stopped taking audio: say so and end the recording, keeping what was written.
        publisher_.set(AudioCaptureState::failed(*failure));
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
        levelPublicationQueued_.store(false);
        currentLevelDidChange.emit(currentLevel_.load());
    });
}

void SystemAudioCaptureProvider::handleStreamStop(std::size_t captureIndex, const std::string& reason) {
    // The recording goes on while some of what it records still plays: one of
    // an application's streams, or the microphone, may end on its own.
    if (captures_[captureIndex]->isMicrophone || --liveSystemStreams_ > 0) {
        logLine("Capture", "A stream of the system audio recording ended: " + reason);
        return;
    }
    if (!publisher_.stream()) return;
    const std::string sentence = "System audio recording stopped: " + reason;
    publisher_.set(AudioCaptureState::failed(sentence));
    // Ending the event stream runs stop, which completes the file.
    publisher_.failStream(sentence);
}

// ---- stop

std::optional<std::filesystem::path> SystemAudioCaptureProvider::stop() {
    std::lock_guard run(runMutex_);
    return stopLocked();
}

void SystemAudioCaptureProvider::stopRun(std::uint64_t run) {
    std::lock_guard lock(runMutex_);
    if (publisher_.currentRun() == run) stopLocked();
}

std::optional<std::filesystem::path> SystemAudioCaptureProvider::stopLocked() {
    for (auto& capture : captures_) capture->stream.reset(); // no sample arrives after this
    if (mixer_) {
        for (std::size_t i = 0; i < captures_.size(); ++i) {
            auto& capture = *captures_[i];
            const long tail = capture.resampler->drain(capture.converted);
            if (tail > 0) route(i, std::span<const float>(capture.converted.data(), static_cast<std::size_t>(tail)));
        }
        for (std::size_t k = 0; k < applicationChain_.size(); ++k) {
            applicationChain_[k]->flush(chainOut_[k]);
            forward(k);
        }
        mixer_->flush(chunk_);
        writeSamples(chunk_);
    }
    captures_.clear();
    const auto result = outputFileURL_;
    closeOutput();
    publisher_.finishRun(result ? AudioCaptureState::completed(*result) : AudioCaptureState::idle());
    return result;
}

void SystemAudioCaptureProvider::closeOutput() {
    {
        std::lock_guard lock(fileWriteLock_);
        if (outputFile_ && !outputFile_->close())
            logLine("Capture", "The recording file could not be completed: " + outputFile_->lastError());
        outputFile_.reset();
    }
    mixer_.reset();
    applicationChain_.clear();
    chainOut_.clear();
    currentLevel_.store(0);
    publisher_.onMain([this] { currentLevelDidChange.emit(0); });
}

} // namespace nembit
