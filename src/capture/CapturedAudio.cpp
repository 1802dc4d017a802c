/*
 * Gathers what is known about a finished audio file into one value and turns that value into a
 * library recording. make() settles conflicts between an already stored recording, the measured
 * file and the recording clock; makeRecordingSession() then copies the result without further
 * choices. audioDuration() and fileSize() read the file itself and report failure as an empty
 * optional.
 */
#include "capture/CapturedAudio.h"

#include "library/AudioRecordingSession.h"
#include "platform/audio/AudioFileReader.h"

#include <system_error>

namespace nembit {

// The id, file, source, category and size come from facts even when a recording exists. The
// existing pointer is read only during this call and not kept.
CapturedAudio CapturedAudio::make(const Facts& facts) {
    const AudioRecordingSession* existing = facts.existing;
    CapturedAudio captured;
    captured.id = facts.id;
    captured.fileURL = facts.fileURL;
    captured.source = facts.source;
    captured.category = facts.category;
    captured.sizeBytes = facts.sizeBytes;
    captured.title = existing ? existing->title : facts.title;
    captured.createdAt = existing ? existing->createdAt : facts.createdAt;
    captured.sampleRate = existing ? existing->sampleRate : 16000;
    captured.channelCount = existing ? static_cast<int>(existing->channelCount) : 1;
    if (existing) captured.deviceName = existing->sourceDeviceName;
    else if (facts.source == AudioCaptureType::hardwareDump) captured.deviceName = "Pocket card";
    else captured.deviceName = facts.deviceName;

    // The first usable length wins: a stored 0 with a measured 62.5 and a clock of 64 gives 62.5.
    // The clock may be 0, but a negative or NaN value ends as 0.
    if (existing && existing->duration > 0) captured.duration = existing->duration;
    else if (facts.measuredDuration && *facts.measuredDuration > 0) captured.duration = *facts.measuredDuration;
    else if (facts.elapsedSeconds >= 0) captured.duration = facts.elapsedSeconds;
    else captured.duration = 0;
    return captured;
}

AudioRecordingSession makeRecordingSession(const CapturedAudio& captured, std::optional<std::string> summary) {
    AudioRecordingSession session;
    session.id = captured.id;
    session.title = captured.title;
    session.createdAt = captured.createdAt;
    session.duration = captured.duration;
    session.source = captured.source;
    session.sampleRate = captured.sampleRate;
    session.channelCount = captured.channelCount;
    session.category = captured.category;
    session.sourceDeviceName = captured.deviceName;
    session.localAudioURL = captured.fileURL;
    session.fileSizeBytes = captured.sizeBytes;
    session.summary = std::move(summary);
    return session;
}

// Frames divided by rate, so 480000 frames at 16000 per second give 30 seconds.
std::optional<double> audioDuration(const std::filesystem::path& file) {
    const auto info = AudioFileReader::probe(file);
    if (!info || info->sampleRate <= 0) return std::nullopt;
    const double seconds = static_cast<double>(info->frameCount) / info->sampleRate;
    // Written as a negated test so that NaN is refused along with zero and negative lengths.
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

std::optional<std::int64_t> fileSize(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload reports a missing file without throwing. An existing empty file
    // gives 0, not an empty optional.
    const auto size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return static_cast<std::int64_t>(size);
}

} // namespace nembit
