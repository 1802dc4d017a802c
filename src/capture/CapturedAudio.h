#pragma once

#include "base/Date.h"
#include "base/Uuid.h"
#include "library/AudioCaptureType.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace nembit {

struct AudioRecordingSession;

// A finished capture: the facts of a written audio file, from which the first
// stored recording is made.
struct CapturedAudio {
    Uuid id;
    std::string title;
    Date createdAt;
    AudioCaptureType source = AudioCaptureType::liveStream;
    std::string deviceName;
    std::filesystem::path fileURL;
    double duration = 0;
    double sampleRate = 16000;
    int channelCount = 1;
    std::int64_t sizeBytes = 0;
    std::string category;

    // What is known of the file when it is handed over.
    struct Facts {
        Uuid id;
        std::filesystem::path fileURL;
        AudioCaptureType source = AudioCaptureType::liveStream;
        std::string category;
        std::string deviceName;
        // The recording clock, in seconds.
        double elapsedSeconds = 0;
        // A recording already stored for the file, whose facts win.
        const AudioRecordingSession* existing = nullptr;
        std::optional<double> measuredDuration;
        std::int64_t sizeBytes = 0;
        Date createdAt;
        std::string title;
    };
    static CapturedAudio make(const Facts& facts);

    friend bool operator==(const CapturedAudio&, const CapturedAudio&) = default;
};

// The first stored form of a capture: its facts, the given summary, and
// nothing else set.
AudioRecordingSession makeRecordingSession(const CapturedAudio& captured, std::optional<std::string> summary);

// Length in seconds of a readable audio file with a positive rate and length.
std::optional<double> audioDuration(const std::filesystem::path& file);
std::optional<std::int64_t> fileSize(const std::filesystem::path& file);

} // namespace nembit
