#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nembit {

enum class SpeechTask { transcribe, translate };

// How a speech model turns audio into text; the defaults are Whisper's reference decoding.
struct SpeechDecodingOptions {
    SpeechTask task = SpeechTask::transcribe;
    std::optional<std::string> language; // a Whisper code; none with detection on means "find out"
    bool detectLanguage = true;
    float temperature = 0.0f;
    float temperatureIncrementOnFallback = 0.2f;
    int temperatureFallbackCount = 5;
    int sampleLength = 224; // tokens sampled per window at most
    int topK = 5;           // sampling at a raised temperature draws from this many best tokens
    bool usePrefillPrompt = true;
    bool skipSpecialTokens = false;
    bool withoutTimestamps = false;
    bool wordTimestamps = false;
    std::optional<float> maxInitialTimestamp; // seconds
    std::optional<float> windowSeekMaximum;   // seconds: audio after this is not decoded
    std::vector<float> clipTimestamps;        // seconds: start, end, start, ... of the stretches to decode
    float windowClipTime = 1.0f;              // seconds at a window's end where no timestamp may fall
    std::vector<int> promptTokens;
    std::vector<int> prefixTokens;
    bool suppressBlank = true;
    std::vector<int> suppressTokens;
    std::optional<float> compressionRatioThreshold = 2.4f;
    std::optional<float> logProbThreshold = -1.0f;
    std::optional<float> firstTokenLogProbThreshold;
    std::optional<float> noSpeechThreshold = 0.6f;
    unsigned randomSeed = 0; // for sampling at a raised temperature
};

struct SpeechWordTiming {
    std::string word;
    float start = 0;
    float end = 0;
    float probability = 0;
};

struct SpeechSegment {
    int seek = 0; // 10 ms frames: where the segment's window starts
    float start = 0;
    float end = 0;
    std::string text;
    std::vector<int> tokens;
    float temperature = 0;
    float avgLogprob = 0;
    float compressionRatio = 0;
    float noSpeechProb = 0;
    std::vector<SpeechWordTiming> words;
};

struct SpeechTranscription {
    std::string text;
    std::string language;
    std::vector<SpeechSegment> segments;
};

} // namespace nembit
